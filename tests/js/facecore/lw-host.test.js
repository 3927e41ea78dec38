'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, settle } = require('./fake-dom.js');

// A face inside the plug-in: the bridge is there, the face attaches with a 900 × 560 design.
function hosted({ width = 900, height = 560, startAt, attach = {}, stored, scripts } = {}) {
  const env = load(scripts || ['lw-host.js', 'lw-window.js'], {
    juce: true, width, height, startAt,
    storage: stored === undefined ? {} : { 'lwwin2.lw-murr-kest': stored }
  });
  env.H = env.window.LWHost;
  env.states = [];
  env.uis = [];
  env.H.attach(Object.assign({
    app: env.app, width: 900, height: 560,
    onState: (d) => env.states.push(d),
    onUi: (t) => env.uis.push(t)
  }, attach));
  return env;
}

// The default snapshot carries what every tick carries; tests add what they look at.
function snap(extra) {
  return Object.assign({ p: {}, x: {}, peak: 0, rms: 0, clip: 1, bpm: 120, playing: false, ppq: 0, hasPos: false }, extra);
}

test('in a plain browser LWHost is inactive and every call is harmless', () => {
  const env = load(['lw-host.js']);
  const H = env.window.LWHost;
  assert.equal(H.active, false);
  H.attach({ app: env.app, width: 900, height: 560 });
  assert.equal(env.document.querySelectorAll('style').length, 0);
  assert.ok(!env.document.body.classList.contains('hosted'));
  assert.equal(env.app.hasAttribute('data-lwhost'), false);
  H.grab('mix', true);
  H.msg({ a: 1 });
  H.set('mix', 4);
  H.saveUi('x');
  assert.equal(H.started, false);
  assert.deepEqual([H.clip, H.sr, H.standalone], [1, 0, undefined]);
  // A bridge object without a backend is no bridge.
  const half = load(['lw-host.js'], { juce: true });
  delete half.window.__JUCE__.backend;
  const vm = require('node:vm');
  vm.runInContext(require('node:fs').readFileSync(require.resolve('../../../Shared/web/lw-host.js'), 'utf8'), half.window);
  assert.equal(half.window.LWHost.active, false);
});

test('a send that throws is swallowed, and the bridge goes on sending once the backend is back', () => {
  const env = hosted();
  const backend = env.window.__JUCE__.backend;
  const working = backend.emitEvent;
  backend.emitEvent = () => { throw new Error('gone'); };
  assert.doesNotThrow(() => {
    env.H.grab('mix', true);
    env.H.msg({ big: 1n });
    env.snapshot(snap());
    env.H.set('mix', 1);
  });
  backend.emitEvent = working;
  env.clearSent();
  env.H.set('size', 20);
  assert.deepEqual(env.events(), [{ t: 'set', id: 'size', v: 20 }]);
});

test('attach sends ready last; set and ui wait for the first snapshot, grab, msg and zoom do not', () => {
  const env = hosted({ scripts: ['lw-host.js'] });
  assert.deepEqual(env.events(), [{ t: 'ready' }]);
  env.clearSent();
  env.H.set('mix', 40);
  env.H.saveUi('{"a":1}');
  env.H.grab('mix', true);
  env.H.msg({ k: 1 });
  assert.deepEqual(env.events(), [
    { t: 'grab', id: 'mix', v: true },
    { t: 'msg', v: { k: 1 } }
  ]);
  assert.equal('mix' in env.H.touched, false, 'a held-back set leaves touched alone');
  assert.equal(env.H.fresh('mix'), true);

  env.snapshot(snap());
  assert.equal(env.H.started, true);
  env.clearSent();
  env.H.set('mix', 40);
  env.H.set('bypass', true);
  env.H.saveUi('{"a":1}');
  env.H.grab('size', 0);
  assert.deepEqual(env.events(), [
    { t: 'set', id: 'mix', v: 40 },
    { t: 'set', id: 'bypass', v: true },
    { t: 'ui', v: '{"a":1}' },
    { t: 'grab', id: 'size', v: false }
  ]);
  assert.equal(env.H.touched.mix, env.now);
});

