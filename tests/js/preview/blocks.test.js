'use strict';
// The worklet building blocks: filters, oversamplers, ADAA and its curves, the numeric
// antiderivative, the song-locked phase, the FFT and the spectral frame.
const test = require('node:test');
const assert = require('node:assert/strict');
const { base } = require('./worklet-env.js');

const B = base(48000);
const near = (a, b, tol, why) => assert.ok(Math.abs(a - b) <= tol, `${why}: ${a} vs ${b}`);

/** Magnitude in dB of coefficients [b0 b1 b2 a1 a2] at f. */
function magDb(c, f, fs) {
  const w = 2 * Math.PI * f / fs;
  const re = (a0, a1, a2) => a0 + a1 * Math.cos(w) + a2 * Math.cos(2 * w);
  const im = (a1, a2) => -a1 * Math.sin(w) - a2 * Math.sin(2 * w);
  const num = Math.hypot(re(c[0], c[1], c[2]), im(c[1], c[2]));
  const den = Math.hypot(re(1, c[3], c[4]), im(c[3], c[4]));
  return 20 * Math.log10(num / den);
}

test('biquad: corner held to 5 Hz .. 0.45 fs, q at least 0.05, cookbook shapes', () => {
  assert.deepEqual(B.biquad('lowpass', 30000, 0.7, 48000), B.biquad('lowpass', 21600, 0.7, 48000));
  assert.deepEqual(B.biquad('highpass', 1, 0.7, 48000), B.biquad('highpass', 5, 0.7, 48000));
  assert.deepEqual(B.biquad('bandpass', 1000, 0, 48000), B.biquad('bandpass', 1000, 0.05, 48000));
  const cases = [
    // [type, f, q, gainDb, probe Hz, expected dB]
    ['lowpass', 1000, Math.SQRT1_2, 0, 1000, -3.0103],
    ['highpass', 1000, Math.SQRT1_2, 0, 1000, -3.0103],
    ['bandpass', 1000, 2, 0, 1000, 0],
    ['notch', 1000, 2, 0, 1000, -Infinity],
    ['allpass', 1000, 2, 0, 3000, 0],
    ['peak', 1000, 1, 6, 1000, 6],
    ['lowshelf', 200, Math.SQRT1_2, -9, 10, -9],
    ['highshelf', 5000, Math.SQRT1_2, 4, 20000, 4],
    ['something else', 5000, Math.SQRT1_2, 4, 20000, 4],
  ];
  for (const [type, f, q, g, probe, want] of cases) {
    const got = magDb(B.biquad(type, f, q, 48000, g), probe, 48000);
    if (want === -Infinity) assert.ok(got < -100, type);
    else near(got, want, 0.02, type);
  }
  assert.deepEqual(B.biquad('peak', 1000, 1, 48000), B.biquad('peak', 1000, 1, 48000, 0), 'gain missing counts as 0 dB');
});

test('filt runs the coefficients in transposed direct form II', () => {
  const c = B.biquad('lowpass', 2000, 0.9, 48000);
  const z = [0, 0], x = [1, 0, 0, 0, 0, 0];
  const y = x.map(v => B.filt(c, z, v));
  // The same recursion written out directly.
  const d = [c[0], c[1] - c[3] * c[0], 0];
  d[2] = c[2] - c[3] * d[1] - c[4] * c[0];
  near(y[0], d[0], 1e-15, 'h0');
  near(y[1], d[1], 1e-15, 'h1');
  near(y[2], d[2], 1e-15, 'h2');
});

test('Oversampler: an impulse returns band-limited 80 samples later; the pass band is flat', () => {
  const os = new B.Oversampler();
  const phases = [];
  const out = [];
  for (let i = 0; i < 300; i++) out.push(os.step(i === 10 ? 1 : 0, (v, ph) => { if (i === 0) phases.push(ph); return v; }));
  assert.deepEqual(phases, [0, 1, 2, 3], 'the stage runs four times per sample');
  assert.equal(B.OS_LATENCY, 80);
  const peakAt = out.reduce((best, v, i) => (Math.abs(v) > Math.abs(out[best]) ? i : best), 0);
  assert.equal(peakAt, 90);
  near(out[90], 1, 0.02, 'the impulse is kept, band-limited');
  const sum = out.reduce((a, b) => a + b, 0);
  near(sum, 1, 1e-9, 'unity at DC');

  // Response of the whole chain at audio frequencies, from its impulse response.
  const fs = 48000;
  for (const f of [100, 1000, 10000, 20000]) {
    let re = 0, im = 0;
    out.forEach((v, i) => { re += v * Math.cos(2 * Math.PI * f * i / fs); im -= v * Math.sin(2 * Math.PI * f * i / fs); });
    near(20 * Math.log10(Math.hypot(re, im)), 0, 0.001, `${f} Hz`);
  }
  // The 4x signal itself, at 44.1 kHz: images of the pass band are kept below -102.9 dB from 24.1 kHz up.
  const at44 = new B.Oversampler(), up = [];
  for (let i = 0; i < 400; i++) at44.step(i === 0 ? 1 : 0, v => { up.push(v); return v; });
  const F4 = 4 * 44100;
  const level = f => {
    let re = 0, im = 0;
    up.forEach((v, i) => { re += v * Math.cos(2 * Math.PI * f * i / F4); im -= v * Math.sin(2 * Math.PI * f * i / F4); });
    return 20 * Math.log10(Math.hypot(re, im));
  };
  const ref = level(1000);
  let worst = -Infinity;
  for (let f = 24100; f <= 88200; f += 50) worst = Math.max(worst, level(f) - ref);
  assert.ok(worst < -102.9, `stop band ${worst.toFixed(1)} dB`);

  os.reset();
  assert.equal(os.step(0, v => v), 0);
  assert.equal(os.i, 1, 'reset starts the counters again');
});

