# Front door: make, make test, make demo.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all configure test sanitize fuzz demo bench clean

all: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

test: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Every test again, on a build checked by AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD_DIR=build-sanitize BUILD_TYPE=Debug CMAKE_FLAGS="$(CMAKE_FLAGS) -DSANITIZE=ON"

# Each libFuzzer target for FUZZ_SECONDS (clang); CI runs them for a minute each.
FUZZ_SECONDS ?= 600
fuzz:
	bash fuzz/run.sh $(FUZZ_SECONDS)

demo: all
	BIN=$(abspath $(BUILD_DIR))/bin bash demo/demo.sh

# Speed and memory against what users would run instead; prints a table of ratios.
bench: all
	bash bench/bench.sh

# The programs, their lower-case links and the manual pages under $(DESTDIR)$(PREFIX).
.PHONY: install package package-test
PREFIX ?= /usr/local
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The same as a Debian package, in $(BUILD_DIR)/package/.
package: all
	cmake --build $(BUILD_DIR) --target package

# Installs into a scratch root, unpacks the package into another, and runs both; CI runs it.
package-test: package
	bash packaging/test_package.sh $(BUILD_DIR)

# Cross builds for ARM Linux: fully static programs in build-arm64/bin/ and build-armhf/bin/;
# the -test targets build the tests for the target too and run all of them under qemu-user.
.PHONY: arm64 armhf arm64-test armhf-test release release-test reproducibility-test
PROGRAMS = XFERPICK DWNLIST LL_Setup larkline
define cross_targets
build-$(1)/CMakeCache.txt:
	cmake -S . -B build-$(1) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$(1).cmake $(CMAKE_FLAGS)
$(1): build-$(1)/CMakeCache.txt
	cmake --build build-$(1) -j $(JOBS) --target $(PROGRAMS)
$(1)-test: build-$(1)/CMakeCache.txt
	cmake --build build-$(1) -j $(JOBS)
	ctest --test-dir build-$(1) --output-on-failure -j $(JOBS)
endef
$(eval $(call cross_targets,arm64))
$(eval $(call cross_targets,armhf))

# Archives and Debian packages for x86-64, arm64 and armhf, the Windows zip where that target
# exists, and SHA256SUMS over them, in build/release/. Built from the commit's own state
# (its files and time), so two runs give the same bytes.
release:
	bash packaging/release.sh

# Unpacks every archive and package of build/release/ and runs the programs from each.
release-test:
	bash packaging/test_release.sh

# A second release from a fresh clone of the same commit, elsewhere; every file must match.
reproducibility-test:
	bash packaging/test_reproducible.sh

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-fuzz build-arm64 build-armhf
