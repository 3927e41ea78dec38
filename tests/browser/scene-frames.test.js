'use strict';
// Murr's scene draws only what moved: frames made piecemeal (the air's band alone, nothing when
// nothing moved by half a pixel) must look like frames drawn whole at the same page-clock time,
// the scene keeps still where the user asks for less motion, and its loop stops with the page.
const test = require('node:test');
const { describe, before, after } = test;
const assert = require('node:assert/strict');
const h = require('./harness.js');

const needed = h.missing().filter((name) => ['lw-host.js', 'lw-window.js', 'fenwild.js', 'lw-kest.js'].includes(name));
const skip = needed.length ? `the face is incomplete: ${needed.join(', ')}` : false;

// Counts the scene's copies of its still image and the animation frames, and keeps frames to
// compare in the page: the largest difference of a channel, and the first and last rows that
// differ at all.
function instrument() {
  const proto = CanvasRenderingContext2D.prototype;
  const drawImage = proto.drawImage;
  window.__stillCopies = 0;
  proto.drawImage = function (...args) {
    if (this.canvas && this.canvas.id === 'scene') window.__stillCopies++;
    return drawImage.apply(this, args);
  };
  let frames = 0;
  (function tick() { frames++; requestAnimationFrame(tick); })();
  window.__frames = () => frames;

  const kept = {};
  window.__keep = (name) => {
    const c = document.getElementById('scene');
    kept[name] = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  };
  window.__diff = (x, y) => {
    const a = kept[x], b = kept[y], width = document.getElementById('scene').width;
    let max = 0, at = null, first = -1, last = -1;
    for (let i = 0; i < a.length; i++) {
      const d = Math.abs(a[i] - b[i]);
      if (d === 0) continue;
      const row = Math.floor(i / 4 / width);
      if (first < 0) first = row;
      last = row;
      if (d > max) { max = d; at = [row, Math.floor(i / 4) % width, i % 4, a[i], b[i]].join(' '); }
    }
    return { max, at, first, last };
  };
}

describe('the scene', () => {
  let browser;
  before(async () => { if (!skip) browser = await h.launch(); });
  after(async () => { if (browser) await browser.close(); });

  async function openStill(reducedMotion, deviceScaleFactor) {
    const opened = await h.open(browser, { bridge: { snapshot: { x: { live: false } } }, deviceScaleFactor });
    if (reducedMotion) await opened.page.emulateMedia({ reducedMotion: 'reduce' });
    await h.settle(opened.page);
    // The readouts on the canvas use the face's font: loaded before the clock stops, so no frame
    // in the comparison was drawn in a fallback.
    await opened.page.evaluate(() => document.fonts.load('500 10px Montserrat'));
    await h.stopClock(opened.page);
    await opened.page.evaluate(instrument);
    await opened.page.clock.runFor(100);
    return opened;
  }

  for (const dpr of [1, 2]) {
    test(`piecemeal frames look like whole ones at the same page-clock time (device pixel ratio ${dpr})`, { skip }, async () => {
      const opened = await openStill(false, dpr);
      const { page } = opened;
      const band = await page.evaluate(() => {
        const b = window.MurrKest.airBand(window.MurrKest.page.geometry());
        return [b.top * window.MurrKest.page.scene.dpr, b.bottom * window.MurrKest.page.scene.dpr];
      });
      await page.evaluate(() => window.__keep('first'));

      for (const ms of [1000, 2345, 7000]) {
        await page.clock.runFor(ms);
        const [lag, moved] = await page.evaluate(() => {
          window.__keep('drawn');
          window.MurrKest.page.drawWhole(performance.now());
          window.__keep('whole');
          return [window.__diff('drawn', 'whole'), window.__diff('first', 'drawn')];
        });
        // The air is drawn at most half a pixel behind: within anti-aliasing of the whole frame.
        assert.ok(lag.max <= 2, `after ${ms} ms: a channel differs by ${lag.max} (row, column, channel, values: ${lag.at})`);

        // The air did move, and nothing moved outside its band.
        assert.ok(moved.max > 0, `after ${ms} ms the air had not moved`);
        assert.ok(moved.first >= Math.floor(band[0]) && moved.last < Math.ceil(band[1]),
          `after ${ms} ms rows ${moved.first}..${moved.last} changed, outside ${band}`);
      }
      h.clean(opened);
      await opened.close();
    });
  }

  test('idle, the still image is copied only when the air has moved its step; with less motion, never', { skip }, async () => {
    for (const reduced of [false, true]) {
      const opened = await openStill(reduced, 1);
      const { page } = opened;
      const start = await page.evaluate(() => [window.__frames(), window.__stillCopies]);
      await page.clock.runFor(4000);
      const [frames, copies] = await page.evaluate(() => [window.__frames(), window.__stillCopies]);
      const framesRun = frames - start[0], copied = copies - start[1];
      assert.ok(framesRun >= 200, `animation frames kept running with the display: ${framesRun}`);
      if (reduced) {
        assert.equal(copied, 0, 'nothing moves where less motion is asked for');
        assert.equal(await page.evaluate(() => window.MurrKest.page.breath.puffs.length), 0);
      } else {
        // The air drifts 9 px a second and is drawn again at its own rate (each time on the next
        // animation frame after its step is due), not per animation frame.
        const rate = await page.evaluate(() => window.MurrKest.AIR_RATE);
        assert.ok(copied >= 3 * rate && copied <= 4 * rate + 2, `${copied} copies in 4 s of ${framesRun} frames`);
      }
      h.clean(opened);
      await opened.close();
    }
  });

  test('with less motion the scene keeps its glow and meters but breathes no air', { skip }, async () => {
    const opened = await openStill(true, 1);
    const { page } = opened;
    // A loud, fresh report: the glow and the meters follow it, no breath is born.
    await page.evaluate(() => window.__keep('dark'));
    await opened.snapshot({ x: { live: true, wet: 0.3, inPk: 0.5, outPk: 0.5, rt: 3 } });
    await page.clock.runFor(200);
    const lit = await page.evaluate(() => {
      window.__keep('lit');
      return {
        glow: window.__diff('dark', 'lit').max,
        puffs: window.MurrKest.page.breath.puffs.length,
        meter: document.querySelector('#mOut i').style.height,
      };
    });
    assert.equal(lit.puffs, 0);
    assert.notEqual(lit.meter, '0.00%');
    assert.ok(lit.glow > 0, 'the glow follows the report');
    h.clean(opened);
    await opened.close();
  });

  test('the animation loop stops when the page is put away and starts again when it shows', { skip }, async () => {
    const opened = await openStill(false, 1);
    const { page } = opened;
    await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true })));
    const hidden = await page.evaluate(() => window.__stillCopies);
    await page.clock.runFor(2000);
    assert.equal(await page.evaluate(() => window.MurrKest.page.isRunning()), false);
    assert.equal(await page.evaluate(() => window.__stillCopies), hidden, 'nothing drawn after pagehide');

    await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true })));
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => window.MurrKest.page.isRunning()), true);
    assert.ok(await page.evaluate(() => window.__stillCopies) > hidden, 'drawing again after pageshow');
    h.clean(opened);
    await opened.close();
  });
});
