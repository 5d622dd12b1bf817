# The front door: `make test` sets up, builds and runs every test;
# the C++ tests run twice, the second time under ASan and UBSan, then the
# browser tests drive the built program through Chromium.
JOBS ?= $(shell nproc)
BUILD ?= build
SANITIZE_BUILD ?= build-asan

.PHONY: all setup build run test test-sanitize test-plain test-e2e clean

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

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test-sanitize: setup $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-e2e: build
	KELVORA=$(abspath $(BUILD))/kelvora node --test --test-concurrency=1 tests/e2e/

# The sanitized run goes first; the browser tests' summary is the last line.
test: test-sanitize test-plain test-e2e

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
