#!/bin/sh
# Setup of the install, package and documentation tests and of the terminal debugger's run
# under tmux: the Debian tools they run. What is missing is installed with apt-get when run
# as root; otherwise the message names it.
# Usage: tools.sh
need=""
for pair in dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev groff:groff-base man:man-db readelf:binutils lintian:lintian tmux:tmux; do
    tool=${pair%%:*}; pkg=${pair#*:}
    command -v "$tool" >/dev/null 2>&1 || need="$need $pkg"
done
[ -z "$need" ] && exit 0
echo "install tests: missing the Debian packages$need"
if [ "$(id -u)" != 0 ]; then
    echo "install tests: run as root, or install them: apt-get install -y$need"
    exit 1
fi
# Another apt or dpkg run may hold the lock for a while: wait for it rather than fail.
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null &&
    apt-get install -y -qq -o DPkg::Lock::Timeout=300 $need >/dev/null ||
    { echo "install tests: apt-get install$need failed"; exit 1; }
for pair in dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev groff:groff-base man:man-db readelf:binutils lintian:lintian tmux:tmux; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || { echo "install tests: ${pair%%:*} still missing"; exit 1; }
done
