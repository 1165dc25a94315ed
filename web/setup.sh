#!/bin/bash
# Installs what the playground's build and browser tests need and a fresh machine lacks:
# Debian's emscripten, chromium and firefox-esr (with apt-get, when run as root) and the page's node
# modules (npm ci from web/package-lock.json). Without root it names what to install.
# Usage: setup.sh ROOT
set -u
root=$(realpath "${1:-.}")

missing=""
command -v em++ >/dev/null || missing+=" emscripten"
[ -x /usr/bin/chromium ] || missing+=" chromium"
[ -x /usr/bin/firefox-esr ] || missing+=" firefox-esr"
command -v node >/dev/null && command -v npm >/dev/null || missing+=" nodejs npm"
if [ -n "$missing" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "web setup: missing Debian packages:$missing; run as root: apt-get install -y$missing"
        exit 2
    fi
    echo "web setup: installing the Debian packages$missing with apt-get"
    # Another install may hold the dpkg lock for a while: wait for it rather than fail.
    for try in $(seq 60); do
        (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing) \
            >/tmp/web-setup-apt.log 2>&1 && break
        grep -q "Could not get lock" /tmp/web-setup-apt.log || break
        sleep 10
    done
    command -v em++ >/dev/null && [ -x /usr/bin/chromium ] && [ -x /usr/bin/firefox-esr ] ||
        { echo "web setup: apt-get install failed:"; tail -20 /tmp/web-setup-apt.log; exit 2; }
fi

# The node modules, as the lock file pins them; again only when the lock file changed.
cd "$root/web"
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.lock-copy; then
    npm ci --no-audit --no-fund --loglevel=error >/tmp/web-setup-npm.log 2>&1 ||
        { echo "web setup: npm ci failed:"; tail -20 /tmp/web-setup-npm.log; exit 2; }
    cp package-lock.json node_modules/.lock-copy
fi
