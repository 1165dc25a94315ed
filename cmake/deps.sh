#!/bin/sh
# The Debian packages the build needs beyond the compiler and CMake: nlohmann-json3-dev,
# the JSON library stackgrade is built with (header-only, so the tools stay static).
# Installed with apt-get when missing and run as root; otherwise the message names it.
# Usage: deps.sh
[ -f /usr/include/nlohmann/json.hpp ] && exit 0
if [ "$(id -u)" != 0 ]; then
    echo "build: missing the Debian package nlohmann-json3-dev; run as root, or: apt-get install -y nlohmann-json3-dev"
    exit 1
fi
echo "build: installing nlohmann-json3-dev with apt-get"
export DEBIAN_FRONTEND=noninteractive
(apt-get update -qq && apt-get install -y -qq -o DPkg::Lock::Timeout=300 nlohmann-json3-dev) \
    >/tmp/deps-apt.log 2>&1 ||
    { echo "build: apt-get install nlohmann-json3-dev failed:"; tail -20 /tmp/deps-apt.log; exit 1; }
