'use strict';
// The face's controls used by hand in a real browser: where the focus glow shows, wheel steps
// from mice and trackpads, the keyboard, typed values, what assistive technology reads, the
// page's own size menu and the foot line.
const test = require('node:test');
const { describe, before, after } = test;
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');

const skip = h.missing().length ? `the face is incomplete: ${h.missing().join(', ')}` : false;
const fixture = JSON.parse(fs.readFileSync(path.join(h.ROOT, 'tests', 'fixtures', 'typed-values.json'), 'utf8'));
const LABELS = { decay: 'Decay', size: 'Size', damping: 'Tone', mix: 'Mix' };
const DEFAULTS = { decay: 2.2, size: 55, damping: 40, mix: 30 };

describe('the face used by hand', () => {
  let browser;
  let dir;
  before(async () => {
    if (skip) return;
    browser = await h.launch();
    dir = h.stage();
  });
  after(async () => { if (browser) await browser.close(); });

  async function opened(options = {}) {
    const o = await h.open(browser, { dir, viewport: { width: 900, height: 560 }, ...options });
    await h.settle(o.page);
    return o;
  }
  const v = (page) => page.evaluate(() => ({ ...window.MurrKest.page.kit.v }));
  const knob = (page, label) => page.locator(`.kestKnob[aria-label="${label}"]`);
  const glows = (page) => page.evaluate(() => [...document.querySelectorAll('.kestKnob')]
    .filter((k) => getComputedStyle(k.querySelector('svg')).filter !== 'none').map((k) => k.getAttribute('aria-label')));
  const moves = async (o) => (await o.sent()).filter((e) => e.t === 'set' || e.t === 'grab')
    .map((e) => [e.t, e.id, typeof e.v === 'number' ? Math.round(e.v * 1e6) / 1e6 : e.v]);

  test('the focus glow follows the keyboard only, never a drag or the wheel', { skip }, async () => {
    const o = await opened();
    const box = await knob(o.page, 'Decay').boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + 30;
    await o.page.mouse.move(x, y);
    await o.page.mouse.down();
    await o.page.mouse.move(x, y - 30, { steps: 4 });
    await o.page.mouse.up();
    assert.equal(await o.page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Decay', 'the press took focus');
    assert.deepEqual(await glows(o.page), [], 'after a drag');
    await knob(o.page, 'Size').hover();
    await o.page.mouse.wheel(0, -100);
    assert.deepEqual(await glows(o.page), [], 'while the wheel moves another knob');
    await o.page.keyboard.press('Tab');
    assert.deepEqual(await glows(o.page), ['Size'], 'after Tab');
    await o.page.keyboard.press('Shift+Tab');
    assert.deepEqual(await glows(o.page), ['Decay'], 'after Shift+Tab');
    await knob(o.page, 'Mix').click();
    assert.deepEqual(await glows(o.page), [], 'after a click');
    await o.page.keyboard.press('ArrowUp');
    assert.deepEqual(await glows(o.page), ['Mix'], 'a key on the clicked knob shows where the focus is');
    h.clean(o);
    await o.close();
  });

  test('wheel steps follow the distance the device sends', { skip }, async () => {
    const cases = [
      // [what, events as [deltaY, deltaMode, shift], SIZE after]
      ['one mouse notch', [[-100, 0]], 56],
      ['one notch down', [[100, 0]], 54],
      ['three lines, one notch', [[-3, 1]], 56],
      ['two notches in lines', [[-3, 1], [-3, 1]], 57],
      ['40 trackpad moves of 2 px: less than a notch', Array(40).fill([-2, 0]), 55],
      ['50 trackpad moves of 2 px: one notch', Array(50).fill([-2, 0]), 56],
      ['a high-resolution wheel, a notch in eighths', Array(8).fill([-12.5, 0]), 56],
      ['a notch with Shift: fine', [[100, 0, true]], 54.75],
      ['a trackpad turning back starts afresh', [...Array(30).fill([-2, 0]), ...Array(30).fill([2, 0])], 55],
    ];
    const o = await opened();
    for (const [what, events, want] of cases) {
      const size = await o.page.evaluate((evs) => {
        const kit = window.MurrKest.page.kit;
        kit.set('size', 55);
        const el = document.querySelector('.kestKnob[aria-label="Size"]');
        // A turn the other way empties what an earlier case left over.
        el.dispatchEvent(new WheelEvent('wheel', { deltaY: 1e-6, cancelable: true }));
        el.dispatchEvent(new WheelEvent('wheel', { deltaY: -1e-6, cancelable: true }));
        for (const [deltaY, deltaMode, shiftKey] of evs) {
          el.dispatchEvent(new WheelEvent('wheel', { deltaY, deltaMode, shiftKey: !!shiftKey, bubbles: true, cancelable: true }));
        }
        return kit.v.size;
      }, events);
      assert.ok(Math.abs(size - want) < 1e-9, `${what}: SIZE ${size}, expected ${want}`);
    }
    h.clean(o);
    await o.close();
  });

  test('Home, End, PageUp, PageDown and Ctrl-click; hosted they go out as moves', { skip }, async () => {
    const o = await opened({ bridge: true });
    const cases = [
      // [knob, key, value after]; each from the knob's default
      ['decay', 'Home', 0.2], ['decay', 'End', 20], ['decay', 'PageUp', 0.2 * Math.pow(100, Math.log(11) / Math.log(100) + 0.1)],
      ['decay', 'PageDown', 0.2 * Math.pow(100, Math.log(11) / Math.log(100) - 0.1)],
      ['size', 'Home', 0], ['size', 'End', 100], ['size', 'PageUp', 65], ['size', 'PageDown', 45],
      ['mix', 'PageDown', 20], ['mix', 'Shift+PageUp', 40],
    ];
    for (const [id, key, want] of cases) {
      await o.page.evaluate(([i, d]) => window.MurrKest.page.kit.set(i, d), [id, DEFAULTS[id]]);
      await knob(o.page, LABELS[id]).focus();
      await o.page.keyboard.press(key);
      const got = (await v(o.page))[id];
      assert.ok(Math.abs(got - want) < 1e-9 * Math.max(1, want), `${id} ${key}: ${got}, expected ${want}`);
    }
    // Ctrl-click (Cmd-click on a Mac) resets like a double-click, without opening a drag.
    const before = (await moves(o)).length;
    await o.page.evaluate(() => window.MurrKest.page.kit.set('size', 80));
    await knob(o.page, 'Size').click({ modifiers: ['Control'], position: { x: 60, y: 30 } });
    await o.page.evaluate(() => window.MurrKest.page.kit.set('mix', 70));
    await knob(o.page, 'Mix').click({ modifiers: ['Meta'], position: { x: 60, y: 30 } });
    assert.deepEqual([(await v(o.page)).size, (await v(o.page)).mix], [55, 30]);
    assert.deepEqual((await moves(o)).slice(before), [['set', 'size', 80], ['set', 'size', 55], ['set', 'mix', 70], ['set', 'mix', 30]]);
    h.clean(o);
    await o.close();
  });

  test('typed values: every text of the shared table, into every knob', { skip }, async () => {
    const o = await opened();
    for (const c of fixture.cases) {
      const what = `"${c.text}" into ${c.row}`;
      const label = LABELS[c.row];
      await o.page.evaluate(([i, d]) => window.MurrKest.page.kit.set(i, d), [c.row, DEFAULTS[c.row]]);
      await knob(o.page, label).locator('b').click();
      const field = knob(o.page, label).locator('input.kestField');
      assert.equal(await field.evaluate((f) => f === document.activeElement && f.selectionEnd - f.selectionStart === f.value.length), true,
        `${what}: the field opens with its text selected`);
      await field.fill(c.text);
      await field.press('Enter');
      const got = (await v(o.page))[c.row];
      if (c.value === null) {
        assert.equal(got, DEFAULTS[c.row], `${what}: no number changes nothing`);
        assert.equal(await field.evaluate((f) => f.classList.contains('kestShake')), true, `${what}: the field shakes`);
        await field.press('Escape');
      } else {
        assert.ok(Math.abs(got - c.value) <= 1e-6 * Math.max(1, c.value), `${what}: ${got}, expected ${c.value}`);
      }
      assert.equal(await field.count(), 0, `${what}: the field is gone`);
      assert.equal(await knob(o.page, label).getAttribute('aria-valuenow') !== null, true);
    }
    h.clean(o);
    await o.close();
  });

  test('typed values: Enter on the knob opens the field; Escape and an unchanged blur cancel; one gesture hosted', { skip }, async () => {
    const o = await opened({ bridge: true });
    const size = knob(o.page, 'Size');
    const field = size.locator('input.kestField');
    await size.focus();
    await o.page.keyboard.press('Enter');
    assert.equal(await field.inputValue(), '55 %');
    await o.page.keyboard.type('70');
    await o.page.keyboard.press('Escape');
    assert.equal((await v(o.page)).size, 55, 'Escape cancels');
    assert.equal(await o.page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Size', 'the knob has the focus back');
    await o.page.keyboard.press('ArrowUp');  // the field's keys never reached the knob
    const near57 = async () => Math.abs((await v(o.page)).size - 57) < 1e-9;
    assert.ok(await near57());
    await size.locator('b').click();
    await knob(o.page, 'Mix').click({ position: { x: 60, y: 30 } });  // leaves the field unchanged
    assert.equal(await field.count(), 0);
    assert.ok(await near57(), 'an unchanged blur cancels');
    const before = (await moves(o)).length;
    await size.locator('b').click();
    await field.fill('33.5');
    await field.press('Enter');
    await size.locator('b').click();
    await field.fill('2k');
    await o.page.locator('.kestName').click();   // a changed text taken on leaving the field
    assert.equal((await v(o.page)).size, 100);
    assert.deepEqual((await moves(o)).slice(before).filter((m) => m[1] === 'size'),
      [['grab', 'size', true], ['set', 'size', 33.5], ['grab', 'size', false],
        ['grab', 'size', true], ['set', 'size', 100], ['grab', 'size', false]]);
    h.clean(o);
    await o.close();
  });

  test('assistive technology reads the knobs\' values, the meters\' levels and the scene', { skip }, async () => {
    const o = await opened({ bridge: true });
    const read = () => o.page.evaluate(() => ({
      knobs: [...document.querySelectorAll('.kestKnob')].map((k) => [k.getAttribute('role'), k.getAttribute('aria-label'),
        k.getAttribute('aria-valuemin'), k.getAttribute('aria-valuemax'), k.getAttribute('aria-valuenow'), k.getAttribute('aria-valuetext')]),
      meters: ['mIn', 'mOut'].map((id) => {
        const m = document.getElementById(id);
        return [m.getAttribute('role'), m.getAttribute('aria-label'), m.getAttribute('aria-valuenow')];
      }),
      scene: (() => {
        const c = document.getElementById('scene');
        return [c.getAttribute('role'), document.getElementById(c.getAttribute('aria-describedby')).textContent];
      })(),
    }));
    const start = await read();
    assert.deepEqual(start.knobs, [
      ['slider', 'Decay', '0.2', '20', '2.2', '2.2 s'], ['slider', 'Size', '0', '100', '55', '55 %'],
      ['slider', 'Tone', '0', '100', '40', '40 %'], ['slider', 'Mix', '0', '100', '30', '30 %']]);
    assert.deepEqual(start.scene, ['img', 'Hall, 2.2 s, 10 vaults deep']);
    await o.snapshot({ p: { decay: 20, mix: 42.25 }, x: { inPk: 1, outPk: 0.002 } });
    await o.page.waitForFunction(() => document.getElementById('sceneText').textContent.includes('16'));
    const after = await read();
    assert.deepEqual(after.knobs[0].slice(4), ['20', '20 s']);
    assert.deepEqual(after.knobs[3].slice(4), ['42.25', '42 %']);
    assert.equal(after.scene[1], 'Hall, 20 s, 16 vaults deep');
    assert.deepEqual(after.meters.map((m) => m.slice(0, 2)), [['meter', 'Input level'], ['meter', 'Output level']]);
    assert.ok(Number(after.meters[0][2]) > 90, `input meter ${after.meters[0][2]}`);
    assert.ok(Number(after.meters[1][2]) < 10, `output meter ${after.meters[1][2]}`);
    h.clean(o);
    await o.close();
  });

  test('the size menu is the page\'s own dark list, by mouse and by keyboard', { skip }, async () => {
    const o = await opened();
    const btn = o.page.locator('#winSizeBtn');
    const list = o.page.locator('#winSizeList');
    const zoom = () => o.page.evaluate(() => window.LWHost.scale());
    assert.equal(await btn.getAttribute('aria-label'), 'Window size: 100 %', 'the name says the size');
    assert.equal(await btn.textContent(), '100 %');
    assert.equal(await list.isVisible(), false);
    // Mouse: open, the list on #15130e in the kit's type, pick 125 %.
    await btn.click();
    assert.equal(await list.isVisible(), true);
    assert.deepEqual(await list.evaluate((l) => {
      const cs = getComputedStyle(l);
      return [cs.backgroundColor, cs.fontFamily.split(',')[0], [...l.children].map((li) => li.textContent)];
    }), ['rgb(21, 19, 14)', 'Montserrat', ['75 %', '90 %', '100 %', '110 %', '125 %', '150 %', '175 %', '200 %', 'Fit']]);
    assert.equal(await btn.getAttribute('aria-expanded'), 'true');
    await list.locator('li', { hasText: '125 %' }).click();
    assert.equal(await list.isVisible(), false);
    assert.deepEqual([await btn.textContent(), await o.page.inputValue('#winSize'), await zoom()], ['125 %', '1.25', 1.25]);
    // An outside click closes it without a change.
    await btn.click();
    await o.page.mouse.click(450, 300);
    assert.deepEqual([await list.isVisible(), await zoom()], [false, 1.25]);
    // Keyboard: reached with Tab (as a keyboard user does), Enter opens at the current entry;
    // arrows, Home and End move; Enter takes.
    await o.page.focus('#kestPower');
    await o.page.keyboard.press('Tab');
    assert.equal(await o.page.evaluate(() => document.activeElement.id), 'winSizeBtn');
    const steps = [
      ['Enter', true, '125 %'], ['ArrowDown', true, '150 %'], ['ArrowDown', true, '175 %'], ['End', true, 'Fit'],
      ['ArrowDown', true, 'Fit'], ['Home', true, '75 %'], ['ArrowUp', true, '75 %'], ['End', true, 'Fit'], ['ArrowUp', true, '200 %'],
      ['ArrowUp', true, '175 %'], ['ArrowUp', true, '150 %'], ['ArrowUp', true, '125 %'], ['ArrowUp', true, '110 %'],
      ['Escape', false, null], [' ', true, '125 %'], ['ArrowUp', true, '110 %'], ['Enter', false, null],
    ];
    for (const [key, open, active] of steps) {
      await o.page.keyboard.press(key === ' ' ? 'Space' : key);
      assert.equal(await list.isVisible(), open, `${key}: open`);
      if (active) assert.equal(await list.locator('li.active').textContent(), active, `${key}: the marked entry`);
      if (!open) assert.equal(await o.page.evaluate(() => document.activeElement.id), 'winSizeBtn', `${key}: focus back on the button`);
    }
    assert.deepEqual([await btn.textContent(), await zoom()], ['110 %', 1.1]);
    // Tab out of an open list closes it, with no change.
    await o.page.keyboard.press('ArrowDown');
    await o.page.keyboard.press('Tab');
    assert.deepEqual([await list.isVisible(), await zoom()], [false, 1.1]);
    assert.equal(await o.page.evaluate(() => localStorage.getItem('lwwin2.lw-murr-kest')), '1.1');
    h.clean(o);
    await o.close();
  });

  test('a hidden page stops listening to snapshots and window resizes, and listens again when it comes back', { skip }, async () => {
    const o = await opened({ bridge: true });
    const scale = () => o.page.evaluate(() => window.LWHost.scale());
    await o.page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true })));
    await o.snapshot({ p: { decay: 9 } });
    await o.page.setViewportSize({ width: 450, height: 280 });
    await o.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.deepEqual([(await v(o.page)).decay, await scale()], [2.2, 1], 'nothing taken while hidden');
    // Back from the back/forward cache: everything listens again.
    await o.page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true })));
    await o.snapshot({ p: { decay: 9 } });
    await o.page.setViewportSize({ width: 900, height: 560 });
    await o.page.setViewportSize({ width: 450, height: 280 });
    await o.page.waitForFunction(() => window.LWHost.scale() === 0.5);
    assert.equal((await v(o.page)).decay, 9);
    h.clean(o);
    await o.close();
  });

  test('hosted, every pick asks the shell for its window and the menu shows the window\'s real scale', { skip }, async () => {
    const o = await opened({ bridge: true });
    const zooms = async () => (await o.sent()).filter((e) => e.t === 'zoom').map((e) => e.v);
    const btn = o.page.locator('#winSizeBtn');
    const shown = async () => [await btn.textContent(), await btn.getAttribute('aria-label')];
    assert.deepEqual(await o.page.locator('#winSizeList li').allTextContents(),
      ['75 %', '90 %', '100 %', '110 %', '125 %', '150 %', '175 %', '200 %'], 'no Fit inside the plug-in');
    // The shell answers a request by resizing the window; here the test does.
    const steps = [
      // [pick, the window the shell gives, shown]
      ['125 %', [1125, 700], '125 %'],
      ['125 %', [1125, 700], '125 %'],   // asked again, whatever the window did meanwhile
      ['200 %', [1492, 928], '166 %'],   // the display gave less: the menu says what it got
      ['75 %', [675, 420], '75 %'],
    ];
    for (const [pick, [width, height], want] of steps) {
      await btn.click();
      await o.page.getByRole('option', { name: pick, exact: true }).click();
      await o.page.setViewportSize({ width, height });
      await o.page.waitForFunction((w) => document.getElementById('winSizeBtn').textContent === w, want);
    }
    assert.deepEqual(await zooms(), [1.25, 1.25, 2, 0.75]);
    // By hand: the menu follows the window and asks for nothing; the shell's own figure wins.
    await o.page.setViewportSize({ width: 1233, height: 767 });
    await o.page.waitForFunction(() => document.getElementById('winSizeBtn').textContent === '137 %');
    assert.deepEqual(await shown(), ['137 %', 'Window size: 137 %']);
    await o.snapshot({ win: 1.4 });
    assert.deepEqual(await shown(), ['140 %', 'Window size: 140 %']);
    assert.equal(await o.page.locator('#winSizeList li[aria-selected="true"]').count(), 0);
    await o.snapshot({ win: 1.5 });
    assert.deepEqual(await shown(), ['150 %', 'Window size: 150 %']);
    assert.deepEqual(await zooms(), [1.25, 1.25, 2, 0.75]);
    h.clean(o);
    await o.close();
  });

  test('the foot: a long status is one line cut with an ellipsis; the Play button\'s ring is whole', { skip }, async () => {
    const o = await opened();
    const look = await o.page.evaluate(() => {
      const status = document.getElementById('kestStatus');
      status.textContent = 'Preview \u00b7 a very long status text that goes on and on about the sound, the file ' +
        'and the long message it carries until it can no longer fit the foot of the face at all';
      const cs = getComputedStyle(status);
      const play = document.getElementById('play');
      const foot = document.querySelector('.kestFoot');
      const clipped = [];
      for (let e = play.parentElement; e && e !== foot; e = e.parentElement) {
        if (getComputedStyle(e).overflow !== 'visible') clipped.push(e.className || e.id);
      }
      const pr = play.getBoundingClientRect();
      const fr = foot.getBoundingClientRect();
      const on = () => { const s = getComputedStyle(play); return [s.color, s.borderColor]; };
      const idle = on();
      play.classList.add('on');
      const playing = on();
      play.classList.remove('on');
      return {
        cut: status.scrollWidth > status.clientWidth, ellipsis: cs.textOverflow, lines: Math.round(status.getBoundingClientRect().height),
        inside: status.getBoundingClientRect().right <= fr.right, clipped, ring: [pr.top - 4 >= fr.top, pr.bottom + 4 <= fr.bottom],
        differs: idle.join() !== playing.join(),
      };
    });
    assert.equal(look.cut, true, 'the text is longer than its place');
    assert.equal(look.ellipsis, 'ellipsis');
    assert.ok(look.lines <= 14, `one line: ${look.lines} px high`);
    assert.equal(look.inside, true, 'the status stays inside the foot');
    assert.deepEqual(look.clipped, [], 'nothing between the foot and the Play button cuts its ring');
    assert.deepEqual(look.ring, [true, true], 'the ring fits the foot');
    assert.equal(look.differs, true, 'playing (Stop) has a look of its own');
    h.clean(o);
    await o.close();
  });
});
