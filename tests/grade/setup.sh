#!/bin/bash
# Installs what stackgrade's consumer tests need and a fresh machine lacks: node and npm
# (Debian's, with apt-get when run as root) and the readers of its reports (npm ci from
# tests/grade/package-lock.json), again only when the lock file changed.
# Usage: setup.sh
set -u
cd "$(dirname "$0")" || exit 2
if ! command -v node >/dev/null || ! command -v npm >/dev/null || ! command -v prove >/dev/null; then
    if [ "$(id -u)" != 0 ]; then
        echo "grade setup: missing Debian packages; run as root: apt-get install -y nodejs npm perl"
        exit 2
    fi
    export DEBIAN_FRONTEND=noninteractive
    (apt-get update -qq && apt-get install -y -qq -o DPkg::Lock::Timeout=300 nodejs npm perl) \
        >/tmp/grade-setup-apt.log 2>&1 ||
        { echo "grade setup: apt-get install failed:"; tail -20 /tmp/grade-setup-apt.log; exit 2; }
fi
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.lock-copy; then
    npm ci --no-audit --no-fund --loglevel=error >/tmp/grade-setup-npm.log 2>&1 ||
        { echo "grade setup: npm ci failed:"; tail -20 /tmp/grade-setup-npm.log; exit 2; }
    cp package-lock.json node_modules/.lock-copy
fi
echo "grade setup: node $(node --version), $(ls node_modules | wc -l) node modules"
