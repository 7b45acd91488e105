# Ovik: `make run` builds and starts the program, `make test` builds and runs
# every test under AddressSanitizer and UndefinedBehaviorSanitizer, among them
# the install check (the build installed into a temporary prefix finds its
# resources, and its desktop files pass their validators); `make package`
# builds the Debian package and checks it with lintian.
JOBS ?= $(shell nproc)
BUILD := build
BUILD_TEST := build-test
BUILD_BENCH := build-bench
BUILD_TSAN := build-tsan
BUILD_PKG := build-pkg
# A whole test run ends within this many seconds even when a process it started
# outlives its test and keeps ctest waiting on its output.
CTEST_LIMIT ?= 1200

.PHONY: run test tsan bench package deps build clean

deps:
	@bash scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVIK_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/ovik

test: deps
	@cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOVIK_SANITIZE=ON -DOVIK_COMPACT_DEBUG=ON -DOVIK_TESTS=ON >/dev/null
	@cmake --build $(BUILD_TEST) -j $(JOBS)
	cd $(BUILD_TEST) && timeout -k 30 $(CTEST_LIMIT) ctest --output-on-failure -j $(JOBS)

# The threaded areas under ThreadSanitizer: the player, the links with their
# simulated devices, the meters and the battery worker.
TSAN_TESTS := test_player test_drivers test_effects test_app
TSAN_FILTER := Player|Link|Meter|Worker|Battery|Sim|Queue|RunLoop
# The stand-in BlueZ of these tests serves D-Bus from a Qt thread, and the
# updater's and the application's own tests start the whole program, whose
# theme follows the desktop over D-Bus: Qt itself is not built for
# ThreadSanitizer, so its own event hand-over shows as a race there.
TSAN_EXCLUDE := BluezCentral|UpdaterTest|AppTest
# Most tests run in shards of many tests per process (tests/CMakeLists.txt):
# the shards of the binaries above take the same selection as a gtest filter
# (each word as *word*), the tests that run alone keep their own ctest
# entries, named Suite.Test, which the regular expressions select as before.
empty :=
space := $(empty) $(empty)
gtest_words = $(subst $(space),:,$(patsubst %,*%*,$(subst |, ,$(1))))
TSAN_GTEST := $(call gtest_words,$(TSAN_FILTER))-$(call gtest_words,$(TSAN_EXCLUDE))
TSAN_SHARDS := ^($(subst $(space),|,$(TSAN_TESTS)))\.shard[0-9]+$$
tsan: deps
	@cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOVIK_TSAN=ON -DOVIK_COMPACT_DEBUG=ON -DOVIK_TESTS=ON '-DOVIK_GTEST_FILTER=$(TSAN_GTEST)' >/dev/null
	@cmake --build $(BUILD_TSAN) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(BUILD_TSAN) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" timeout -k 30 $(CTEST_LIMIT) ctest --output-on-failure -j $(JOBS) -R '$(TSAN_SHARDS)|$(TSAN_FILTER)' -E '$(TSAN_EXCLUDE)'

# bench_whole_program runs the real program for about a minute per
# configuration (once each, whatever the repetitions); OVIK_BENCH_SECS and
# OVIK_BENCH_WARMUP shorten it.
bench: deps
	@cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVIK_BENCH=ON >/dev/null
	@cmake --build $(BUILD_BENCH) -j $(JOBS) --target benches
	@for b in $$(find $(BUILD_BENCH)/bench -maxdepth 1 -type f -executable -name 'bench_*' | sort); do \
		echo "== $$b"; $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || exit 1; \
	done

# A release build of its own, packed as a .deb by CPack (installs under /usr),
# then checked by lintian: any error or warning fails the target.
package:
	@bash scripts/deps.sh package
	@cmake -S . -B $(BUILD_PKG) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVIK_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_PKG) -j $(JOBS)
	cd $(BUILD_PKG) && cpack -G DEB
	@for d in $(BUILD_PKG)/*.deb; do echo "== $$d"; dpkg-deb -I "$$d"; \
		lintian --display-info --fail-on error,warning "$$d" || exit 1; done

clean:
	rm -rf $(BUILD) $(BUILD_TEST) $(BUILD_BENCH) $(BUILD_TSAN) $(BUILD_PKG)
