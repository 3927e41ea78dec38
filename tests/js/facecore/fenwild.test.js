'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, Event } = require('./fake-dom.js');

function fenwild() {
  return load(['fenwild.js']).window.Fenwild;
}

function near(actual, expected, tol, what) {
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);
}

test('parseNum reads a leading number, an optional k, and ignores what follows', () => {
  const { parseNum } = fenwild();
  const cases = [
    ['2.4k', 2400], ['250 hz', 250], ['-3.5 dB', -3.5], ['.5', 0.5], ['k2', NaN],
    ['  12  ', 12], ['+7', 7], ['2 K', 2000], ['1.5kHz', 1500], ['5.', 5], ['.', NaN],
    ['-', NaN], ['', NaN], ['abc', NaN], ['1e3', 1], ['3,5', 3], [null, NaN], [undefined, NaN],
    [42, 42], ['0.25s', 0.25]
  ];
  for (const [text, want] of cases) {
    const got = parseNum(text);
    if (Number.isNaN(want)) assert.ok(Number.isNaN(got), `parseNum(${JSON.stringify(text)}) = ${got}`);
    else assert.equal(got, want, `parseNum(${JSON.stringify(text)})`);
  }
});

test('fmtHz and fmtDb write the series\' value texts', () => {
  const { fmtHz, fmtDb } = fenwild();
  const hz = [
    [2450, '2.45 kHz'], [12000, '12.0 kHz'], [80, '80.0 Hz'], [440, '440 Hz'], [1000, '1.00 kHz'],
    [9990, '9.99 kHz'], [99.94, '99.9 Hz'], [100, '100 Hz'], [20, '20.0 Hz'], [20000, '20.0 kHz']
  ];
  for (const [f, want] of hz) assert.equal(fmtHz(f), want, `fmtHz(${f})`);
  const db = [
    [[0], '+0.0 dB'], [[-3.5], '-3.5 dB'], [[6, 0], '+6 dB'], [[12.345, 2], '+12.35 dB'],
    [[-60], '-60.0 dB'], [[0.04], '+0.0 dB']
  ];
  for (const [args, want] of db) assert.equal(fmtDb(...args), want, `fmtDb(${args})`);
});

test('clamp and el', () => {
  const F = fenwild();
  assert.equal(F.clamp(5, 0, 1), 1);
  assert.equal(F.clamp(-5, 0, 1), 0);
  assert.equal(F.clamp(0.5, 0, 1), 0.5);
  const e = F.el('span', 'cap', 'Mix');
  assert.equal(e.tagName, 'SPAN');
  assert.equal(e.className, 'cap');
  assert.equal(e.textContent, 'Mix');
  assert.equal(F.el('div').className, '');
  assert.equal(F.el('div', 'x', 0).textContent, '0');
});

// A knob with its parts and a record of what it reported.
function makeKnob(options) {
  const env = load(['fenwild.js']);
  const fired = [];
  const k = env.window.Fenwild.knob(Object.assign({ label: 'Mix', onInput: (v) => fired.push(v) }, options));
  env.document.body.appendChild(k.el);
  const face = k.el.querySelector('.knob');
  const text = k.el.querySelector('.value');
  const paths = k.el.querySelectorAll('path');
  return { env, k, fired, face, text, track: paths[0], arc: paths[1], marker: face.querySelector('.marker') };
}

function drag(face, fromY, toYs, shiftKey = false) {
  face.dispatchEvent(new Event('pointerdown', { clientY: fromY, pointerId: 1 }));
  for (const y of toYs) face.dispatchEvent(new Event('pointermove', { clientY: y, pointerId: 1, shiftKey }));
  face.dispatchEvent(new Event('pointerup', { clientY: toYs[toYs.length - 1], pointerId: 1 }));
}

