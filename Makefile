# The README's commands; CMake and its presets do the work.
#   make run    build the program and run it on the example in a scratch copy
#   make test   build everything and run every test
#   make asan   the same tests, built with AddressSanitizer and UBSan
#   make tsan   the tests that run threads, built with ThreadSanitizer
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
CMAKE_FLAGS ?=
EXAMPLE ?= examples/uniform
RUN_DIR := build/run-example

.PHONY: deps configure build run test asan tsan clean

# What a fresh Debian machine lacks, installed when run as root.
deps:
	@scripts/install-deps.sh

configure: deps
	cmake --preset release $(CMAKE_FLAGS)

build: configure
	cmake --build --preset release -j $(JOBS)

run: configure
	cmake --build --preset release -j $(JOBS) --target maxrnn
	@test -f $(EXAMPLE)/conf.txt || { echo "$(EXAMPLE)/conf.txt is missing" >&2; exit 1; }
	@rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR) && cp -R $(EXAMPLE)/. $(RUN_DIR)/
	@echo "Running build/release/src/maxrnn in $(RUN_DIR):"
	@cd $(RUN_DIR) && ../release/src/maxrnn
	@echo "debug.txt and time.txt are in $(RUN_DIR)/"

test: build
	ctest --preset release -j $(JOBS)

asan:
	cmake --preset asan $(CMAKE_FLAGS)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The tests whose code runs on several threads: the thread pool, the whole runs at
# several thread counts (the program is built with the sanitizer too, and a report
# fails its run), the overlap table, the counting and the searches of the iterative
# step, the filter and the planner (in the plane and on the sphere).
TSAN_TESTS ?= ParallelFor|ThreadCount|OverlapTable|IterativeStep|ProbeBound|ProbeCounts|ProbeSizeCache|RowCeilings|FilterSweepTest|PlanThreads|PlanTies|PlanBest|PlanExact|PlanZones|PlanRadii|BoxIndex|spherePlan.greedy|spherePlan.radii|spherePlan.joint|spherePlan.leastSite|spherePlan.zones|^Joint|RunInterface

tsan:
	cmake --preset tsan $(CMAKE_FLAGS)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -R '$(TSAN_TESTS)'

clean:
	rm -rf build
