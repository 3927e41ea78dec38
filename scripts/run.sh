#!/usr/bin/env bash
# Builds the plug-in in Release, installs "Fenwild Murr Kest.vst3" into ~/.vst3 and starts
# the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLW_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)" --target FenwildMurrKest_VST3 FenwildMurrKest_Standalone

artefacts="$build/FenwildMurrKest_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Fenwild Murr Kest.vst3"
cp -R "$artefacts/VST3/Fenwild Murr Kest.vst3" "$HOME/.vst3/"
echo "Installed: $HOME/.vst3/Fenwild Murr Kest.vst3"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: the standalone program was built at $artefacts/Standalone/ but not started."
    exit 0
fi
exec "$artefacts/Standalone/Fenwild Murr Kest"
