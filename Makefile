# The two commands of the README, plus benchmarks.
#   make test   install what is missing, build, lay out build/program, run every test
#   make run    the same set-up, then start the program from build/program
#   make bench  build and run the benchmarks
BUILD    ?= build
JOBS     ?= $(shell nproc)
BUILDTYPE ?= Release

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@mkdir -p $(BUILD) && cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE) > $(BUILD)/configure.log 2>&1 || { cat $(BUILD)/configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	@bash tools/run-program.sh $(BUILD)/program

bench: build
	@bash tools/run-benchmarks.sh $(BUILD)/bench

clean:
	rm -rf $(BUILD)
