'use strict';
// The page's typed-value reading against the table of texts the shell's typed entry runs too
// (tests/fixtures/typed-values.json), and the wheel's notches' worth of what devices send.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadScripts, ROOT } = require('./load.js');

const fixture = JSON.parse(fs.readFileSync(path.join(ROOT, 'tests', 'fixtures', 'typed-values.json'), 'utf8'));
const { LWKest, MurrKest, Fenwild } = loadScripts(['Shared/web/lw-kest.js', 'editions/kest/web/murr-kest.js']);
const specs = Object.fromEntries(MurrKest.PARAMS.map((p) => [p.id, p]));

test('the table\'s rows are the page\'s knobs: range and the unit they are shown in', () => {
  assert.deepEqual(Object.keys(fixture.rows).sort(), Object.keys(specs).sort());
  for (const [id, row] of Object.entries(fixture.rows)) {
    const spec = specs[id];
    assert.deepEqual([spec.min, spec.max], [row.min, row.max], id);
    // The page's knobs carry no unit of their own: it is the one their shown text ends with.
    assert.ok(LWKest.shown(spec, spec.def).endsWith(' ' + row.unit), `${id}: ${LWKest.shown(spec, spec.def)}`);
  }
});

test('the page reads every typed text as the table says', () => {
  assert.ok(fixture.cases.length > 0);
  for (const c of fixture.cases) {
    const got = LWKest.typedValue(specs[c.row], c.text);
    const what = `"${c.text}" into ${c.row}`;
    if (c.value === null) assert.ok(Number.isNaN(got), `${what}: no number, yet ${got}`);
    else assert.ok(Math.abs(got - c.value) <= 1e-6 * Math.max(1, Math.abs(c.value)), `${what}: ${got}, not ${c.value}`);
    assert.equal(LWKest.readTyped(specs[c.row], c.text).limited, !!c.limited, `${what}: limited`);
  }
});

test('a spec\'s own unit wins over its shown text', () => {
  const delay = { id: 'delay', min: 1, max: 2000, unit: 'ms' };
  const cases = [['0.2 s', 200], ['1 sec', 1000], ['120', 120], ['1.5k', 1500], ['9 s', 2000]];
  for (const [text, want] of cases) assert.equal(LWKest.typedValue(delay, text), want, text);
});

test('wheel: a notch of a mouse wheel is one step; pixels and lines count in proportion', () => {
  const cases = [
    // [event, notches' worth (up positive)]
    [{ deltaY: -100, deltaMode: 0 }, 1],
    [{ deltaY: 100, deltaMode: 0 }, -1],
    [{ deltaY: -2, deltaMode: 0 }, 0.02],                             // a trackpad's small move
    [{ deltaY: -40, deltaMode: 0, wheelDeltaY: 120 }, 1],             // a wheel that says its notches
    [{ deltaY: -80, deltaMode: 0, wheelDeltaY: 240 }, 2],
    [{ deltaY: -3, deltaMode: 1 }, 1],                                // three lines a notch
    [{ deltaY: 1, deltaMode: 1 }, -1 / 3],
    [{ deltaY: -1, deltaMode: 2 }, 1],                                // a page
    [{ deltaY: 0, deltaX: -100, deltaMode: 0, shiftKey: true }, 1],   // Shift turned the wheel sideways
    [{ deltaY: 0, deltaX: -100, deltaMode: 0 }, 0],                   // a sideways scroll is no turn
    [{ deltaY: NaN, deltaMode: 0 }, 0],
  ];
  for (const [e, want] of cases) {
    const got = Fenwild.wheelNotches(e);
    assert.ok(Math.abs(got - want) < 1e-9, `${JSON.stringify(e)}: ${got}, not ${want}`);
  }
  // Whole steps out of the running sum; a turn the other way drops what was left over.
  const count = Fenwild.wheelCounter();
  const px = (deltaY) => count({ deltaY, deltaMode: 0 });
  const steps = [px(-60), px(-60), px(-60), px(-30), px(50), px(-99), px(-1), px(-250)];
  assert.deepEqual(steps, [0, 1, 0, 1, 0, 0, 1, 2]);
});