test('knob drags travel 190 pixels for the whole range, 0.15 of that with Shift', () => {
  const cases = [
    // [drag steps from y = 300, shift, value after]
    [[205], false, 100],
    [[281, 262, 243, 224, 205], false, 100],
    [[205], true, 57.5],
    [[395], false, 0],
    [[300 + 19], false, 40],
    [[100], false, 100]
  ];
  for (const [steps, shift, want] of cases) {
    const { k, face, fired } = makeKnob({ min: 0, max: 100, value: 50 });
    drag(face, 300, steps, shift);
    near(k.get(), want, 1e-9, `drag ${steps} shift ${shift}`);
    near(fired[fired.length - 1], want, 1e-9, 'reported value');
  }
  // A move without a press changes nothing.
  const { k, face, fired } = makeKnob({ min: 0, max: 100, value: 50 });
  face.dispatchEvent(new Event('pointermove', { clientY: 100, pointerId: 1 }));
  assert.equal(k.get(), 50);
  assert.deepEqual(fired, []);
});

test('a logarithmic knob maps its travel on a log scale', () => {
  const { k, face, fired } = makeKnob({ min: 0.2, max: 20, value: 2, skew: 'log' });
  // 2 s is the middle of 0.2 … 20 s: the marker points straight up.
  assert.match(face.querySelector('.marker').style.transform, /rotate\(0deg\)/);
  const wheel = new Event('wheel', { deltaY: -100 });
  face.dispatchEvent(wheel);
  assert.ok(wheel.defaultPrevented, 'the page must not scroll');
  near(k.get(), 0.2 * Math.pow(100, 0.512), 1e-9, 'one wheel step up');
  near(k.get(), 2.11, 0.005, 'about 2.11 s');
  assert.equal(fired.length, 1);
});

test('knob wheel and arrow keys nudge the travel', () => {
  const cases = [
    // [event, init, value after from 50 on 0 … 100, default prevented]
    ['wheel', { deltaY: -100 }, 51.2, true],
    ['wheel', { deltaY: 100 }, 48.8, true],
    ['wheel', { deltaY: -100, shiftKey: true }, 50.2, true],
    ['wheel', { deltaY: -3, deltaMode: 1 }, 51.2, true],      // three lines: one notch
    ['wheel', { deltaY: -3 }, 50, true],                      // 3 px of a trackpad: not yet a step
    ['keydown', { key: 'PageUp' }, 60, true],
    ['keydown', { key: 'PageDown' }, 40, true],
    ['keydown', { key: 'Home' }, 0, true],
    ['keydown', { key: 'End' }, 100, true],
    ['keydown', { key: 'ArrowUp' }, 51, true],
    ['keydown', { key: 'ArrowRight' }, 51, true],
    ['keydown', { key: 'ArrowDown' }, 49, true],
    ['keydown', { key: 'ArrowLeft', shiftKey: true }, 49.9, true],
    ['keydown', { key: 'Tab' }, 50, false],
    ['keydown', { key: 'a' }, 50, false]
  ];
  for (const [type, init, want, prevented] of cases) {
    const { k, face } = makeKnob({ min: 0, max: 100, value: 50 });
    const ev = new Event(type, init);
    face.dispatchEvent(ev);
    near(k.get(), want, 1e-9, `${type} ${JSON.stringify(init)}`);
    assert.equal(ev.defaultPrevented, prevented, `${type} ${JSON.stringify(init)} default`);
  }
  // Nudges stop at the ends of the travel.
  const { k, face } = makeKnob({ min: 0, max: 100, value: 99.5 });
  face.dispatchEvent(new Event('keydown', { key: 'ArrowUp' }));
  assert.equal(k.get(), 100);
});

test('knob double-click restores def, or the starting value without one', () => {
  for (const [options, want] of [[{ value: 30, def: 70 }, 70], [{ value: 30 }, 30], [{ value: 130 }, 100]]) {
    const { k, face, fired } = makeKnob(Object.assign({ min: 0, max: 100 }, options));
    k.set(55, false);
    face.dispatchEvent(new Event('dblclick'));
    assert.equal(k.get(), want, JSON.stringify(options));
    assert.deepEqual(fired, [want]);
  }
});

