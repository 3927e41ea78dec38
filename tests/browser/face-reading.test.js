'use strict';
// What the face says and how readable it is, in Chromium and in Firefox: every text against
// the pixels it sits on, the kit's own tooltip inside the plug-in, a bypass that reads as one,
// typed values that explain themselves, and the preview's sound menu whole (on both editions' pages).
const test = require('node:test');
const { describe, before, after } = test;
const assert = require('node:assert/strict');
const h = require('./harness.js');
const { MURR_FILES } = require('./murr-files.js');

const skip = h.missing().length ? `the face is incomplete: ${h.missing().join(', ')}` : false;
const AA = 4.5;

// Runs in the page: every text that shows, with its colour as drawn (alpha times the opacity of
// its ancestors) and its box in viewport pixels. Texts of a brand's mark (the maker's badge and
// the edition's gilded name) are logotypes, which carry no contrast rule.
function visibleTexts() {
  const out = [];
  const alpha = (e) => {
    let a = 1;
    for (let x = e; x; x = x.parentElement) a *= parseFloat(getComputedStyle(x).opacity);
    return a;
  };
  const shows = (e) => {
    const cs = getComputedStyle(e);
    return cs.visibility === 'visible' && !e.closest('[hidden], .kestSr, .kestNative, script, style, option, select');
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const e = n.parentElement;
    if (!n.data.trim() || !e || !shows(e) || e.closest('.kestMark .lw, .kestName b')) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    const b = range.getBoundingClientRect();
    if (b.width < 1 || b.height < 1) continue;
    out.push({ text: n.data.trim().slice(0, 40), box: [b.left, b.top, b.width, b.height],
      color: getComputedStyle(e).color, alpha: alpha(e) });
  }
  // A select draws its chosen option's text in its content box.
  for (const s of document.querySelectorAll('select')) {
    if (s.classList.contains('kestNative') || getComputedStyle(s).visibility !== 'visible' || s.closest('[hidden]')) continue;
    const cs = getComputedStyle(s);
    const b = s.getBoundingClientRect();
    if (b.width < 1) continue;
    const pl = parseFloat(cs.paddingLeft) + parseFloat(cs.borderLeftWidth);
    const pr = parseFloat(cs.paddingRight) + parseFloat(cs.borderRightWidth);
    out.push({ text: s.options[s.selectedIndex] ? s.options[s.selectedIndex].textContent : '', color: cs.color, alpha: alpha(s),
      box: [b.left + pl, b.top + b.height * 0.25, b.width - pl - pr, b.height * 0.5] });
  }
  return out;
}

// Runs in the page: the lightest and darkest pixel in each box of a screenshot (a PNG as a
// data address), as [r, g, b].
async function extremes([png, boxes]) {
  const img = new Image();
  img.src = png;
  await img.decode();
  const c = document.createElement('canvas');
  c.width = img.width;
  c.height = img.height;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  const lum = (p) => 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
  return boxes.map(([x, y, w, hgt]) => {
    const x0 = Math.max(0, Math.floor(x)), y0 = Math.max(0, Math.floor(y));
    const x1 = Math.min(c.width, Math.ceil(x + w)), y1 = Math.min(c.height, Math.ceil(y + hgt));
    if (x1 <= x0 || y1 <= y0) return null;
    const d = g.getImageData(x0, y0, x1 - x0, y1 - y0).data;
    let light = null, dark = null;
    for (let i = 0; i < d.length; i += 4) {
      const p = [d[i], d[i + 1], d[i + 2]];
      if (!light || lum(p) > lum(light)) light = p;
      if (!dark || lum(p) < lum(dark)) dark = p;
    }
    return { light, dark };
  });
}

