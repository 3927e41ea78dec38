'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./load.js');

const { MurrKest } = loadScripts(['editions/kest/web/murr-kest.js']);
const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

test('scene geometry in the 860 x 302 chassis', () => {
  const cases = [
    // size, decay, groundY, hM, wM, vy, rings
    { size: 55, decay: 2.2, groundY: 252, hM: 172.1, wM: 103, vy: 179.718, rings: 10 },
    { size: 0, decay: 2.2, groundY: 252, hM: 138, wM: 83, vy: 252 - 0.42 * 138, rings: 10 },
    { size: 100, decay: 2.2, groundY: 252, hM: 200, wM: 120, vy: 168, rings: 10 },
    { size: 55, decay: 0.2, rings: 3 },
    { size: 55, decay: 20, rings: 16 },
    // Out of range decays stay at the ends of the vaults' scale.
    { size: 55, decay: 0.1, rings: 3 },
    { size: 55, decay: 60, rings: 16 },
  ];
  for (const c of cases) {
    const g = MurrKest.geometry(860, 302, c.size, c.decay);
    const what = `size ${c.size}, decay ${c.decay}`;
    assert.equal(g.rings, c.rings, `${what}: rings`);
    if (c.hM === undefined) continue;
    assert.equal(g.groundY, c.groundY, `${what}: groundY`);
    near(g.hM, c.hM, 1e-9, `${what}: hM`);
    assert.equal(g.wM, c.wM, `${what}: wM`);
    near(g.vy, c.vy, 1e-9, `${what}: vy`);
    assert.equal(g.cx, 430);
    assert.equal(g.r, c.wM / 2);
    near(g.spring, c.groundY - c.hM + c.wM / 2, 1e-9, `${what}: spring`);
  }
});

test('seconds are shown with the precision their size allows', () => {
  const cases = [[0.2, '0.20 s'], [0.5, '0.50 s'], [0.999, '1.00 s'], [1, '1.0 s'], [2.2, '2.2 s'],
    [9.94, '9.9 s'], [10, '10 s'], [12.4, '12 s'], [12.5, '13 s'], [20, '20 s']];
  for (const [v, text] of cases) assert.equal(MurrKest.seconds(v), text, `seconds(${v})`);
});

test('the puff generator is the Park-Miller sequence from seed 7', () => {
  const rnd = MurrKest.lehmer(7);
  let seed = 7;
  for (let i = 0; i < 1000; i++) {
    seed = (seed * 16807) % 2147483647;
    assert.equal(rnd(), seed / 2147483647);
  }
  const first = MurrKest.lehmer(7)();
  assert.equal(first, 117649 / 2147483647);
});

// Runs the breath for `seconds` at 60 frames a second with one report kept fresh throughout.
function breatheFor(seconds, live, v) {
  const b = MurrKest.newBreath(7);
  let born = 0;
  const dt = 1 / 60;
  for (let i = 0; i < seconds * 60; i++) {
    const now = i * dt * 1000;
    if (live.wet > 0) live.at = now;
    born += MurrKest.breathe(b, live, v, now, dt);
  }
  return { born, b };
}

test('puff rate follows the wet level, MIX and bypass', () => {
  const v = { decay: 2.2, size: 55, damping: 40, mix: 30, bypass: 0 };
  const live = () => ({ ...MurrKest.newLive(), wet: 0.01, rt: 2.2 });
  // -40 dB of wet signal at MIX 30: amt = 14 / 44 * 0.545, about 0.173: 5.9 puffs a second.
  const amt = MurrKest.amount(live(), v, false);
  near(amt, (14 / 44) * 0.545, 1e-9, 'amt');
  const { born } = breatheFor(10, live(), v);
  near(born, 58.9, 1, 'puffs born in 10 s');

  assert.equal(breatheFor(10, live(), { ...v, bypass: 1 }).born, 0, 'bypassed');
  assert.equal(breatheFor(10, { ...live(), wet: 0 }, v).born, 0, 'no wet signal');

  // A report older than 400 ms counts as silence.
  const stale = { ...live(), at: 0 };
  const b = MurrKest.newBreath(7);
  let late = 0;
  for (let t = 500; t < 3000; t += 16) late += MurrKest.breathe(b, stale, v, t, 0.016);
  assert.equal(late, 0, 'stale report');
});

