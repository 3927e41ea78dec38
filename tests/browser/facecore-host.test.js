'use strict';
// The host bridge in a real page: the face opened in Chromium with a fake plug-in bridge that
// answers "ready" with a snapshot, as the editor does.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.js');

let browser;
let server;
test.before(async () => {
  browser = await h.launch();
  server = await h.serve(h.stage());
});
test.after(async () => {
  if (server) await server.close();
  if (browser) await browser.close();
});

async function openHosted(options) {
  const o = await h.open(browser, Object.assign({ bridge: true, viewport: { width: 900, height: 560 } }, options));
  await o.page.waitForFunction(() => window.LWHost && window.LWHost.started);
  await h.settle(o.page);
  return o;
}

const DECAY = '.kestKnob[aria-label="Decay"]';

test('knob drags send grab, set moves and grab, scaled by the face\'s size', async () => {
  // [window, face scale]: the same 30 page pixels are 60 face pixels at half size.
  for (const [width, height, scale] of [[900, 560, 1], [450, 280, 0.5], [1350, 840, 1.5]]) {
    const o = await openHosted({ viewport: { width, height } });
    const box = await o.page.locator(DECAY + " svg").boundingBox();
    assert.ok(Math.abs(box.width - 74 * scale) < 1, `knob drawn at scale ${scale}: ${box.width}`);
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await o.page.mouse.move(x, y);
    await o.page.mouse.down();
    for (let i = 1; i <= 6; i++) await o.page.mouse.move(x, y - 5 * i);
    await o.page.mouse.up();
    const sent = (await o.sent()).filter((e) => e.t !== 'ready');
    const what = `at scale ${scale}`;
    assert.deepEqual({ t: sent[0].t, id: sent[0].id, v: sent[0].v }, { t: 'grab', id: 'decay', v: true }, what);
    const last = sent[sent.length - 1];
    assert.deepEqual({ t: last.t, id: last.id, v: last.v }, { t: 'grab', id: 'decay', v: false }, what);
    const moves = sent.slice(1, -1);
    assert.ok(moves.length >= 1 && moves.every((e) => e.t === 'set' && e.id === 'decay'), what);
    // Decay travels logarithmically over 0.2 … 20 s; 180 face pixels span it.
    const t0 = Math.log(2.2 / 0.2) / Math.log(100);
    const want = 0.2 * Math.pow(100, Math.min(1, t0 + 30 / scale / 180));
    assert.ok(Math.abs(moves[moves.length - 1].v - want) < 1e-6, `${what}: ${moves[moves.length - 1].v} vs ${want}`);
    h.clean(o);
    await o.close();
  }
});

test('a snapshot 100 ms after the face\'s move leaves the knob, one at 300 ms moves it', async () => {
  const o = await openHosted();
  // The page's clock moves only when the test moves it, so a slow machine cannot stretch the 100 ms.
  await h.stopClock(o.page);
  const shown = () => o.page.locator(DECAY + ' b').textContent();
  await o.page.locator(DECAY).focus();
  await o.page.keyboard.press('ArrowUp');
  const moved = await shown();
  assert.notEqual(moved, '2.2 s', 'the key moved the knob');
  await o.page.clock.runFor(100);
  await o.snapshot({ p: { decay: 5 } });
  assert.equal(await shown(), moved, 'an echo within 250 ms is ignored');
  await o.page.clock.runFor(200);
  await o.snapshot({ p: { decay: 5 } });
  assert.equal(await shown(), '5.0 s', 'after 250 ms the project\'s value is taken');
  const sets = (await o.sent()).filter((e) => e.t === 'set');
  assert.equal(sets.length, 1, 'the snapshot\'s value is not sent back');
  h.clean(o);
  await o.close();
});

test('the face waits for the project: its starting values are never sent', async () => {
  for (const via of ['file', 'server']) {
    const o = await h.open(browser, {
      via, server, bridge: { snapshot: { p: { decay: 7, mix: 80 } } }, viewport: { width: 900, height: 560 }
    });
    await o.page.waitForFunction(() => window.LWHost.started);
    const shown = await o.page.evaluate(() => Array.from(document.querySelectorAll('.kestKnob b'), (b) => b.textContent));
    assert.deepEqual(shown, ['7.0 s', '55 %', '40 %', '80 %'], via);
    assert.deepEqual((await o.sent()).map((e) => e.t), ['ready'], via);
    h.clean(o);
    await o.close();
  }
});

