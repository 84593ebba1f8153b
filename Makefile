# Each target does all set-up first (packages, fetched dependencies), then builds.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build run test bench fuzz clean

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/lumvaneai

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD_DIR) --target lumvane_bench -j $(JOBS)
	./$(BUILD_DIR)/lumvane_bench
	cd frontend && LUMVANE_BINARY=$(abspath $(BUILD_DIR))/lumvaneai LUMVANE_FRONTEND_DIST=$(abspath $(BUILD_DIR))/frontend-dist node bench/cull-grid.bench.mjs
	cd frontend && LUMVANE_BINARY=$(abspath $(BUILD_DIR))/lumvaneai LUMVANE_FRONTEND_DIST=$(abspath $(BUILD_DIR))/frontend-dist node bench/photoBrowser.bench.mjs

# Every parser of outside bytes under libFuzzer, FUZZ_SECONDS (60) each; not in CI.
fuzz:
	bash scripts/setup --fuzz
	bash fuzz/run_fuzz.sh

clean:
	rm -rf $(BUILD_DIR)
