# Short commands over the CMake build. `make` builds the release tools in build/,
# `make test` builds the sanitizer configuration in build-test/ and runs every test, and
# `make check` runs the quick ones there (all but those labelled slow).
JOBS ?= $(shell nproc)
# The test build turns warnings into errors; WERROR=OFF to let them pass for a while.
WERROR ?= ON
# make install: PREFIX (default /usr/local) and DESTDIR (a staging root) as usual.
PREFIX ?= /usr/local

.PHONY: vsix deps all demo testbuild test check format install package fuzz bench bench-web web offline playground screenshot clean

# `make` alone builds the release tools, though deps comes first in this file.
.DEFAULT_GOAL := all

# cmake/deps.sh installs the Debian libraries the tools need when they are missing.
deps:
	@sh cmake/deps.sh

all: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

demo: all
	@sh examples/demo.sh build

# Both tools to PREFIX/bin, the manual pages (compressed) to PREFIX/share/man/man1, the
# README, the references, LICENSE, CHANGELOG.md and the examples to PREFIX/share/doc/stacktools.
install: all
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# make package: a Debian package, build/stacktools_VERSION_ARCH.deb, of a release build of
# its own in build-deb/ whose tools link the shared C and C++ libraries, as a distribution's
# binaries do (STATIC_LINK=OFF), with Debian's hardening flags (stack protector, fortified
# library calls, relocations read-only and bound at start); the tools of `make` in build/
# stay statically linked.
PACKAGE_BUILD ?= build-deb
PACKAGE_OUT ?= build
debflags = $$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1))
# The one-file playground goes in beside the docs, made from the page of `make web`, or from
# the page already built in PLAYGROUND_SITE when that is given (the package test's build).
PLAYGROUND_SITE ?=
package: deps $(if $(PLAYGROUND_SITE),,web)
	mkdir -p $(PACKAGE_BUILD)
	node web/offline.mjs $(or $(PLAYGROUND_SITE),build-web) $(PACKAGE_BUILD)/playground.html
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DSTATIC_LINK=OFF \
	      -DPLAYGROUND_HTML="$(abspath $(PACKAGE_BUILD))/playground.html" \
	      -DCMAKE_CXX_FLAGS="$(call debflags,CXXFLAGS) $(call debflags,CPPFLAGS)" \
	      -DCMAKE_EXE_LINKER_FLAGS="$(call debflags,LDFLAGS)" >/dev/null
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cpack -G DEB --config $(PACKAGE_BUILD)/CPackConfig.cmake -B $(PACKAGE_OUT)

testbuild: deps
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_TESTS=ON \
	      -DWERROR=$(WERROR) >/dev/null
	cmake --build build-test -j $(JOBS)

test: testbuild
	cd build-test && ctest --output-on-failure -j $(JOBS)

# make check: the edit-compile-test loop, the same build without the browser tests, the
# package's own build and the generated thousands (the tests labelled slow).
check: testbuild
	cd build-test && ctest --output-on-failure -j $(JOBS) -LE slow

# make format: every C++ source formatted by the committed .clang-format (.ci/run checks it).
format:
	bash tests/format.sh

# make web: the playground page in build-web/, the compiler as WebAssembly (emscripten) and
# the page bundled with esbuild; web/setup.sh installs what is missing when run as root.
web:
	bash web/build.sh . build-web

# make offline: the page as one file, build-web/playground.html, with the compiler and the
# machine inside it, that opens from a file's address with no server and no network.
offline: web
	node web/offline.mjs build-web build-web/playground.html

# make playground: the page, served on http://127.0.0.1:8000 until Ctrl-C.
PORT ?= 8000
playground: web
	node web/serve.mjs build-web $(PORT)

# make screenshot: docs/playground.png, the README's picture, taken anew from the page at
# 1280x800 in the light theme by the browser test of the screen, in the test build (the
# test runs leave it alone, their screenshots going to build-test/web/screenshots/).
screenshot: testbuild
	cd build-test && ctest -R '^web_build$$' --output-on-failure >/dev/null
	PLAYGROUND_PNG=docs/playground.png node --test-name-pattern='the screenshots' tests/web/page_test.mjs \
	    . build-test/web build-test/bin/compile build-test/tests/tokdump build-test/bin/stackvm

# make fuzz: AFL++ on compile and stackvm for FUZZ_SECONDS (default 180), FUZZ_JOBS instances
# (default one per core) shared out between the two; prints each tool's total runs, and any
# crash is left in build-fuzz/found/ with the command that replays it.
FUZZ_SECONDS ?= 180
FUZZ_JOBS ?= $(shell nproc)
fuzz: all
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) bash tests/fuzz/fuzz.sh .

# make bench: speed and peak memory of compile and stackvm against their floors and Lua 5.4.
bench: all
	bash bench/bench.sh .

# make bench-web: the playground's page open time, in-page compile time, in-page machine
# speed against stackvm, how soon Stop answers and how soon a step gone back to is shown,
# in Chromium (BENCH=machine, BENCH=stop or BENCH=back for one part alone).
bench-web: all
	bash bench/web.sh .

# make vsix: the editor extension's package, build/stacktools-VERSION.vsix, with the compiler
# and the language server built as WebAssembly (the page's build, in build-web/).
vsix:
	bash editors/vscode/build.sh . build build-web

clean:
	rm -rf build build-test build-fuzz build-web build-deb
