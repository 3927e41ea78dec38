'use strict';
// Fenwild's knob under a real pointer, wheel and keyboard: capture, the page not scrolling,
// typed entry through a real input field.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.js');

let browser;
test.before(async () => { browser = await h.launch(); });
test.after(async () => { if (browser) await browser.close(); });

// Puts a Fenwild knob at the page's top-left, above the face, and records what it reports.
async function knobPage(options) {
  const o = await h.open(browser, { viewport: { width: 900, height: 600 } });
  await o.page.evaluate((opts) => {
    window.__reports = [];
    const k = window.Fenwild.knob(Object.assign({
      label: 'Freq', format: (v) => window.Fenwild.fmtHz(v), onInput: (v) => window.__reports.push(v)
    }, opts));
    k.el.id = 'testKnob';
    Object.assign(k.el.style, { position: 'fixed', left: '20px', top: '200px', zIndex: 99, width: '122px', background: '#222' });
    k.el.querySelector('.knobWrap').style.cssText = 'position:relative;width:122px;height:122px';
    k.el.querySelector('.knob').style.cssText = 'position:absolute;inset:0;outline:none';
    document.body.appendChild(k.el);
    window.__knob = k;
  }, options);
  return o;
}

const reports = (o) => o.page.evaluate(() => window.__reports.slice());
const value = (o) => o.page.evaluate(() => window.__knob.get());

test('a real drag captures the pointer: the value follows it outside the knob', async () => {
  const o = await knobPage({ min: 0, max: 100, value: 50 });
  const box = await o.page.locator('#testKnob .knob').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await o.page.mouse.move(x, y);
  await o.page.mouse.down();
  // 95 pixels up, ending well outside the knob and to its right.
  for (let i = 1; i <= 5; i++) await o.page.mouse.move(x + 60 * i, y - 19 * i);
  await o.page.mouse.up();
  assert.equal(await value(o), 100);
  // After the release, moving over the knob changes nothing.
  await o.page.mouse.move(x, y);
  await o.page.mouse.move(x, y - 50);
  assert.equal(await value(o), 100);
  h.clean(o);
  await o.close();
});

test('wheel steps do not scroll the page; arrow keys nudge; typed text is parsed', async () => {
  const o = await knobPage({ min: 20, max: 20000, value: 632.455532, skew: 'log' });
  const face = o.page.locator('#testKnob .knob');
  await face.hover();
  await o.page.mouse.wheel(0, -100);
  await o.page.waitForFunction(() => window.__reports.length === 1);
  const afterWheel = await value(o);
  assert.ok(Math.abs(afterWheel - 20 * Math.pow(1000, 0.512)) < 1e-6, `wheel: ${afterWheel}`);
  assert.equal(await o.page.evaluate(() => window.scrollY), 0);

  await face.focus();
  await o.page.keyboard.press('ArrowDown');
  const afterKey = await value(o);
  assert.ok(Math.abs(afterKey - 20 * Math.pow(1000, 0.502)) < 1e-6, `key: ${afterKey}`);

  const entries = [['2.4k', 'Enter', 2400, '2.40 kHz'], ['abc', 'Enter', 2400, '2.40 kHz'], ['50', 'Escape', 2400, '2.40 kHz'], ['5', 'Tab', 20, '20.0 Hz']];
  for (const [typed, key, want, shown] of entries) {
    await o.page.locator('#testKnob .value').click();
    const field = o.page.locator('#testKnob .value input');
    assert.equal(await field.inputValue(), await o.page.evaluate(() => window.Fenwild.fmtHz(window.__knob.get())));
    await field.fill(typed);
    await o.page.keyboard.press(key);
    assert.equal(await value(o), want, `typed ${typed} then ${key}`);
    assert.equal(await o.page.locator('#testKnob .value').textContent(), shown);
    assert.equal(await field.count(), 0, 'the field is gone');
  }
  const r = await reports(o);
  assert.deepEqual(r.slice(2), [2400, 20], 'committed entries report; a cancel and a non-number do not');
  h.clean(o);
  await o.close();
});
