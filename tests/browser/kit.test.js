'use strict';
// The face kit in a real browser: knob drags, the hold-off for the face's own moves, the power
// button, the window-size menu, the visible share of the page, and the meters.
const test = require('node:test');
const { describe, before, after } = test;
const assert = require('node:assert/strict');
const h = require('./harness.js');

const needed = h.missing().filter((name) => ['lw-host.js', 'lw-window.js', 'fenwild.js'].includes(name));
const skip = needed.length ? `the face is incomplete: ${needed.join(', ')}` : false;
const KEY = 'lwwin2.lw-murr-kest';

// Hooks sit in a suite: node 18's runner has no hooks at the top level.
describe('the face kit', () => {
  let browser;
  let dir;
  before(async () => {
    if (skip) return;
    browser = await h.launch();
    dir = h.stage();
  });
  after(async () => { if (browser) await browser.close(); });

  async function opened(options) {
    const o = await h.open(browser, { dir, ...options });
    await h.settle(o.page);
    return o;
  }

  const v = (page) => page.evaluate(() => ({ ...window.MurrKest.page.kit.v }));
  const scale = (page) => page.evaluate(() => window.LWHost.scale());

  // Drags the knob with the given label upwards by dy viewport pixels, in steps.
  async function drag(page, label, dy) {
    const box = await page.locator(`.kestKnob[aria-label="${label}"]`).boundingBox();
    const x = Math.round(box.x + box.width / 2);
    const y = Math.round(box.y + box.height / 2);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - dy, { steps: 6 });
    await page.mouse.up();
  }

  test('knob drags follow the pointer at the face\'s scale, between "grab" and "grab"', { skip }, async () => {
    const t0 = Math.log(11) / Math.log(100);   // DECAY 2.2 s on its logarithmic travel
    const decayAt = (t) => 0.2 * Math.pow(100, Math.min(1, Math.max(0, t)));
    const cases = [
      // face scale 1; 0.5 from a browser's fit to 458 x 288 or from the host bridge's fit to 450 x 280
      { hosted: false, viewport: { width: 916, height: 576 }, z: 1, dy: 45 },
      { hosted: false, viewport: { width: 458, height: 288 }, z: 0.5, dy: 45 },
      { hosted: true, viewport: { width: 900, height: 560 }, z: 1, dy: 45 },
      { hosted: true, viewport: { width: 450, height: 280 }, z: 0.5, dy: 90 },
      { hosted: true, viewport: { width: 450, height: 280 }, z: 0.5, dy: 20 },
    ];
    for (const c of cases) {
      const what = `${c.hosted ? 'hosted' : 'browser'} at ${c.z}, ${c.dy} px`;
      const o = await opened({ bridge: c.hosted, viewport: c.viewport });
      assert.equal(await scale(o.page), c.z, `${what}: face scale`);
      await drag(o.page, 'Decay', c.dy);
      const expected = decayAt(t0 + c.dy / c.z / 180);
      const got = (await v(o.page)).decay;
      assert.ok(Math.abs(got - expected) < 1e-6 * expected, `${what}: decay ${got}, expected ${expected}`);
      if (c.hosted) {
        const sent = (await o.sent()).filter((e) => e.t !== 'ready');
        assert.deepEqual(sent[0], { at: sent[0].at, t: 'grab', id: 'decay', v: true }, what);
        assert.deepEqual(sent[sent.length - 1], { at: sent[sent.length - 1].at, t: 'grab', id: 'decay', v: false }, what);
        const moves = sent.slice(1, -1);
        assert.ok(moves.length >= 1 && moves.every((e) => e.t === 'set' && e.id === 'decay'), `${what}: sets between`);
        assert.ok(Math.abs(moves[moves.length - 1].v - expected) < 1e-6 * expected, `${what}: last set`);
      }
      h.clean(o);
      await o.close();
    }
  });

  test('the style sheet draws the chassis at the size the script gives the plug-in', { skip }, async () => {
    const o = await opened({ bridge: true, viewport: { width: 900, height: 560 } });
    const [box, chassis] = await o.page.evaluate(() => {
      const r = document.querySelector('.kest').getBoundingClientRect();
      return [{ width: r.width / window.LWHost.scale(), height: r.height / window.LWHost.scale() }, window.LWKest.chassis];
    });
    assert.deepEqual(box, chassis);
    h.clean(o);
    await o.close();
  });

  test('wheel, keys and double-click send bare moves; the value text follows', { skip }, async () => {
    const o = await opened({ bridge: true, viewport: { width: 900, height: 560 } });
    const knob = o.page.locator('.kestKnob[aria-label="Size"]');
    await knob.focus();
    await o.page.keyboard.press('ArrowUp');               // +0.02 of the travel: 57
    await o.page.keyboard.press('Shift+ArrowDown');       // -0.005: 56.5
    await knob.hover();
    await o.page.mouse.wheel(0, -100);                    // +0.01: 57.5
    assert.ok(Math.abs((await v(o.page)).size - 57.5) < 1e-9);
    assert.equal(await knob.getAttribute('aria-valuetext'), '58 %');
    await knob.dblclick();
    assert.equal((await v(o.page)).size, 55);
    const sent = (await o.sent()).filter((e) => e.t !== 'ready').map((e) => [e.t, e.id, Math.round(e.v * 1e6) / 1e6]);
    // The double-click's two presses open and close gestures of their own; its reset comes after them.
    assert.deepEqual(sent, [['set', 'size', 57], ['set', 'size', 56.5], ['set', 'size', 57.5],
      ['grab', 'size', 1], ['grab', 'size', 0], ['grab', 'size', 1], ['grab', 'size', 0], ['set', 'size', 55]]);
    h.clean(o);
    await o.close();
  });

  test('a snapshot 100 ms after the face\'s own move leaves the knob; one at 300 ms moves it', { skip }, async () => {
    const o = await opened({ bridge: true, viewport: { width: 900, height: 560 } });
    // The page's clock moves only when the test moves it: the snapshots come exactly 100 and 300 ms late.
    await h.stopClock(o.page);
    const moved = await o.page.evaluate(() => {
      const knob = document.querySelector('.kestKnob[aria-label="Mix"]');
      knob.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
      return window.__lwTest.sent.filter((e) => e.t === 'set').pop();
    });
    const at = async (ms) => {
      await o.page.clock.runFor(moved.at + ms - (await o.page.evaluate(() => performance.now())));
      return o.page.evaluate((since) => {
        window.__lwTest.snapshot({ p: { mix: 30 } });
        return { after: performance.now() - since, mix: window.MurrKest.page.kit.v.mix };
      }, moved.at);
    };
    const got = { moved: moved.v, early: await at(100), late: await at(300) };
    assert.equal(got.moved, 32);
    assert.ok(got.early.after < 250, `the early snapshot came ${got.early.after} ms after the move`);
    assert.equal(got.early.mix, 32, 'the echo of the older value is ignored');
    assert.equal(got.late.mix, 30, 'the project\'s value is taken');
    h.clean(o);
    await o.close();
  });

  test('the power button bypasses, and follows p.bypass from the host', { skip }, async () => {
    const power = async (page) => page.evaluate(() => {
      const b = document.getElementById('kestPower');
      return [b.textContent, b.getAttribute('aria-pressed'), window.MurrKest.page.kit.v.bypass];
    });
    // In a browser: the button only changes the face.
    let o = await opened({ bridge: false });
    await o.page.click('#kestPower');
    assert.deepEqual(await power(o.page), ['Off', 'false', 1]);
    await o.page.click('#kestPower');
    assert.deepEqual(await power(o.page), ['On', 'true', 0]);
    h.clean(o);
    await o.close();

    // Hosted: the press goes out as a number; the host's p.bypass comes back without an echo.
    o = await opened({ bridge: true });
    await h.stopClock(o.page);                           // the hold-off counts the test's time only
    await o.page.click('#kestPower');
    assert.deepEqual(await power(o.page), ['Off', 'false', 1]);
    await o.snapshot({ p: { bypass: false } });          // an older value within the hold-off
    assert.deepEqual(await power(o.page), ['Off', 'false', 1]);
    await o.page.clock.runFor(300);
    await o.snapshot({ p: { bypass: false } });
    assert.deepEqual(await power(o.page), ['On', 'true', 0]);
    await o.snapshot({ p: { bypass: true } });
    assert.deepEqual(await power(o.page), ['Off', 'false', 1]);
    const sent = (await o.sent()).filter((e) => e.t !== 'ready');
    assert.deepEqual(sent.map((e) => [e.t, e.id, e.v]), [['set', 'bypass', 1]]);
    h.clean(o);
    await o.close();
  });

  test('the size menu keeps its choice; hosted it asks for a window only on a real change', { skip }, async () => {
    // In a browser the choice is stored and the page reopens with it.
    let o = await opened({ bridge: false, viewport: { width: 1400, height: 900 } });
    await o.page.selectOption('#winSize', '1.25');
    assert.equal(await o.page.evaluate((k) => localStorage.getItem(k), KEY), '1.25');
    assert.equal(await scale(o.page), 1.25);
    await o.page.reload();
    await h.settle(o.page);
    assert.equal(await o.page.inputValue('#winSize'), '1.25');
    assert.equal(await scale(o.page), 1.25);
    h.clean(o);
    await o.close();

    // A stored value that is not in the menu opens at 100 %.
    o = await opened({ bridge: false, viewport: { width: 1400, height: 900 }, storage: { [KEY]: '0.8' } });
    assert.equal(await o.page.inputValue('#winSize'), '1');
    assert.equal(await scale(o.page), 1);
    h.clean(o);
    await o.close();

    // Hosted: no request at opening, with or without a stored choice (the project carries the
    // window's size); every pick asks, the same pick again too; a hand resize asks nothing.
    const zooms = async (page) => (await page.evaluate(() => window.__lwTest.sent)).filter((e) => e.t === 'zoom').map((e) => e.v);
    o = await opened({ bridge: true, viewport: { width: 900, height: 560 }, storage: { [KEY]: '1.5' } });
    assert.deepEqual(await zooms(o.page), []);
    await o.page.selectOption('#winSize', '1.25');
    await o.page.selectOption('#winSize', '0.75');
    await o.page.setViewportSize({ width: 700, height: 500 });  // a window resized by hand
    await o.page.waitForTimeout(150);
    assert.deepEqual(await zooms(o.page), [1.25, 0.75]);
    h.clean(o);
    await o.close();
  });

  test('Shift during a drag re-anchors it: the value carries on from where it is', { skip }, async () => {
    // Steps of one drag on TONE (0 ... 100 over 180 face pixels, 700 with Shift), each
    // [pixels up, Shift held]; the value after each step.
    const cases = [
      ['Shift pressed mid-drag', [[90, false], [1, true], [7, true]], [50, 50 + 100 / 700, 50 + 800 / 700]],
      ['Shift let go mid-drag', [[70, true], [1, false], [18, false]], [10, 10 + 100 / 180, 10 + 1900 / 180]],
      ['Shift twice', [[36, false], [70, true], [36, false]], [20, 30, 50]],
      ['Shift from the start', [[35, true], [35, true]], [5, 10]],
    ];
    for (const [what, steps, want] of cases) {
      const o = await opened({ bridge: true, viewport: { width: 900, height: 560 } });
      await o.snapshot({ p: { damping: 0 } });
      const box = await o.page.locator('.kestKnob[aria-label="Tone"]').boundingBox();
      const x = Math.round(box.x + box.width / 2);
      let y = Math.round(box.y + box.height / 2);
      await o.page.mouse.move(x, y);
      await o.page.mouse.down();
      const got = [];
      for (const [dy, shift] of steps) {
        if (shift) await o.page.keyboard.down('Shift');
        else await o.page.keyboard.up('Shift');
        y -= dy;
        await o.page.mouse.move(x, y);
        got.push((await v(o.page)).damping);
      }
      await o.page.keyboard.up('Shift');
      await o.page.mouse.up();
      want.forEach((w, i) => assert.ok(Math.abs(got[i] - w) < 1e-6, `${what}, step ${i + 1}: ${got[i]}, not ${w}`));
      h.clean(o);
      await o.close();
    }
  });

  test('the face scales to the visible share of the page: clip 0.5, 0.502, 0.2', { skip }, async () => {
    const o = await opened({ bridge: true, viewport: { width: 900, height: 560 } });
    const fit = () => o.page.evaluate(() => {
      const app = document.getElementById('app');
      const r = app.getBoundingClientRect();
      return { w: Math.round(r.width), h: Math.round(r.height), x: Math.round(r.left), y: Math.round(r.top),
        body: document.body.style.width };
    });
    assert.deepEqual(await fit(), { w: 900, h: 560, x: 0, y: 0, body: '900px' });
    const cases = [
      [0.5, { w: 450, h: 280, x: 0, y: 0, body: '450px' }],
      [0.502, { w: 450, h: 280, x: 0, y: 0, body: '450px' }],   // within the tolerance: ignored
      [0.2, { w: 450, h: 280, x: 0, y: 0, body: '450px' }],     // the shell's floor: ignored
    ];
    for (const [clip, expected] of cases) {
      await o.snapshot({ clip });
      assert.deepEqual(await fit(), expected, `clip ${clip}`);
    }
    h.clean(o);
    await o.close();
  });

  test('the meters show the held peaks and let them fall to 3 % a second', { skip }, async () => {
    const o = await opened({ bridge: true, viewport: { width: 900, height: 560 } });
    // The page's clock (its frames too) moves only when the test moves it: a busy machine can
    // neither stretch the half second nor space the frames out.
    await h.stopClock(o.page);
    // The first frame on the stopped clock sees its jump (taken as the longest step, 0.1 s):
    // it passes before any peak arrives.
    await o.page.clock.runFor(34);
    const report = (x) => o.snapshot({ x: Object.assign({ type: 'meter', live: true }, x) });
    const meters = () => o.page.evaluate(() => {
      const bar = (id) => parseFloat(document.querySelector(`#${id} i`).style.height) / 100;
      return { inp: bar('mIn'), out: bar('mOut') };
    });
    const clock = () => o.page.evaluate(() => performance.now());
    const frames = () => o.page.clock.runFor(34);
    await report({ inPk: 1, outPk: 0.5 });
    const start = await clock();
    await frames();
    const first = await meters();
    await o.page.clock.runFor(500);
    await report({ inPk: 0.001, outPk: 0 });                  // quieter reports do not lift the held peak
    await frames();
    const got = { first, later: await meters(), seconds: ((await clock()) - start) / 1000 };
    const share = (x) => Math.min(1, Math.max(0, (20 * Math.log10(Math.max(x, 1e-6)) + 54) / 54));
    // The kit's meter itself: shares beyond 0 ... 1, and what is not a number, stay inside the meter.
    const bars = await o.page.evaluate(() => [1.4, -0.2, NaN, 0.25].map((t) => {
      const m = document.createElement('div');
      window.LWKest.meter(m, t);
      return m.firstChild.tagName + ' ' + m.firstChild.style.height;
    }));
    assert.deepEqual(bars, ['I 100%', 'I 0%', 'I 0%', 'I 25%']);
    assert.ok(got.first.inp > 0.98, `a peak of 1.0 fills the input meter (${got.first.inp})`);
    assert.ok(Math.abs(got.first.out - share(0.5)) < 0.02, `output meter ${got.first.out}`);
    // The bar shows the peak held at the previous frame: allow one frame either way.
    for (const [name, peak] of [['inp', 1], ['out', 0.5]]) {
      const lo = share(peak * Math.pow(0.03, got.seconds + 0.05));
      const hi = share(peak * Math.pow(0.03, got.seconds - 0.1));
      assert.ok(got.later[name] >= lo - 0.005 && got.later[name] <= hi + 0.005,
        `${name} after ${got.seconds.toFixed(3)} s: ${got.later[name]} not in ${lo}..${hi}`);
    }
    // Half a second after a full-scale peak the input meter reads about 72 %.
    if (got.seconds < 0.6) assert.ok(got.later.inp > 0.66 && got.later.inp < 0.76, `input ${got.later.inp}`);
    h.clean(o);
    await o.close();
  });
});
