'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('./fake-dom.js');

const KEY = 'lw-murr-kest';
const ITEM = 'lwwin2.lw-murr-kest';

// A 900 × 560 face in a browser window of the given size, with a stored menu choice.
function face({ width = 900, height = 560, stored, storageThrows, menu } = {}) {
  const env = load(['lw-window.js'], {
    width, height, storageThrows, menu,
    storage: stored === undefined ? {} : { [ITEM]: stored }
  });
  env.seen = [];
  for (const type of ['lwwindow', 'resize']) env.window.addEventListener(type, () => env.seen.push(type));
  env.window.LWWindow.init(env.app, 900, 560, KEY);
  return env;
}

const zoom = (env) => Number(env.app.style.zoom);

function near(actual, expected, tol, what) {
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);
}

test('the scale for each menu choice and browser window', () => {
  const fit800 = Math.min(800 / 916, 600 / 576);
  const cases = [
    // [window w, h, stored choice, scale]
    [800, 600, '1', fit800],
    [800, 600, 'fit', fit800],
    [800, 600, '1.25', 1.25],
    [800, 600, '0.75', 0.75],
    [2400, 1600, 'fit', 2],
    [2400, 1600, '1', 1],
    [2400, 1600, '1.5', 1.5],
    [2400, 1600, '2', 2],
    [300, 200, 'fit', 0.35],            // the lower limit
    [300, 200, '1', 0.35],
    [300, 200, '0.9', 0.9],
    [360, 640, 'fit', 360 / 916],       // a phone-narrow window still shows the whole face
    [360, 640, '1', 360 / 916],
    [916, 576, '1', 1],
    [1832, 900, 'fit', 900 / 576]
  ];
  for (const [width, height, stored, want] of cases) {
    const env = face({ width, height, stored });
    near(zoom(env), want, 1e-9, `${width} × ${height} at ${stored}`);
    assert.equal(env.menu.value, stored);
  }
  near(fit800, 0.873, 0.0005, 'the 800 × 600 fit');
});

test('a stored choice that is missing, unknown or unreadable opens at 100 %', () => {
  for (const opts of [{}, { stored: '0.8' }, { stored: 'FIT' }, { stored: '' }, { stored: '1', storageThrows: true }]) {
    const env = face(Object.assign({ width: 2000, height: 1500 }, opts));
    assert.equal(env.menu.value, '1', JSON.stringify(opts));
    assert.equal(zoom(env), 1, JSON.stringify(opts));
  }
});

test('init fills the menu, marks the face and adds its rules once', () => {
  const env = face();
  const options = env.menu.children.map((o) => [o.value, o.textContent]);
  assert.deepEqual(options, [
    ['0.75', '75 %'], ['0.9', '90 %'], ['1', '100 %'], ['1.1', '110 %'], ['1.25', '125 %'],
    ['1.5', '150 %'], ['1.75', '175 %'], ['2', '200 %'], ['fit', 'Fit']
  ]);
  assert.deepEqual(Array.from(env.window.LWWindow.SIZES, (s) => s[0]), options.map((o) => o[0]));
  assert.ok(env.menu.classList.contains('lwWinSize'));
  assert.equal(env.menu.title, 'Window size \u2014 designed at 900 \u00d7 560');
  assert.ok(env.document.body.classList.contains('win'));
  assert.ok(env.app.classList.contains('win'));
  assert.equal(env.app.style['--w'], '900px');
  assert.equal(env.app.style['--h'], '560px');
  // A second face on the page refills the menu without doubling it or the rules.
  env.window.LWWindow.init(env.app, 900, 560, KEY);
  assert.equal(env.menu.children.length, 9);
  assert.equal(env.document.querySelectorAll('style').length, 1);
  assert.equal(env.document.getElementById('lwWinCss').tagName, 'STYLE');
  assert.deepEqual(env.seen.slice(0, 2), ['lwwindow', 'resize'], 'each apply announces itself, then resizes');
});

test('a face without a menu still gets its scale', () => {
  const env = face({ menu: false, width: 800, height: 600 });
  near(zoom(env), Math.min(800 / 916, 600 / 576), 1e-9, 'no menu');
});

test('picking an entry stores it, applies it, and a reload opens with it', () => {
  const env = face({ width: 1600, height: 1000 });
  env.seen.length = 0;
  env.pick('1.25');
  assert.equal(env.storage.get(ITEM), '1.25');
  assert.equal(zoom(env), 1.25);
  assert.deepEqual(env.seen, ['lwwindow', 'resize']);
  const again = face({ width: 1600, height: 1000, stored: env.storage.get(ITEM) });
  assert.equal(again.menu.value, '1.25');
  assert.equal(zoom(again), 1.25);
  // Storage that refuses writes keeps the choice for the page's life.
  const locked = face({ width: 1600, height: 1000, storageThrows: true });
  locked.pick('fit');
  near(zoom(locked), Math.min(1600 / 916, 1000 / 576), 1e-9, 'fit without storage');
});

test('resizing refits 80 ms after the last resize, only for Fit and 100 %', () => {
  const fitOf = (w, h) => Math.max(0.5, Math.min(2, w / 916, h / 576));
  for (const stored of ['fit', '1', '1.25']) {
    const env = face({ width: 800, height: 600, stored });
    const before = zoom(env);
    assert.equal(env.timers.length, 0, 'the synthetic resize of apply sets no timer');
    env.resizeWindow(700, 500);
    env.advance(50);
    env.resizeWindow(600, 400);
    env.advance(79);
    assert.equal(zoom(env), before, `${stored}: nothing before 80 ms have passed`);
    env.advance(1);
    const want = stored === 'fit' || stored === '1' ? fitOf(600, 400) : 1.25;
    near(zoom(env), want, 1e-9, `${stored} after the refit`);
    assert.equal(env.timers.length, 0, `${stored}: the refit does not start another`);
  }
});

test('auto waits for the document and leaves a face that is already set up', () => {
  const loading = load(['lw-window.js'], { readyState: 'loading' });
  loading.window.LWWindow.auto('k', 600, 400);
  assert.ok(!loading.app.classList.contains('win'));
  loading.document.dispatchEvent(new loading.Event('DOMContentLoaded'));
  assert.ok(loading.app.classList.contains('win'));
  assert.equal(loading.app.style['--w'], '600px');

  const palettes = [];
  const env = load(['lw-window.js']);
  env.window.LWFinish = { apply: (...args) => palettes.push(args) };
  env.window.LWWindow.auto('k', 600, 400, 'stone');
  assert.equal(palettes.length, 1);
  assert.deepEqual(palettes[0].slice(0, 2), ['k', 'stone']);
  env.app.style['--w'] = 'mine';
  env.window.LWWindow.auto('k', 700, 400, 'stone');
  assert.equal(env.app.style['--w'], 'mine', 'a face already set up is left alone');
  assert.equal(palettes.length, 1);

  const none = load(['lw-window.js'], { currentScript: { dataset: { auto: 'page' } } });
  assert.equal(none.app.style['--w'], '1180px', 'data-auto without a size defaults to 1180 × 760');
  assert.equal(none.app.style['--h'], '760px');
});
