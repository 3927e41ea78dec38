#!/bin/sh
# Copies the face's two fonts from their npm packages next to the page (vst3/web/) under the
# four names the style sheet uses, so the page also works when opened straight from disk.
# The build takes its copies from the packages itself (cmake/LwWebResources.cmake).
set -eu
cd "$(dirname "$0")/.."

italiana=node_modules/@fontsource/italiana/files/italiana-latin-400-normal.woff2
montserrat=node_modules/@fontsource-variable/montserrat/files/montserrat-latin-wght-normal.woff2

for f in "$italiana" "$montserrat"; do
    if [ ! -f "$f" ]; then
        echo "place-fonts: $f is missing (run npm ci)" >&2
        exit 1
    fi
done

# Copy only when the bytes differ, so a re-run leaves the files' times alone.
place() {
    cmp -s "$1" "$2" 2>/dev/null || cp "$1" "$2"
}
place "$italiana" vst3/web/Italiana-n400.woff2
for weight in 400 500 600; do
    place "$montserrat" "vst3/web/Montserrat-n$weight.woff2"
done