test('the breath never holds more than 260 puffs and carries at most 4 over', () => {
  const v = { decay: 20, size: 55, damping: 40, mix: 100, bypass: 0 };
  const live = { ...MurrKest.newLive(), wet: 1, rt: 20 };
  const { b } = breatheFor(12, live, v);
  assert.equal(b.puffs.length, 260);
  assert.ok(b.carry <= 4);
});

test('puffs live as long as the reported decay, within limits', () => {
  const v = { decay: 2.2, size: 55, damping: 40, mix: 100, bypass: 0 };
  const cases = [
    { rt: 0, decay: 2.2, life: 2.2 * 0.9 + 0.8 },   // no report yet: the DECAY setting
    { rt: 5, decay: 2.2, life: 5 * 0.9 + 0.8 },
    { rt: 0.2, decay: 2.2, life: 0.6 * 0.9 + 0.8 },
    { rt: 30, decay: 2.2, life: 9 * 0.9 + 0.8 },
  ];
  for (const c of cases) {
    const b = MurrKest.newBreath(7);
    const live = { ...MurrKest.newLive(), wet: 1, rt: c.rt, at: 0 };
    MurrKest.breathe(b, live, { ...v, decay: c.decay }, 0, 0.1);
    assert.ok(b.puffs.length > 0);
    for (const p of b.puffs) {
      assert.ok(p.life >= c.life * 0.7 - 1e-9 && p.life <= c.life * 1.2 + 1e-9, `rt ${c.rt}: life ${p.life}`);
    }
  }
});

test('a puff rises out of the mouth and fades over its life', () => {
  const g = MurrKest.geometry(860, 302, 55, 2.2);
  const p = { z: 0.5, a: 1, s: 0.5, t: 0, life: 3, amp: 1, drift: 0.5, ph: 0 };
  const at = (u) => MurrKest.puffAt({ ...p, t: u * p.life }, g);
  const start = at(0);
  assert.equal(start.fade, 0, 'born invisible');
  // Deep in the hollow the puff is small and near the vanishing point.
  assert.ok(start.size < 10 + 26 * p.s);
  const out = at(0.8);
  assert.ok(out.y < start.y, 'rises');
  assert.ok(out.size > start.size, 'grows once outside');
  near(at(1).fade, 0, 1e-12, 'gone at the end of its life');
  assert.ok(at(0.5).fade > 0.1);
});

test('meters span -54 dB to 0 dB and held peaks fall to 3 % a second', () => {
  const cases = [[1, 1], [1.4, 1], [0, 0], [-0.2, 0], [Math.pow(10, -27 / 20), 0.5], [1e-9, 0]];
  for (const [x, share] of cases) near(MurrKest.meterShare(x), share, 1e-9, `meterShare(${x})`);
  // An input peak of 1.0 half a second ago, with nothing louder since.
  const held = 1.0 * Math.pow(0.03, 0.5);
  near(held, 0.173, 0.001, 'held peak');
  near(MurrKest.meterShare(held), (-15.2 + 54) / 54, 0.002, 'meter after 0.5 s');
});

test('reports hold the peaks and ignore what is not a finite number', () => {
  const live = MurrKest.newLive();
  MurrKest.takeReport(live, { inPk: 0.5, outPk: 0.25, wet: 0.1, inp: 0.2, rt: 2 }, 100);
  MurrKest.takeReport(live, { inPk: 0.3, outPk: 'x', wet: NaN, inp: Infinity, rt: 'x' }, 200);
  assert.deepEqual({ ...live }, { inPk: 0.5, outPk: 0.25, wet: 0, inp: 0, rt: 0, at: 200 });
});

