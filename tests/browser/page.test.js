'use strict';
// Murr's page opened as a user opens it: from disk and from a web server, in a plain browser and
// with the plug-in's bridge faked. It must load whole, with its fonts, draw its scene and ask
// for nothing but its own files.
const test = require('node:test');
const { describe, before, after } = test;
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');

const needed = h.missing().filter((name) => ['lw-host.js', 'lw-window.js', 'fenwild.js'].includes(name));
const skip = needed.length ? `the face is incomplete: ${needed.join(', ')}` : false;

// Hooks sit in a suite: node 18's runner has no hooks at the top level.
describe('the page', () => {
  let browser;
  let server;
  let dir;
  before(async () => {
    if (skip) return;
    browser = await h.launch();
    dir = h.stage();
    server = await h.serve(dir);
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.close();
  });

  // What the page shows once it has settled.
  function look(page) {
    return page.evaluate(() => {
      const canvas = document.getElementById('scene');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const lum = new Set();
      for (let i = 0; i < pixels.length; i += 4 * 97) lum.add(pixels[i] + pixels[i + 1] + pixels[i + 2]);
      return {
        fonts: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family} ${f.weight}`).sort(),
        name: document.querySelector('.kestName').textContent,
        knobs: [...document.querySelectorAll('.kestKnob')].map((k) => k.getAttribute('aria-label') + ' ' +
          k.getAttribute('aria-valuetext')),
        power: [document.getElementById('kestPower').textContent, document.getElementById('kestPower').getAttribute('aria-pressed')],
        menu: [...document.getElementById('winSize').options].map((o) => o.textContent),
        canvas: [canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight],
        scale: window.LWHost.scale(),
        shades: lum.size,
        status: document.getElementById('kestStatus').textContent,
        hosted: document.body.classList.contains('hosted'),
        lists: ['--kest-sans', '--kest-disp'].map((v) => getComputedStyle(document.documentElement).getPropertyValue(v).trim()),
        fontsAsked: performance.getEntriesByType('resource').filter((e) => /\.woff2$/.test(e.name)).map((e) => e.startTime),
        parsed: performance.getEntriesByType('navigation')[0].domInteractive,
      };
    });
  }

  const WAYS = [
    { via: 'file', bridge: false, tree: true },   // editions/kest/web/index.html itself, as a developer opens it
    { via: 'file', bridge: false },
    { via: 'server', bridge: false },
    { via: 'file', bridge: true },
    { via: 'server', bridge: true },
  ];

  test('the page loads whole from disk and from a server, in a browser and hosted', { skip }, async () => {
    for (const way of WAYS) {
      const what = `${way.tree ? 'source tree' : way.via}${way.bridge ? ', hosted' : ''}`;
      const from = way.tree ? path.join(h.ROOT, 'editions', 'kest', 'web') : dir;
      if (way.tree) {
        assert.ok(fs.existsSync(path.join(from, 'lw-host.js')) && fs.existsSync(path.join(from, 'Italiana-n400.woff2')),
          'editions/kest/web lacks the shared scripts or the fonts: run scripts/setup.sh (scripts/place-face.sh)');
      }
      const opened = await h.open(browser, { ...way, dir: from, server, viewport: { width: 900, height: 560 } });
      await h.settle(opened.page);
      const seen = await look(opened.page);
      assert.deepEqual(seen.fonts, ['Italiana 400', 'Montserrat 400', 'Montserrat 500', 'Montserrat 600'], what);
      assert.equal(seen.name, 'MurrReverb · Kest', what);
      assert.deepEqual(seen.knobs, ['Decay 2.2 s', 'Size 55 %', 'Tone 40 %', 'Mix 30 %'], what);
      assert.deepEqual(seen.power, ['On', 'true'], what);
      // Inside the plug-in the window is the host's to fit: no "Fit" there.
      assert.deepEqual(seen.menu, ['75 %', '90 %', '100 %', '110 %', '125 %', '150 %', '175 %', '200 %']
        .concat(way.bridge ? [] : ['Fit']), what);
      // The canvas is sharp at the face's scale: the browser's fit or the host bridge's.
      const z = seen.scale;
      assert.ok(z > 0.9 && z < 1.2, `${what}: scale ${z}`);
      assert.deepEqual(seen.canvas, [Math.round(860 * z), Math.round(302 * z), 860, 302], `${what}: the scene's size`);
      assert.ok(seen.shades > 20, `${what}: the scene is drawn (${seen.shades} shades)`);
      assert.equal(seen.hosted, way.bridge, what);
      // Inside the plug-in the face's own fonts are all it uses: no fallback families to look
      // up, and the fonts are asked for while the page is still being read, before its first
      // layout could find them missing. A browser keeps the fallbacks.
      assert.deepEqual(seen.lists, way.bridge ? ['Montserrat, sans-serif', 'Italiana, serif']
        : ['Montserrat, -apple-system, "Segoe UI", sans-serif', 'Italiana, "Cormorant Garamond", Georgia, serif'], what);
      if (way.bridge && way.via === 'server') {
        assert.equal(seen.fontsAsked.length, 4, `${what}: the four font files`);
        assert.ok(seen.fontsAsked.every((t) => t < seen.parsed), `${what}: fonts asked at ${seen.fontsAsked} ms, page read by ${seen.parsed} ms`);
      }
      if (way.bridge) {
        const sent = await opened.sent();
        assert.deepEqual(sent.map((e) => e.t), ['ready'], `${what}: only "ready" goes out at opening`);
      }
      h.clean(opened);
      await opened.close();
    }
    assert.ok(server.requests.includes('/Italiana-n400.woff2'), 'the fonts came from the page\'s own folder');
  });

  test('the hosted page shows the project\'s values, not its defaults', { skip }, async () => {
    const opened = await h.open(browser, {
      dir,
      bridge: { snapshot: { p: { decay: 12.4, size: 10, damping: 90, mix: 100, bypass: true } } },
    });
    await h.settle(opened.page);
    const seen = await look(opened.page);
    assert.deepEqual(seen.knobs, ['Decay 12 s', 'Size 10 %', 'Tone 90 %', 'Mix 100 %']);
    assert.deepEqual(seen.power, ['Off', 'false']);
    assert.deepEqual((await opened.sent()).map((e) => e.t), ['ready'], 'the project\'s values are not sent back');
    h.clean(opened);
    await opened.close();
  });

  test('the hollow deepens with DECAY and the readout shows the decay in use', { skip }, async () => {
    // No report from the engine (its x says not live) until the last case.
    const opened = await h.open(browser, { dir, bridge: { snapshot: { x: { live: false } } } });
    await h.settle(opened.page);
    const cases = [
      // decay setting, the engine's report (none, fresh), vaults, left readout
      [0.2, null, 3, 'Hall  ·  0.20 s'],
      [20, null, 16, 'Hall  ·  20 s'],
      [2.2, { rt: 3.5, live: true }, 10, 'Hall  ·  3.5 s'],
    ];
    for (const [decay, report, rings, readout] of cases) {
      const got = await opened.page.evaluate(async ([v, x]) => {
        const texts = [];
        const ctx = document.getElementById('scene').getContext('2d');
        const fillText = ctx.fillText;
        ctx.fillText = function (text, ...rest) { texts.push(text); return fillText.call(this, text, ...rest); };
        window.__lwTest.snapshot({ p: { decay: v }, x: x || {} });
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        ctx.fillText = fillText;
        return { rings: window.MurrKest.page.geometry().rings, texts: texts.slice(-2) };
      }, [decay, report]);
      assert.equal(got.rings, rings, `decay ${decay}: vaults`);
      assert.deepEqual(got.texts, [readout, `${rings} vaults deep`], `decay ${decay}: readouts`);
    }
    h.clean(opened);
    await opened.close();
  });

  test('in a browser the preview plays through the web reverb and the scene follows its reports', { skip }, async () => {
    const opened = await h.open(browser, { dir, viewport: { width: 1000, height: 700 } });
    await h.settle(opened.page);
    const live = () => opened.page.evaluate(() => {
      const page = window.MurrKest.page;
      return { ...page.live, age: performance.now() - page.live.at, puffs: page.breath.puffs.length,
        status: document.getElementById('kestStatus').textContent };
    });
    assert.deepEqual(await opened.page.evaluate(() => [...document.querySelectorAll('#source option')]
      .map((o) => [o.value, o.textContent])), [['loop', 'Drum loop'], ['pink', 'Pink noise'], ['file', 'Audio file…']]);
    assert.equal((await live()).status, 'Preview · a sound to hear it with');

    await opened.page.click('#play');
    // The worklet takes a moment to load; then its reports arrive many times a second.
    await opened.page.waitForFunction(() => window.MurrKest.page.live.wet > 0 && window.MurrKest.page.breath.puffs.length > 0,
      null, { timeout: 10000 });
    const playing = await live();
    assert.match(playing.status, /^Drum loop · \d+\.\d kHz$/);
    assert.ok(playing.age < 400, `reports keep coming (the last ${playing.age} ms ago)`);
    assert.ok(playing.wet > 0 && playing.outPk > 0, 'the reverb is heard');
    assert.ok(playing.puffs > 0, 'the hollow breathes');
    near(playing.rt, 2.2, 0.05, 'reported decay at the default');

    // The face's settings reach the web reverb: its reported decay follows DECAY.
    await opened.page.locator('.kestKnob[aria-label="Decay"]').focus();
    for (let i = 0; i < 10; i++) await opened.page.keyboard.press('ArrowUp');
    const expected = 0.2 * Math.pow(100, Math.log(11) / Math.log(100) + 0.2);
    await opened.page.waitForFunction((rt) => Math.abs(window.MurrKest.page.live.rt - rt) < 0.05 * rt, expected,
      { timeout: 5000 }).catch(() => {});
    near((await live()).rt, expected, 0.05 * expected, 'reported decay after the move');
    await opened.page.click('#play');
    h.clean(opened);
    await opened.close();
  });

  function near(actual, expected, tol, what) {
    assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);
  }
});
