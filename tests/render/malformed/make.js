'use strict';
// Writes the damaged and odd audio files of this folder: each is small, and each claims or
// hides something a careless reader would take at its word. Run with node from anywhere;
// the files are committed, so this only needs running after a change here.
const fs = require('node:fs');
const path = require('node:path');

const id = (s) => Buffer.from(s, 'latin1');
const u16le = (v) => { const b = Buffer.alloc(2); b.writeUInt16LE(v); return b; };
const u32le = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v >>> 0); return b; };
const u64le = (v) => { const b = Buffer.alloc(8); b.writeBigUInt64LE(BigInt(v)); return b; };
const u16be = (v) => { const b = Buffer.alloc(2); b.writeUInt16BE(v); return b; };
const u32be = (v) => { const b = Buffer.alloc(4); b.writeUInt32BE(v >>> 0); return b; };

// The test signal: a sine of amplitude 0.5 with a period of 50 frames, on every channel.
const sample = (i) => 0.5 * Math.sin((2 * Math.PI * i) / 50);

function pcm(frames, channels, bits, littleEndian, unsigned8) {
  const bytes = bits / 8;
  const out = Buffer.alloc(frames * channels * bytes);
  let o = 0;
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels; c++) {
      const max = 2 ** (bits - 1);
      let v = Math.max(-max, Math.min(max - 1, Math.round(sample(i) * max)));
      if (bits === 8 && unsigned8) v += 128;
      for (let k = 0; k < bytes; k++) {
        const shift = 8 * (littleEndian ? k : bytes - 1 - k);
        out[o++] = Number((BigInt.asUintN(32, BigInt(v)) >> BigInt(shift)) & 0xffn);
      }
    }
  }
  return out;
}

function float32(frames, channels) {
  const out = Buffer.alloc(frames * channels * 4);
  for (let i = 0, o = 0; i < frames; i++) for (let c = 0; c < channels; c++, o += 4) out.writeFloatLE(sample(i), o);
  return out;
}

function float64(frames) {
  const out = Buffer.alloc(frames * 8);
  for (let i = 0; i < frames; i++) out.writeDoubleLE(sample(i), 8 * i);
  return out;
}

// G.711's companding of 16-bit samples, as the standard's reference coder does it.
function seg(v, ends) { let s = 0; while (s < ends.length && v > ends[s]) s++; return s; }
function ulaw(x) {
  let v = Math.round(x * 32767) >> 2, mask = 0xff;
  if (v < 0) { v = -v; mask = 0x7f; }
  v = Math.min(v, 8159) + 0x21;
  const s = seg(v, [0x3f, 0x7f, 0xff, 0x1ff, 0x3ff, 0x7ff, 0xfff, 0x1fff]);
  return (s >= 8 ? 0x7f : (s << 4) | ((v >> (s + 1)) & 0xf)) ^ mask;
}
function alaw(x) {
  let v = Math.round(x * 32767) >> 3, mask = 0xd5;
  if (v < 0) { v = -v - 1; mask = 0x55; }
  const s = seg(v, [0x1f, 0x3f, 0x7f, 0xff, 0x1ff, 0x3ff, 0x7ff, 0xfff]);
  return (s >= 8 ? 0x7f : (s << 4) | ((s < 2 ? v >> 1 : v >> s) & 0xf)) ^ mask;
}
const law = (frames, code) => Buffer.from(Array.from({ length: frames }, (_, i) => code(sample(i))));

// A chunk; `size` may lie about the body, and `pad` false leaves out the pad byte of an odd body.
function chunk(name, body, { size = body.length, pad = true, be = false } = {}) {
  const parts = [id(name), be ? u32be(size) : u32le(size), body];
  if (pad && body.length % 2) parts.push(Buffer.alloc(1));
  return Buffer.concat(parts);
}

function fmt({ tag = 1, channels = 1, rate = 48000, bits = 16 } = {}) {
  const align = (channels * bits) / 8;
  return chunk('fmt ', Buffer.concat([u16le(tag), u16le(channels), u32le(rate), u32le(rate * align), u16le(align), u16le(bits)]));
}

function riff(chunks, head = 'RIFF') {
  const body = Buffer.concat([id('WAVE'), ...chunks]);
  return Buffer.concat([id(head), u32le(head === 'RIFF' ? body.length : 0xffffffff), body]);
}

function extended80(rate) {
  const b = Buffer.alloc(10);
  if (rate === Infinity) { b.writeUInt16BE(0x7fff, 0); return b; }
  const e = Math.floor(Math.log2(rate));
  b.writeUInt16BE(16383 + e, 0);
  b.writeBigUInt64BE(BigInt(Math.round(rate * 2 ** (63 - e))), 2);
  return b;
}

