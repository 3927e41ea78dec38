'use strict';
// The worklet frame around a small test processor: settings and song messages, the glides,
// dry alignment, faults and the meter messages.
const test = require('node:test');
const assert = require('node:assert/strict');
const { base, send, quantum } = require('./worklet-env.js');

const FS = 48000;
const B = base(FS);

/** A processor whose sound is set per test; records what the frame hands it. */
function make(hooks = {}, settings = {}) {
  class Probe extends B.FenwildProcessor {
    constructor() { super(settings); }
    run(L, R, n) { this.seen = { L: L.slice(), R: R.slice(), n, arrays: L }; if (hooks.run) hooks.run.call(this, L, R, n); }
  }
  for (const k of ['latencyFor', 'reset', 'report', 'message', 'changed']) if (hooks[k]) Probe.prototype[k] = hooks[k];
  return new Probe();
}

const ramp = (n, f) => Float32Array.from({ length: n }, (_, i) => f(i));
const stereo = (n, f = i => Math.sin(i / 7)) => [[ramp(n, f), ramp(n, i => 0.5 * f(i))]];
const meters = p => p.port.posted.filter(m => m.type === 'meter');
const faults = p => p.port.posted.filter(m => m.type === 'fault');
const mute = { run(L, R, n) { L.fill(0); R.fill(0); } };
const near = (a, b, tol, why) => assert.ok(Math.abs(a - b) <= tol, `${why}: ${a} vs ${b}`);

test('before any state: no meters, and the output glides from the start values towards the defaults', () => {
  // A description whose mix default is 50 %: the frame starts at 100 % and must glide there.
  const p = make(mute, { mix: { min: 0, max: 100, def: 50 } });
  const input = stereo(128, () => 1);
  const first = quantum(p, input)[0];
  let last;
  for (let q = 0; q < 200; q++) last = quantum(p, input)[0];
  assert.ok(first[0] < 0.01, 'starts fully wet (the wet signal here is silence)');
  assert.ok(first[127] > 0 && first[127] < 0.5, 'then moves towards half dry');
  assert.equal(last[127], 0.5, 'and settles exactly on the default once within 1e-5');
  assert.equal(meters(p).length, 0);
  assert.equal(p.ready, false);
});

test('state messages: each value is checked against its description', () => {
  const settings = {
    shape: { options: ['a', 'b'], def: 'a' },
    depth: { min: 0, max: 10, def: 5 },
    hold: { bool: true, def: false },
  };
  const cases = [
    // [message state, expected after, why]
    [{ bypass: true, hold: true }, { bypass: true, hold: true }, 'switches on only for true'],
    [{}, { bypass: false, hold: false }, 'a missing switch turns off'],
    [{ hold: 1, bypass: 'true' }, { hold: false, bypass: false }, 'hold given as 1 is off'],
    [{ shape: 'b' }, { shape: 'b' }, 'a listed option is taken'],
    [{ shape: 'c' }, { shape: 'b' }, 'an unlisted option keeps the old value'],
    [{ shape: 1 }, { shape: 'b' }, 'an index is not an option value'],
    [{ depth: 42 }, { depth: 10 }, 'beyond the range clamps'],
    [{ depth: -Infinity }, { depth: 0 }, 'an infinity clamps too'],
    [{ depth: '3' }, { depth: 0 }, 'a number given as text keeps the old value'],
    [{ depth: NaN }, { depth: 0 }, 'NaN keeps the old value'],
    [{ depth: 7, out: 99, mix: -5 }, { depth: 7, out: 48, mix: 0 }, "the frame's own settings are clamped likewise"],
  ];
  const p = make({}, settings);
  for (const [state, want, why] of cases) {
    send(p, { type: 'state', state });
    for (const k of Object.keys(want)) assert.equal(p.p[k], want[k], why);
  }
});

test('messages that are not objects, or carry no settings object, are ignored without a fault', () => {
  const p = make({}, { depth: { min: 0, max: 10, def: 5 } });
  for (const d of [null, undefined, 7, 'state', true, { type: 'state' }, { type: 'state', state: 'x' }, { type: 'state', state: null }]) {
    send(p, d);
  }
  assert.equal(p.ready, false);
  assert.equal(p.p.depth, 5);
  assert.equal(faults(p).length, 0);
});

test('the first state is taken at once; later ones glide and call changed', () => {
  const changes = [];
  const p = make({ ...mute, changed(s) { changes.push(s.mix); } });
  send(p, { type: 'state', state: { mix: 0, out: -6 } });
  const input = stereo(128);
  const out = quantum(p, input);
  const g = Math.pow(10, -6 / 20);
  out[0].forEach((v, i) => assert.ok(Math.abs(v - input[0][0][i] * g) < 1e-6, 'dry at -6 dB from the first sample'));
  send(p, { type: 'state', state: { mix: 100, out: -6 } });
  const next = quantum(p, input)[0];
  assert.ok(Math.abs(next[127]) > 1e-3, 'a later change glides instead of jumping');
  assert.deepEqual(changes, [0, 100]);
});

