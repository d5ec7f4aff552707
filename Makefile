# Front door: make, make test, make demo.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all configure test test-as-user sanitize fuzz demo example bench clean help

all: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

# Ends with the tests that were skipped, each with its reason. Without GoogleTest there are
# none, which fails.
test: all
	{ ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS); \
	  echo $$? >$(BUILD_DIR)/ctest.status; } \
	  2>&1 | tee $(BUILD_DIR)/ctest.out
	sh tests/skipped_tests.sh $(BUILD_DIR)
	exit $$(cat $(BUILD_DIR)/ctest.status)

# Every test again as a throw-away ordinary account, on this build (needs root); CI runs it.
test-as-user: all
	bash tests/run_as_user.sh $(BUILD_DIR) BUILD_TYPE=$(BUILD_TYPE) JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)"

# Every test again, on a build checked by AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD_DIR=build-sanitize BUILD_TYPE=Debug CMAKE_FLAGS="$(CMAKE_FLAGS) -DSANITIZE=ON"

# Each libFuzzer target for FUZZ_SECONDS (clang); CI runs them for a minute each.
FUZZ_SECONDS ?= 600
fuzz:
	bash fuzz/run.sh $(FUZZ_SECONDS)

# The four programs only (no tests), then the demo.
demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAMS)
	BIN=$(abspath $(BUILD_DIR))/bin bash demo/demo.sh

# The worked session (examples/sample_session.sh) on the sample data, with this build's programs.
example: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAMS)
	PATH="$(abspath $(BUILD_DIR))/bin:$$PATH" sh examples/sample_session.sh

# Speed and memory against what users would run instead; prints a table of ratios.
bench: all
	bash bench/bench.sh

# The programs (stripped), their lower-case links, the manual pages and larkline's systemd
# user unit under $(DESTDIR)$(PREFIX). install replaces no file it did not put there itself
# (REPLACE=yes does, keeping each as NAME.old); uninstall removes what install put there and
# is still as it was put, and the directories it made. One record per place, in
# $(BUILD_DIR)/install_record*.txt (packaging/install.sh).
.PHONY: install uninstall package package-test
PREFIX ?= /usr/local
install: all
	DESTDIR="$(DESTDIR)" bash packaging/install.sh install $(BUILD_DIR) "$(PREFIX)" \
	  $(if $(filter yes,$(REPLACE)),replace)

uninstall:
	DESTDIR="$(DESTDIR)" bash packaging/install.sh uninstall $(BUILD_DIR) "$(PREFIX)"

# The same as a Debian package, in $(BUILD_DIR)/package/.
package: all
	cmake --build $(BUILD_DIR) --target package

# Installs into a scratch root, unpacks the package into another, and runs both; then what
# make install and make uninstall may replace and remove, and (as root) larkline's user unit
# run by a throw-away account's user manager. CI runs it.
package-test: package
	bash packaging/test_package.sh $(BUILD_DIR)
	bash packaging/test_install.sh $(BUILD_DIR)
	bash packaging/test_unit_live.sh $(BUILD_DIR)

# Windows: the programs as console programs, cross-built with mingw-w64 into
# build-windows/bin/; their tests run under wine (build-windows/wine-prefix).
WINDOWS_DIR ?= build-windows
WINDOWS_E2E_DIR ?= build-windows-e2e
# The toolchain file only on the first configure: CMake reads it then, and warns that it went
# unused when it is given again. Only the test build looks for GoogleTest, so only it names it.
WINDOWS_CMAKE = cmake -S . -B $(WINDOWS_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	$$(test -f $(WINDOWS_DIR)/CMakeCache.txt || echo -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-windows.cmake)
WINDOWS_GTEST = -DGTest_DIR=$(abspath $(WINDOWS_DIR))/googletest/root/lib/cmake/GTest
WITH_WINE = bash tests/os/windows/with_wine.sh $(WINDOWS_DIR)/wine-prefix
.PHONY: windows windows-test windows-package windows-package-test

windows:
	$(WINDOWS_CMAKE) -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_DIR) -j $(JOBS)