function aiff({ frames, claimed = frames, channels = 1, bits = 16, rate = 48000, compression, ssnd = true, data }) {
  const comm = [u16be(channels), u32be(claimed), u16be(bits), extended80(rate)];
  if (compression) comm.push(id(compression), Buffer.from([0, 0]));
  const chunks = [chunk('COMM', Buffer.concat(comm), { be: true })];
  const sound = data || pcm(frames, channels, bits, compression === 'sowt', false);
  if (ssnd) chunks.push(chunk('SSND', Buffer.concat([u32be(0), u32be(0), sound]), { be: true }));
  const body = Buffer.concat([id(compression ? 'AIFC' : 'AIFF'), ...chunks]);
  return Buffer.concat([id('FORM'), u32be(body.length), body]);
}

const mono16 = (frames) => pcm(frames, 1, 16, true, false);
const files = {
  // Damaged: the header claims more than the file holds.
  'data-cut-short.wav': riff([fmt(), chunk('data', mono16(114), { size: 400 * 2 })]),
  'claims-2e31-frames.wav': riff([fmt(), chunk('data', mono16(200), { size: 0xfffffff0 })]),
  'rf64-claims-2e60-bytes.wav': riff([chunk('ds64', Buffer.concat([u64le(2n ** 60n), u64le(2n ** 60n), u64le(2n ** 59n), u32le(0)])),
    fmt(), chunk('data', mono16(200), { size: 0xffffffff })], 'RF64'),
  'rf64-claims-int64-max-bytes.wav': riff([chunk('ds64', Buffer.concat([u64le(2n ** 63n - 1n), u64le(2n ** 63n - 1n), u64le(2n ** 62n), u32le(0)])),
    fmt(), chunk('data', mono16(200), { size: 0xffffffff })], 'RF64'),
  'aiff-8-bit-claims-2e31-frames.aif': aiff({ frames: 1000, claimed: 2 ** 31, bits: 8 }),
  'cut-at-40-bytes.wav': riff([fmt(), chunk('data', mono16(200))]).subarray(0, 40),
  // Odd but whole: every frame is there.
  'data-before-fmt.wav': riff([chunk('data', mono16(200)), fmt()]),
  'odd-chunk-without-pad.wav': riff([chunk('note', id('hello'), { pad: false }), fmt(), chunk('data', mono16(200))]),
  'odd-chunk-with-pad.wav': riff([chunk('note', id('hello')), fmt(), chunk('data', mono16(200))]),
  'wrong-riff-size.wav': (() => { const b = riff([fmt(), chunk('data', mono16(200))]); b.writeUInt32LE(12, 4); return b; })(),
  'stereo-8-bit.wav': riff([fmt({ channels: 2, bits: 8 }), chunk('data', pcm(200, 2, 8, true, true))]),
  'stereo-24-bit.aif': aiff({ frames: 100, channels: 2, bits: 24 }),
  'little-endian-sowt.aif': aiff({ frames: 200, compression: 'sowt' }),
  'extensible-float.wav': riff([chunk('fmt ', Buffer.concat([u16le(0xfffe), u16le(1), u32le(48000), u32le(48000 * 4), u16le(4), u16le(32),
    u16le(22), u16le(32), u32le(4), u16le(3), Buffer.from('000000001000800000aa00389b71', 'hex')])), chunk('data', float32(200, 1))]),
  // No audio at all, or none this tool can read.
  // A recording that stopped before its header was finished: sizes of 0, the audio after them.
  'data-size-zero.wav': (() => { const b = riff([fmt(), chunk('data', mono16(200), { size: 0 })]); b.writeUInt32LE(0, 4); return b; })(),
  'no-data-chunk.wav': riff([fmt()]),
  'empty-data-chunk.wav': riff([fmt(), chunk('data', Buffer.alloc(0))]),
  'no-fmt-chunk.wav': riff([chunk('data', mono16(200))]),
  'chunk-claims-4-gb.wav': riff([chunk('smpl', Buffer.alloc(8), { size: 0xfffffff0 }), fmt(), chunk('data', mono16(200))]),
  'zero-channels.wav': riff([fmt({ channels: 0 }), chunk('data', mono16(200))]),
  'six-channels.wav': riff([fmt({ channels: 6 }), chunk('data', pcm(20, 6, 16, true))]),
  'rate-zero.wav': riff([fmt({ rate: 0 }), chunk('data', mono16(200))]),
  'float-64-bit.wav': riff([fmt({ tag: 3, bits: 64 }), chunk('data', float64(100))]),
  'mu-law.wav': riff([fmt({ tag: 7, bits: 8 }), chunk('data', law(200, ulaw))]),
  'integer-12-bit.wav': riff([fmt({ bits: 12 }), chunk('data', Buffer.alloc(300))]),
  'a-law.aif': aiff({ frames: 200, bits: 8, compression: 'alaw', data: law(200, alaw) }),
  'aiff-no-sound-chunk.aif': aiff({ frames: 200, ssnd: false }),
  'aiff-rate-infinite.aif': aiff({ frames: 200, rate: Infinity }),
  'only-riff.wav': id('RIFF'),
  'words.wav': Buffer.from('these are words, not audio\n'),
};

for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(__dirname, name), bytes);
