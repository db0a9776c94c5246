# ostrel_bench(name DEPS ...) lines, one per benchmark program.