# The unit tests cross-built and run under wine, then the end-to-end tests of a native build
# run against the Windows programs through wine. On a busy machine wine now and then ends a
# console program sent Ctrl-C by the signal instead of passing the break on: an end-to-end
# test that fails gets one more run, and fails only when both do.
WINE_RETRY ?= --repeat until-pass:2
windows-test: windows
	bash tests/os/windows/build_googletest.sh $(WINDOWS_DIR)
	$(WINDOWS_CMAKE) $(WINDOWS_GTEST) -DBUILD_TESTING=ON $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	cmake -S . -B $(WINDOWS_E2E_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) \
	  -DTEST_PROGRAMS_DIR=$(abspath $(WINDOWS_DIR))/bin -DTEST_PROGRAMS_SUFFIX=.exe \
	  -DTEST_PROGRAMS_WINDOWS=ON -DPROGRAM_LAUNCHER=wine
	cmake --build $(WINDOWS_E2E_DIR) -j $(JOBS)
	$(WITH_WINE) sh -c 'ctest --test-dir $(WINDOWS_DIR) --output-on-failure -j $(JOBS) && \
	  ctest --test-dir $(WINDOWS_E2E_DIR) --output-on-failure -j $(JOBS) $(WINE_RETRY)'

# The zip for Windows users, in build-windows/package/; needs groff.
windows-package: windows
	cmake --build $(WINDOWS_DIR) --target package

# Unpacks the zip, checks what it holds and runs its programs under wine on the demo data.
windows-package-test: windows-package
	$(WITH_WINE) bash packaging/windows/test_zip.sh $(WINDOWS_DIR)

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

# One line per target; tests/make_help_test.sh holds it to the targets above.
help:
	@echo 'make, make all           the programs, tests and tools, into build/ (build/bin/: the programs)'
	@echo 'make demo                the four programs only, then shows them at work on demo/'
	@echo 'make example             the worked session (examples/sample_session.sh) on the sample data'
	@echo 'make test                every test (needs GoogleTest), then the skipped ones with their reasons'
	@echo 'make test-as-user        every test again as a throw-away ordinary account (needs root)'
	@echo 'make sanitize            every test on an AddressSanitizer and UBSan build, in build-sanitize/'
	@echo 'make fuzz                each libFuzzer target for FUZZ_SECONDS (600; needs clang)'
	@echo 'make bench               speed and memory against what users would run instead'
	@echo 'make install             into /usr/local; PREFIX=~/.local, DESTDIR=..., REPLACE=yes (docs/install.md)'
	@echo 'make uninstall           removes what make install put there, for the same PREFIX and DESTDIR'
	@echo 'make package             the Debian package, into build/package/'
	@echo 'make package-test        install and package checked and run in scratch roots, lintian'
	@echo 'make windows             the Windows programs (mingw-w64), into build-windows/bin/'
	@echo 'make windows-test        their tests under wine'
	@echo 'make windows-package     the Windows zip, into build-windows/package/'
	@echo 'make windows-package-test  the zip unpacked, checked and run under wine'
	@echo 'make arm64, make armhf   static programs for 64-bit and 32-bit ARM Linux'
	@echo 'make arm64-test, make armhf-test  their tests under qemu-user'
	@echo 'make release             every archive, package and SHA256SUMS, into build/release/ (docs/platforms.md)'
	@echo 'make release-test        every file of build/release/ unpacked, checked and run'
	@echo 'make reproducibility-test  a second release from a fresh clone, byte for byte the same'
	@echo 'make clean               removes every build directory'
	@echo 'make configure           configures build/ only; CMAKE_FLAGS=... passes options to CMake'
	@echo 'make help                this list'

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-fuzz build-arm64 build-armhf $(WINDOWS_DIR) $(WINDOWS_E2E_DIR)
