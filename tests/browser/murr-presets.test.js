'use strict';
// Fenwild Murr's preset bar in headless Chromium: in the browser against its own store (the
// table's factory presets, user presets in local storage) and inside the plug-in as engine
// messages whose answers come back in the snapshots.
const test = require('node:test');
const { describe, before, after } = test;
const assert = require('node:assert/strict');
const h = require('./harness.js');
const { MURR_FILES, table } = require('./murr-files.js');

const T = table();
const skip = h.missing(MURR_FILES).filter((n) => /\.(js|html)$/.test(n)).join(', ') || false;
const HOSTILE = '<img src=x onerror="window.__pwned=1">\u202e"\'&amp;';
const STORE_KEY = 'murr-presets.v1';

// The factory presets in the order the bar shows and steps through them: by flavour.
const factoryOrder = T.flavours.flatMap((f) => T.presets.filter((p) => p.flavour === f));

function params() {
  const p = {};
  for (const r of T.params) p[r.id] = r.kind === 'switch' ? r.def !== 0 : r.def;
  return p;
}

// What the bar shows now.
function bar(page) {
  return page.evaluate(() => {
    const name = document.getElementById('presetName');
    const list = document.getElementById('presetList');
    const wasHidden = list.hidden;
    if (wasHidden) name.click();
    const items = [...list.querySelectorAll('[role=option]')].map((li) => ({
      name: li.querySelector('span').textContent,
      tag: li.querySelector('em') ? li.querySelector('em').textContent : '',
      disabled: li.getAttribute('aria-disabled') === 'true',
      selected: li.getAttribute('aria-selected') === 'true',
      group: document.getElementById(li.getAttribute('aria-describedby')).textContent,
    }));
    if (wasHidden) name.click();
    return {
      label: name.getAttribute('aria-label'),
      items,
      rename: !document.getElementById('presetRename').disabled,
      del: !document.getElementById('presetDelete').disabled,
      asking: document.getElementById('presetConfirm').hidden ? null : document.getElementById('presetQuestion').textContent,
      say: document.getElementById('presetSay').textContent,
    };
  });
}

async function saveAs(page, name) {
  await page.click('#presetSave');
  await page.fill('#presetField', name);
  await page.keyboard.press('Enter');
}

