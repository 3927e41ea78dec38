// Compares two WAV files by what they decode to: the format (channels, rate, encoding, bits)
// and every sample, never the bytes of the headers, which differ between writers (one adds a
// PEAK chunk, another pads or orders its chunks otherwise) while the sound is the same.
//
//   node same-samples.js A.wav B.wav    exit 0 when the two hold the same samples, 1 when not
//                                       (with the first difference), 2 when one cannot be read
'use strict';
const fs = require('fs');

function readWav(path) {
    const b = fs.readFileSync(path);
    const kind = b.toString('latin1', 0, 4);
    if (!['RIFF', 'RF64', 'BW64'].includes(kind) || b.toString('latin1', 8, 12) !== 'WAVE')
        throw new Error(`${path}: not a WAV file`);
    let fmt = null, data = null, dataSize64 = null;
    for (let at = 12; at + 8 <= b.length;) {
        const id = b.toString('latin1', at, at + 4);
        let size = b.readUInt32LE(at + 4);
        if (id === 'ds64') dataSize64 = Number(b.readBigUInt64LE(at + 16));
        if (id === 'data' && size === 0xFFFFFFFF && dataSize64 !== null) size = dataSize64;
        const body = b.subarray(at + 8, Math.min(b.length, at + 8 + size));
        if (id === 'fmt ') {
            let tag = body.readUInt16LE(0);
            if (tag === 0xFFFE && body.length >= 26) tag = body.readUInt16LE(24); // extensible: the sub-format's tag
            fmt = { tag, channels: body.readUInt16LE(2), rate: body.readUInt32LE(4), bits: body.readUInt16LE(14) };
        } else if (id === 'data') {
            data = body;
        }
        at += 8 + size + (size & 1);
    }
    if (!fmt || !data) throw new Error(`${path}: no format or no data chunk`);
    const bytes = fmt.bits / 8, frameBytes = bytes * fmt.channels;
    const frames = Math.floor(data.length / frameBytes);
    const sample = (frame, ch) => {
        const at = frame * frameBytes + ch * bytes;
        if (fmt.tag === 3) return bytes === 8 ? data.readDoubleLE(at) : data.readFloatLE(at);
        if (bytes === 1) return (data[at] - 128) / 128;
        return data.readIntLE(at, bytes) / 2 ** (fmt.bits - 1);
    };
    return { fmt, frames, frameBytes, data: data.subarray(0, frames * frameBytes), sample };
}

function main([a, b]) {
    let x, y;
    try { x = readWav(a); y = readWav(b); } catch (e) { console.log(e.message); return 2; }
    for (const k of ['tag', 'channels', 'rate', 'bits'])
        if (x.fmt[k] !== y.fmt[k]) { console.log(`${k} ${x.fmt[k]} against ${y.fmt[k]}`); return 1; }
    if (x.frames !== y.frames) { console.log(`${x.frames} frames against ${y.frames}`); return 1; }
    if (x.data.equals(y.data)) return 0;
    let first = -1, worst = 0;
    for (let f = 0; f < x.frames; ++f)
        for (let ch = 0; ch < x.fmt.channels; ++ch) {
            const d = Math.abs(x.sample(f, ch) - y.sample(f, ch));
            if (d > 0 && first < 0) first = f;
            worst = Math.max(worst, d);
        }
    console.log(`samples differ from frame ${first}, by up to ${worst}`);
    return 1;
}

process.exitCode = main(process.argv.slice(2));
