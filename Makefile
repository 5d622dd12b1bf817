# The front door: `make test` sets up, builds and runs every test;
# the C++ tests run twice, the second time under ASan and UBSan, the fuzz
# targets run a few seconds each on their seeds (when clang++ is there),
# then the browser tests drive the built program through Chromium.
# `make fuzz` runs the fuzz targets longer: FUZZ_SECONDS per target with
# FUZZ_JOBS workers each (FUZZ_TARGETS: some of them, by name).
JOBS ?= $(shell nproc)
BUILD ?= build
SANITIZE_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 8
FUZZ_TARGETS ?=
# The smoke run: seconds per target, and how many targets run at once.
FUZZ_SMOKE_SECONDS ?= 4
FUZZ_SMOKE_PARALLEL ?= 6

.PHONY: all setup build run test test-sanitize test-plain test-fuzz-smoke test-e2e fuzz fuzz-build clean

all: build

setup:
	@scripts/setup

# Builds, then starts the program on this checkout; it ends a few minutes
# after its page is closed (or at once with Ctrl-C).
run: build
	$(BUILD)/kelvora

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(SANITIZE_BUILD)/build.ninja:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVORA_SANITIZE=ON -DKELVORA_BENCH=OFF

$(FUZZ_BUILD)/build.ninja:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_FUZZ=ON

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test-sanitize: setup $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz-build: setup $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# A bounded run that keeps CI short; skipped where there is no clang++.
test-fuzz-smoke:
	@if command -v clang++ >/dev/null; then \
	  $(MAKE) --no-print-directory fuzz-build && \
	  tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) 1 $(FUZZ_SMOKE_PARALLEL); \
	else echo "fuzz: skipped, no clang++"; fi

fuzz: fuzz-build
	tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) 1 $(FUZZ_TARGETS)

test-e2e: build
	KELVORA=$(abspath $(BUILD))/kelvora node --test --test-concurrency=1 tests/e2e/

# The sanitized run goes first; the browser tests' summary is the last line.
test: test-sanitize test-plain test-fuzz-smoke test-e2e

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
