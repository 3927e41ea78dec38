'use strict';
// The web reverb: its maths object and the "fenwild-murr" processor on the worklet frame.
const test = require('node:test');
const assert = require('node:assert/strict');
const { math, worklet, send, quantum } = require('./worklet-env.js');

const M = math();
const near = (a, b, tol, why) => assert.ok(Math.abs(a - b) <= tol, `${why}: ${a} vs ${b}`);

test('flavour table: line spread, reflection gains and notes', () => {
  const cases = [
    // [key, mean line ms, erGain]
    ['room', 34.717, 0.486522],
    ['hall', 56.727, 0.385633],
    ['chamber', 41.349, 0.437711],
    ['ambience', 23.688, 0.600927],
    ['plate', 49.216, 0],
  ];
  assert.deepEqual(M.ORDER, cases.map(c => c[0]));
  for (const [key, mean, erGain] of cases) {
    const F = M.FLAVOURS[key];
    near(F.meanLine, mean, 0.0005, `${key} mean`);
    near(F.erGain, erGain, 0.0000005, `${key} erGain`);
    assert.equal(F.lines[0], F.lo, `${key} shortest`);
    near(F.lines[15], F.hi, 1e-12, `${key} longest`);
    assert.ok(F.lines.every((v, i) => i === 0 || v > F.lines[i - 1]), `${key} rising`);
    assert.ok(typeof F.note === 'string' && F.note.length > 20, `${key} note`);
  }
  const hall = M.FLAVOURS.hall.lines.map(v => Math.round(v * 100) / 100);
  assert.deepEqual(hall, [29, 31.97, 33.71, 37.16, 39.25, 43.97, 46.78, 51.98, 54.38, 60.38, 64.39, 71.55, 75.21, 82.91, 88, 97]);
});

test('decayAt: the three solved decay times, long and short rooms alike', () => {
  const cases = [
    // [f, key, decay, damping, bass, size, fs, expected s]
    [1000, 'hall', 2.2, 40, 1.2, 55, 48000, 2.2],
    [20000, 'hall', 2.2, 40, 1.2, 55, 48000, 2.2 * Math.pow(0.06, 0.4)],
    [20, 'hall', 2.2, 40, 1.2, 55, 48000, 2.64],
    [1000, 'plate', 5, 0, 1, 100, 44100, 5],
    [1000, 'room', 0.5, 70, 2, 0, 96000, 0.5],
    [1000, 'hall', 50, 0, 1, 55, 48000, 20],
  ];
  for (const [f, key, decay, damping, bass, size, fs, want] of cases) {
    near(M.decayAt(f, key, decay, damping, bass, size, fs), want, want * 1e-3, `${key} ${decay}s at ${f} Hz`);
  }
  near(M.decayAt(20000, 'hall', 2.2, 40, 1.2, 55, 48000), 0.714, 0.0005, 'about 0.714 s');
});

test('the solved amounts of a Hall line, and rtAt', () => {
  const P = M.plan(M.FLAVOURS.hall, 48000);
  const co = M.coefs([0, 0, 0], 1277, 48000, 2.2, M.hfRatio(40), 1.2, P, false);
  [-0.083369, -0.058011, 0.006879].forEach((v, i) => near(co[i], v, 1e-6, `amount ${i}`));
  near(M.rtAt(1000, 1277, 48000, co, P), 2.2, 1e-3, 'rtAt at 1 kHz');
  const held = M.coefs([9, 9, 9], 1277, 48000, 2.2, 0.5, 1.2, P, true);
  assert.deepEqual(held, [0, 0, 0]);
  assert.equal(M.rtAt(1000, 1277, 48000, held, P), Infinity, 'nothing lost: infinite');
});

test('dampingFor inverts hfRatio, taking ratios outside 0.06 .. 1 as the nearer end', () => {
  const cases = [[1, 0], [0.06, 100], [2, 0], [0.01, 100], [M.hfRatio(40), 40], [M.hfRatio(73.5), 73.5]];
  for (const [ratio, want] of cases) near(M.dampingFor(ratio), want, 1e-9, `ratio ${ratio}`);
});

test('small maths: scale, pans, right-side reflection times, top of the band', () => {
  near(M.scale(0), 0.35, 1e-15, 'scale 0');
  near(M.scale(100), 2, 1e-15, 'scale 100');
  near(M.scale(55), 0.9128, 1e-4, 'scale 55');
  near(M.panL(-1), 1, 1e-15, 'hard left');
  near(M.panR(-1), 0, 1e-15, 'hard left, right side');
  near(M.panL(0) ** 2 + M.panR(0) ** 2, 1, 1e-15, 'equal power');
  near(M.erTimeR(10), 11, 1e-12, 'right reflections later');
  assert.equal(M.topHz(48000), 20000);
  assert.equal(M.topHz(32000), 14400);
  assert.deepEqual([M.LN1000, M.KH, M.KL, M.BOT_HZ], [Math.log(1000), 3, 2, 20]);
});

