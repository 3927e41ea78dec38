'use strict';
// The preview's built-in sounds, made against a stand-in audio context: pink noise with equal
// energy per octave, and the drum loop's voices where the bars put them.
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { read, base } = require('./worklet-env.js');

function sounds() {
  const g = { Fenwild: {} };  // the global that fenwild.js makes first
  vm.runInNewContext(read('Shared/web/fenwild-audio.js'), { globalThis: g, Promise, setTimeout });
  return g.Fenwild.sounds;
}
const ctx = (rate) => ({
  sampleRate: rate,
  createBuffer(channels, length, sr) {
    const data = Array.from({ length: channels }, () => new Float32Array(length));
    return { numberOfChannels: channels, length, sampleRate: sr, getChannelData: (c) => data[c] };
  },
});

test('pink noise: equal energy in every octave from 63 Hz to 16 kHz, the channels unrelated', () => {
  const { fft } = base(48000);
  const buf = sounds().pinkNoise(ctx(48000));
  const N = 8192, fs = 48000;
  const bands = [63, 125, 250, 500, 1000, 2000, 4000, 8000];
  const energy = new Array(bands.length).fill(0);
  const x = buf.getChannelData(0), y = buf.getChannelData(1);
  for (let s = 0; s + N <= x.length; s += N) {
    const re = Float64Array.from(x.subarray(s, s + N), (v, i) => v * (0.5 - 0.5 * Math.cos(2 * Math.PI * i / N)));
    const im = new Float64Array(N);
    fft(re, im, false);
    bands.forEach((f, b) => {
      for (let k = Math.ceil(f * N / fs); k < 2 * f * N / fs; k++) energy[b] += re[k] * re[k] + im[k] * im[k];
    });
  }
  const db = energy.map((e) => 10 * Math.log10(e));
  for (let b = 1; b < db.length; b++) assert.ok(Math.abs(db[b] - db[3]) < 1, `octave from ${bands[b]} Hz: ${(db[b] - db[3]).toFixed(2)} dB`);
  let xy = 0, xx = 0;
  for (let i = 0; i < x.length; i++) { xy += x[i] * y[i]; xx += x[i] * x[i]; }
  assert.ok(Math.abs(xy / xx) < 0.05, 'left and right are different noises');
});

test('drum loop: two bars at 104 bpm, the kick on the one, the first snare on beat two', () => {
  const rate = 44100;
  const buf = sounds().drumLoop(ctx(rate));
  const beat = 60 / 104 * rate;
  assert.equal(buf.length, Math.round(8 * beat));
  const L = buf.getChannelData(0), R = buf.getChannelData(1);
  const rms = (x, from, n) => { let e = 0; for (let i = from; i < from + n; i++) e += x[i] * x[i]; return Math.sqrt(e / n); };
  const s1 = Math.round(beat);
  assert.ok(rms(L, 0, 2000) > 0.1, 'the kick at the start');
  // The snare (pan 0.1) sits a little to the right: the left side hears it at 0.9.
  const before = rms(R, s1 - 1500, 1000), at = rms(R, s1, 1000);
  assert.ok(at > 2 * before, `a snare on beat two: ${at} vs ${before}`);
  let peak = 0;
  for (let i = 0; i < buf.length; i++) peak = Math.max(peak, Math.abs(L[i]), Math.abs(R[i]));
  assert.ok(Math.abs(peak - 0.7) < 1e-6);
  const again = sounds().drumLoop(ctx(rate)).getChannelData(0);
  assert.ok(again.every((v, i) => v === L[i]), 'the same loop on every build');
});
