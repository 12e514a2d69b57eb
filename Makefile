# The two commands of the README, plus benchmarks.
#   make test   install what is missing, build, lay out build/program, run every test
#   make run    the same set-up, then start the program from build/program
#   make bench  build and run the benchmarks
#   make test-sanitize  the engine's suites built and run under AddressSanitizer
#               and UBSan in build-sanitize; SANITIZE_ALL=1 runs every test so
#   make fuzz   build the fuzzers with clang in build-fuzz and run each a while
BUILD    ?= build
JOBS     ?= $(shell nproc)
BUILDTYPE ?= Release

.PHONY: all deps configure build test run bench clean test-sanitize fuzz

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@mkdir -p $(BUILD) && cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE) > $(BUILD)/configure.log 2>&1 || { cat $(BUILD)/configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600 -LE "^shots$$" || { \
		echo "=== the failed tests once more, one at a time ==="; \
		QT_QPA_PLATFORM=offscreen ctest --rerun-failed --output-on-failure --timeout 600 2>&1 | tail -n 150; exit 8; }

run: build
	@bash tools/run-program.sh $(BUILD)/program

bench: build
	@bash tools/run-benchmarks.sh $(BUILD)/bench

SANITIZE_BUILD ?= build-sanitize
SANITIZE_ALL ?=
# The libraries' own leaks and reports (fontconfig's caches, FFmpeg's, libxkbcommon's
# strndup) are suppressed by their own frames only: tools/lsan.supp, tools/asan.supp.
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$(CURDIR)/tools/asan.supp \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp QT_QPA_PLATFORM=offscreen

test-sanitize: deps
	@mkdir -p $(SANITIZE_BUILD) && cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		"-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g" "-DCMAKE_C_FLAGS_RELEASE=-O1 -g" -DZID_SANITIZE=ON \
		> $(SANITIZE_BUILD)/configure.log 2>&1 || { cat $(SANITIZE_BUILD)/configure.log; exit 1; }
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) $(if $(SANITIZE_ALL),,--target engine_tests)
	@cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600 \
		$(if $(SANITIZE_ALL),,-L "$$(cat engine-labels.txt)")

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@bash tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
