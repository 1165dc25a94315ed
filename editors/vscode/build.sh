#!/bin/bash
# make vsix: the editor extension's package, OUT/stacktools-VERSION.vsix (OUT defaults to
# ROOT/build): the WebAssembly tools from the page's build (web/build.sh, into WEB, default
# ROOT/build-web), the extension bundled with esbuild, packed by the editor's own packager.
# Usage: build.sh ROOT [OUT [WEB]]
set -u
root=$(realpath "${1:-.}")
out=$(realpath -m "${2:-$root/build}")
web=$(realpath -m "${3:-$root/build-web}")
here=$root/editors/vscode
bash "$root/web/build.sh" "$root" "$web" >/dev/null || { echo "vsix: the WebAssembly build failed"; exit 1; }
cd "$here"
if [ ! -f node_modules/.lock-copy ] || ! cmp -s package-lock.json node_modules/.lock-copy; then
    npm ci --no-audit --no-fund --loglevel=error >/tmp/vsix-npm.log 2>&1 ||
        { echo "vsix: npm ci failed:"; tail -20 /tmp/vsix-npm.log; exit 2; }
    cp package-lock.json node_modules/.lock-copy
fi
stage=$out/vsix-stage
rm -rf "$stage"; mkdir -p "$stage/dist" "$stage/tools" "$out"
cp language-configuration.json README.md "$stage/"
# The package's manifest without the modules: the bundle holds what the extension runs.
node -e "const p = require('./package.json'); delete p.dependencies; delete p.devDependencies;
require('fs').writeFileSync(process.argv[1], JSON.stringify(p, null, 2) + '\\n');" "$stage/package.json"
cp -r syntaxes "$stage/"
cp "$root/LICENSE" "$stage/LICENSE"
node_modules/.bin/esbuild src/extension.js --bundle --platform=node --format=cjs --target=node18 \
    --external:vscode --outfile="$stage/dist/extension.js" --log-level=warning ||
    { echo "vsix: bundling failed"; exit 1; }
for t in compile stacklsp stacklsp-child stackvm; do
    cp "$web/wasm/editor/$t.js" "$web/wasm/editor/$t.wasm" "$stage/tools/" || exit 1
done
version=$(node -p "require('./package.json').version")
(cd "$stage" && "$here/node_modules/.bin/vsce" package --no-dependencies --allow-missing-repository \
    --out "$out/stacktools-$version.vsix") >"$out/vsix.log" 2>&1 ||
    { echo "vsix: packing failed:"; tail -20 "$out/vsix.log"; exit 1; }
echo "vsix: $out/stacktools-$version.vsix"
