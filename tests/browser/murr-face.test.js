'use strict';
// Fenwild Murr's page in headless Chromium: its controls from the table with their names and
// values for assistive technology, the flavour picker (one gesture on FLAVOUR inside the
// plug-in), typed values, every window size without clipping, and the preview playing every
// flavour.
const test = require('node:test');
const { describe, before, after } = test;
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');
const { MURR_FILES, table } = require('./murr-files.js');

const T = table();
const skip = h.missing(MURR_FILES).filter((n) => /\.(js|html)$/.test(n)).join(', ') || false;
const fixture = JSON.parse(fs.readFileSync(path.join(h.ROOT, 'tests', 'fixtures', 'typed-values.json'), 'utf8'));

// The host's values as a fresh instance has them: a snapshot's p.
function params() {
  const p = {};
  for (const r of T.params) p[r.id] = r.kind === 'switch' ? r.def !== 0 : r.def;
  return p;
}

const MAIN = ['predelay', 'size', 'decay', 'damping', 'mix'];
const MORE = ['diffusion', 'width', 'bass', 'mod', 'lowcut', 'highcut', 'out', 'hold'];

describe('Fenwild Murr\'s page', () => {
  let browser;
  before(async () => { if (!skip) browser = await h.launch(); });
  after(async () => { if (browser) await browser.close(); });

  const open = (o = {}) => h.open(browser, { files: MURR_FILES, viewport: { width: 1040, height: 700 }, ...o });

  test('every control comes from the table, in its row, with its name, range and value for assistive technology', { skip }, async () => {
    for (const bridge of [false, { params: params() }]) {
      const opened = await open({ bridge });
      const { page } = opened;
      await h.settle(page);
      const seen = await page.evaluate(() => {
        const info = (el) => ({
          role: el.getAttribute('role'), name: el.getAttribute('aria-label'), min: el.getAttribute('aria-valuemin'),
          max: el.getAttribute('aria-valuemax'), text: el.getAttribute('aria-valuetext'), tab: el.tabIndex,
        });
        return {
          main: [...document.querySelectorAll('#mainRow .kestKnob')].map(info),
          more: [...document.querySelectorAll('#moreRow .kestKnob')].map(info),
          hold: [...document.querySelectorAll('#moreRow .kestSwitch')].map((s) => [s.querySelector('button').getAttribute('aria-pressed'),
            s.querySelector('i').textContent]),
          radios: [...document.querySelectorAll('#flavours [role=radio]')].map((b) => [b.textContent, b.getAttribute('aria-checked'), b.tabIndex]),
          group: document.getElementById('flavours').getAttribute('aria-label'),
          presetName: document.getElementById('presetName').getAttribute('aria-label'),
        };
      });
      const F = await page.evaluate(() => ({ names: window.MurrFace.MAIN.concat(window.MurrFace.MORE) }));
      assert.deepEqual(F.names, MAIN.concat(MORE));
      const expect = (id) => {
        const r = T.params.find((p) => p.id === id);
        return { role: 'slider', min: String(r.min), max: String(r.max), tab: 0, name: r.name.charAt(0) + r.name.slice(1).toLowerCase() };
      };
      const knobs = seen.main.concat(seen.more);
      const ids = MAIN.concat(MORE.filter((id) => id !== 'hold'));
      assert.equal(knobs.length, ids.length);
      ids.forEach((id, i) => {
        const { text, ...rest } = knobs[i];
        assert.deepEqual(rest, expect(id), id);
        assert.ok(text && /^[+-]?\d/.test(text), `${id}: value text "${text}"`);
      });
      assert.equal(knobs[MAIN.indexOf('decay')].text, '2.2 s');
      assert.equal(knobs[ids.indexOf('highcut')].text, '12.0 kHz');
      assert.equal(knobs[ids.indexOf('out')].text, '+0.0 dB');
      assert.deepEqual(seen.hold, [['false', 'Hold tail']]);
      assert.equal(seen.group, 'Flavour');
      assert.deepEqual(seen.radios, T.flavours.map((f) => [f, f === 'Hall' ? 'true' : 'false', f === 'Hall' ? 0 : -1]));
      assert.match(seen.presetName, /^Preset: /);
      h.clean(opened);
      await opened.close();
    }
  });

  test('the flavour picker: click and keys choose; inside the plug-in each choice is one gesture on FLAVOUR', { skip }, async () => {
    const opened = await open({ bridge: { params: params() } });
    const { page } = opened;
    await page.waitForFunction(() => window.LWHost.started);
    const cases = [
      // [what the user does, the flavour that results]
      [() => page.click('#flavourPlate'), 4],
      [() => page.keyboard.press('ArrowRight'), 0],   // round the end
      [() => page.keyboard.press('ArrowLeft'), 4],
      [() => page.keyboard.press('Home'), 0],
      [() => page.keyboard.press('End'), 4],
      [() => page.click('#flavourChamber'), 2],
      [() => page.click('#flavourChamber'), 2],        // the current one: nothing is sent
    ];
    let before = (await opened.sent()).length;
    let last = 1;
    for (const [act, want] of cases) {
      await act();
      const got = await page.evaluate(() => ({
        v: window.MurrFace.page.kit.v.flavour,
        checked: [...document.querySelectorAll('#flavours [aria-checked=true]')].map((b) => b.textContent),
        focus: document.activeElement.textContent,
        readout: window.MurrFace.page.scene.readout(),
      }));
      assert.equal(got.v, want);
      assert.deepEqual(got.checked, [T.flavours[want]]);
      assert.equal(got.focus, T.flavours[want], 'the focus follows the choice');
      assert.match(got.readout, new RegExp('^' + T.flavours[want] + ' '));
      const sent = (await opened.sent()).slice(before).map(({ t, id, v }) => ({ t, id, v }));
      before += sent.length;
      assert.deepEqual(sent, want === last ? [] : [
        { t: 'grab', id: 'flavour', v: true }, { t: 'set', id: 'flavour', v: want }, { t: 'grab', id: 'flavour', v: false }]);
      last = want;
    }
    // The host's own change of flavour moves the picker and sends nothing back.
    await page.waitForTimeout(300);
    before = (await opened.sent()).length;
    await opened.snapshot({ p: { flavour: 3 } });
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#flavours [aria-checked=true]')].map((b) => b.textContent)), ['Ambience']);
    assert.equal((await opened.sent()).length, before);
    h.clean(opened);
    await opened.close();
  });

  test('knobs of both rows: drag, fine drag, wheel, keys and resets, by each row\'s law; a gesture around a drag only', { skip }, async () => {
    const opened = await open({ bridge: { params: params() } });
    const { page } = opened;
    await page.waitForFunction(() => window.LWHost.started);
    await page.waitForTimeout(300); // past the hold on echoes of the face's own moves
    // [id, what the user does, the travel it should add (or 'def' for a reset), gesture expected]
    const cases = [
      ['predelay', 'drag 45', 0.25, true], ['predelay', 'shift-drag 70', 0.1, true], ['predelay', 'wheel', 0.01, false],
      ['lowcut', 'drag 45', 0.25, true], ['lowcut', 'ArrowUp', 0.02, false], ['lowcut', 'Shift+ArrowDown', -0.005, false],
      ['out', 'drag -90', -0.5, true], ['out', 'dblclick', 'def', false], ['highcut', 'ctrl-click', 'def', false],
      ['mix', 'PageUp', 0.1, false], ['decay', 'End', 'max', false],
    ];
    for (const [id, act, add, gesture] of cases) {
      const before = await page.evaluate((k) => {
        const kit = window.MurrFace.page.kit;
        kit.set(k, kit.specs[k].def);
        return { t: window.LWKest.toT(kit.specs[k], kit.v[k]), n: window.__lwTest.sent.length };
      }, id);
      const knob = page.locator(`.kestKnob[aria-label="${T.params.find((p) => p.id === id).name.charAt(0) + T.params.find((p) => p.id === id).name.slice(1).toLowerCase()}"]`);
      const box = await knob.locator('svg').boundingBox();
      const x = box.x + box.width / 2, y = box.y + box.height / 2;
      const [kind, arg] = act.split(' ');
      if (kind === 'drag' || kind === 'shift-drag') {
        if (kind === 'shift-drag') await page.keyboard.down('Shift');
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x, y - Number(arg) / 2, { steps: 2 });
        await page.mouse.move(x, y - Number(arg), { steps: 2 });
        await page.mouse.up();
        if (kind === 'shift-drag') await page.keyboard.up('Shift');
      } else if (kind === 'wheel') {
        await page.mouse.move(x, y);
        await page.mouse.wheel(0, -100);
      } else if (kind === 'dblclick') {
        await page.evaluate((k) => window.MurrFace.page.kit.set(k, 5), id);
        await knob.locator('svg').dblclick();
      } else if (kind === 'ctrl-click') {
        await page.evaluate((k) => window.MurrFace.page.kit.set(k, 3000), id);
        await knob.locator('svg').click({ modifiers: ['Control'] });
      } else {
        await knob.focus();
        await page.keyboard.press(kind);
      }
      const after = await page.evaluate(([k, n]) => {
        const kit = window.MurrFace.page.kit;
        const sent = window.__lwTest.sent.slice(n).filter((e) => e.id === k).map((e) => e.t);
        return { v: kit.v[k], t: window.LWKest.toT(kit.specs[k], kit.v[k]), sent, def: kit.specs[k].def, max: kit.specs[k].max,
          z: window.LWHost.scale() };
      }, [id, before.n]);
      const what = `${id}, ${act}`;
      if (add === 'def') assert.equal(after.v, after.def, what);
      else if (add === 'max') assert.equal(after.v, after.max, what);
      else {
        // A drag's travel is in face pixels (window pixels over the face's scale): 180 span the
        // range, 700 with Shift.
        const want = kind === 'drag' ? Number(arg) / after.z / 180 : kind === 'shift-drag' ? Number(arg) / after.z / 700 : add;
        assert.ok(Math.abs(after.t - before.t - want) < 0.004, `${what}: travel ${after.t - before.t}, not ${want}`);
      }
      assert.equal(after.sent[0] === 'grab', gesture, `${what}: ${after.sent.join(' ')}`);
      if (gesture) assert.deepEqual([after.sent[0], after.sent[after.sent.length - 1]], ['grab', 'grab'], what);
      assert.ok(after.sent.includes('set'), `${what}: the host was told`);
    }
    h.clean(opened);
    await opened.close();
  });

  test('typed values into every knob: the shared table\'s texts, and each unit\'s own', { skip }, async () => {
    // Rows the shared table has no cases for: the units this edition adds.
    const own = [
      ['predelay', '45', 45], ['predelay', '0.1 s', 100], ['predelay', '300 ms', 250], ['predelay', 'soon', null],
      ['diffusion', '55 %', 55], ['width', '-5', 0],
      ['bass', '1.5', 1.5], ['bass', '0.1', 0.25], ['bass', '1.20\u00d7', 1.2],
      ['mod', '12.5', 12.5],
      ['lowcut', '250 Hz', 250], ['lowcut', '2.4k', 1000], ['lowcut', '0.5 kHz', 500],
      ['highcut', '5k', 5000], ['highcut', '12.0 kHz', 12000], ['highcut', '440', 1000],
      ['out', '-3 dB', -3], ['out', '+6', 6], ['out', '-40', -24],
    ];
    const cases = fixture.cases.filter((c) => MAIN.concat(MORE).includes(c.row)).map((c) => [c.row, c.text, c.value]).concat(own);
    assert.ok(cases.length > own.length, 'the shared table has cases for this page\'s rows');
    const opened = await open();
    const got = await opened.page.evaluate((list) => {
      const kit = window.MurrFace.page.kit;
      const order = window.MurrFace.MAIN.concat(window.MurrFace.MORE);
      const knobs = [...document.querySelectorAll('.kestKnob')];
      return list.map(([id, text]) => {
        kit.set(id, kit.specs[id].def);
        const knob = knobs[order.indexOf(id)];
        knob.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        const field = knob.querySelector('input');
        if (!field) return 'no field';
        field.value = text;
        field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        const open = !!knob.querySelector('input');
        if (open) field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        return { v: kit.v[id], open, def: kit.specs[id].def };
      });
    }, cases);
    cases.forEach(([id, text, want], i) => {
      const g = got[i];
      const what = `"${text}" into ${id}`;
      assert.notEqual(g, 'no field', what);
      if (want === null) {
        assert.equal(g.v, g.def, `${what}: no number keeps the value`);
        assert.ok(g.open, `${what}: the field stays open to be corrected`);
      } else {
        assert.ok(Math.abs(g.v - want) <= 1e-6 * Math.max(1, Math.abs(want)), `${what}: ${g.v}, not ${want}`);
      }
    });
    h.clean(opened);
    await opened.close();
  });

  test('every size of the window menu that fits shows the whole face, nothing clipped', { skip }, async () => {
    const opened = await open({ viewport: { width: 2080, height: 1330 } });
    const { page } = opened;
    const sizes = await page.evaluate(() => [...document.getElementById('winSize').options].map((o) => o.value).filter((v) => v !== 'fit'));
    // A user preset is current, so Rename and Delete show and Delete's question can be asked.
    await page.click('#presetSave');
    await page.fill('#presetField', 'Long Vocal Plate Copy');
    await page.keyboard.press('Enter');
    assert.ok(sizes.includes('0.75') && sizes.includes('1.5'), sizes.join(' '));
    for (const size of sizes) {
      const got = await page.evaluate((s) => {
        const menu = document.getElementById('winSize');
        menu.value = s;
        menu.dispatchEvent(new Event('change'));
        const app = document.getElementById('app').getBoundingClientRect();
        const inside = (r, box) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5;
        const bad = [];
        const check = (sel, within) => document.querySelectorAll(sel).forEach((el) => {
          const r = el.getBoundingClientRect();
          if (!el.getClientRects().length) return; // not shown now
          const box = (within ? el.closest(within) : document.getElementById('app')).getBoundingClientRect();
          if (!inside(r, box)) bad.push(`${sel} ${el.id || el.textContent.trim().slice(0, 20)}`);
          // Text wider than its box is cut off.
          if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflow !== 'visible') bad.push(`${sel} ${el.textContent} overflows`);
        });
        check('.kestKnob', '.kestPlate');
        check('.kestSwitch', '.kestPlate');
        check('.murrFlavour', '.murrFlavours');
        check('.murrPresetRow .kestBtn', '#app');
        check('.kestRight .kestBtn', '#app');
        check('.kestFoot > *', '.kestFoot');
        // The name field and the question take the bar's place: they must fit there too.
        document.getElementById('presetSave').click();
        check('#presetForm > *', '#app');
        document.getElementById('presetCancel').click();
        document.getElementById('presetDelete').click();
        check('#presetConfirm > *', '#app');
        document.getElementById('presetNo').click();
        const flavours = document.getElementById('flavours').getBoundingClientRect();
        const presets = document.getElementById('presetRow').getBoundingClientRect();
        if (flavours.right > presets.left) bad.push('the picker runs into the preset bar');
        return { bad, w: app.width, h: app.height, vw: innerWidth, vh: innerHeight, fits: app.right <= innerWidth && app.bottom <= innerHeight };
      }, size);
      const z = Number(size);
      assert.ok(Math.abs(got.w - 1000 * z) < 1 && Math.abs(got.h - 640 * z) < 1, `${size}: ${got.w} x ${got.h}`);
      assert.ok(got.fits, `${size}: the face is larger than the window`);
      assert.deepEqual(got.bad, [], size);
    }
    h.clean(opened);
    await opened.close();
  });

  test('inside the plug-in the kit\'s tooltip sits under its control anywhere in the larger chassis', { skip }, async () => {
    const opened = await open({ bridge: { params: params() }, viewport: { width: 1000, height: 640 } });
    const { page } = opened;
    await h.settle(page);
    // The power button sits at the right end, beyond the small chassis's 900 px.
    await page.hover('#kestPower');
    await page.locator('#kestTip').waitFor({ state: 'visible', timeout: 3000 });
    const got = await page.evaluate(() => {
      const a = document.getElementById('app').getBoundingClientRect();
      const t = document.getElementById('kestTip').getBoundingClientRect();
      const b = document.getElementById('kestPower').getBoundingClientRect();
      return { off: Math.abs((t.left + t.right) / 2 - (b.left + b.right) / 2),
        inside: t.left >= a.left && t.top >= a.top && t.right <= a.right && t.bottom <= a.bottom };
    });
    assert.ok(got.inside && got.off < 2, JSON.stringify(got));
    h.clean(opened);
    await opened.close();
  });

  test('the preview plays every flavour: the web reverb reports its tail for each', { skip }, async () => {
    const opened = await open({ query: '?rate=48000' });
    const { page } = opened;
    await page.selectOption('#source', 'pink');
    await page.click('#play');
    await page.waitForFunction(() => /kHz$/.test(document.getElementById('kestStatus').textContent), null, { timeout: 10000 });
    const seen = [];
    for (const f of T.flavours) {
      await page.click(`#flavour${f}`);
      // A report newer than the choice, with the decay this flavour's defaults give.
      const at = await page.evaluate(() => performance.now());
      await page.waitForFunction((t) => {
        const live = window.MurrFace.page.scene.live;
        return live.at > t + 200 && live.wet > 1e-4 && live.rt > 0;
      }, at, { timeout: 10000 });
      seen.push(await page.evaluate(() => ({ readout: window.MurrFace.page.scene.readout(), wet: window.MurrFace.page.scene.live.wet })));
    }
    seen.forEach((s, i) => assert.match(s.readout, new RegExp('^' + T.flavours[i] + ' '), JSON.stringify(s)));
    await page.click('#play');
    h.clean(opened);
    await opened.close();
  });
});
