#!/bin/sh
# Puts next to each edition's page (editions/*/web/) what it loads from elsewhere, so that its index.html
# also works when opened straight from disk: the series' shared scripts and style sheet (as
# links into Shared/web/) and the two fonts from their npm packages under the four names the
# style sheet uses. All of these are git-ignored. The build takes its own copies from the
# same sources (cmake/LwWebResources.cmake).
set -eu
cd "$(dirname "$0")/.."

italiana=node_modules/@fontsource/italiana/files/italiana-latin-400-normal.woff2
montserrat=node_modules/@fontsource-variable/montserrat/files/montserrat-latin-wght-normal.woff2

for f in "$italiana" "$montserrat"; do
    if [ ! -f "$f" ]; then
        echo "place-face: $f is missing (run npm ci)" >&2
        exit 1
    fi
done

# Copy only when the bytes differ, so a re-run leaves the files' times alone.
place() {
    cmp -s "$1" "$2" 2>/dev/null || cp "$1" "$2"
}
# Both editions' pages, each in its own folder.
for web in editions/kest/web editions/murr/web; do
    [ -d "$web" ] || continue
    place "$italiana" "$web/Italiana-n400.woff2"
    for weight in 400 500 600; do
        place "$montserrat" "$web/Montserrat-n$weight.woff2"
    done
    for name in lw-host.js lw-window.js fenwild.js fenwild-audio.js fenwild-worklet.js murr-dsp.js lw-kest.js lw-kest.css; do
        [ -f "Shared/web/$name" ] || continue
        [ -e "$web/$name" ] && [ ! -L "$web/$name" ] && continue  # never replace a real file
        ln -sfn "../../../Shared/web/$name" "$web/$name"
    done
done
