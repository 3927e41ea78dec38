'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./load.js');

const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

const DECAY = { id: 'decay', label: 'Decay', min: 0.2, max: 20, def: 2.2, log: true };
const SIZE = { id: 'size', label: 'Size', min: 0, max: 100, def: 55, unit: '%' };
const STEPPED = { id: 'amount', label: 'Amount', min: 0, max: 100, step: 5 };
const HOLD = { id: 'hold', label: 'Hold', toggle: true };
const MODE = { id: 'mode', label: 'Mode', choices: ['A', 'B', 'C'], def: 1 };

// A stand-in for the host bridge: records what is sent and answers fresh() from a clock.
function fakeBridge(clock) {
  const sent = [];
  const touched = {};
  return {
    sent,
    active: true,
    set(id, v) { touched[id] = clock.now; sent.push(['set', id, v]); },
    grab(id, on) { sent.push(['grab', id, on]); },
    fresh(id) { return !(id in touched) || clock.now - touched[id] > 250; },
  };
}

function kit(params, bridge, clock = { now: 0 }) {
  const { LWKest } = loadScripts(['Shared/web/lw-kest.js'], { performance: { now: () => clock.now } });
  const changes = [];
  let paints = 0;
  const m = LWKest.model(params, bridge, (id, x) => changes.push([id, x]), () => paints++);
  return { LWKest, m, changes, paints: () => paints };
}

test('value mapping of linear, logarithmic and stepped specs', () => {
  const { LWKest } = kit([], null);
  const cases = [
    // spec, value, its travel position
    [DECAY, 0.2, 0], [DECAY, 2, 0.5], [DECAY, 20, 1], [DECAY, 2.2, Math.log(11) / Math.log(100)],
    [SIZE, 0, 0], [SIZE, 55, 0.55], [SIZE, 100, 1],
  ];
  for (const [spec, x, t] of cases) {
    near(LWKest.toT(spec, x), t, 1e-12, `toT(${spec.id}, ${x})`);
    near(LWKest.fromT(spec, t), x, 1e-9, `fromT(${spec.id}, ${t})`);
  }
  // Positions beyond the travel are limited to it; steps round to their multiples.
  const limits = [[DECAY, -0.5, 0.2], [DECAY, 1.7, 20], [SIZE, 2, 100], [STEPPED, 0.33, 35], [STEPPED, 0.36, 35],
    [STEPPED, 0.374, 35], [STEPPED, 0.376, 40]];
  for (const [spec, t, x] of limits) near(LWKest.fromT(spec, t), x, 1e-9, `fromT(${spec.id}, ${t})`);
});

test('shown text: the formatter, else one decimal and the unit', () => {
  const { LWKest } = kit([], null);
  const cases = [[SIZE, 55, '55 %'], [SIZE, 12.34, '12.3 %'], [STEPPED, 35, '35'],
    [{ ...SIZE, fmt: (x) => `${x.toFixed(2)} u` }, 3, '3.00 u']];
  for (const [spec, x, text] of cases) assert.equal(LWKest.shown(spec, x), text);
});

test('knob arcs: clockwise from straight up, the large-arc flag past half a turn', () => {
  const { LWKest } = kit([], null);
  // The knob's whole travel runs from lower left over the top to lower right.
  assert.equal(LWKest.arc(30, -2.36, 2.36), 'M -21.13 21.29 A 30 30 0 1 1 21.13 21.29');
  assert.equal(LWKest.arc(30, -2.36, 0), 'M -21.13 21.29 A 30 30 0 0 1 0.00 -30.00');
  assert.equal(LWKest.arc(30, 0, 3.2), 'M 0.00 -30.00 A 30 30 0 1 1 -1.75 29.95');
});

test('set limits knob values, ignores repeats and sends each move once', () => {
  const clock = { now: 1000 };
  const bridge = fakeBridge(clock);
  const { m, changes } = kit([DECAY, SIZE, HOLD, MODE], bridge, clock);
  assert.deepEqual({ ...m.v }, { decay: 2.2, size: 55, hold: 0, mode: 1, bypass: 0 });

  m.set('size', 150);
  m.set('size', 100);
  m.set('decay', 0.01);
  m.set('hold', 1);
  m.set('mode', 2);
  m.set('bypass', 1);
  m.set('size', 40, true);     // a value from the host is stored but not sent back
  m.set('size', NaN);          // not a number: nothing happens
  m.set('size', 'x');
  assert.deepEqual(bridge.sent, [
    ['set', 'size', 100], ['set', 'decay', 0.2], ['set', 'hold', true], ['set', 'mode', 2], ['set', 'bypass', 1],
  ]);
  assert.deepEqual(changes, [['size', 100], ['decay', 0.2], ['hold', 1], ['mode', 2], ['bypass', 1], ['size', 40]]);
  assert.equal(m.v.size, 40);
});

test('in a browser moves change the values and send nothing', () => {
  const { m, changes } = kit([SIZE], null);
  m.set('size', 70);
  assert.equal(m.v.size, 70);
  assert.deepEqual(changes, [['size', 70]]);
  assert.equal(m.waiting(), false);
});

test('snapshots take the project\'s values except where the face has just moved', () => {
  const clock = { now: 1000 };
  const bridge = fakeBridge(clock);
  const { m, changes, paints } = kit([DECAY, SIZE, HOLD], bridge, clock);
  m.set('decay', 5);
  bridge.sent.length = 0;
  changes.length = 0;

  clock.now = 1100;   // 100 ms after the move: the echo of the older value is ignored
  m.take({ p: { decay: 2.2, size: 20, hold: true, bypass: true } });
  assert.deepEqual({ ...m.v }, { decay: 5, size: 20, hold: 1, bypass: 1 });
  clock.now = 1300;   // 300 ms after it: the project's value wins
  m.take({ p: { decay: 2.2, size: 20, hold: false, bypass: true } });
  assert.equal(m.v.decay, 2.2);
  assert.equal(m.v.hold, 0);
  assert.deepEqual(bridge.sent, [], 'nothing is sent back');
  assert.deepEqual(changes, [['size', 20], ['hold', 1], ['bypass', 1], ['decay', 2.2], ['hold', 0]]);
  assert.ok(paints() > 0);

  // Snapshot values are not limited: the host's value is the truth.
  m.take({ p: { size: 140 } });
  assert.equal(m.v.size, 140);
});

test('malformed snapshots change nothing and never throw', () => {
  const clock = { now: 5000 };
  const bridge = fakeBridge(clock);
  const { m, changes } = kit([SIZE], bridge, clock);
  const bad = [null, 7, 'p', [], { p: null }, { p: [] }, { p: 'size' }, { p: { size: '40' } },
    { p: { size: null } }, { p: { size: NaN } }, { p: { size: Infinity } }, { p: { size: { v: 1 } } }, {}];
  for (const d of bad) m.take(d);
  assert.equal(m.v.size, 55);
  assert.deepEqual(changes, []);
});

test('waiting: inside the plug-in, no snapshot for more than a second', () => {
  const clock = { now: 0 };
  const { m } = kit([SIZE], fakeBridge(clock), clock);
  clock.now = 1500;
  assert.equal(m.waiting(), true, 'nothing yet');
  m.take({ p: {} });
  clock.now = 2400;
  assert.equal(m.waiting(), false);
  clock.now = 2501;
  assert.equal(m.waiting(), true);
});
