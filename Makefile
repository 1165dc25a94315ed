# Short commands over the CMake build. `make` builds the release tools in build/,
# `make test` builds the sanitizer configuration in build-test/ and runs every test.
JOBS ?= $(shell nproc)

.PHONY: all demo test fuzz bench bench-web web playground clean

all:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

demo: all
	@sh examples/demo.sh build

test:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_TESTS=ON >/dev/null
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

# make web: the playground page in build-web/, the compiler as WebAssembly (emscripten) and
# the page bundled with esbuild; web/setup.sh installs what is missing when run as root.
web:
	bash web/build.sh . build-web

# make playground: the page, served on http://127.0.0.1:8000 until Ctrl-C.
PORT ?= 8000
playground: web
	node web/serve.mjs build-web $(PORT)

# make fuzz: AFL++ on compile and stackvm for FUZZ_SECONDS each (default 180); any crash is
# left in build-fuzz/found/ with the command that replays it.
FUZZ_SECONDS ?= 180
fuzz: all
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash tests/fuzz/fuzz.sh .

# make bench: speed and peak memory of compile and stackvm against their floors and Lua 5.4.
bench: all
	bash bench/bench.sh .

# make bench-web: the playground's page open time and in-page compile time in Chromium.
bench-web:
	bash bench/web.sh .

clean:
	rm -rf build build-test build-fuzz build-web
