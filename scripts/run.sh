#!/usr/bin/env bash
# Builds in Release and installs everything the README tells a user to run, printing where each
# went: for every edition, the VST3 plug-in into ~/.vst3, the LV2 plug-in into ~/.lv2, the
# standalone program into ~/.local/lib/<command> (with the command in ~/.local/bin); and
# fenwild-render into ~/.local/bin. Then starts the (first edition's) standalone program, when
# there is a display. LW_JOBS sets the build's parallel jobs (default: every core).
#
#   scripts/run.sh               build, install, start
#   scripts/run.sh --uninstall   remove exactly what the last install put in place (it keeps a
#                                list of it), and say where settings and presets stay
set -euo pipefail
cd "$(dirname "$0")/.."

bin="$HOME/.local/bin"
record="$HOME/.local/share/fenwild-murr-kest/installed.txt"   # every path an install made

uninstall() {
    if [ ! -f "$record" ]; then
        echo "Nothing to remove: no install by scripts/run.sh is recorded ($record)."
        return 0
    fi
    while IFS= read -r path; do
        [ -n "$path" ] || continue
        if [ -e "$path" ] || [ -L "$path" ]; then
            rm -rf -- "$path"
            echo "Removed $path"
        fi
    done < "$record"
    rm -f -- "$record"
    rmdir --ignore-fail-on-non-empty "$(dirname "$record")" "$HOME/.local/lib" "$HOME/.vst3" "$HOME/.lv2" 2>/dev/null || true
    echo "Kept (they are yours): each standalone program's settings, ~/.config/<name>.settings"
    echo "(e.g. ~/.config/Fenwild Murr Kest.settings); your presets, where an edition has them,"
    echo "in \${XDG_DATA_HOME:-~/.local/share}/Larkwend/<name>/Presets; and the face's web-view data"
    echo "with its cache in ~/.config/Larkwend/WebView. Delete them by hand to forget everything."
}

if [ "${1:-}" = "--uninstall" ]; then
    uninstall
    exit 0
fi
[ $# -eq 0 ] || { echo "usage: scripts/run.sh [--uninstall]" >&2; exit 2; }

scripts/setup.sh
build=build/release
jobs="${LW_JOBS:-$(nproc)}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLW_BUILD_TESTS=OFF
editions="$build/packaging/editions.txt"   # target, name, command, LV2 URI of every edition
targets=(fenwild-render)
while IFS=$'\t' read -r target _ _ _; do
    targets+=("${target}_VST3" "${target}_LV2" "${target}_Standalone")
done < "$editions"
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

mkdir -p "$(dirname "$record")"
installed() { grep -qxF "$1" "$record" 2>/dev/null || echo "$1" >> "$record"; }

first=""
while IFS=$'\t' read -r target name command _; do
    artefacts="$build/${target}_artefacts/Release"
    lib="$HOME/.local/lib/$command"
    mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$lib" "$bin"

    rm -rf "$HOME/.vst3/$name.vst3"
    cp -R "$artefacts/VST3/$name.vst3" "$HOME/.vst3/"
    installed "$HOME/.vst3/$name.vst3"
    echo "Installed the VST3 plug-in:       $HOME/.vst3/$name.vst3"

    rm -rf "$HOME/.lv2/$name.lv2"
    cp -R "$artefacts/LV2/$name.lv2" "$HOME/.lv2/"
    installed "$HOME/.lv2/$name.lv2"
    echo "Installed the LV2 plug-in:        $HOME/.lv2/$name.lv2"

    # The program finds its web-view process beside itself, so the folder goes whole.
    rm -rf "$lib/Standalone"
    cp -R "$artefacts/Standalone" "$lib/Standalone"
    printf '#!/bin/sh\nexec "%s" "$@"\n' "$lib/Standalone/$name" > "$bin/$command"
    chmod +x "$bin/$command"
    installed "$lib"
    installed "$bin/$command"
    echo "Installed the standalone program: $bin/$command (from $lib/Standalone)"
    [ -n "$first" ] || first="$bin/$command"
done < "$editions"

install -m 755 "$build/tools/render/fenwild-render" "$bin/fenwild-render"
installed "$bin/fenwild-render"
echo "Installed the render tool:        $bin/fenwild-render"
echo "(scripts/run.sh --uninstall removes all of these again.)"

case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "Note: $bin is not on your PATH; add it (e.g. in ~/.profile) to run the commands by name." ;;
esac

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: the standalone program was installed but not started."
    exit 0
fi
exec "$first"