test('fresh: 250 ms after the face\'s own set, and from the start for ids never sent', () => {
  // The page clock starts near 0 in a freshly loaded page: an untouched id is fresh all the same.
  const env = hosted({ startAt: 5 });
  assert.equal(env.H.fresh('decay'), true);
  env.snapshot(snap());
  env.H.set('decay', 3);
  const cases = [[0, false], [100, false], [250, false], [251, true], [5000, true]];
  let at = 0;
  for (const [after, fresh] of cases) {
    env.advance(after - at);
    at = after;
    assert.equal(env.H.fresh('decay'), fresh, `${after} ms after the set`);
  }
  assert.equal(env.H.fresh('mix'), true, 'another id is not held back');
  env.H.set('decay', 4);
  assert.equal(env.H.fresh('decay'), false, 'a new set starts the hold-off again');
});

test('saveUi sends text, cut to 8000 characters', () => {
  const env = hosted();
  env.snapshot(snap());
  env.clearSent();
  const cases = [['x'.repeat(9000), 'x'.repeat(8000)], ['short', 'short'], [12, '12'], ['', '']];
  for (const [text] of cases) env.H.saveUi(text);
  assert.deepEqual(env.events(), cases.map(([, v]) => ({ t: 'ui', v })));
});

test('msg turns typed arrays into plain arrays', () => {
  const env = hosted();
  env.clearSent();
  const cases = [
    [{ a: new Float32Array([1, 2]), b: 3 }, { a: [1, 2], b: 3 }],
    [{ buf: new Int16Array([-1, 7]), name: 'ir', nested: { x: 1 } }, { buf: [-1, 7], name: 'ir', nested: { x: 1 } }],
    [new Float64Array([0.5]), [0.5]],
    [{}, {}],
    [7, 7],
    ['clear', 'clear']
  ];
  for (const [value] of cases) env.H.msg(value);
  assert.deepEqual(env.events(), cases.map(([, v]) => ({ t: 'msg', v })));
  // Only own enumerable members travel.
  const proto = { inherited: 1 };
  const o = Object.create(proto);
  o.own = 2;
  env.clearSent();
  env.H.msg(o);
  assert.deepEqual(env.events(), [{ t: 'msg', v: { own: 2 } }]);
});

