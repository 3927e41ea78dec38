#!/usr/bin/env bash
# Builds in Release and installs everything the README tells a user to run, printing where each
# went: the VST3 plug-in into ~/.vst3, the LV2 plug-in into ~/.lv2, the standalone program and
# fenwild-render into ~/.local (with commands in ~/.local/bin). Then starts the standalone
# program, when there is a display. LW_JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build/release
jobs="${LW_JOBS:-$(nproc)}"
artefacts="$build/FenwildMurrKest_artefacts/Release"
bin="$HOME/.local/bin"
lib="$HOME/.local/lib/fenwild-murr-kest"

# What is built, and one install step for each.
targets=(FenwildMurrKest_VST3 FenwildMurrKest_LV2 FenwildMurrKest_Standalone fenwild-render)

install_vst3() {
    mkdir -p "$HOME/.vst3"
    rm -rf "$HOME/.vst3/Fenwild Murr Kest.vst3"
    cp -R "$artefacts/VST3/Fenwild Murr Kest.vst3" "$HOME/.vst3/"
    echo "Installed the VST3 plug-in:      $HOME/.vst3/Fenwild Murr Kest.vst3"
}

install_lv2() {
    mkdir -p "$HOME/.lv2"
    rm -rf "$HOME/.lv2/Fenwild Murr Kest.lv2"
    cp -R "$artefacts/LV2/Fenwild Murr Kest.lv2" "$HOME/.lv2/"
    echo "Installed the LV2 plug-in:       $HOME/.lv2/Fenwild Murr Kest.lv2"
}

install_standalone() {
    # The program finds its web-view process beside itself, so the folder goes whole.
    mkdir -p "$lib" "$bin"
    rm -rf "$lib/Standalone"
    cp -R "$artefacts/Standalone" "$lib/Standalone"
    printf '#!/bin/sh\nexec "%s" "$@"\n' "$lib/Standalone/Fenwild Murr Kest" > "$bin/fenwild-murr-kest"
    chmod +x "$bin/fenwild-murr-kest"
    echo "Installed the standalone program: $bin/fenwild-murr-kest (from $lib/Standalone)"
}

install_render() {
    mkdir -p "$bin"
    install -m 755 "$build/tools/render/fenwild-render" "$bin/fenwild-render"
    echo "Installed the render tool:        $bin/fenwild-render"
}

installs=(install_vst3 install_lv2 install_standalone install_render)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLW_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
for step in "${installs[@]}"; do
    "$step"
done

case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "Note: $bin is not on your PATH; add it (e.g. in ~/.profile) to run the commands by name." ;;
esac

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: the standalone program was installed but not started."
    exit 0
fi
exec "$bin/fenwild-murr-kest"