test('bypass takes the output to the input delayed by the plug-in latency, at unity', () => {
  const p = make({ latencyFor: () => 64.4, run(L, R) { L.fill(3); R.fill(3); } });
  send(p, { type: 'state', state: { bypass: true, out: 12, mix: 30 } });
  const n = 128, seq = i => ((i * 7919) % 200) / 100 - 1;
  const got = [];
  for (let q = 0; q < 4; q++) {
    const out = quantum(p, [[ramp(n, i => seq(q * n + i)), ramp(n, i => -seq(q * n + i))]]);
    for (let i = 0; i < n; i++) got.push([out[0][i], out[1][i]]);
  }
  for (let t = 0; t < got.length; t++) {
    const want = t < 64 ? 0 : Math.fround(seq(t - 64));
    assert.ok(Math.abs(got[t][0] - want) < 1e-6 && Math.abs(got[t][1] + want) < 1e-6, `sample ${t}`);
  }
  assert.equal(p.lat, 64, 'the delay is taken to the nearest sample, at once on the first quantum');
});

test('a new delay: the gate shuts over 10 ms, switches, waits out the delay, opens over 10 ms', () => {
  let delay = 0, resets = 0;
  const p = make({ latencyFor: () => delay, reset() { resets++; } });
  send(p, { type: 'state', state: { mix: 0 } });
  const n = 128, sig = (t) => Math.sin(t * 0.01) * 0.5;
  const out = [], lat = [];
  for (let q = 0; q < 30; q++) {
    if (q === 5) delay = 1000;
    const o = quantum(p, [[ramp(n, (i) => sig(q * n + i)), ramp(n, (i) => sig(q * n + i))]]);
    out.push(...o[0]);
    lat.push(p.lat);
  }
  const peakOf = (q) => Math.max(...out.slice(q * n, (q + 1) * n).map(Math.abs));
  // 10 ms is 3.75 quanta: shut at the end of the fourth after the change, switched on the fifth.
  assert.deepEqual(lat.slice(4, 11), [0, 0, 0, 0, 0, 1000, 1000]);
  assert.equal(resets, 1, 'the switch resets the plug-in');
  assert.ok(out[9 * n - 1] === 0, 'shut before the switch');
  for (let q = 9; q < 17; q++) assert.equal(peakOf(q), 0, `shut for eight quanta from the switch (quantum ${q})`);
  assert.ok(peakOf(17) > 0, 'then opening');
  for (let t = 21 * n; t < 30 * n; t++) near(out[t], Math.fround(sig(t - 1000)), 1e-6, `open, the dry path late by 1000 at ${t}`);
  let jump = 0;
  for (let t = 1; t < out.length; t++) jump = Math.max(jump, Math.abs(out[t] - out[t - 1]));
  assert.ok(jump < 0.02, `no click: largest step ${jump}`);
});

test('host messages: the song as the page tells it', () => {
  const p = make();
  const h = p.host;
  send(p, { type: 'host', bpm: 2000, playing: 'yes', ppq: Infinity });
  assert.deepEqual({ ...h }, { bpm: 120, hasBpm: false, playing: false, hasPosition: false, ppq: 0 }, 'out-of-range values change nothing');
  send(p, { type: 'host', bpm: 90, playing: true, ppq: 4 });
  assert.deepEqual({ ...h }, { bpm: 90, hasBpm: true, playing: true, hasPosition: true, ppq: 4 });
  quantum(p, stereo(480), 480);
  assert.ok(Math.abs(h.ppq - (4 + 480 / FS * 90 / 60)) < 1e-12, 'the position moves on while playing');
  send(p, { type: 'host', bpm: null, ppq: null });
  assert.equal(h.hasBpm, false);
  assert.equal(h.bpm, 90, 'bpm null forgets the tempo but keeps the number');
  assert.equal(h.hasPosition, false);
  const at = h.ppq;
  quantum(p, stereo(128));
  assert.equal(h.ppq, at, 'no position: it stays');
  send(p, { type: 'host', playing: false });
  assert.equal(h.playing, false);
});

test('a throwing run passes the cleaned input, reports the first three faults, then renders normally', () => {
  let throwing = true, resets = 0;
  const p = make({
    run(L, R) { if (throwing) throw new Error('boom'); L.fill(0.25); R.fill(0.25); },
    reset() { resets++; throw new Error('reset failing too must not hide the first error'); },
  });
  send(p, { type: 'state', state: {} });
  const input = [[Float32Array.from([NaN, 100, -Infinity, 1e-30, 0.5]), Float32Array.from([1, 2, 3, 4, 5])]];
  for (let q = 0; q < 5; q++) {
    const out = quantum(p, input, 5, 3);
    assert.deepEqual(Array.from(out[0]), [0, 64, -64, 0, 0.5]);
    assert.deepEqual(Array.from(out[1]), [1, 2, 3, 4, 5]);
    assert.deepEqual(Array.from(out[2]), [1, 2, 3, 4, 5], 'every further channel from input channel 1');
  }
  assert.deepEqual(faults(p).map(m => m.message), ['boom', 'boom', 'boom']);
  assert.equal(p.faults, 5);
  assert.equal(resets, 5, 'the plug-in is reset once per fault');
  throwing = false;
  const out = quantum(p, input, 5);
  assert.deepEqual(Array.from(out[0]), [0.25, 0.25, 0.25, 0.25, 0.25]);
});

