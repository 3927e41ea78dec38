#!/usr/bin/env bash
# Builds in Release and installs everything the README tells a user to run, printing where each
# went: for each edition the VST3 plug-in into ~/.vst3, the LV2 plug-in into ~/.lv2, the standalone program and
# fenwild-render into ~/.local (with commands in ~/.local/bin). Then starts the standalone
# program, when there is a display. LW_JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build/release
jobs="${LW_JOBS:-$(nproc)}"
bin="$HOME/.local/bin"

# The editions: build target, plug-in name, command of the standalone program.
editions=(
    "FenwildMurrKest|Fenwild Murr Kest|fenwild-murr-kest"
    "FenwildMurr|Fenwild Murr|fenwild-murr"
)

# What is built, and one install step for each.
targets=(fenwild-render)
for edition in "${editions[@]}"; do
    IFS='|' read -r target _ _ <<< "$edition"
    targets+=("${target}_VST3" "${target}_LV2" "${target}_Standalone")
done

install_vst3() { # artefacts name
    mkdir -p "$HOME/.vst3"
    rm -rf "$HOME/.vst3/$2.vst3"
    cp -R "$1/VST3/$2.vst3" "$HOME/.vst3/"
    echo "Installed the VST3 plug-in:      $HOME/.vst3/$2.vst3"
}

install_lv2() { # artefacts name
    mkdir -p "$HOME/.lv2"
    rm -rf "$HOME/.lv2/$2.lv2"
    cp -R "$1/LV2/$2.lv2" "$HOME/.lv2/"
    echo "Installed the LV2 plug-in:       $HOME/.lv2/$2.lv2"
}

install_standalone() { # artefacts name command
    # The program finds its web-view process beside itself, so the folder goes whole.
    local lib="$HOME/.local/lib/$3"
    mkdir -p "$lib" "$bin"
    rm -rf "$lib/Standalone"
    cp -R "$1/Standalone" "$lib/Standalone"
    printf '#!/bin/sh\nexec "%s" "$@"\n' "$lib/Standalone/$2" > "$bin/$3"
    chmod +x "$bin/$3"
    echo "Installed the standalone program: $bin/$3 (from $lib/Standalone)"
}

install_edition() { # target name command
    local artefacts="$build/$1_artefacts/Release"
    install_vst3 "$artefacts" "$2"
    install_lv2 "$artefacts" "$2"
    install_standalone "$artefacts" "$2" "$3"
}

install_render() {
    mkdir -p "$bin"
    install -m 755 "$build/tools/render/fenwild-render" "$bin/fenwild-render"
    echo "Installed the render tool:        $bin/fenwild-render"
}

install_editions() {
    local target name command
    for edition in "${editions[@]}"; do
        IFS='|' read -r target name command <<< "$edition"
        install_edition "$target" "$name" "$command"
    done
}

installs=(install_editions install_render)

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
