#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12: Debian packages that are
# missing, then the npm packages pinned by package-lock.json. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake pkg-config git
    juce-modules-source juce-tools
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev
    libgtest-dev
    xvfb xauth x11-utils imagemagick xdotool
    openbox dbus at-spi2-core python3-pyatspi strace
    chromium firefox-esr
    sox
    lv2-dev liblilv-dev lilv-utils jalv sordi serdi
    jackd2
    libsndfile1-dev
    dpkg-dev fakeroot lintian file
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing Debian packages: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# node --test with explicit file lists, and playwright-core, need node 18 or newer. A node
# already on PATH is kept, so an older one must stop the set-up here with a plain message.
node_major="$(node -p 'process.versions.node.split(".")[0]')"
if [ "$node_major" -lt 18 ]; then
    echo "setup: node $(node --version) is too old; node 18 or newer is needed" >&2
    exit 1
fi

# CMake leaves a suite out when the tool it runs under is missing, so a tool that is still
# absent here must stop the run rather than quietly shrink it.
for cmd in xvfb-run xauth xdotool import openbox dbus-run-session strace chromium firefox-esr npm lintian dpkg-shlibdeps dpkg-deb; do
    if ! command -v "$cmd" >/dev/null 2>&1; then
        echo "setup: $cmd is still missing after installing the packages" >&2
        exit 1
    fi
done

if [ -f package-lock.json ]; then
    # A node_modules that is a link (a worktree sharing another tree's) is that tree's to keep:
    # npm ci would empty the folder it leads to.
    if [ -L node_modules ]; then
        :
    elif [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
        npm ci --no-audit --no-fund
    fi
    scripts/place-face.sh
fi