test('attach: hosted styles, hidden preview controls, the scale takeover', () => {
  const env = load(['lw-host.js'], { juce: true });
  const only = env.document.createElement('button');
  only.className = 'previewOnly';
  env.document.body.appendChild(only);
  const H = env.window.LWHost;
  env.app.style.zoom = '0.75';
  H.attach({ app: env.app, width: 900, height: 560, hide: ['.previewOnly', '#nothing', '!!bad'] });
  const style = env.document.head.querySelector('style');
  assert.ok(style && /body\.hosted\{background:#050506\}/.test(style.textContent));
  assert.ok(env.document.body.classList.contains('hosted'));
  assert.ok(only.classList.contains('lwHostHide'));
  assert.equal(env.app.getAttribute('data-lwhost'), '');
  // The page's own functions are left alone: the real scale is asked of the bridge.
  assert.ok(!env.app.style.zoom, 'the zoom written before attaching is removed');
  const computed = env.window.getComputedStyle;
  assert.equal(H.scale(), 1);
  env.app.style.zoom = '1.5';
  env.resizeWindow(450, 280);
  assert.equal(env.app.style.zoom, '1.5', 'a zoom written later stays as written (the style sheet pins it)');
  assert.equal(H.scale(), 0.5);
  assert.equal(H.scale(env.app), 0.5);
  assert.equal(H.scale(env.document.body), 1, 'another element answers its own zoom');
  assert.equal(env.window.getComputedStyle, computed, 'getComputedStyle is not replaced');
  assert.equal(env.window.getComputedStyle(env.app).zoom, '1.5');
});

test('fit: the face is scaled to the part of the window that shows, from the top-left', () => {
  const cases = [
    // [window w, h, clip, scale, body w, body h]
    [900, 560, 1, 1, 900, 560],
    [900, 560, 0.8, 0.8, 720, 448],
    [1000, 560, 1, 1, 1000, 560],
    [1800, 1120, 0.5, 1, 900, 560],
    [450, 700, 1, 0.5, 450, 700]
  ];
  for (const [width, height, clip, scale, bw, bh] of cases) {
    const env = hosted({ width, height });
    env.snapshot(snap({ clip }));
    const what = `${width} × ${height} at clip ${clip}`;
    assert.equal(env.app.style.transform, `scale(${scale})`, what);
    assert.equal(env.app.style.transformOrigin, '0 0', what);
    assert.equal(env.document.body.style.width, `${bw}px`, what);
    assert.equal(env.document.body.style.height, `${bh}px`, what);
  }
  // A collapsing window keeps the last transform; the body follows all the same.
  const env = hosted();
  env.resizeWindow(30, 20);
  assert.equal(env.app.style.transform, 'scale(1)');
  assert.equal(env.document.body.style.width, '30px');
  // The document element's own resizes refit too.
  env.window.innerWidth = 450;
  env.window.innerHeight = 280;
  const ro = env.resizeObservers.find((o) => o.target === env.document.documentElement);
  ro.cb([]);
  assert.equal(env.app.style.transform, 'scale(0.5)');
});

test('snapshot clip: taken above 0.2, at most 1, and only beyond 0.004 of the current one', () => {
  const env = hosted();
  const steps = [
    [0.5, 0.5, 'scale(0.5)'],
    [0.502, 0.5, 'scale(0.5)'],
    [0.2, 0.5, 'scale(0.5)'],
    [0.505, 0.505, 'scale(0.505)'],
    [1.2, 0.505, 'scale(0.505)'],
    ['0.7', 0.505, 'scale(0.505)'],
    [null, 0.505, 'scale(0.505)'],
    [1, 1, 'scale(1)']
  ];
  for (const [clip, want, transform] of steps) {
    env.snapshot(snap({ clip }));
    assert.equal(env.H.clip, want, `after clip ${clip}`);
    assert.equal(env.app.style.transform, transform, `after clip ${clip}`);
  }
});

test('snapshots: sr, ui once per carrier, and what is not an object is dropped', () => {
  const env = hosted();
  for (const bad of [null, 5, 'lwState', [1, 2], true]) env.snapshot(bad);
  assert.equal(env.H.started, false, 'a dropped snapshot does not start the bridge');
  assert.equal(env.states.length, 0);

  env.snapshot(snap({ ui: '{"slot":"A"}', sr: 48000, standalone: false }));
  env.snapshot(snap());
  env.snapshot(snap({ ui: 5, sr: 0 }));
  env.snapshot(snap({ sr: '96000' }));
  env.snapshot(snap({ sr: 44100, ui: '' }));
  assert.deepEqual(env.uis, ['{"slot":"A"}', '']);
  assert.equal(env.states.length, 5);
  assert.equal(env.H.sr, 44100);
  assert.equal(env.H.standalone, undefined);
});

test('a failing face handler never stops the stream', () => {
  let failUi = true;
  let failState = true;
  const seen = [];
  const env = hosted({
    attach: {
      onUi: () => { if (failUi) throw new Error('onUi'); },
      onState: (d) => { seen.push(d.peak); if (failState) throw new Error('onState'); }
    }
  });
  env.snapshot(snap({ ui: 'x', peak: 1 }));
  assert.deepEqual(seen, [], 'onUi failing skips onState for that snapshot');
  assert.equal(env.H.started, true, 'the snapshot still counts');
  failUi = false;
  env.snapshot(snap({ peak: 2 }));
  env.snapshot(snap({ peak: 3 }));
  failState = false;
  env.snapshot(snap({ ui: 'y', peak: 4 }));
  assert.deepEqual(seen, [2, 3, 4]);
});

test('the standalone program relabels the format names, also in text written later', async () => {
  const env = hosted();
  const doc = env.document;
  const status = doc.createElement('span');
  status.textContent = 'VST3 \u00b7 Audio Unit \u00b7 48.0 kHz';
  doc.body.appendChild(status);
  env.snapshot(snap({ standalone: false }));
  assert.equal(status.textContent, 'VST3 \u00b7 Audio Unit \u00b7 48.0 kHz');
  env.snapshot(snap({ standalone: true }));
  assert.equal(env.H.standalone, true);
  assert.equal(status.textContent, 'Standalone \u00b7 48.0 kHz');

  const cases = [
    ['VST3 \u00b7 Audio Unit \u00b7 48.0 kHz', 'Standalone \u00b7 48.0 kHz'],
    ['VST3 \u00b7 AU', 'Standalone'],
    ['VST3\u00b7AU', 'Standalone'],
    ['Audio Unit \u00b7 VST3 \u00b7 44.1 kHz', 'Standalone \u00b7 44.1 kHz'],
    ['VST3 \u00b7 AUX in', 'Standalone \u00b7 AUX in'],
    ['VST3 only', 'Standalone only'],
    ['Audio Unit', 'Audio Unit'],
    ['48.0 kHz', '48.0 kHz']
  ];
  // Later texts: a new element, a text set on an existing element, a changed text node.
  const later = doc.createElement('div');
  doc.body.appendChild(later);
  for (const [text, want] of cases) {
    const fresh = doc.createElement('p');
    fresh.appendChild(doc.createTextNode(text));
    later.appendChild(fresh);
    status.textContent = text;
    await settle();
    assert.equal(fresh.textContent, want, `added: ${text}`);
    assert.equal(status.textContent, want, `rewritten: ${text}`);
  }
  const node = status.firstChild;
  node.data = 'VST3 \u00b7 AU \u00b7 96.0 kHz';
  await settle();
  assert.equal(status.textContent, 'Standalone \u00b7 96.0 kHz');
});

test('the size menu inside the plug-in: every choice asks, the menu shows the real scale', () => {
  // A choice stored by a browser preview is not asked for: the project carries the window's size.
  const env = hosted({ stored: '1.25', width: 1125, height: 700 });
  env.clearSent();
  env.window.LWWindow.init(env.app, 900, 560, 'lw-murr-kest');
  assert.deepEqual(env.events(), [], 'opening asks for no size');
  assert.equal(env.app.style.transform, 'scale(1.25)');
  assert.equal(env.menu.value, '1.25', 'the menu shows the window it opened in');
  assert.ok(!env.menu.options.some((o) => o.value === 'fit'), 'no "Fit" inside the plug-in');
  env.snapshot(snap());
  const steps = [
    // [pick, window after it, asked]
    ['1', [900, 560], 1],
    ['1', [900, 560], 1],        // the value already shown asks again
    ['0.75', [675, 420], 0.75],
    ['2', [1800, 1120], 2],
  ];
  for (const [pick, [w, h], want] of steps) {
    env.clearSent();
    env.pick(pick);
    assert.deepEqual(env.events(), [{ t: 'zoom', v: want }], `picking ${pick}`);
    env.resizeWindow(w, h);
    assert.equal(env.menu.value, pick, `shown after ${pick}`);
  }
  // By hand: nothing is asked, the menu shows the window's scale; a choice then resizes again.
  env.clearSent();
  env.resizeWindow(1233, 767);
  assert.deepEqual(env.events(), [], 'a window resized by hand asks for nothing');
  assert.equal(env.menu.selectedIndex, -1);
  assert.equal(Number(env.menu.getAttribute('data-scale')).toFixed(3), '1.370');
  env.pick('1');
  assert.deepEqual(env.events(), [{ t: 'zoom', v: 1 }], 'after a hand resize');
  // The shell's own figure wins once snapshots carry it (a display that gave less than asked).
  env.snapshot(snap({ win: 1.658 }));
  assert.equal(env.menu.getAttribute('data-scale'), '1.658');
  assert.equal(env.window.LWWindow.label(1.658), '166 %');
});

test('a menu filled before attaching is not asked for again', () => {
  const env = load(['lw-host.js', 'lw-window.js'], { juce: true, storage: { 'lwwin2.k': '1.1' } });
  env.window.LWWindow.init(env.app, 900, 560, 'k');
  env.window.LWHost.attach({ app: env.app, width: 900, height: 560 });
  env.window.dispatchEvent(new env.Event('lwwindow'));
  assert.deepEqual(env.events(), [{ t: 'ready' }]);
});

// A one-knob face with two slots, as the series' single-knob editions keep it.
function oneKnobFace() {
  const env = hosted({ scripts: ['lw-host.js'] });
  const S = { slot: 'A', slots: { A: { amt: 0.5, preset: 1 }, B: { amt: 0.2, preset: 0 } }, bypass: false };
  let paints = 0;
  const restored = [];
  const k = env.H.oneKnob({
    S, count: 4,
    paint: () => { paints++; },
    more: () => ({ width: S.width || 100 }),
    take: (p) => typeof p.width === 'number' && p.width !== S.width && ((S.width = p.width), true),
    extra: () => ({ theme: 'dark' }),
    restore: (u) => restored.push(u.theme)
  });
  env.clearSent();
  return { env, S, k, paints: () => paints, restored };
}

test('oneKnob push sends what changed, and nothing before the first snapshot', () => {
  const { env, S, k } = oneKnobFace();
  k.push();
  assert.deepEqual(env.events(), []);
  env.snapshot(snap());
  k.push();
  assert.deepEqual(env.events(), [], 'values remembered as sent before the start are not sent again');
  S.slots.A.amt = 0.7;
  S.bypass = true;
  k.push();
  k.push();
  assert.deepEqual(env.events(), [
    { t: 'set', id: 'amount', v: 0.7 },
    { t: 'set', id: 'bypass', v: true }
  ]);
  env.clearSent();
  S.slot = 'B';
  k.push();
  assert.deepEqual(env.events(), [
    { t: 'set', id: 'amount', v: 0.2 },
    { t: 'set', id: 'character', v: 0 }
  ]);
  env.clearSent();
  k.save();
  assert.deepEqual(env.events(), [{
    t: 'ui',
    v: JSON.stringify({ slot: 'B', slots: { A: { amt: 0.7, preset: 1 }, B: { amt: 0.2, preset: 0 } }, theme: 'dark' })
  }]);
});

test('oneKnob onUi takes what is valid from the saved text and ignores the rest', () => {
  const cases = [
    ['{"slot":"B","slots":{"A":{"amt":0.9,"preset":2.6},"B":{"amt":3,"preset":-4}}}',
      { slot: 'B', A: { amt: 0.9, preset: 3 }, B: { amt: 1, preset: 0 } }],
    ['{"slot":"C","slots":{"A":{"amt":"0.9","preset":null}}}',
      { slot: 'A', A: { amt: 0.5, preset: 1 }, B: { amt: 0.2, preset: 0 } }],
    ['{"slots":{"A":{"preset":9}, "C":{"amt":0}}}',
      { slot: 'A', A: { amt: 0.5, preset: 3 }, B: { amt: 0.2, preset: 0 } }],
    ['not json', null],
    ['[1,2]', null],
    ['"text"', null],
    ['{"slots":5}', { slot: 'A', A: { amt: 0.5, preset: 1 }, B: { amt: 0.2, preset: 0 } }]
  ];
  for (const [text, want] of cases) {
    const { S, k, restored } = oneKnobFace();
    k.onUi(text);
    const expect = want || { slot: 'A', A: { amt: 0.5, preset: 1 }, B: { amt: 0.2, preset: 0 } };
    assert.deepEqual({ slot: S.slot, A: S.slots.A, B: S.slots.B }, expect, text);
    assert.equal(restored.length, want ? 1 : 0, `restore for ${text}`);
  }
});

test('oneKnob onState takes fresh project values and repaints when something changed', () => {
  const { env, S, k, paints } = oneKnobFace();
  env.snapshot(snap());
  k.onState(snap({ p: { amount: 0.50005, character: 1.2, bypass: false } }));
  assert.equal(paints(), 0, 'differences within tolerance change nothing');
  k.onState(snap({ p: { amount: 1.5, character: 7, bypass: true, width: 80 } }));
  assert.deepEqual([S.slots.A.amt, S.slots.A.preset, S.bypass, S.width], [1, 3, true, 80]);
  assert.equal(paints(), 1);
  k.onState(snap({ ui: '', p: {} }));
  assert.equal(paints(), 2, 'a snapshot with the stored text always repaints');
  k.onState(snap({ p: 'bad' }));
  assert.equal(paints(), 2);
  // Values taken from the project count as sent: pushing them again sends nothing.
  env.clearSent();
  k.push();
  assert.deepEqual(env.events(), []);
  // The face's own move holds the project's echo back for 250 ms.
  S.slots.A.amt = 0.3;
  k.push();
  k.onState(snap({ p: { amount: 0.9 } }));
  assert.equal(S.slots.A.amt, 0.3);
  env.advance(251);
  k.onState(snap({ p: { amount: 0.9 } }));
  assert.equal(S.slots.A.amt, 0.9);
});

test('a hidden page stops listening; one back from the back/forward cache listens again', () => {
  const env = hosted({ width: 900, height: 560 });
  env.snapshot(snap());
  assert.equal(env.states.length, 1);
  const hide = new env.window.Event('pagehide');
  env.window.dispatchEvent(hide);
  env.snapshot(snap());
  env.resizeWindow(450, 280);
  assert.equal(env.states.length, 1, 'no snapshot reaches the face of a hidden page');
  assert.equal(env.app.style.transform, 'scale(1)', 'nor a resize');
  assert.equal(env.resizeObservers.find((o) => o.target === env.document.documentElement), undefined, 'observers disconnected');
  env.window.dispatchEvent(new env.window.Event('pageshow', { persisted: false }));
  env.snapshot(snap());
  assert.equal(env.states.length, 1, 'a fresh page load is no return');
  env.window.dispatchEvent(new env.window.Event('pageshow', { persisted: true }));
  env.snapshot(snap());
  env.resizeWindow(450, 280);
  assert.equal(env.states.length, 2);
  assert.equal(env.app.style.transform, 'scale(0.5)');
});
