'use strict';
// Screenshots of the face for a person to look at (not a test): the browser page at 75 %, 100 %
// and 150 % (also with the size menu open, and with the keyboard on a knob), and the hosted face with the engine breathing at DECAY 0.2 s and 20 s.
// Usage: node tests/browser/screenshots.js [folder]   (default build/screenshots)
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');

const KEY = 'lwwin2.lw-murr-kest';

async function main() {
  const out = path.resolve(process.argv[2] || path.join(h.ROOT, 'build', 'screenshots'));
  fs.mkdirSync(out, { recursive: true });
  const browser = await h.launch();
  const dir = h.stage();
  const shots = [];
  try {
    for (const size of ['0.75', '1', '1.5']) {
      const o = await h.open(browser, { dir, viewport: { width: 1400, height: 900 }, storage: { [KEY]: size } });
      await h.settle(o.page);
      await o.page.waitForTimeout(300);
      const file = path.join(out, `face-${Math.round(Number(size) * 100)}.png`);
      await o.page.screenshot({ path: file });
      // The page's own size menu open; then the keyboard's focus glow with a typed value open.
      await o.page.click('#winSizeBtn');
      const menu = file.replace('.png', '-menu.png');
      await o.page.screenshot({ path: menu });
      await o.page.keyboard.press('Escape');
      await o.page.keyboard.press('Tab');
      await o.page.keyboard.press('Tab');
      await o.page.keyboard.press('Enter');
      const keys = file.replace('.png', '-keys.png');
      await o.page.screenshot({ path: keys });
      shots.push([file, o.errors.concat(o.outside)], [menu, []], [keys, []]);
      await o.close();
    }
    for (const decay of [0.2, 20]) {
      // The engine reports a wet signal about -26 dB and the decay it runs at.
      const o = await h.open(browser, {
        dir,
        viewport: { width: 900, height: 560 },
        bridge: { stream: true, snapshot: { p: { decay }, x: { wet: 0.05, rt: decay, inPk: 0.6, outPk: 0.4 } } },
      });
      await h.settle(o.page);
      await o.page.waitForTimeout(4000);
      const file = path.join(out, `scene-decay-${String(decay).replace('.', '_')}s.png`);
      await o.page.screenshot({ path: file });
      shots.push([file, o.errors.concat(o.outside)]);
      await o.close();
    }
  } finally {
    await browser.close();
  }
  for (const [file, problems] of shots) console.log(file + (problems.length ? `  problems: ${problems.join('; ')}` : ''));
}

main().catch((e) => { console.error(e); process.exit(1); });
