#!/usr/bin/env bash
# Builds the plug-in in Release, installs "Fenwild Murr Kest.vst3" into ~/.vst3 and
# "Fenwild Murr Kest.lv2" into ~/.lv2, and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLW_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)" --target FenwildMurrKest_VST3 FenwildMurrKest_LV2 FenwildMurrKest_Standalone

artefacts="$build/FenwildMurrKest_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Fenwild Murr Kest.vst3"
cp -R "$artefacts/VST3/Fenwild Murr Kest.vst3" "$HOME/.vst3/"
echo "Installed: $HOME/.vst3/Fenwild Murr Kest.vst3"

mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/Fenwild Murr Kest.lv2"
cp -R "$artefacts/LV2/Fenwild Murr Kest.lv2" "$HOME/.lv2/"
echo "Installed: $HOME/.lv2/Fenwild Murr Kest.lv2"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: the standalone program was built at $artefacts/Standalone/ but not started."
    exit 0
fi
exec "$artefacts/Standalone/Fenwild Murr Kest"
