# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing first.
#   make run                     a model key in the environment variable OSTREL_API_KEY goes into
#                                the start-up line on standard input (shown masked, never as an
#                                argument); export it, do not write it on make's command line
#   make demo                    the runtime on a simulated desk with a stand-in model service:
#                                a dictation and an agent task's click, and the desk's log
#   make test PRESET=ci          another preset (dev, ci, release, asan, tsan); its build folder
#                                follows from the preset unless BUILD says otherwise
#   make fuzz [FUZZ_SECONDS=60] [FUZZ_TARGETS="json history"] [FUZZ_JOBS=4] [FUZZ_MERGE=1]
#                                coverage-guided fuzzing with clang-19 (see fuzz/run): every
#                                target, or those named, half the cores' worth at a time
PRESET ?= dev
BUILD ?= $(if $(filter dev,$(PRESET)),build,build-$(PRESET))
JOBS ?= $(shell nproc)

# scripts/run reads the key from the environment; given as `make run OSTREL_API_KEY=...` it sits in
# the shell's history and in the process list, so make refuses it before building anything.
ifeq ($(origin OSTREL_API_KEY),command line)
$(error Export OSTREL_API_KEY in the environment instead of giving it on make's command line)
endif

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_MERGE ?= 0
FUZZ_TARGETS ?=
FUZZ_JOBS ?= $(shell n=$$(nproc); echo $$(( n > 1 ? n / 2 : 1 )))

.PHONY: all setup configure build test run demo bench fuzz format format-check clean

all: build

setup:
	@bash scripts/setup

configure: setup
	@cmake --preset $(PRESET) -B $(BUILD) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash scripts/setup office
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 -LE slow

run: build
	@bash scripts/run $(BUILD)

demo: build
	@$(BUILD)/demo/ostrel_demo $(BUILD)/ostrel

bench: build
	@bash scripts/setup office
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

fuzz:
	@bash scripts/setup fuzz
	@cmake --preset fuzz -B $(FUZZ_BUILD) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_MERGE=$(FUZZ_MERGE) bash fuzz/run $(FUZZ_BUILD) $(FUZZ_TARGETS)

format:
	@bash scripts/setup format
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

# Fails when a source differs from what clang-format makes of it (the repo's .clang-format).
format-check:
	@bash scripts/setup format
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD)
