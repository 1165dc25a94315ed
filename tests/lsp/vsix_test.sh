#!/bin/bash
# make vsix's package: built as make vsix builds it (from this build's page, WEB), then read
# back: its manifest names the extension as package.json does, it holds exactly the files
# the extension needs, its package.json contributes the language, the grammar, the debugger
# and the commands, and the language server and the machine it carries answer an editor (the
# protocol tests, on the unpacked copy) and run as the native tools do.
# Usage: vsix_test.sh ROOT WEB OUT COMPILE TOKDUMP
set -u
root=$(realpath "$1"); web=$(realpath "$2"); out=$(realpath -m "$3")
compile=$(realpath "$4"); tokdump=$(realpath "$5")
fail=0
bad() { echo "FAIL: $*"; fail=1; }
bash "$root/editors/vscode/build.sh" "$root" "$out" "$web" || exit 1
version=$(node -p "require('$root/editors/vscode/package.json').version")
vsix=$out/stacktools-$version.vsix
x=$out/vsix-unpacked; rm -rf "$x"; mkdir -p "$x"
python3 - "$vsix" "$x" <<'PY' || bad "the package cannot be read as a zip archive"
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
z.extractall(sys.argv[2])
PY
(cd "$x" && find . -type f | sort) >"$out/files"
printf '%s\n' ./'[Content_Types].xml' ./extension.vsixmanifest ./extension/LICENSE.txt \
    ./extension/README.md ./extension/package.json ./extension/language-configuration.json \
    ./extension/dist/extension.js ./extension/syntaxes/stacktools.tmLanguage.json \
    ./extension/tools/compile.js ./extension/tools/compile.wasm ./extension/tools/stacklsp.js \
    ./extension/tools/stacklsp.wasm ./extension/tools/stacklsp-child.js \
    ./extension/tools/stacklsp-child.wasm ./extension/tools/stackvm.js \
    ./extension/tools/stackvm.wasm | sort >"$out/want"
d=$(diff -u --label expected --label package "$out/want" "$out/files") || bad "the package's files differ:"$'\n'"$d"
m=$x/extension.vsixmanifest
grep -q "<Identity Language=\"en-US\" Id=\"stacktools\" Version=\"$version\" Publisher=\"stacktools\"" "$m" ||
    bad "the manifest's identity is not stacktools $version by stacktools"
grep -q '<Property Id="Microsoft.VisualStudio.Code.Engine" Value="^1.82.0"' "$m" || bad "the manifest names no engine"
node - "$x/extension/package.json" <<'JS' || bad "package.json does not contribute what the extension needs"
const p = require(process.argv[2]);
const c = p.contributes;
const ok = p.main === './dist/extension.js' &&
  c.languages[0].id === 'stacktools' && c.languages[0].extensions.includes('.src') &&
  c.grammars[0].scopeName === 'source.stacktools' && c.debuggers[0].type === 'stackvm' &&
  ['program', 'input', 'inputFile', 'stopOnEntry'].every((k) => k in c.debuggers[0].configurationAttributes.launch.properties) &&
  ['stacktools.compile', 'stacktools.run', 'stacktools.playground'].every((k) => c.commands.some((x) => x.command === k)) &&
  !p.devDependencies;
if (!ok) process.exit(1);
JS
# The bundle loads with nothing beside it but the editor's own module (here a stand-in whose
# every member is a class, as the client library extends some at load).
node -e "
const Module = require('module'); const load = Module._load;
const vscode = new Proxy({}, { get: () => class {} });
Module._load = function (r, ...a) { return r === 'vscode' ? vscode : load.call(this, r, ...a); };
const e = require('$x/extension/dist/extension.js');
if (typeof e.activate !== 'function' || typeof e.deactivate !== 'function') process.exit(1);" ||
    bad "the bundled extension does not load"
node "$root/tests/lsp/lsp_test.mjs" "$root" "$x/extension/tools/stacklsp.js" "$compile" "$tokdump" >"$out/lsp.log" 2>&1 ||
    { grep -E '^not ok|error:' "$out/lsp.log" | head -20; bad "the carried language server fails the protocol tests"; }
# The machine it carries, with the compiler it carries (each run by node as the extension
# runs it): the examples against their expected output, the run programs, the terminal
# debugger's transcripts, and the debug adapter through the protocol tests (it compiles a
# launched source with the compile.js beside it).
t=$x/extension/tools; w=$out/carried; rm -rf "$w"; mkdir -p "$w/examples"
for n in compile stackvm; do
    printf '#!/bin/sh\nexec node "%s" "$@"\n' "$t/$n.js" >"$w/$n"; chmod +x "$w/$n"
done
for src in "$root"/examples/*.src; do
    n=$(basename "$src" .src); cp "$src" "$w/examples/"
    in=/dev/null; [ -f "$root/examples/$n.input" ] && in=$root/examples/$n.input
    (cd "$w/examples" && "$w/compile" "$n.src" >/dev/null && "$w/stackvm" "$n.obj" <"$in" >"$n.out") ||
        bad "examples/$n.src does not compile and run with the carried tools"
    d=$(diff -u --label expected --label carried "$root/examples/$n.expected" "$w/examples/$n.out") ||
        bad "examples/$n.src on the carried machine:"$'\n'"$d"
done
bash "$root/tests/run.sh" "$w/compile" "$w/stackvm" "$root/tests/run" >"$out/run.log" 2>&1 ||
    { grep -A8 '^FAIL' "$out/run.log" | head -40; bad "the carried tools fail the run programs"; }
bash "$root/tests/debug.sh" "$w/compile" "$w/stackvm" "$root/tests/debug" >"$out/debug.log" 2>&1 ||
    { head -40 "$out/debug.log"; bad "the carried machine's terminal debugger differs from its transcripts"; }
node "$root/tests/dap/dap_test.mjs" "$root" "$t/stackvm.js" "$compile" >"$out/dap.log" 2>&1 ||
    { grep -E '^not ok|error:' "$out/dap.log" | head -20; bad "the carried debug adapter fails the protocol tests"; }
[ $fail = 0 ] && echo "vsix: $(basename "$vsix"), $(wc -l <"$out/files") files, its language server and debug adapter pass the protocol tests"
exit $fail
