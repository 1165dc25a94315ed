#!/bin/bash
# What the language server's and the editor extension's tests need and a fresh machine lacks:
# the protocol's client library, the editor's tokenizer and packager (npm ci from the
# committed lock files) and Debian's Neovim for the test in a real
# editor, installed with apt-get when run as root.
# Usage: setup.sh
set -u
cd "$(dirname "$0")"
if ! command -v nvim >/dev/null; then
    if [ "$(id -u)" != 0 ]; then
        echo "lsp setup: missing Neovim; run as root: apt-get install -y neovim"; exit 2
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null 2>&1
    apt-get install -y -qq -o DPkg::Lock::Timeout=300 neovim >/tmp/lsp-setup-apt.log 2>&1 ||
        { echo "lsp setup: apt-get install neovim failed:"; tail -20 /tmp/lsp-setup-apt.log; exit 2; }
fi
# The node modules of the tests here and of the editor extension, as their lock files pin
# them; again only when a lock file changed.
for d in . ../../editors/vscode; do
    (cd "$d" && if [ ! -f node_modules/.lock-copy ] || ! cmp -s package-lock.json node_modules/.lock-copy; then
        npm ci --no-audit --no-fund --loglevel=error >/tmp/lsp-setup-npm.log 2>&1 ||
            { echo "lsp setup: npm ci in $d failed:"; tail -20 /tmp/lsp-setup-npm.log; exit 2; }
        cp package-lock.json node_modules/.lock-copy
    fi) || exit 2
done
