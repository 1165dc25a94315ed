# Short commands over the CMake build. `make` builds the release tools in build/,
# `make test` builds the sanitizer configuration in build-test/ and runs every test.
JOBS ?= $(shell nproc)

.PHONY: all demo test clean

all:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

demo: all
	@sh examples/demo.sh build

test:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_TESTS=ON >/dev/null
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-test