// ---- The processor ----

const FS = 48000;
function murr(state, fs = FS) {
  const w = worklet(fs);
  const P = w.registered['fenwild-murr'];
  assert.equal(typeof P, 'function', 'registered as "fenwild-murr"');
  const p = new P({});
  if (state) send(p, { type: 'state', state });
  return p;
}
function render(p, n, input = () => [0, 0]) {
  const L = [], R = [];
  for (let o = 0; o < n; o += 128) {
    const a = new Float32Array(128), b = new Float32Array(128);
    for (let i = 0; i < 128; i++) [a[i], b[i]] = input(o + i);
    const out = quantum(p, [[a, b]]);
    L.push(...out[0]);
    R.push(...out[1]);
  }
  return { L, R };
}
const energy = (x, from = 0, to = x.length) => { let e = 0; for (let i = from; i < to; i++) e += x[i] * x[i]; return e; };

test('defaults differ from the engine where the preview wants them to', () => {
  const p = murr();
  assert.deepEqual({ ...p.p }, {
    mix: 100, out: 0, bypass: false, flavour: 'hall', predelay: 20, size: 50, decay: Math.log2(2.2),
    damping: 40, bass: 1.2, diffusion: 80, mod: 30, width: 100, lowcut: 20, highcut: 20000, hold: false,
  });
  assert.equal(p.flav, 'hall', 'the flavour of the settings at construction is taken up at start');
});

test('Hall at 48 kHz, SIZE 55: prime line lengths, the late time and the late gain', () => {
  const p = murr({ flavour: 'hall', size: 55, decay: Math.log2(2.2) });
  render(p, 128);
  assert.deepEqual(Array.from(p.Lt), [1277, 1409, 1481, 1637, 1721, 1931, 2053, 2281, 2383, 2647, 2833, 3137, 3299, 3637, 3863, 4253]);
  assert.equal(p.lateT, 789);
  near(p.tg, 2.0003, 1e-4, 'late gain for norm 0.16251');
  send(p, { type: 'state', state: { flavour: 'hall', size: 100 } });
  render(p, 128);
  assert.equal(p.Lt[15], 9319, 'the longest line at SIZE 100');
});

test('an impulse: silence until the pre-delay and first reflection, then a decaying tail', () => {
  const p = murr({ flavour: 'hall', size: 55, predelay: 20, mix: 100 });
  const { L, R } = render(p, FS, i => (i === 0 ? [1, 1] : [0, 0]));
  const first = x => x.findIndex(v => v !== 0);
  assert.equal(first(L), 960 + 495, 'left: 20 ms, then the first Hall tap at SIZE 55');
  assert.equal(first(R), 960 + 543, 'the right side hears its reflections a little later');
  const e1 = energy(L, 2000, 12000), e2 = energy(L, 24000, 34000);
  assert.ok(e1 > 0 && e2 > 0 && e2 < e1 * 0.05, 'the tail decays (2.2 s: about -20 dB over 0.46 s)');
  const m = p.port.posted.filter(x => x.type === 'meter');
  assert.ok(m.length > 80 && m.every(x => x.rt > 2.19 && x.rt < 2.21 && x.holding === false));
  assert.ok(m[m.length - 1].wet > 0 && m[m.length - 1].inp === 0, 'wet RMS since the last report; no new input');
});

test('state checks: an unknown flavour keeps the old one, hold as 1 is off, text is not a number', () => {
  const p = murr({ flavour: 'plate', hold: true, decay: 1 });
  send(p, { type: 'state', state: { flavour: 'cathedral', hold: 1, decay: '3', size: 500 } });
  assert.equal(p.p.flavour, 'plate');
  assert.equal(p.p.hold, false);
  assert.equal(p.p.decay, 1);
  assert.equal(p.p.size, 100);
  send(p, { type: 'state', state: { flavour: 2, decay: 99 } });
  assert.equal(p.p.flavour, 'plate', 'an index is not a key');
  near(Math.pow(2, p.p.decay), 20, 1e-9, 'DECAY is held to log2 20');
});

test('messages of every odd shape are taken without an exception or a fault', () => {
  const p = murr({});
  const odd = [null, 3, 'x', [], { type: 'state', state: [1, 2] }, { type: 'host', bpm: '120' }, { type: 'set', k: 'size' },
    { type: 'state', state: { size: {}, flavour: null, damping: [], highcut: -1 } }];
  for (const d of odd) send(p, d);
  render(p, 4096, i => [Math.sin(i / 9), 0]);
  assert.equal(p.port.posted.filter(x => x.type === 'fault').length, 0);
  assert.equal(p.p.highcut, 1000);
});

