#!/usr/bin/env bash
# Installs the Debian and npm packages the project needs that are missing: nothing when all are
# there. Installing Debian packages needs root (Debian 12).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth
    jalv jackd2 libjack-jackd2-dev x11-utils imagemagick xdotool openbox
    lv2-dev sordi lilv-utils liblilv-dev libsuil-dev
    chromium
    mma
)

# Node.js from any source will do; Debian's is installed only when none is there.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The page's front-end library and the browser-test driver, exactly as locked. npm ci empties
# node_modules and needs the registry, so it runs only when node_modules differs from the lock.
if ! node scripts/node-modules-match-lock.mjs; then
    npm ci --no-audit --no-fund
fi