// Runs in the page: the scene's readouts, their colours, and the lightest and darkest pixel of
// the rock in bands just above and below them.
function readouts() {
  const canvas = document.getElementById('scene');
  const g = canvas.getContext('2d');
  const dpr = canvas.width / canvas.clientWidth;
  const page = window.MurrKest.page;
  const R = window.MurrKest.READOUT;
  const W = canvas.clientWidth;
  g.save();
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.font = R.font;
  const items = [
    { text: page.readout(), color: R.left, x: 18 },
    { text: page.geometry().rings + ' vaults deep', color: R.right, x: W - 18, right: true },
  ];
  const lum = (p) => 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
  const out = items.map((it) => {
    const w = g.measureText(it.text).width;
    const x0 = it.right ? it.x - w : it.x;
    let light = null, dark = null;
    for (const [top, bottom] of [[12, 15], [29, 32]]) {
      const d = g.getImageData(Math.round(x0 * dpr), Math.round(top * dpr), Math.max(1, Math.round(w * dpr)),
        Math.max(1, Math.round((bottom - top) * dpr))).data;
      for (let i = 0; i < d.length; i += 4) {
        const p = [d[i], d[i + 1], d[i + 2]];
        if (!light || lum(p) > lum(light)) light = p;
        if (!dark || lum(p) < lum(dark)) dark = p;
      }
    }
    return { text: it.text, color: it.color, alpha: 1, light, dark };
  });
  g.restore();
  return out;
}