test('HOLD keeps the tail at its level; releasing it lets it decay', () => {
  const noise = i => [((i * 2654435761) % 1000) / 1000 - 0.5, ((i * 40503) % 1000) / 1000 - 0.5];
  const p = murr({ flavour: 'hall', decay: Math.log2(1), mix: 100 });
  render(p, 12800, noise);
  send(p, { type: 'state', state: { flavour: 'hall', decay: Math.log2(1), mix: 100, hold: true } });
  const held = render(p, 3 * FS, noise).L; // input keeps coming: the hold must shut it out
  const a = energy(held, 0.5 * FS, FS), b = energy(held, 2.5 * FS, 3 * FS);
  near(b / a, 1, 0.1, 'held: the energy stays');
  send(p, { type: 'state', state: { flavour: 'hall', decay: Math.log2(1), mix: 100, hold: false } });
  const free = render(p, FS).L;
  assert.ok(energy(free, 0.8 * FS, FS) < energy(free, 0, 0.2 * FS) * 0.01, 'released: it decays again');
  const last = p.port.posted.filter(x => x.type === 'meter').pop();
  assert.equal(last.holding, false);
});

test('report sums are cleared by each report', () => {
  const p = murr({});
  render(p, 512, () => [0.5, 0.5]);
  const m1 = p.port.posted.filter(x => x.type === 'meter').pop();
  near(m1.inp, 0.5, 1e-6, 'input RMS per channel sample');
  render(p, 512);
  const m2 = p.port.posted.filter(x => x.type === 'meter').pop();
  assert.equal(m2.inp, 0, 'the next report covers only what came since');
});

test('a flavour change fades out, swaps, and fades in without a jump', () => {
  const p = murr({ flavour: 'hall', mix: 100 });
  const tone = i => [Math.sin(i * 0.05) * 0.5, Math.cos(i * 0.05) * 0.5];
  render(p, 9600, tone);
  send(p, { type: 'state', state: { flavour: 'plate', mix: 100 } });
  const out = render(p, 2400, i => tone(9600 + i)).L;
  assert.equal(p.flav, 'plate');
  let jump = 0;
  for (let i = 1; i < out.length; i++) jump = Math.max(jump, Math.abs(out[i] - out[i - 1]));
  assert.ok(jump < 0.1, `largest step between samples ${jump}`);
});

test('silence after a sound: the reverb falls asleep and wakes on the next sample', () => {
  const p = murr({ flavour: 'room', decay: Math.log2(0.2), mix: 100 });
  render(p, 128, i => [i === 0 ? 1 : 0, 0]);
  render(p, 4 * FS);
  assert.equal(p.asleep, true);
  const { L } = render(p, 4096, i => (i === 100 ? [1, 1] : [0, 0]));
  assert.equal(p.asleep, false);
  assert.ok(L.some(v => v !== 0), 'and sounds again');
});

test('low sample rates: every flavour decays in DECAY at 1 kHz, nothing up to half the rate holds, an impulse dies away', () => {
  // Below about 20 kHz some flavours' high shelf corner lies above the top of the band.
  for (const fs of [8000, 11025, 16000]) {
    for (const flavour of M.ORDER) {
      const why = `${flavour} at ${fs} Hz`;
      const p = murr({ flavour, mix: 100 }, fs);
      const { L, R } = render(p, 2 * fs, i => (i === 0 ? [1, 1] : [0, 0]));
      assert.equal(p.port.posted.filter(x => x.type === 'fault').length, 0, `${why}: no fault`);
      const peak = Math.max(...L.map(Math.abs), ...R.map(Math.abs));
      assert.ok(Number.isFinite(peak) && peak < 1, `${why}: peak ${peak}`);
      // DECAY 2.2 s: about -34 dB of energy from the first half second to the last.
      const half = Math.round(fs / 2);
      assert.ok(energy(L, 3 * half, 4 * half) < energy(L, 0, half) * 1e-2, `${why}: the tail decays`);
      for (let j = 0; j < 16; j++) {
        const co = p.am.subarray(3 * j, 3 * j + 3), Lc = p.Lc[j];
        near(M.rtAt(1000, Lc, fs, co, p.plan), 2.2, 2.2e-3, `${why}, line ${j} at 1 kHz`);
        for (let f = 20; f < 0.5 * fs; f *= 1.1) {
          const rt = M.rtAt(f, Lc, fs, co, p.plan);
          assert.ok(rt <= 60, `${why}, line ${j}: ${rt} s at ${f.toFixed(0)} Hz`);
        }
      }
    }
  }
});