test('the readout shows the reverb\'s own decay only while a fresh report gives one', () => {
  const v = { decay: 20 };
  const cases = [
    // report's rt, stale, shown
    [8, false, 'Hall  \u00b7  8.0 s'],
    [8, true, 'Hall  \u00b7  20 s'],      // no report for a while: the setting
    [0, false, 'Hall  \u00b7  20 s'],     // a sleeping reverb gives no decay of its own
    [-1, false, 'Hall  \u00b7  20 s'],
    [NaN, false, 'Hall  \u00b7  20 s'],
  ];
  for (const [rt, stale, shown] of cases) {
    const live = MurrKest.newLive();
    MurrKest.takeReport(live, { rt: 8 }, 0);
    MurrKest.takeReport(live, { rt }, 100);   // an older decay is never kept over a report without one
    assert.equal(MurrKest.readout(live, v, stale), shown, `rt ${rt}, stale ${stale}`);
  }
});

test('a frame is drawn whole when what it shows changed, the air alone once it moved its step', () => {
  const at = (t, extra) => ({ key: 'k', t, puffs: 0, dpr: 1, still: false, ...extra });
  const step = 1 / MurrKest.AIR_RATE;   // seconds the air takes to drift its step
  const cases = [
    ['nothing drawn yet', { key: '' }, at(0), 'whole'],
    ['the scene changed', at(0), at(0.001, { key: 'other' }), 'whole'],
    ['breath in the air', at(0), at(0.001, { puffs: 3 }), 'whole'],
    ['the last puff just went', at(0, { puffs: 1 }), at(0.016), 'whole'],
    ['air just short of its step', at(1), at(1 + 0.95 * step), 'nothing'],
    ['air moved its step', at(1), at(1 + step), 'air'],
    ['the step is in scene pixels, at any scale', at(1, { dpr: 2 }), at(1 + 0.95 * step, { dpr: 2 }), 'nothing'],
    ['less motion: the air does not move', at(1, { still: true }), at(9, { still: true }), 'nothing'],
  ];
  for (const [what, drawn, now, need] of cases) assert.equal(MurrKest.frameNeed(drawn, now), need, what);
});

test('the cold air stays inside the band that is drawn again for it', () => {
  const g = MurrKest.geometry(860, 302, 55, 2.2);
  const band = MurrKest.airBand(g);
  for (let i = 0; i <= 4; i++) {
    for (const t of [0, 13.7, 1000]) {
      const a = MurrKest.airAt(g, i, t);
      // The gradient reaches 120 px, squashed to 0.22 about its own height.
      assert.ok(a.y - 0.22 * 120 >= band.top && a.y + 0.22 * 120 <= band.bottom, `drift ${i} at ${t} s`);
      assert.ok(a.x >= -150 && a.x < 860 + 150, `drift ${i} at ${t} s: x ${a.x}`);
    }
  }
});

test('the web reverb gets the Hall flavour with this edition\'s fixed settings', () => {
  const s = MurrKest.reverbState({ decay: 2.2, size: 55, damping: 40, mix: 30, bypass: 1 });
  near(s.decay, Math.log2(2.2), 1e-12, 'decay as log2 seconds');
  assert.deepEqual({ ...s, decay: 0 }, {
    flavour: 'hall', predelay: 20, size: 55, decay: 0, damping: 40, bass: 1.2, diffusion: 80, mod: 30,
    width: 100, lowcut: 80, highcut: 12000, hold: false, mix: 30, out: 0, bypass: true,
  });
  near(MurrKest.reverbState({ decay: 50, size: 0, damping: 0, mix: 0, bypass: 0 }).decay, Math.log2(20), 1e-12,
    'decay limited to 20 s');
});

test('the four controls match the plug-in\'s parameters', () => {
  const rows = [...MurrKest.PARAMS].map((p) => [p.id, p.label, p.min, p.max, p.def, !!p.log]);
  assert.deepEqual(rows, [
    ['decay', 'Decay', 0.2, 20, 2.2, true],
    ['size', 'Size', 0, 100, 55, false],
    ['damping', 'Tone', 0, 100, 40, false],
    ['mix', 'Mix', 0, 100, 30, false],
  ]);
  const fmt = Object.fromEntries(MurrKest.PARAMS.map((p) => [p.id, p.fmt]));
  assert.equal(fmt.size(55.5), '56 %');
  assert.equal(fmt.mix(0), '0 %');
  assert.equal(fmt.decay(0.5), '0.50 s');
});
