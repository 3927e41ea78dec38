'use strict';
// The window-size menu in an ordinary browser, opened from disk and from a local server.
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

const ITEM = 'lwwin2.lw-murr-kest';

function faceState(page) {
  return page.evaluate((item) => {
    const app = document.getElementById('app');
    return {
      menu: document.getElementById('winSize').value,
      zoom: Number(getComputedStyle(app).zoom),
      stored: localStorage.getItem(item),
      width: app.getBoundingClientRect().width
    };
  }, ITEM);
}

test('the menu stores its choice and a reload opens with it', async () => {
  for (const via of ['file', 'server']) {
    const o = await h.open(browser, { via, server, viewport: { width: 1400, height: 900 } });
    const start = await faceState(o.page);
    assert.deepEqual([start.menu, start.zoom], ['1', 1], `${via}: opens at 100 %`);
    await o.page.selectOption('#winSize', '1.25');
    const picked = await faceState(o.page);
    assert.deepEqual([picked.menu, picked.zoom, picked.stored], ['1.25', 1.25, '1.25'], via);
    assert.ok(Math.abs(picked.width - 1125) < 1, `${via}: drawn 1125 wide, ${picked.width}`);
    await o.page.reload({ waitUntil: 'load' });
    const again = await faceState(o.page);
    assert.deepEqual([again.menu, again.zoom], ['1.25', 1.25], `${via}: reopened with the choice`);
    h.clean(o);
    await o.close();
  }
});

test('the scale for Fit and 100 % follows the browser window; a chosen size does not', async () => {
  const cases = [
    // [stored, window w, h, scale]
    [null, 800, 600, Math.min(800 / 916, 600 / 576)],
    ['fit', 800, 600, Math.min(800 / 916, 600 / 576)],
    ['1.25', 800, 600, 1.25],
    ['fit', 2400, 1600, 2],
    [null, 2400, 1600, 1],
    ['fit', 300, 200, 0.35],
    [null, 360, 640, 360 / 916],
    ['0.8', 2000, 1200, 1]
  ];
  for (const [stored, width, height, want] of cases) {
    const o = await h.open(browser, { viewport: { width, height }, storage: stored ? { [ITEM]: stored } : undefined });
    const s = await faceState(o.page);
    assert.ok(Math.abs(s.zoom - want) < 1e-4, `${stored} in ${width} × ${height}: ${s.zoom}`);
    h.clean(o);
    await o.close();
  }
  // Fit refits after the window changes; 125 % stays.
  for (const [stored, want] of [['fit', Math.min(1200 / 916, 700 / 576)], ['1.25', 1.25]]) {
    const o = await h.open(browser, { viewport: { width: 800, height: 600 }, storage: { [ITEM]: stored } });
    await o.page.setViewportSize({ width: 1200, height: 700 });
    await o.page.waitForFunction((w) => Math.abs(Number(getComputedStyle(document.getElementById('app')).zoom) - w) < 1e-4,
      want, { timeout: 2000 });
    h.clean(o);
    await o.close();
  }
});

test('a phone-narrow window keeps the power button, the size menu, MIX and the meter in reach', async () => {
  for (const [width, height] of [[360, 640], [360, 260]]) {
    const o = await h.open(browser, { viewport: { width, height } });
    await h.settle(o.page);
    const seen = await o.page.evaluate(() => {
      const inside = (sel) => {
        const r = document.querySelector(sel).getBoundingClientRect();
        return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
      };
      const root = document.scrollingElement;
      return {
        reach: ['#kestPower', '#winSizeBtn', '.kestKnob[aria-label="Mix"]', '#mOut'].filter((sel) => !inside(sel)),
        scrolls: root.scrollWidth > innerWidth || root.scrollHeight > innerHeight,
      };
    });
    assert.deepEqual(seen, { reach: [], scrolls: false }, `${width} × ${height}`);
    h.clean(o);
    await o.close();
  }
});
