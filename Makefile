# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing first.
#   make test PRESET=ci          another preset (dev, ci, release, asan, tsan); its build folder
#                                follows from the preset unless BUILD says otherwise
#   make fuzz [FUZZ_SECONDS=60] [FUZZ_TARGETS="json history"] [FUZZ_MERGE=1]
#                                coverage-guided fuzzing with clang-19 (see fuzz/run)
PRESET ?= dev
BUILD ?= $(if $(filter dev,$(PRESET)),build,build-$(PRESET))
JOBS ?= $(shell nproc)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_MERGE ?= 0
FUZZ_TARGETS ?= json startup_line start_agent stream_decoder history http_head route_path \
  dictation_body lexicon_import job_body relay_answer cleanup_answer turn_output store_file

.PHONY: all setup configure build test run bench fuzz format format-check clean

all: build

setup:
	@bash scripts/setup

configure: setup
	@cmake --preset $(PRESET) -B $(BUILD) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 -LE slow

run: build
	@bash scripts/run $(BUILD)

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

fuzz:
	@bash scripts/setup fuzz
	@cmake --preset fuzz -B $(FUZZ_BUILD) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_MERGE=$(FUZZ_MERGE) bash fuzz/run $(FUZZ_BUILD) $(FUZZ_TARGETS)

format:
	@bash scripts/setup format
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

# Fails when a source differs from what clang-format makes of it (the repo's .clang-format).
format-check:
	@bash scripts/setup format
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD)
