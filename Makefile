# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
PRESET ?= dev
JOBS ?= $(shell nproc)

.PHONY: all setup configure build test run bench fuzz format clean

all: build

setup:
	@bash scripts/setup

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 -LE slow

run: build
	@bash scripts/run $(BUILD)

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