test('a broken output sample silences both channels and is reported as a fault', () => {
  const p = make({ run(L, R, n) { L.fill(0.1); R.fill(0.1); L[3] = NaN; R[5] = 2e9; } });
  send(p, { type: 'state', state: {} });
  const out = quantum(p, stereo(8), 8);
  for (const i of [3, 5]) assert.ok(out[0][i] === 0 && out[1][i] === 0, `sample ${i}`);
  assert.ok(Math.abs(out[0][0] - 0.1) < 1e-7);
  assert.deepEqual(faults(p), [{ type: 'fault', message: 'output was not a number' }]);
});

test('a fault from a message handler is caught and reported', () => {
  const p = make({ message() { throw new TypeError('bad message'); } });
  send(p, { type: 'custom' });
  assert.deepEqual(faults(p), [{ type: 'fault', message: 'bad message' }]);
});

test('a quantum of a new length gets work arrays of that length', () => {
  const p = make();
  quantum(p, stereo(128), 128);
  const first = p.seen.arrays;
  quantum(p, stereo(128), 128);
  assert.equal(p.seen.arrays, first, 'same length: the same arrays');
  quantum(p, stereo(96), 96);
  assert.equal(p.seen.n, 96);
  for (const k of ['L', 'R', 'dryL', 'dryR', 'sideL', 'sideR']) assert.equal(p[k].length, 96, k);
});

test('inputs of the wrong shape count as silence, the side-chain as absent', () => {
  const p = make();
  for (const inputs of [[], [[]], [[new Float32Array(64)]], undefined]) {
    quantum(p, inputs, 128);
    assert.ok(p.seen.L.every(v => v === 0) && p.hasSide === false);
  }
  quantum(p, [stereo(128)[0], [ramp(128, () => NaN)]], 128);
  assert.equal(p.hasSide, true, 'a single side channel serves both sides');
  assert.ok(p.sideL.every(v => v === 0) && p.sideR.every(v => v === 0), 'cleaned');
});

test('a single-channel output: the right result is computed and metered, not written', () => {
  const p = make({ run(L, R) { L.fill(0.1); R.fill(0.9); } });
  send(p, { type: 'state', state: {} });
  let out;
  for (let q = 0; q < 4; q++) out = quantum(p, stereo(128), 128, 1);
  assert.ok(out[0].every(v => Math.abs(v - 0.1) < 1e-7), 'the left result');
  const m = meters(p);
  assert.equal(m.length, 1);
  assert.ok(Math.abs(m[0].outPk - 0.9) < 1e-6, 'the right result reaches the meter');
});

test('meter messages every 512 samples once ready, with the plug-in report merged in', () => {
  const p = make({ report: () => ({ wet: 0.5, span: 'mine' }) });
  quantum(p, stereo(512), 512);
  assert.equal(meters(p).length, 0, 'nothing before the first state');
  send(p, { type: 'state', state: {} });
  for (let q = 0; q < 3; q++) quantum(p, stereo(200), 200);
  const m = meters(p);
  assert.equal(m.length, 1);
  assert.deepEqual(Object.keys(m[0]), ['type', 'inPk', 'outPk', 'latency', 'load', 'overruns', 'span', 'wet']);
  assert.equal(m[0].span, 'mine', 'the report overwrites on a clash');
  assert.ok(Math.abs(m[0].inPk - 1) < 1e-3);
  assert.equal(p.count, 0);
});

test('time measure: overruns only for a clear miss of the budget, load over a second of audio', () => {
  // A clock that the processor's own work moves on: each quantum takes `cost` milliseconds.
  let now = 0, cost = 0, reads = 0;
  const FakeDate = { now: () => { if (reads++ % 2) now += cost; return now; } };
  const T = base(FS, { Date: FakeDate });
  class Probe extends T.FenwildProcessor {}
  const p = new Probe();
  // 128 samples at 48 kHz: a budget of 2.67 ms, so a miss counts from ceil(2.67) + 1 = 4 ms.
  for (const [ms, overruns] of [[2, 0], [3, 0], [4, 1], [9, 2]]) {
    cost = ms;
    quantum(p, stereo(128));
    assert.equal(p.overruns, overruns, `${ms} ms`);
  }
  assert.equal(p.load, 0, 'no load before a second of audio');
  cost = 1;
  for (let q = 0; q < 400; q++) quantum(p, stereo(128));
  // The first window: the four quanta above, then 1 ms ones until a second of audio has gathered.
  let busy = 2 + 3 + 4 + 9, span = 4 * (128 / FS * 1000);
  while (span < 1000) { busy += 1; span += 128 / FS * 1000; }
  near(p.load, busy / span, 1e-12, 'load of the first window');
  assert.ok(p.load > 0.38 && p.load < 0.4);
});
