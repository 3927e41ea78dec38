#!/usr/bin/env bash
# Packs the Debian package from a build tree that has built everything (no second build), then
# checks it as a user's machine would take it: lintian (no errors; the warnings and notes left
# are the ones the README explains), its file list (every deliverable where Debian puts it), and,
# unpacked with dpkg-deb -x into a scratch folder, the VST3 and LV2 plug-ins loaded and run from
# there by the test hosts (fenwild-bench, lw-lv2-bench), the render tool and its --version.
#
#   scripts/check-package.sh [BUILD_DIR]      (default build/test)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/test}"

rm -rf "$build/package"
(cd "$build" && cpack -G DEB > cpack.log) || { cat "$build/cpack.log"; exit 1; }
deb="$(ls "$build"/package/*.deb)"
echo "package: $deb ($(du -h "$deb" | cut -f1))"

status=0
fail() { echo "check-package: $*" >&2; status=1; }

# lintian: errors fail; the rest is printed for the README's list.
lintian_out="$(lintian --display-info --tag-display-limit 0 "$deb" 2>&1 || true)"
echo "lintian:"; echo "${lintian_out:-  (nothing)}" | sed 's/^/  /'
if grep -q '^E: ' <<< "$lintian_out"; then fail "lintian reports errors"; fi

files="$(dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }')"
while IFS=$'\t' read -r _ name command uri; do
    for want in "./usr/lib/vst3/$name.vst3/Contents/x86_64-linux/$name.so" \
                "./usr/lib/vst3/$name.vst3/Contents/x86_64-linux/lw-webview" \
                "./usr/lib/vst3/$name.vst3/Contents/Resources/licences/copyright" \
                "./usr/lib/vst3/$name.vst3/Contents/Resources/licences/Italiana-OFL.txt" \
                "./usr/lib/lv2/$name.lv2/manifest.ttl" \
                "./usr/lib/lv2/$name.lv2/lw-webview" \
                "./usr/lib/lv2/$name.lv2/licences/Montserrat-OFL.txt" \
                "./usr/lib/$command/$name" \
                "./usr/lib/$command/lw-webview" \
                "./usr/lib/$command/licences/copyright" \
                "./usr/bin/$command -> ../lib/$command/$name" \
                "./usr/share/applications/$command.desktop" \
                "./usr/share/icons/hicolor/scalable/apps/$command.svg" \
                "./usr/share/man/man1/$command.1.gz"; do
        grep -qxF "$want" <<< "$files" || fail "the package lacks $want"
    done
done < "$build/packaging/editions.txt"
for want in ./usr/bin/fenwild-render ./usr/share/man/man1/fenwild-render.1.gz \
            ./usr/share/doc/fenwild-murr-kest/copyright ./usr/share/doc/fenwild-murr-kest/changelog.Debian.gz \
            ./usr/share/doc/fenwild-murr-kest/changelog.gz; do
    grep -qxF "$want" <<< "$files" || fail "the package lacks $want"
done
echo "depends: $(dpkg-deb -f "$deb" Depends)"

# Unpacked, as dpkg would lay it out, and run from there.
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
while IFS=$'\t' read -r _ name command uri; do
    "$build/tools/bench/fenwild-bench" --module "$root/usr/lib/vst3/$name.vst3" --seconds 0.2 --repeats 1 > "$root/vst3.txt" 2>&1 \
        || { cat "$root/vst3.txt"; fail "the unpacked VST3 plug-in $name did not run"; }
    "$build/tests/lw-lv2-bench" --bundle "$root/usr/lib/lv2/$name.lv2" --uri "$uri" --seconds 0.2 --repeats 1 > "$root/lv2.txt" 2>&1 \
        || { cat "$root/lv2.txt"; fail "the unpacked LV2 plug-in $name did not run"; }
    echo "loaded from the unpacked package: $name.vst3, $name.lv2"
done < "$build/packaging/editions.txt"
version="$("$root/usr/bin/fenwild-render" --version)" || fail "the unpacked fenwild-render did not run"
echo "$version"
grep -q " $(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//') " <<< "$version " || fail "fenwild-render's version is not the package's"
exit $status