test('snapshot clip: 0.5 refits at half the window, 0.502 and 0.2 are ignored', async () => {
  const o = await openHosted();
  const state = () => o.page.evaluate(() => {
    const r = document.getElementById('app').getBoundingClientRect();
    return [window.LWHost.clip, Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  });
  assert.deepEqual(await state(), [1, 0, 0, 900, 560]);
  const steps = [[0.5, [0.5, 0, 0, 450, 280]], [0.502, [0.5, 0, 0, 450, 280]], [0.2, [0.5, 0, 0, 450, 280]], [1, [1, 0, 0, 900, 560]]];
  for (const [clip, want] of steps) {
    await o.snapshot({ clip });
    assert.deepEqual(await state(), want, `after clip ${clip}`);
  }
  await o.snapshot({ clip: 0.5 });
  await h.settle(o.page);
  // Outside the face the window shows the editor's own dark.
  const px = await o.page.screenshot({ clip: { x: 700, y: 450, width: 1, height: 1 } });
  assert.deepEqual(onePixel(px), [5, 5, 6]);
  h.clean(o);
  await o.close();
});

// The colour of a one-pixel PNG screenshot (8-bit RGB or RGBA, as Chromium writes them).
function onePixel(png) {
  const zlib = require('node:zlib');
  let at = 8;
  let channels = 4;
  const idat = [];
  while (at < png.length) {
    const len = png.readUInt32BE(at);
    const type = png.toString('ascii', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') channels = { 2: 3, 6: 4 }[body[9]];
    if (type === 'IDAT') idat.push(body);
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  return [...raw.subarray(1, 1 + Math.min(3, channels))]; // after the row's filter byte
}

test('in the standalone program format labels read "Standalone", also in text written later', async () => {
  const o = await openHosted({ bridge: { standalone: true } });
  const texts = await o.page.evaluate(async () => {
    const status = document.getElementById('kestStatus');
    status.textContent = 'VST3 \u00b7 Audio Unit \u00b7 48.0 kHz';
    const added = document.createElement('span');
    added.textContent = 'VST3 \u00b7 AU';
    document.querySelector('.kestFoot').appendChild(added);
    await new Promise((r) => setTimeout(r, 0));
    return [status.textContent, added.textContent, window.LWHost.standalone];
  });
  assert.deepEqual(texts, ['Standalone \u00b7 48.0 kHz', 'Standalone', true]);
  h.clean(o);
  await o.close();
});

test('the size menu inside the plug-in asks for a window on every choice, never at opening or by hand', async () => {
  // A choice a browser preview stored is not asked for: the project carries the window's size.
  const o = await openHosted({ storage: { 'lwwin2.lw-murr-kest': '1.25' } });
  const zooms = async () => (await o.sent()).filter((e) => e.t === 'zoom').map((e) => e.v);
  assert.deepEqual(await zooms(), [], 'opening asks for no window');
  assert.equal(await o.page.inputValue('#winSize'), '1', 'the menu shows the window it opened in');
  for (const [pick, want] of [['0.9', [0.9]], ['2', [0.9, 2]], ['0.75', [0.9, 2, 0.75]]]) {
    await o.page.selectOption('#winSize', pick);
    assert.deepEqual(await zooms(), want, `after picking ${pick}`);
  }
  await o.page.setViewportSize({ width: 810, height: 504 });
  // The page refits on its resize observer, which a loaded machine may run late.
  await o.page.waitForFunction(() => window.LWHost.scale() === 0.9, null, { timeout: 5000 }).catch(() => {});
  assert.deepEqual(await zooms(), [0.9, 2, 0.75], 'a window resized by hand asks for nothing');
  assert.equal(await o.page.evaluate(() => window.LWHost.scale()), 0.9, 'the face still fills the new window');
  assert.equal(await o.page.inputValue('#winSize'), '0.9', 'and the menu says so');
  h.clean(o);
  await o.close();
});