describe('Fenwild Murr\'s preset bar', () => {
  let browser;
  before(async () => { if (!skip) browser = await h.launch(); });
  after(async () => { if (browser) await browser.close(); });

  const open = (o = {}) => h.open(browser, { files: MURR_FILES, viewport: { width: 1040, height: 700 }, ...o });

  test('in the browser: save, changed mark, overwrite, rename, delete, factory names kept, all by keyboard too', { skip }, async () => {
    const opened = await open();
    const { page } = opened;
    const v = (id) => page.evaluate((k) => window.MurrFace.page.kit.v[k], id);
    const stored = () => page.evaluate((k) => JSON.parse(localStorage.getItem(k) || '{"presets":[]}').presets, STORE_KEY);

    let b = await bar(page);
    assert.equal(b.label, 'Preset: No preset');
    assert.deepEqual(b.items.map((i) => i.name), factoryOrder.map((p) => p.name));
    assert.deepEqual(b.items.map((i) => i.group), factoryOrder.map((p) => p.flavour));
    assert.ok(!b.rename && !b.del, 'nothing of the user\'s to rename or delete');

    // Save, then the mark once a setting moves away from it.
    await page.click('#flavourPlate');
    await saveAs(page, 'My Verb');
    b = await bar(page);
    assert.equal(b.label, 'Preset: My Verb');
    assert.deepEqual(b.items.filter((i) => i.tag).map((i) => [i.name, i.tag, i.group, i.selected]), [['My Verb', 'user', 'Plate', true]]);
    assert.ok(b.rename && b.del);
    assert.equal(b.say, 'Saved \u201cMy Verb\u201d');
    await page.evaluate(() => window.MurrFace.page.kit.set('decay', 5));
    assert.equal((await bar(page)).label, 'Preset: My Verb, changed');
    // Mix, output and the switches are not part of a preset: they change nothing.
    await page.evaluate(() => { window.MurrFace.page.kit.set('decay', 2.2); window.MurrFace.page.kit.set('mix', 80); });
    assert.equal((await bar(page)).label, 'Preset: My Verb');
    await page.evaluate(() => window.MurrFace.page.kit.set('decay', 5));

    // The same name again asks first; No keeps the old one, Yes replaces it.
    await saveAs(page, 'My Verb');
    assert.equal((await bar(page)).asking, 'Replace \u201cMy Verb\u201d?');
    await page.keyboard.press('Enter'); // the focus is on No
    assert.equal((await stored())[0].values.decay, 2.2);
    await saveAs(page, 'My Verb');
    await page.click('#presetYes');
    assert.equal((await stored())[0].values.decay, 5);
    assert.equal((await bar(page)).label, 'Preset: My Verb');
    assert.deepEqual(Object.keys((await stored())[0].values).filter((id) => ['mix', 'out', 'hold', 'bypass'].includes(id)), []);

    // A factory name is never replaced.
    await saveAs(page, factoryOrder[0].name);
    b = await bar(page);
    assert.equal(b.asking, null);
    assert.match(b.say, /is a factory preset/);
    assert.deepEqual((await stored()).map((p) => p.name), ['My Verb']);

    // Rename, and rename onto another user preset (asked first).
    await page.click('#presetRename');
    await page.fill('#presetField', 'Other Verb');
    await page.keyboard.press('Enter');
    await saveAs(page, 'Second');
    await page.click('#presetRename');
    await page.fill('#presetField', 'Other Verb');
    await page.keyboard.press('Enter');
    assert.equal((await bar(page)).asking, 'Replace \u201cOther Verb\u201d?');
    await page.click('#presetYes');
    assert.deepEqual((await stored()).map((p) => p.name), ['Other Verb']);
    assert.equal((await bar(page)).label, 'Preset: Other Verb');

    // Delete asks; No keeps it, Yes removes it.
    await page.click('#presetDelete');
    assert.equal((await bar(page)).asking, 'Delete \u201cOther Verb\u201d?');
    await page.keyboard.press('Escape');
    assert.equal((await stored()).length, 1);
    await page.click('#presetDelete');
    await page.click('#presetYes');
    b = await bar(page);
    assert.deepEqual(await stored(), []);
    assert.ok(!b.items.some((i) => i.tag));
    assert.ok(!b.rename && !b.del);

    // By keyboard: open the list from the name, walk to a factory preset, load it; then step.
    const target = factoryOrder.length - 1;
    await page.focus('#presetName');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Home');
    for (let i = 0; i < target; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    const want = factoryOrder[target];
    assert.equal((await bar(page)).label, `Preset: ${want.name}`);
    for (const [id, x] of Object.entries(want.values)) assert.equal(await v(id), x, id);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'presetName');
    await page.click('#presetNext');
    assert.equal((await bar(page)).label, `Preset: ${factoryOrder[0].name}`, 'next goes round the end');
    await page.click('#presetPrev');
    await page.click('#presetPrev');
    assert.equal((await bar(page)).label, `Preset: ${factoryOrder[target - 1].name}`);
    h.clean(opened);
    await opened.close();
  });

  test('in the browser: a damaged preset is listed but not loaded, a hostile name stays text, both kept over a reload', { skip }, async () => {
    const storage = { [STORE_KEY]: JSON.stringify({ presets: [
      { name: 'Broken', flavour: 'Plate' },
      { name: 'Half', flavour: 'Room', values: { decay: 'long' } },
      { name: 'Fine', flavour: 'Room', values: { decay: 3, size: 20 } },
      { name: '', flavour: 'Room', values: { decay: 3 } },
      7,
    ] }) };
    // Stored here and reloaded rather than through the harness's storage option (an init script
    // on every load): the reload below must find only what the page itself stored since.
    const opened = await open();
    const { page } = opened;
    await page.evaluate((items) => { for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v); }, storage);
    await page.reload();
    let b = await bar(page);
    const users = b.items.filter((i) => i.tag);
    assert.deepEqual(users.map((i) => [i.name, i.tag, i.disabled, i.group]),
      [['Fine', 'user', false, 'Room'], ['Half', 'damaged', true, 'Room'], ['Broken', 'damaged', true, 'Plate']]);

    // Choosing a damaged one says so and changes nothing; Delete in the list removes it.
    const before = await page.evaluate(() => JSON.stringify(window.MurrFace.page.kit.v));
    await page.click('#presetName');
    await page.click('#presetList [role=option][aria-disabled=true]', { force: true });
    assert.equal(await page.evaluate(() => JSON.stringify(window.MurrFace.page.kit.v)), before);
    assert.match((await bar(page)).say, /damaged/);
    await page.focus('#presetList');
    await page.keyboard.press('End');
    await page.keyboard.press('Delete');
    assert.equal((await bar(page)).asking, 'Delete \u201cBroken\u201d?');
    await page.click('#presetYes');
    assert.ok(!(await bar(page)).items.some((i) => i.name === 'Broken'));

    // A hostile name is kept and shown as the text it is.
    await saveAs(page, HOSTILE);
    b = await bar(page);
    assert.equal(b.label, `Preset: ${HOSTILE}`);
    assert.ok(b.items.some((i) => i.name === HOSTILE));
    await page.click('#presetName');
    assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('img').length, window.__pwned]), [0, undefined]);

    await page.reload();
    b = await bar(page);
    assert.deepEqual(b.items.filter((i) => i.tag).map((i) => i.name).sort(), [HOSTILE, 'Fine', 'Half'].sort());
    h.clean(opened);
    await opened.close();
  });

  test('inside the plug-in: every operation is an engine message, and each answer is taken once, by its revision', { skip }, async () => {
    const opened = await open({ bridge: { params: params() } });
    const { page } = opened;
    await page.waitForFunction(() => window.LWHost.started);
    const factory = factoryOrder.map((p) => ({ name: p.name, flavour: p.flavour, user: false, readable: true }));
    const list = factory.concat([
      { name: 'Mine', flavour: 'Room', user: true, readable: true },
      { name: 'Bad', flavour: 'Hall', user: true, readable: false },
      { name: factoryOrder[0].name, flavour: 'Plate', user: true, readable: true }, // a user preset named like a factory one
    ]);
    let rev = 1;
    const presets = (o) => opened.snapshot({ x: { presets: { rev, current: '', changed: false, list, result: null, ...o } } });
    let mark = (await opened.sent()).length;
    const msgs = async () => {
      const all = await opened.sent();
      const out = all.slice(mark).filter((e) => e.t === 'msg').map((e) => e.v);
      mark = all.length;
      return out;
    };

    // Before the plug-in's first list: the table's factory presets, nothing current.
    let b = await bar(page);
    assert.equal(b.items.length, factory.length);
    await presets({ current: 'Mine', changed: true });
    b = await bar(page);
    assert.equal(b.label, 'Preset: Mine, changed');
    assert.ok(b.rename && b.del);
    assert.deepEqual(b.items.filter((i) => i.tag).map((i) => [i.name, i.tag, i.disabled]),
      [['Mine', 'user', false], ['Bad', 'damaged', true], [factoryOrder[0].name, 'user', false]]);

    // Loading from the list, and the neighbours, as "load" with user said.
    await page.click('#presetName');
    await page.click(`#presetList [role=option]:has-text("${factoryOrder[1].name}")`);
    await page.click('#presetNext');
    // The shown order: by flavour, factory first, then the user's by name; damaged ones skipped.
    const order = T.flavours.flatMap((f) => list.filter((p) => p.flavour === f && !p.user)
      .concat(list.filter((p) => p.flavour === f && p.user).sort((x, y) => (x.name < y.name ? -1 : 1))))
      .filter((p) => p.readable);
    // No answer came back, so "Mine" is still current: Next is the one after it.
    const after = order[(order.findIndex((p) => p.name === 'Mine' && p.user) + 1) % order.length];
    assert.deepEqual(await msgs(), [
      { type: 'preset', op: 'load', name: factoryOrder[1].name, user: false },
      { type: 'preset', op: 'load', name: after.name, user: after.user },
    ]);

    // Save onto an existing name: asked only after the plug-in says it exists, then sent again.
    await saveAs(page, 'Mine');
    assert.deepEqual(await msgs(), [{ type: 'preset', op: 'save', name: 'Mine', overwrite: false }]);
    rev++;
    await presets({ current: 'Mine', result: { op: 'save', ok: false, name: 'Mine', error: 'exists' } });
    assert.equal((await bar(page)).asking, 'Replace \u201cMine\u201d?');
    await page.click('#presetYes');
    assert.deepEqual(await msgs(), [{ type: 'preset', op: 'save', name: 'Mine', overwrite: true }]);
    rev++;
    await presets({ current: 'Mine', result: { op: 'save', ok: true, name: 'Mine' } });
    assert.equal((await bar(page)).say, 'Saved \u201cMine\u201d');
    // A name the plug-in made safe for a file and found taken by a factory preset: said, not asked.
    await saveAs(page, factoryOrder[3].name + '/');
    rev++;
    await presets({ current: 'Mine', result: { op: 'save', ok: false, name: factoryOrder[3].name, error: 'exists' } });
    assert.equal((await bar(page)).asking, null);
    assert.match((await bar(page)).say, /is a factory preset/);
    await msgs();
    // The same revision again (a later snapshot): its answer is not taken a second time.
    await page.evaluate(() => { document.getElementById('presetSay').textContent = ''; });
    await presets({ current: 'Mine', result: { op: 'save', ok: true, name: 'Mine' } });
    assert.equal((await bar(page)).say, '');

    // Rename onto an existing name, delete with its question, and the failures said.
    await page.click('#presetRename');
    await page.fill('#presetField', 'Yours');
    await page.keyboard.press('Enter');
    assert.deepEqual(await msgs(), [{ type: 'preset', op: 'rename', name: 'Mine', to: 'Yours', overwrite: false }]);
    rev++;
    await presets({ current: 'Mine', result: { op: 'rename', ok: false, name: 'Yours', error: 'exists' } });
    assert.equal((await bar(page)).asking, 'Replace \u201cYours\u201d?');
    await page.click('#presetYes');
    assert.deepEqual(await msgs(), [{ type: 'preset', op: 'rename', name: 'Mine', to: 'Yours', overwrite: true }]);
    await page.click('#presetDelete');
    await page.click('#presetNo');
    assert.deepEqual(await msgs(), []);
    await page.click('#presetDelete');
    await page.click('#presetYes');
    assert.deepEqual(await msgs(), [{ type: 'preset', op: 'delete', name: 'Mine' }]);
    const errors = [['bad name', /cannot be used/], ['unreadable', /damaged/], ['write failed', /could not be written/],
      ['not found', /not there/], ['something new', /did not work/]];
    for (const [error, said] of errors) {
      rev++;
      await presets({ current: 'Mine', result: { op: 'delete', ok: false, name: 'Mine', error } });
      assert.match((await bar(page)).say, said, error);
    }
    // A save onto a factory name that the plug-in refuses is not offered as a replacement.
    await saveAs(page, factoryOrder[2].name);
    rev++;
    await presets({ current: 'Mine', result: { op: 'save', ok: false, name: factoryOrder[2].name, error: 'exists' } });
    b = await bar(page);
    assert.equal(b.asking, null);
    assert.match(b.say, /is a factory preset/);
    await msgs();

    // Damaged reports: the page keeps going and shows what it can.
    for (const junk of [{ rev: 99, list: 'x' }, { rev: 100, list: [null, 3, { name: 5 }, { name: 'Ok', user: 'yes' }], current: 7 }, 'presets']) {
      await opened.snapshot({ x: { presets: junk } });
    }
    b = await bar(page);
    assert.equal(b.label, 'Preset: No preset');
    assert.deepEqual(b.items.map((i) => [i.name, i.tag, i.group]), [['Ok', '', 'Other']]);
    h.clean(opened);
    await opened.close();
  });
});
