#!/bin/sh
# The Debian libraries the tools beyond the compiler are built with, installed with apt-get
# when one is missing and this runs as root (otherwise it names them). The Makefile runs it
# before every configure, so a fresh machine builds with `make` alone. The compiler itself
# needs none of them.
#   nlohmann-json3-dev  JSON for the protocols and reports (the debug adapter, the language
#                       server, the grader's formats)
#   libedit-dev         line editing and history for the terminal debugger (BSD licence)
#   libasmjit-dev       the assembler of the machine's native translator
# Usage: deps.sh
pkgs="nlohmann-json3-dev libedit-dev libasmjit-dev"
need=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need="$need $p"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" != 0 ]; then
    echo "deps: missing the Debian packages$need; run as root: apt-get install -y$need" >&2
    exit 1
fi
echo "deps: installing the Debian packages$need" >&2
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg run may hold the lock for a while: wait for it rather than fail.
apt-get update -qq >/dev/null 2>&1
apt-get install -y -qq -o DPkg::Lock::Timeout=300 $need >/dev/null ||
    { echo "deps: apt-get install$need failed" >&2; exit 1; }