function parse(color) {
  const n = color.match(/[\d.]+/g).map(Number);
  return { rgb: n.slice(0, 3), a: n.length > 3 ? n[3] : 1 };
}
function luminance(rgb) {
  const lin = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(rgb[0]) + 0.7152 * lin(rgb[1]) + 0.0722 * lin(rgb[2]);
}
// The text's colour drawn over a background pixel, against that pixel.
function ratio(color, alpha, bg) {
  const c = parse(color);
  const a = c.a * alpha;
  const fg = c.rgb.map((v, i) => a * v + (1 - a) * bg[i]);
  const [x, y] = [luminance(fg), luminance(bg)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

// Every text of the page as it is now against the pixels behind it; answers the ones below AA.
async function lowContrast(page) {
  const texts = await page.evaluate(visibleTexts);
  assert.ok(texts.length > 5, `texts found: ${texts.length}`);
  // The pixels behind the texts: the same page with every text drawn transparent.
  const style = await page.addStyleTag({ content: '*{color:transparent!important;-webkit-text-fill-color:transparent!important;' +
    'text-shadow:none!important;caret-color:transparent!important}' });
  const png = 'data:image/png;base64,' + (await page.screenshot()).toString('base64');
  await style.evaluate((s) => s.remove());
  const behind = await page.evaluate(extremes, [png, texts.map((t) => t.box)]);
  const seen = texts.map((t, i) => ({ ...t, ...behind[i] })).concat(await page.evaluate(readouts));
  return seen.filter((t) => t.light)
    .map((t) => ({ text: t.text, ratio: Math.min(ratio(t.color, t.alpha, t.light), ratio(t.color, t.alpha, t.dark)) }))
    .filter((t) => !(t.ratio >= AA))
    .map((t) => `${t.text}: ${t.ratio.toFixed(2)}`);
}

for (const engine of h.engines()) {
  describe(`the face read in ${engine}`, () => {
    let browser;
    let dir;
    let server;
    before(async () => {
      if (skip) return;
      browser = await h.launch(engine);
      dir = h.stage();
      server = await h.serve(dir);
    });
    after(async () => {
      if (server) await server.close();
      if (browser) await browser.close();
    });

    async function opened(options = {}) {
      const o = await h.open(browser, { dir, viewport: { width: 900, height: 560 }, ...options });
      await h.settle(o.page);
      return o;
    }
    const v = (page) => page.evaluate(() => ({ ...window.MurrKest.page.kit.v }));

    test('every text stands at 4.5:1 or more against what it sits on', { skip }, async () => {
      const states = [
        // [what, hosted, how the face is set before the look]
        ['the preview as it opens', false, async () => {}],
        ['bypassed, the size list open, a typed value limited', false, async (o) => {
          await o.page.click('#kestPower');
          await o.page.click('.kestKnob[aria-label="Mix"] b');
          await o.page.keyboard.type('150');
          await o.page.keyboard.press('Enter');
          await o.page.click('#winSizeBtn');
        }],
        ['the plug-in with a tooltip showing', true, async (o) => {
          await o.page.hover('#kestPower');
          await o.page.waitForSelector('#kestTip:not([hidden])');
        }],
        ['the plug-in at 75 %', true, async (o) => { await o.page.setViewportSize({ width: 675, height: 420 }); }],
      ];
      for (const [what, hosted, set] of states) {
        const o = await opened({ bridge: hosted });
        await set(o);
        await h.settle(o.page);
        assert.deepEqual(await lowContrast(o.page), [], what);
        h.clean(o);
        await o.close();
      }
    });

    test('inside the plug-in the kit draws its own tooltip: delayed, inside the chassis, never over an open list', { skip }, async () => {
      const o = await opened({ bridge: true });
      const tip = o.page.locator('#kestTip');
      const inside = () => o.page.evaluate(() => {
        const a = document.getElementById('app').getBoundingClientRect();
        const t = document.getElementById('kestTip').getBoundingClientRect();
        return t.left >= a.left && t.top >= a.top && t.right <= a.right && t.bottom <= a.bottom;
      });
      for (const [target, text] of [['#winSizeBtn', 'Window size \u2014 designed at 900 \u00d7 560'], ['#kestPower', 'Reverb on or bypassed']]) {
        await o.page.hover(target);
        await o.page.waitForTimeout(250);
        assert.equal(await tip.isVisible(), false, `${target}: not at once`);
        await tip.waitFor({ state: 'visible', timeout: 3000 });
        assert.deepEqual([await tip.textContent(), await inside()], [text, true], target);
        assert.equal(await o.page.getAttribute(target, 'title'), text, `${target} keeps its title`);
        await o.page.mouse.move(450, 300);
        assert.equal(await tip.isVisible(), false, `${target}: gone when the pointer leaves`);
      }
      // An open list: the tooltip goes and does not come back over it.
      await o.page.hover('#winSizeBtn');
      await tip.waitFor({ state: 'visible', timeout: 3000 });
      await o.page.click('#winSizeBtn');
      assert.equal(await o.page.locator('#winSizeList').isVisible(), true);
      assert.equal(await tip.isVisible(), false, 'the list hides the tooltip');
      await o.page.mouse.move(450, 300);
      await o.page.hover('#kestPower');
      await o.page.waitForTimeout(1200);
      assert.equal(await tip.isVisible(), false, 'no tooltip while the list is open');
      h.clean(o);
      await o.close();

      // In a browser the browser's own tooltips serve.
      const plain = await opened();
      assert.equal(await plain.page.locator('#kestTip').count(), 0);
      h.clean(plain);
      await plain.close();
    });

    test('bypass reads as one: one name with a pressed state, dimmed knobs that still turn, the size in its name', { skip }, async () => {
      const o = await opened({ bridge: true });
      const power = o.page.locator('#kestPower');
      const look = () => o.page.evaluate(() => {
        const p = document.getElementById('kestPower');
        return [p.getAttribute('aria-label'), p.getAttribute('aria-pressed'), p.textContent,
          Number(getComputedStyle(document.querySelector('.kestKnob svg')).opacity) < 0.6,
          document.getElementById('winSizeBtn').getAttribute('aria-label')];
      });
      assert.deepEqual(await look(), ['Reverb', 'true', 'On', false, 'Window size: 100 %']);
      await power.click();
      assert.deepEqual(await look(), ['Reverb', 'false', 'Off', true, 'Window size: 100 %']);
      // Dimmed, yet a knob still moves and the host hears of it.
      await o.page.locator('.kestKnob[aria-label="Size"]').focus();
      await o.page.keyboard.press('ArrowUp');
      assert.ok(Math.abs((await v(o.page)).size - 57) < 1e-9);
      const sets = (await o.sent()).filter((e) => e.t === 'set').map((e) => [e.id, Math.round(e.v * 1e6) / 1e6]);
      assert.deepEqual(sets, [['bypass', 1], ['size', 57]]);
      await o.snapshot({ p: { bypass: false } });
      await o.page.waitForTimeout(300);
      await o.snapshot({ p: { bypass: false, size: 57 } });
      assert.deepEqual((await look()).slice(1, 4), ['true', 'On', false], 'the host turns it back on');
      h.clean(o);
      await o.close();
    });

    test('typed values: decimal commas and minutes, and a note when a text has no number or was limited', { skip }, async () => {
      const o = await opened({ bridge: true });
      const cases = [
        // [knob, text, value after, field still open, note]
        ['Decay', '2,5 s', 2.5, false, ''],
        ['Decay', '1,500 ms', 1.5, false, ''],
        ['Decay', '0.1 min', 6, false, ''],
        ['Decay', '1.5 min', 20, false, 'limited to 20 s'],
        ['Decay', 'loud', 20, true, 'type a number, e.g. 2.2 s'],
        ['Mix', '-1e309', 0, false, 'limited to 0 %'],
        ['Mix', '45,5 %', 45.5, false, ''],
      ];
      for (const [label, text, want, open, note] of cases) {
        const what = `"${text}" into ${label}`;
        const knob = o.page.locator(`.kestKnob[aria-label="${label}"]`);
        if (!(await knob.locator('.kestField').count())) await knob.locator('b').click();
        await knob.locator('.kestField').fill(text);
        await knob.locator('.kestField').press('Enter');
        const id = label === 'Decay' ? 'decay' : 'mix';
        assert.ok(Math.abs((await v(o.page))[id] - want) < 1e-9, `${what}: ${(await v(o.page))[id]}`);
        assert.equal(await knob.locator('.kestField').count(), open ? 1 : 0, `${what}: field open`);
        const said = await knob.locator('.kestNote').evaluate((n) => (n.classList.contains('on') ? n.textContent : ''));
        assert.equal(said, note, what);
        if (open) await knob.locator('.kestField').press('Escape');
      }
      // The note is read out: a polite live region.
      assert.equal(await o.page.locator('.kestNote').first().getAttribute('aria-live'), 'polite');
      h.clean(o);
      await o.close();
    });

    test('the preview\'s sound menu shows its whole label, at 100 % and at 75 %', { skip }, async () => {
      for (const size of ['1', '0.75']) {
        // Served: Firefox keeps no local storage for a page opened from disk.
        const o = await opened({ via: 'server', server, viewport: { width: 1000, height: 700 }, storage: { 'lwwin2.lw-murr-kest': size } });
        for (const value of ['loop', 'pink', 'file']) {
          const room = await o.page.evaluate((val) => {
            const s = document.getElementById('source');
            s.value = val;
            const cs = getComputedStyle(s);
            const g = document.createElement('canvas').getContext('2d');
            g.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
            const text = s.options[s.selectedIndex].textContent;
            const need = g.measureText(text).width + parseFloat(cs.letterSpacing || 0) * text.length;
            const has = s.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
            return { text, short: Math.max(0, need - has) };
          }, value);
          assert.ok(room.short < 0.5, `${size}: "${room.text}" is ${room.short.toFixed(1)} px short`);
        }
        h.clean(o);
        await o.close();
      }
    });

    test('the full edition\'s preview has the same sound menu, whole at 100 % and at 75 %', { skip }, async () => {
      const murr = await h.serve(h.stage(MURR_FILES));
      try {
        for (const size of ['1', '0.75']) {
          const o = await opened({ via: 'server', server: murr, files: MURR_FILES, viewport: { width: 1100, height: 760 },
            storage: { 'lwwin2.lw-murr': size } });
          const menu = await o.page.evaluate(() => [...document.querySelectorAll('#source option')].map((x) => x.textContent));
          assert.deepEqual(menu, ['Drum loop', 'Pink noise', 'Audio file\u2026']);
          for (const value of ['loop', 'pink', 'file']) {
            const room = await o.page.evaluate((val) => {
              const s = document.getElementById('source');
              s.value = val;
              const cs = getComputedStyle(s);
              const g = document.createElement('canvas').getContext('2d');
              g.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
              const text = s.options[s.selectedIndex].textContent;
              const need = g.measureText(text).width + parseFloat(cs.letterSpacing || 0) * text.length;
              const has = s.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
              return { text, short: Math.max(0, need - has) };
            }, value);
            assert.ok(room.short < 0.5, `${size}: "${room.text}" is ${room.short.toFixed(1)} px short`);
          }
          h.clean(o);
          await o.close();
        }
      } finally {
        await murr.close();
      }
    });
  });
}