test('knob set ignores what is not a number and fires only when asked', () => {
  const { k, fired, text } = makeKnob({ min: 0, max: 100, value: 40, format: (v) => v.toFixed(0) + ' %' });
  for (const bad of ['x', NaN, undefined, null, '60']) k.set(bad, true);
  assert.equal(k.get(), 40);
  assert.deepEqual(fired, []);
  text.textContent = 'stale';
  k.set(40, false);
  assert.equal(text.textContent, '40 %', 'the same value repaints');
  assert.deepEqual(fired, []);
  k.set(40, true);
  assert.deepEqual(fired, [40], 'firing the same value still reports');
  k.set(250, false);
  assert.equal(k.get(), 100);
  k.set(-Infinity, true);
  assert.equal(k.get(), 0);
  assert.deepEqual(fired, [40, 0]);
});

function typeInto(text, typed, endKey) {
  text.dispatchEvent(new Event('click'));
  const field = text.querySelector('input');
  assert.ok(field, 'a click on the value opens a field');
  field.value = typed;
  const ev = new Event('keydown', { key: endKey, bubbles: true });
  field.dispatchEvent(ev);
  return { field, ev };
}

test('typed values are parsed leniently and limited to the range', () => {
  const cases = [
    // [min, max, start, typed, end key, value after, reports]
    [20, 20000, 1000, '2.4k', 'Enter', 2400, [2400]],
    [0, 100, 50, 'abc', 'Enter', 50, []],
    [0, 100, 50, '-5', 'Enter', 0, [0]],
    [0, 100, 50, '75 %', 'Enter', 75, [75]],
    [0, 100, 50, '75', 'Escape', 50, []]
  ];
  for (const [min, max, value, typed, key, want, reports] of cases) {
    const { k, fired, text, face } = makeKnob({ min, max, value, format: (v) => v.toFixed(1) });
    let reachedKnob = false;
    face.addEventListener('keydown', () => { reachedKnob = true; });
    k.el.addEventListener('keydown', () => { reachedKnob = true; });
    const { field } = typeInto(text, typed, key);
    assert.equal(k.get(), want, `typed ${typed} ${key}`);
    assert.deepEqual(fired, reports, `typed ${typed} ${key}`);
    assert.equal(field.parentNode, null, 'the field is removed');
    assert.equal(text.textContent, want.toFixed(1), 'the value text is painted again');
    assert.equal(reachedKnob, false, 'keys typed in the field stay in it');
  }
});

test('typing: the field starts with the shown value, blur commits, a second end does nothing', () => {
  const { k, fired, text } = makeKnob({ min: 0, max: 100, value: 50, format: (v) => v + ' %' });
  text.dispatchEvent(new Event('click'));
  const field = text.querySelector('input');
  assert.equal(field.value, '50 %');
  assert.ok(field.selected, 'the text is selected for replacing');
  text.dispatchEvent(new Event('click'));
  assert.equal(text.querySelectorAll('input').length, 1, 'a click while typing opens no second field');
  k.set(60, false);
  assert.equal(text.querySelector('input'), field, 'a repaint while typing keeps the field');
  field.value = '20';
  field.dispatchEvent(new Event('keydown', { key: 'Enter' }));
  field.dispatchEvent(new Event('blur'));
  assert.deepEqual(fired, [20]);

  text.dispatchEvent(new Event('click'));
  const second = text.querySelector('input');
  second.value = '33';
  second.blur();
  assert.deepEqual(fired, [20, 33], 'leaving the field commits');
});

test('knob drawing: marker angle, value arc from the origin, accessible value', () => {
  const { k, face, marker, arc, track } = makeKnob({ min: 0, max: 100, value: 0, format: (v) => v.toFixed(0) });
  assert.equal(face.tabIndex, 0);
  assert.equal(face.getAttribute('role'), 'slider');
  assert.equal(face.getAttribute('aria-label'), 'Mix');
  assert.match(marker.style.transform, /rotate\(-138deg\)/);
  assert.equal(arc.getAttribute('d'), '', 'no arc at the origin');
  // The track spans 276 degrees: the large-arc flag is set.
  assert.equal(track.getAttribute('d'), 'M 27.54 98.16 A 50 50 0 1 1 94.46 98.16');
  k.set(50, false);
  assert.equal(arc.getAttribute('d'), 'M 27.54 98.16 A 50 50 0 0 1 61.00 11.00');
  assert.equal(face.getAttribute('aria-valuetext'), '50');
  k.set(100, false);
  assert.match(marker.style.transform, /rotate\(138deg\)/);
  assert.equal(arc.getAttribute('d'), track.getAttribute('d'));
});

