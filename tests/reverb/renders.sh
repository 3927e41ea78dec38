#!/usr/bin/env bash
# The reverb's sound, rendered into a folder of files that can be compared sample for sample, so
# a change that is meant to leave the sound alone can prove it.
#
#   tests/reverb/renders.sh make BUILD_DIR OUT_DIR [RUNNER...]
#   tests/reverb/renders.sh compare DIR_A DIR_B
#
# "make" renders impulses and noise through the engine (lw_twin_probe: every setting at its
# defaults and at each end of its range, every flavour, HOLD, bypass, moves while it plays,
# 44.1/48/96 kHz, several block sizes) and through the whole plug-in path (fenwild-render: mono
# and stereo files). RUNNER, if given, runs every tool (e.g. "qemu-x86_64 -cpu qemu64" renders
# what a baseline x86-64 processor would). "compare" holds every file of DIR_A against the one
# of that name in DIR_B: WAV files by their decoded samples and format (same-samples.js; the
# headers around them may differ), the probe's raw samples byte for byte; it exits 1 if any
# differs or is missing in DIR_B.
#
# Keep renders made before a change (build that commit, "make" into a folder outside the tree),
# make them again after it, and compare the two folders.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

usage() { sed -n '2,18p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 2; }

compare() {
    local a="$1" b="$2" bad=0 count=0
    for f in "$a"/*; do
        local name; name="$(basename "$f")"
        count=$((count + 1))
        if [[ ! -e "$b/$name" ]]; then
            echo "missing: $name"; bad=1
        elif [[ "$name" == *.wav ]]; then
            local said
            if ! said="$(node "$here/same-samples.js" "$f" "$b/$name")"; then
                echo "differs: $name ($said)"; bad=1
            fi
        elif ! cmp -s "$f" "$b/$name"; then
            echo "differs: $name ($(cmp "$f" "$b/$name" | head -1 | sed 's/.*differ: //'))"; bad=1
        fi
    done
    [[ $count -gt 0 ]] || { echo "nothing in $a"; exit 1; }
    if [[ $bad -eq 0 ]]; then echo "all $count renders hold the same samples"; fi
    return $bad
}

# Inputs: interleaved stereo 32-bit floats for the probe, WAV files for the render tool. The
# noise comes from a fixed generator, so the inputs are the same on every run.
make_inputs() {
    local dir="$1"
    node - "$dir" <<'EOF'
const fs = require('fs');
const dir = process.argv[2];
let seed = 12345;
const noise = () => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return (seed / 4294967296) * 2 - 1; };
function stereo(rate, kind) {
    const frames = Math.round(rate * 2.5);
    const x = new Float32Array(frames * 2);
    if (kind === 'impulse') {
        x[0] = 1.0;                              // left first
        x[2 * Math.round(rate * 0.011) + 1] = -0.7; // then the right, later and inverted
    } else {
        for (let i = 0; i < Math.round(rate * 0.8); ++i) { x[2 * i] = 0.5 * noise(); x[2 * i + 1] = 0.5 * noise(); }
    }
    return x;
}
function wav(x, channels, rate) {
    const data = Buffer.from(x.buffer);
    const h = Buffer.alloc(44);
    h.write('RIFF', 0); h.writeUInt32LE(36 + data.length, 4); h.write('WAVE', 8);
    h.write('fmt ', 12); h.writeUInt32LE(16, 16); h.writeUInt16LE(3, 20); h.writeUInt16LE(channels, 22);
    h.writeUInt32LE(rate, 24); h.writeUInt32LE(rate * channels * 4, 28); h.writeUInt16LE(channels * 4, 32);
    h.writeUInt16LE(32, 34); h.write('data', 36); h.writeUInt32LE(data.length, 40);
    return Buffer.concat([h, data]);
}
for (const rate of [44100, 48000, 96000]) {
    for (const kind of ['impulse', 'noise']) {
        const x = stereo(rate, kind);
        fs.writeFileSync(`${dir}/${kind}-${rate}.f32`, Buffer.from(x.buffer));
        fs.writeFileSync(`${dir}/${kind}-${rate}-stereo.wav`, wav(x, 2, rate));
        const mono = new Float32Array(x.length / 2);
        for (let i = 0; i < mono.length; ++i) mono[i] = x[2 * i] + 0.5 * x[2 * i + 1];
        fs.writeFileSync(`${dir}/${kind}-${rate}-mono.wav`, wav(mono, 1, rate));
    }
}
EOF
}

# One line per probe render: name, rate, block, then the probe's --set/--at options.
probe_cases() {
    local lo=(predelay=0 size=0 decay=0.2 damping=0 diffusion=0 width=0 mix=0 out=-24 bass=0.25 mod=0 lowcut=20 highcut=1000)
    local hi=(predelay=250 size=100 decay=20 damping=100 diffusion=100 width=100 mix=100 out=24 bass=2.5 mod=100 lowcut=1000 highcut=20000)
    for rate in 44100 48000 96000; do
        echo "defaults-$rate $rate 128"
    done
    for block in 1 32 100 256 512; do
        echo "block$block 48000 $block"
    done
    for s in "${lo[@]}" "${hi[@]}"; do
        echo "${s/=/-} 48000 128 --set $s"
    done
    local all_lo="" all_hi=""
    for s in "${lo[@]}"; do all_lo+=" --set $s"; done
    for s in "${hi[@]}"; do all_hi+=" --set $s"; done
    echo "all-low 48000 128$all_lo"
    echo "all-high 48000 128$all_hi"
    echo "all-high-96k 96000 512$all_hi"
    for f in 0 1 2 3 4; do
        echo "flavour$f 48000 128 --set flavour=$f"
        echo "flavour$f-96k 96000 256 --set flavour=$f --set mod=100"
    done
    echo "hold 48000 128 --at 24000:hold=1"
    echo "hold-release 48000 128 --at 9600:hold=1 --at 72000:hold=0"
    echo "hold-plate 44100 64 --set flavour=4 --at 20000:hold=1"
    echo "bypass 48000 128 --set bypass=1"
    echo "bypass-toggled 48000 128 --at 12000:bypass=1 --at 60000:bypass=0"
    echo "moves 48000 128 --at 20000:size=90 --at 30000:decay=9 --at 40000:predelay=200 --at 50000:damping=90 --at 60000:mod=80 --at 70000:flavour=3 --at 80000:out=-10 --at 90000:mix=70"
    echo "moves-fast 44100 32 --at 4410:size=10 --at 8820:size=100 --at 13230:highcut=1500 --at 17640:lowcut=600 --at 22050:width=20 --at 26460:diffusion=10 --at 30870:bass=2.4"
}

make_renders() {
    local build="$1" out="$2"; shift 2
    local runner=("$@")
    local probe="$build/tools/twin-probe/lw_twin_probe" render="$build/tools/render/fenwild-render"
    [[ -x "$probe" && -x "$render" ]] || { echo "build lw_twin_probe and fenwild-render in $build first"; exit 2; }
    mkdir -p "$out"
    inputs="$(mktemp -d)"
    trap 'rm -rf "$inputs"' EXIT
    make_inputs "$inputs"
    local jobs="$inputs/jobs"
    : > "$jobs"
    while read -r name rate block opts; do
        for kind in impulse noise; do
            echo "${runner[*]} $probe --rate $rate --block $block --in $inputs/$kind-$rate.f32 --out $out/probe-$name-$kind.f32 $opts" >> "$jobs"
        done
    done < <(probe_cases)
    for rate in 44100 96000; do
        for kind in impulse noise; do
            for ch in mono stereo; do
                echo "${runner[*]} $render --bits 32 $inputs/$kind-$rate-$ch.wav $out/render-$kind-$rate-$ch.wav" >> "$jobs"
            done
        done
        echo "${runner[*]} $render --bits 32 --decay 20 --size 100 --tone 0 --mix 100 $inputs/noise-$rate-mono.wav $out/render-noise-$rate-mono-high.wav" >> "$jobs"
        echo "${runner[*]} $render --bits 32 --bypass on $inputs/noise-$rate-stereo.wav $out/render-noise-$rate-bypass.wav" >> "$jobs"
    done
    # Four at a time; every job's output names itself, so the order does not matter.
    xargs -P 4 -I{} -d '\n' sh -c '{} > /dev/null' < "$jobs"
    echo "$(ls "$out" | wc -l) renders in $out"
}

case "${1:-}" in
    make) [[ $# -ge 3 ]] || usage; shift; make_renders "$@" ;;
    compare) [[ $# -eq 3 ]] || usage; compare "$2" "$3" ;;
    *) usage ;;
esac
