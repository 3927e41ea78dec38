'use strict';
// scripts/preview.sh on a fresh clone: before it, the page opened from disk has neither its
// shared scripts nor its style sheet; after it, the address it prints opens the whole face in
// Chromium, with the preview's own Play button, and loads nothing from anywhere else.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const h = require('../browser/harness.js');

function freshClone(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-preview-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // Only what git carries: the placed links and fonts are ignored files, absent from a clone.
  const tracked = execFileSync('git', ['ls-files', '-z', 'scripts', 'editions/kest/web', 'Shared/web'], { cwd: h.ROOT })
    .toString().split('\0').filter(Boolean);
  for (const name of tracked) {
    fs.mkdirSync(path.join(dir, path.dirname(name)), { recursive: true });
    fs.copyFileSync(path.join(h.ROOT, name), path.join(dir, name));
    fs.chmodSync(path.join(dir, name), fs.statSync(path.join(h.ROOT, name)).mode);
  }
  fs.symlinkSync(path.join(h.ROOT, 'node_modules'), path.join(dir, 'node_modules'));
  return dir;
}

async function look(browser, address) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  const page = await context.newPage();
  const failed = [];
  const outside = [];
  page.on('requestfailed', (r) => failed.push(r.url()));
  page.on('request', (r) => { if (!/^(file|data|blob):/.test(r.url())) outside.push(r.url()); });
  await context.route(/^https?:/, (route) => route.abort());
  await page.goto(address, { waitUntil: 'load' });
  await h.settle(page);
  const seen = await page.evaluate(() => ({
    width: getComputedStyle(document.querySelector('.kest')).width,
    knobs: document.querySelector('.kestControls').children.length,
    play: !!document.getElementById('play'),
    font: document.fonts.check('16px Montserrat'),
  }));
  await context.close();
  return { ...seen, failed, outside };
}

test('the preview script makes the page whole in a fresh clone and prints its address', { timeout: 240000 }, async (t) => {
  let tracked;
  try {
    tracked = execFileSync('git', ['rev-parse', '--is-inside-work-tree'], { cwd: h.ROOT }).toString().trim();
  } catch (e) { /* not a git checkout */ }
  if (tracked !== 'true') return t.skip('the source tree is not a git checkout');

  const clone = freshClone(t);
  const page = path.join(clone, 'editions/kest/web/index.html');
  const browser = await h.launch();
  t.after(() => browser.close());

  const before = await look(browser, `file://${page}`);
  assert.notEqual(before.width, '900px', 'a fresh clone has no style sheet beside the page');
  assert.ok(before.failed.length > 0);

  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const said = execFileSync('sh', [path.join(clone, 'scripts/preview.sh')], { env, encoding: 'utf8' });
  const address = (said.match(/The preview page: (file:\/\/\S+)/) || [])[1];
  assert.equal(address, `file://${page}`, said);

  const after = await look(browser, address);
  assert.deepEqual(after.failed, []);
  assert.deepEqual(after.outside, []);
  assert.equal(after.width, '900px');
  assert.ok(after.knobs >= 4, `${after.knobs} knobs`);
  assert.ok(after.play, 'the preview puts its Play button in the foot');
  assert.ok(after.font, 'the fonts are placed too');

  // A second run changes nothing and says the same.
  assert.equal(execFileSync('sh', [path.join(clone, 'scripts/preview.sh'), '--print'], { env, encoding: 'utf8' }), said);
});
