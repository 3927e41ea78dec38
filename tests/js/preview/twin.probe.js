'use strict';
// The web reverb against the native engine: the same settings (DECAY as log2 of the engine's
// seconds, the flavour by key, HOLD as a boolean), the same rate and chunk size, and the wet
// outputs agree within what their 32-bit buffers allow. The native side is tools/twin-probe;
// CTest passes its path in LW_TWIN_PROBE (tests/cmake/twin.cmake).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { worklet, send, quantum } = require('./worklet-env.js');

const probe = process.env.LW_TWIN_PROBE;
const BLOCK = 128;
const SHORT = BLOCK * 338;  // about 0.9 s, whole blocks on both sides
const LONG = BLOCK * 1125;  // 3 s at 48 kHz: long enough for a held tail to gather any drift
const ORDER = ['room', 'hall', 'chamber', 'ambience', 'plate'];

// Values a 32-bit float holds exactly, so both sides start from the same numbers.
const BASE = {
  predelay: 20, size: 55, decay: 1.5, damping: 40, diffusion: 80, width: 100, mix: 100, out: 0,
  bass: 1.25, mod: 30, lowcut: 80, highcut: 12000, hold: false,
};

/** The settings over time: [sample, changes], each from the block that starts there. */
function timeline(flavour, withHold, long) {
  const next = ORDER[(ORDER.indexOf(flavour) + 1) % ORDER.length];
  const t = [
    [0, { ...BASE, flavour }],
    [BLOCK * 113, { size: 80 }],
    // Every other setting moves once, so each glide and the moving pre-delay read are compared too.
    [BLOCK * 150, { predelay: 45, decay: 3, damping: 70, bass: 0.5, diffusion: 50, mod: 80, width: 40, lowcut: 300, highcut: 6000 }],
    [BLOCK * 188, { flavour: next }],
  ];
  if (withHold) t.push([BLOCK * 263, { hold: true }]);
  // Let go of the held tail, so its decay after a long hold is compared too.
  if (withHold && long) t.push([BLOCK * 700, { hold: false }]);
  return t;
}

function signal(kind, length) {
  const x = new Float32Array(2 * length);
  if (kind === 'impulse') { x[0] = 1; x[1] = 0.5; return x; }
  let seed = 12345;
  const rnd = () => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x3fffffff - 1; };
  // Noise for the first 0.9 s only: what follows is the tail, held and then let go.
  for (let i = 0; i < 2 * Math.min(length, SHORT); i++) x[i] = 0.25 * rnd();
  return x;
}

function runNative(input, tl, dir, rate) {
  const inPath = path.join(dir, 'in.f32'), outPath = path.join(dir, 'out.f32');
  fs.writeFileSync(inPath, Buffer.from(input.buffer));
  const args = ['--rate', String(rate), '--block', String(BLOCK), '--in', inPath, '--out', outPath];
  for (const [at, changes] of tl) {
    for (const [k, v] of Object.entries(changes)) {
      const value = k === 'flavour' ? ORDER.indexOf(v) : k === 'hold' ? (v ? 1 : 0) : v;
      args.push('--at', `${at}:${k}=${value}`);
    }
  }
  execFileSync(probe, args);
  const b = fs.readFileSync(outPath);
  return new Float32Array(b.buffer, b.byteOffset, b.length / 4);
}

function runTwin(input, tl, rate) {
  const P = worklet(rate).registered['fenwild-murr'];
  const p = new P({});
  const state = {};
  const length = input.length / 2;
  const out = new Float32Array(2 * length);
  for (let o = 0; o < length; o += BLOCK) {
    const due = tl.filter(([at]) => at === o);
    if (due.length) {
      for (const [, changes] of due) Object.assign(state, changes);
      send(p, { type: 'state', state: { ...state, decay: Math.log2(state.decay) } });
    }
    const a = new Float32Array(BLOCK), b = new Float32Array(BLOCK);
    for (let i = 0; i < BLOCK; i++) { a[i] = input[2 * (o + i)]; b[i] = input[2 * (o + i) + 1]; }
    const [l, r] = quantum(p, [[a, b]], BLOCK);
    for (let i = 0; i < BLOCK; i++) { out[2 * (o + i)] = l[i]; out[2 * (o + i) + 1] = r[i]; }
  }
  assert.deepEqual(p.port.posted.filter(m => m.type === 'fault'), [], `the twin's frame caught a fault at ${rate} Hz`);
  return out;
}

test('the web reverb equals the native engine', { skip: !probe && 'LW_TWIN_PROBE is not set' }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-twin-'));
  try {
    const cases = [];
    // Every flavour for 3 s at 48 kHz with noise, every setting moved, a flavour change and a
    // held tail let go; and each from an impulse for 0.9 s.
    for (const kind of ['impulse', 'noise']) for (const flavour of ORDER) cases.push([kind, flavour, 48000, kind === 'noise' ? LONG : SHORT]);
    // 16 kHz: Plate's high corner lies above the top of the band, where the decay solving is
    // easiest to get wrong; the flavour change then brings Room in at the same rate.
    cases.push(['noise', 'hall', 44100, SHORT], ['impulse', 'plate', 96000, SHORT], ['impulse', 'plate', 16000, SHORT]);
    for (const [kind, flavour, rate, length] of cases) {
      const input = signal(kind, length);
      const tl = timeline(flavour, kind === 'noise', length === LONG);
      const native = runNative(input, tl, dir, rate);
      const twin = runTwin(input, tl, rate);
      assert.equal(native.length, twin.length);
      let peak = 0, worst = 0, at = 0;
      for (let i = 0; i < twin.length; i++) {
        peak = Math.max(peak, Math.abs(native[i]));
        const d = Math.abs(native[i] - twin[i]);
        if (d > worst) { worst = d; at = i; }
      }
      const why = `${kind}, ${flavour} at ${rate} Hz for ${(length / rate).toFixed(2)} s: worst difference ${worst.toExponential(2)} at frame ${at >> 1} ` +
        `(native ${native[at]}, twin ${twin[at]}), peak ${peak.toExponential(2)}, ` +
        `worst over peak ${(worst / peak).toExponential(2)}`;
      assert.ok(peak > 1e-3, `${why}: the engine made no sound`);
      if (process.env.LW_TWIN_VERBOSE) console.log(why);
      // Both keep their delay memories in 32-bit floats and share the order of operations:
      // what may remain is a last-bit rounding of the maths library, carried through the
      // 32-bit rings (-120 dB of the peak allows for a good many of them).
      assert.ok(worst <= 1e-6 * peak, why);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
