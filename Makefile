# The front door: `make run` sets up, builds and starts the program on this
# checkout, `make install` puts it on the PATH (PREFIX, DESTDIR), and
# `make test` sets up, builds and runs every test;
# the C++ tests run twice, the second time under ASan and UBSan, the fuzz
# targets run a few seconds each on their seeds (when clang++ is there),
# then the browser tests drive the built program through Chromium.
# `make fuzz` runs the fuzz targets longer: FUZZ_SECONDS per target with
# FUZZ_JOBS workers each (FUZZ_TARGETS: some of them, by name).
# Each target installs only what it needs (scripts/setup, by purpose); the
# program's build leaves the tests and benchmarks out until a test target
# turns them on in its build folder (KELVORA_TESTS).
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
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all setup setup-program setup-tests setup-fuzz setup-browser-tests program build run install \
	test test-sanitize test-plain test-fuzz-smoke test-e2e fuzz fuzz-build clean

all: build

setup:
	@scripts/setup

setup-program setup-tests setup-fuzz setup-browser-tests: setup-%:
	@scripts/setup $*

# A test target's build folder has the tests and benchmarks turned on, also
# where `make run` configured it first.
with-tests = grep -qx 'KELVORA_TESTS:BOOL=ON' $(1)/CMakeCache.txt 2>/dev/null || cmake -S . -B $(1) -DKELVORA_TESTS=ON

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(SANITIZE_BUILD)/build.ninja:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVORA_SANITIZE=ON -DKELVORA_TESTS=ON -DKELVORA_BENCH=OFF

$(FUZZ_BUILD)/build.ninja:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_FUZZ=ON

# The program alone: the client and the libraries it embeds and links.
program: setup-program $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target kelvora

# Everything the build folder is configured for: the program alone, until
# a test target has turned the tests on there.
build: setup-program $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Builds, then starts the program on this checkout; it ends a few minutes
# after its page is closed (or at once with Ctrl-C).
run: program
	$(BUILD)/kelvora

# The binary carries the client, so it runs from anywhere once installed:
# $(DESTDIR)$(PREFIX)/bin/kelvora.
install: program
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD) --prefix '$(PREFIX)'

test-sanitize: setup-tests $(SANITIZE_BUILD)/build.ninja
	@$(call with-tests,$(SANITIZE_BUILD))
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-plain: setup-tests $(BUILD)/build.ninja
	@$(call with-tests,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

fuzz-build: setup-fuzz $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# A bounded run that keeps CI short; skipped where there is no clang++.
test-fuzz-smoke:
	@if command -v clang++ >/dev/null; then \
	  $(MAKE) --no-print-directory fuzz-build && \
	  tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) 1 $(FUZZ_SMOKE_PARALLEL); \
	else echo "fuzz: skipped, no clang++"; fi

fuzz: fuzz-build
	tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) 1 $(FUZZ_TARGETS)

test-e2e: setup-browser-tests program
	KELVORA=$(abspath $(BUILD))/kelvora node --test --test-concurrency=1 tests/e2e/

# The sanitized run goes first; the browser tests' summary is the last line.
test: setup test-sanitize test-plain test-fuzz-smoke test-e2e

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