test('OversamplerMore inside the 4x stage: eight calls per sample, 83 samples late in all', () => {
  const os = new B.Oversampler(), more = new B.OversamplerMore();
  let calls = 0;
  const out = [];
  for (let i = 0; i < 300; i++) out.push(os.step(i === 0 ? 1 : 0, v => more.step(v, u => { calls++; return u; })));
  assert.equal(calls, 300 * 8);
  assert.equal(B.OS_LATENCY + B.OS_MORE_LATENCY, 83);
  const peakAt = out.reduce((best, v, i) => (Math.abs(v) > Math.abs(out[best]) ? i : best), 0);
  assert.equal(peakAt, 83);
});

test('Adaa: equal inputs give the curve itself; differences give the antiderivative slope', () => {
  for (const name of Object.keys(B.curves)) {
    const { f, F } = B.curves[name];
    const a = new B.Adaa(f, F);
    a.step(0.7);
    near(a.step(0.7), f(0.7), 1e-12, `${name}: equal inputs`);
    near(a.step(0.7 + 5e-6), f(0.7 + 2.5e-6), 1e-9, `${name}: within 1e-5 uses the midpoint`);
    const y = a.step(-0.4);
    near(y, (F(-0.4) - F(0.7 + 5e-6)) / (-0.4 - 0.7 - 5e-6), 1e-12, `${name}: difference quotient`);
  }
  // flat at 4x on a straight line: the ADAA smear corrected to within 0.001 dB up to 20 kHz, 4 samples late.
  const line = new B.Adaa(x => x, x => x * x / 2), ir = [];
  for (let i = 0; i < 32; i++) ir.push(line.flat(i === 0 ? 1 : 0));
  const F = 4 * 48000;
  for (const f of [100, 5000, 12000, 20000]) {
    let re = 0, im = 0;
    ir.forEach((v, i) => { re += v * Math.cos(2 * Math.PI * f * i / F); im -= v * Math.sin(2 * Math.PI * f * i / F); });
    near(20 * Math.log10(Math.hypot(re, im)), 0, 0.001, `flat at ${f} Hz`);
    near(-Math.atan2(im, re) / (2 * Math.PI * f / F), 4, 1e-6, `delay at ${f} Hz`);
  }
  assert.equal(B.ADAA_LATENCY, 1, 'one base-rate sample');
  // A curve that changes (here its slope): changed() takes the next difference on the new curve.
  let g = 1;
  const sloped = new B.Adaa(x => g * x, x => g * x * x / 2);
  sloped.step(1);
  g = 2;
  sloped.changed();
  near(sloped.step(0.5), 1.5, 1e-12, 'after changed()');
  const a = new B.Adaa(B.curves.tanh.f, B.curves.tanh.F);
  for (let i = 0; i < 20; i++) a.flat(0.5);
  near(a.flat(0.5), Math.tanh(0.5), 1e-12, 'flat is unity for a steady input');
  a.reset();
  assert.equal(a.x1, 0);
  assert.equal(a.F1, B.curves.tanh.F(0));
});

test('curves: slope 1 at the centre, and each F is the antiderivative of its f', () => {
  for (const name of ['tanh', 'clip', 'soft', 'fold', 'tube']) {
    const { f, F } = B.curves[name];
    near((f(1e-6) - f(-1e-6)) / 2e-6, 1, 1e-6, `${name} slope`);
    for (const x of [-3, -1.2, -0.5, 0.3, 0.999, 1.7, 4]) {
      const h = 1e-5;
      near((F(x + h) - F(x - h)) / (2 * h), f(x), 1e-6, `${name} F' at ${x}`);
    }
  }
});

test('antiderivative: matches the closed form, extends linearly beyond its range, is 0 at 0', () => {
  const T = B.antiderivative(Math.tanh, -8, 8, 4096);
  const F = B.curves.tanh.F;
  for (const x of [-7.3, -1, -0.01, 0.5, 2.25, 7.9]) near(T(x), F(x) - F(0), 1e-9, `at ${x}`);
  assert.equal(T(0), 0);
  near(T(10) - T(9), Math.tanh(8), 1e-12, 'above the range: the slope of its last point');
  const sq = B.antiderivative(x => x * x, 1, 3, 64);
  near(sq(2), 8 / 3 - 1 / 3, 1e-12, 'no shift when 0 lies outside the range');
});

