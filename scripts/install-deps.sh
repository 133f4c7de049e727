#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build's and tests' packages is missing.
# Sourced by run.sh and test.sh; a machine that has them all is left alone.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache lld
    juce-modules-source
    libdbus-1-dev dbus-daemon
    libgtest-dev googletest
    xvfb openbox xdotool wmctrl x11-utils fonts-dejavu-core
)

"$(dirname "${BASH_SOURCE[0]}")/need-packages.sh" "${packages[@]}"

# Compiles are cached across build folders and clones: paths under the clone are
# hashed relative to it, and the working directory is left out of the hash, so
# a second clone of the same commit (CI's) compiles from the cache.
export CCACHE_BASEDIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