test('a bipolar knob grows its arc from the top to either side', () => {
  const cases = [
    [0.5, 'M 61.00 11.00 A 50 50 0 0 1 '],
    [-0.5, ' A 50 50 0 0 1 61.00 11.00'],
    [0, '']
  ];
  for (const [v, part] of cases) {
    const { arc } = makeKnob({ min: -1, max: 1, value: v, origin: 0 });
    const d = arc.getAttribute('d');
    if (part === '') assert.equal(d, '');
    else assert.ok(d.includes(part), `value ${v}: ${d}`);
  }
  // An arc of no length is empty whatever the position: p = 0.3 to 0.3.
  const { arc } = makeKnob({ min: 0, max: 1, value: 0.3, origin: 0.3 });
  assert.equal(arc.getAttribute('d'), '');
});

test('setEnabled toggles the disabled class on the box of both controls', () => {
  const env = load(['fenwild.js']);
  const F = env.window.Fenwild;
  for (const c of [F.knob({ min: 0, max: 1, value: 0 }), F.seg({ options: [[1, 'a']], value: 1 })]) {
    c.setEnabled(false);
    assert.ok(c.el.classList.contains('disabled'));
    c.setEnabled(true);
    assert.ok(!c.el.classList.contains('disabled'));
  }
});

test('segment buttons: a click on another button changes, on the current one nothing', () => {
  const env = load(['fenwild.js']);
  const changes = [];
  const s = env.window.Fenwild.seg({
    label: 'Mode', options: [['a', 'One'], ['b', 'Two'], ['c', 'Three']], value: 'b',
    onChange: (v) => changes.push(v)
  });
  const buttons = s.el.querySelectorAll('button');
  const on = () => buttons.filter((b) => b.classList.contains('on')).map((b) => b.textContent);
  assert.equal(s.el.querySelector('.cap').textContent, 'Mode');
  assert.equal(s.el.querySelector('.seg').children.length, 3);
  assert.deepEqual(on(), ['Two']);
  buttons[1].dispatchEvent(new Event('click'));
  assert.deepEqual(changes, []);
  buttons[2].dispatchEvent(new Event('click'));
  assert.deepEqual(changes, ['c']);
  assert.deepEqual(on(), ['Three']);
  s.set('a');
  assert.deepEqual(changes, ['c'], 'set does not report');
  assert.equal(s.get(), 'a');
  assert.deepEqual(on(), ['One']);
  assert.equal(env.window.Fenwild.seg({ options: [] }).el.querySelector('.cap'), null);
});

test('one Fenwild global: fenwild.js makes it with the shared helpers, the preview sound adds to it', () => {
  const { readFileSync } = require('node:fs');
  const vm = require('node:vm');
  const path = require('node:path');
  const audio = readFileSync(path.join(__dirname, '../../../Shared/web/fenwild-audio.js'), 'utf8');
  const alone = load([]);
  vm.runInContext(audio, alone.window);
  assert.equal(alone.window.Fenwild, undefined, 'the preview sound alone makes no global of its own');
  const env = load(['fenwild.js']);
  const F = env.window.Fenwild;
  vm.runInContext(audio, env.window);
  assert.equal(env.window.Fenwild, F);
  assert.equal(typeof F.preview, 'function');
  assert.equal(typeof F.knob, 'function');
  assert.deepEqual([F.clamp(5, 0, 1), F.clamp(-1, 0, 1), F.isObject({}), F.isObject([]), F.isObject(null)],
    [1, 0, true, false, false]);
  assert.equal(typeof F.now(), 'number');
  const c = F.svg('circle', { r: 3 }, env.document.body);
  assert.equal(c.parentNode, env.document.body);
  assert.equal(c.getAttribute('r'), '3');
});
