#!/bin/bash
# What the debug adapter's test needs and a fresh machine lacks: the Debug Adapter
# Protocol's test client (npm ci from the committed lock file).
# Usage: setup.sh
set -u
cd "$(dirname "$0")"
command -v node >/dev/null && command -v npm >/dev/null || {
    if [ "$(id -u)" != 0 ]; then
        echo "dap setup: missing node and npm; run as root: apt-get install -y nodejs npm"; exit 2
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null 2>&1
    apt-get install -y -qq -o DPkg::Lock::Timeout=300 nodejs npm >/tmp/dap-setup-apt.log 2>&1 ||
        { echo "dap setup: apt-get install nodejs npm failed:"; tail -20 /tmp/dap-setup-apt.log; exit 2; }
}
if [ ! -f node_modules/.lock-copy ] || ! cmp -s package-lock.json node_modules/.lock-copy; then
    npm ci --no-audit --no-fund --loglevel=error >/tmp/dap-setup-npm.log 2>&1 ||
        { echo "dap setup: npm ci failed:"; tail -20 /tmp/dap-setup-npm.log; exit 2; }
    cp package-lock.json node_modules/.lock-copy
fi