test('SongPhase: free running when stopped, locked to the song when playing', () => {
  const s = new B.SongPhase();
  const stopped = { playing: false, hasPosition: true, bpm: 120, ppq: 3 };
  assert.equal(s.block(stopped, 4, 1, 480, 48000), 0);
  near(s.block(stopped, 4, 1, 480, 48000), 0.01, 1e-12, 'moves on by n / 48000');
  near(s.inc, 1 / 48000, 1e-15, 'step per sample');

  const playing = { playing: true, hasPosition: true, bpm: 120, ppq: 5 };
  near(s.block(playing, 4, 1, 480, 48000), 0.25, 1e-12, 'the first locked block jumps to the song');
  near(s.inc, 2 / 4 / 48000, 1e-15, 'one cycle per four beats at 120 bpm');
  playing.ppq = 5 + 480 / 48000 * 2;
  near(s.block(playing, 4, 1, 480, 48000), 0.25 + 0.005, 1e-9, 'stays locked as the song moves');
  playing.ppq = 7; // the song jumps half a cycle
  const p = s.block(playing, 4, 1, 480, 48000);
  assert.ok(p > 0.255 && p < 0.5, `follows a jump gradually: ${p}`);
  let q = p;
  for (let i = 1; i <= 20; i++) {
    playing.ppq = 7 + i * 480 / 48000 * 2;
    q = s.block(playing, 4, 1, 480, 48000);
  }
  near(q, (playing.ppq / 4) % 1, 1e-6, 'and is on it again within 0.2 s');
  for (const host of [{ playing: true, hasPosition: false, bpm: 120, ppq: 0 }, { playing: true, hasPosition: true, bpm: 0, ppq: 0 }]) {
    s.block(host, 4, 2, 480, 48000);
    near(s.inc, 2 / 48000, 1e-15, 'no position or tempo: free at hz');
  }
  s.reset();
  assert.equal(s.ph, 0);
  assert.equal(s.locked, false);
});

test('fft: forward then inverse returns the input; a cosine lands in its bins', () => {
  for (const n of [2, 8, 256, 1024]) {
    const re = Float64Array.from({ length: n }, (_, i) => Math.sin(i * 1.3) + (i % 3) * 0.25);
    const im = Float64Array.from({ length: n }, (_, i) => Math.cos(i * 0.7));
    const r0 = re.slice(), i0 = im.slice();
    B.fft(re, im, false);
    B.fft(re, im, true);
    for (let i = 0; i < n; i++) { near(re[i], r0[i], 1e-12, `re ${n}`); near(im[i], i0[i], 1e-12, `im ${n}`); }
  }
  const n = 64, re = Float64Array.from({ length: n }, (_, i) => Math.cos(2 * Math.PI * 5 * i / n)), im = new Float64Array(n);
  B.fft(re, im, false);
  near(re[5], n / 2, 1e-9, 'bin 5');
  near(re[n - 5], n / 2, 1e-9, 'its mirror');
  near(Math.hypot(re[6], im[6]), 0, 1e-9, 'nothing elsewhere');
});

test('Spectral: a pass-through work gives the input back, late by size', () => {
  const size = 64, sp = new B.Spectral(size);
  const x = i => Math.sin(i * 0.31) * 0.6 + Math.cos(i * 0.047) * 0.3;
  const channels = new Set();
  const out = [];
  for (let i = 0; i < 600; i++) out.push(sp.step(x(i), (re, im, ch) => channels.add(ch), 1));
  for (let i = 2 * size; i < 600; i++) near(out[i], x(i - size), 1e-12, `sample ${i}`);
  assert.deepEqual([...channels], [1]);
  sp.reset();
  assert.equal(sp.step(1, () => {}, 0), 0);
});

test('flush zeroes what is not finite or is tiny, and nothing else', () => {
  const z = Float64Array.from([NaN, Infinity, -Infinity, 1e-21, -9e-21, 1e-19, -3, 0]);
  B.flush(z);
  assert.deepEqual(Array.from(z), [0, 0, 0, 0, 0, 1e-19, -3, 0]);
});

test('clean and num', () => {
  const cleanCases = [[NaN, 0], ['1', 0], [undefined, 0], [1e-21, 0], [Infinity, 64], [-100, -64], [0.5, 0.5]];
  for (const [v, want] of cleanCases) assert.equal(B.clean(v), want, String(v));
  const numCases = [[5, 5], [-1, 0], [11, 10], ['5', 7], [NaN, 7], [null, 7], [Infinity, 10]];
  for (const [v, want] of numCases) assert.equal(B.num(v, 0, 10, 7), want, String(v));
  assert.equal(B.DLEN, 131072);
  assert.ok(B.tiny(-9.9e-21) && !B.tiny(1e-20));
});
