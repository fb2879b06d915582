# Entry points for a fresh machine; each first installs the Debian packages
# it needs (tools/install-test-deps):
#   make run    builds the release binary and starts it in the working folder run/
#   make test   builds the test configuration and runs every test
#   make bench  builds the release binary and runs the benchmark (bench/run)
# All are thin wrappers over CMake. Beside them:
#   make check            the quick loop: the Linux unit and end-to-end tests only
#   make package          builds the release .deb (cpack) and checks it
#   make windows          cross-builds the Windows console program, build/windows/hotel.exe
#   make windows-package  builds the Windows zip (cpack) and checks it under wine
#   make soak             cuts the power thousands of times on real file systems

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test check soak release bench package windows windows-package clean

release:
	tools/install-test-deps release
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

# The checks also compare the packed program with the one built here, which
# make bench times and the tests run.
package: release
	tools/install-test-deps package
	rm -f build/release/hotel_*.deb
	cd build/release && cpack -G DEB
	tools/check-package build/release/hotel_*.deb build/release/hotel

windows:
	tools/install-test-deps windows
	cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	cmake --build build/windows -j $(JOBS)

windows-package: windows
	tools/install-test-deps windows-package
	rm -f build/windows/hotel-*.zip
	cd build/windows && cpack -G ZIP
	tools/check-package build/windows/hotel-*.zip build/windows/hotel.exe

run: release
	tools/prepare-run-folder run
	cd run && ../build/release/hotel

bench: release
	bench/run

test:
	tools/install-test-deps test
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHOTEL_SANITIZE=ON -DHOTEL_TESTS=ON \
	    -DHOTEL_WINDOWS_TESTS=ON -DHOTEL_WERROR=ON
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

# The quick loop while changing the code: the test build (ASan + UBSan,
# warnings as errors) of the Linux program and its unit and end-to-end
# tests, in the folder make test uses, so each reuses what the other built.
# No package installs, no Windows build or wine, no fault matrix,
# concurrency, fuzz, style or benchmark runs: make test runs them all.
check:
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHOTEL_SANITIZE=ON -DHOTEL_TESTS=ON \
	    -DHOTEL_WERROR=ON
	cmake --build build/test -j $(JOBS) --target hotel hotel_tests
	ctest --test-dir build/test --output-on-failure -j $(JOBS) -L check

# The power cuts on loop-mounted ext4, XFS and btrfs images, with SOAK_CUTS
# cuts at random moments for each operation and file system (make test makes
# 25), beside those at every traced call. As root.
SOAK_CUTS ?= 1000
soak:
	tools/install-test-deps test
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHOTEL_SANITIZE=ON -DHOTEL_TESTS=ON \
	    -DHOTEL_WINDOWS_TESTS=ON -DHOTEL_WERROR=ON
	cmake --build build/test -j $(JOBS) --target hotel_realfs_tests
	HOTEL_REALFS_CUTS=$(SOAK_CUTS) ctest --test-dir build/test --output-on-failure -j $(JOBS) \
	    -R 'file_systems/power_cut' --timeout 3600

clean:
	rm -rf build
