# make run   install what is missing, configure, build, run the main job
# make test  install what is missing, configure, build, run the tests
# make tsan  the frame-preparation worker's and the MCP endpoint's tests under ThreadSanitizer
# make ci-time  make test, timed: wall and CPU time, the slowest compile steps and tests
BUILD ?= build
JOBS ?= $(shell nproc)
# Two tests more than cores: many tests spend part of their time waiting (for a window to paint, an
# idle stretch to pass, a child editor to answer), which would leave a core unused; on two cores four
# jobs run the tests in a ninth less time than three.
TEST_JOBS ?= $(shell echo $$(($(JOBS) + 2)))
CMAKE_FLAGS ?=
# Compiler warnings fail this build (CI's); WERROR=OFF only shows them.
WERROR ?= ON

.PHONY: deps configure build run test ci-time bench fuzz tsan clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEREL_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the two programs: the test programs are as many compiles again, which a first run would wait for.
run: configure
	@echo "Building zerel_editor and zerel_cli in $(BUILD) ($(JOBS) jobs; a first build compiles about 45 files)…"
	@cmake --build $(BUILD) -j $(JOBS) --target zerel_editor zerel_cli
	@bash scripts/run.sh $(BUILD)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

ci-time:
	@bash scripts/ci-time.sh $(BUILD) $(JOBS) $(TEST_JOBS)

bench:
	@bash scripts/install-deps.sh --bench
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEREL_BENCH=ON -DZEREL_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@bash scripts/run-benchmarks.sh $(BUILD)-bench

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEREL_FUZZ=ON -DZEREL_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)

# The frame-preparation worker's and the MCP endpoint's tests under ThreadSanitizer.
tsan: deps
	@cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEREL_TSAN=ON >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target zerel_worker_tests zerel_mcp_tests
	@$(BUILD)-tsan/editor/zerel_worker_tests
	@$(BUILD)-tsan/editor/zerel_mcp_tests

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-tsan
