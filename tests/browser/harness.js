'use strict';
/*
 * Harness for the face's page tests: headless Chromium (Debian's `chromium`, found on PATH)
 * driven by playwright-core, kept off the network.
 *
 *   const h = require('./harness.js');
 *
 *   h.FACE_FILES            the fifteen files the module carries, by name
 *   h.missing(files?)       names of face files not yet in the source tree; until they exist, the
 *                           failed loads of exactly these files are not counted as errors
 *   h.stage(files?)         a fresh temporary folder holding the face flat, exactly as the module
 *                           serves it: scripts, style sheets and the fonts under their four names
 *                           (removed when the process exits). files: another edition's map of
 *                           served name to source path (default FACE_FILES, the small edition's)
 *   await h.launch(engine)  a Browser: headless, no background networking, no component updates,
 *                           no sync, no QUIC, a new empty profile; --no-sandbox only as root.
 *                           engine 'chromium' (default) or 'firefox' (Debian's firefox-esr, driven
 *                           over WebDriver BiDi)
 *   h.engines()             the engines installed here, of those two
 *   await h.serve(dir)      a static server on 127.0.0.1 (random port) for dir:
 *                           { url, requests: [paths asked for], close() }
 *   await h.open(browser, options) opens index.html and answers
 *       { page, errors, requests, outside, sent(), snapshot(d), close() }
 *     options:
 *       via        'file' (default: the staged folder from disk) or 'server' (needs `server`)
 *       files      the edition's files (default FACE_FILES)
 *       dir        the staged folder for 'file' (default: one staged for this call)
 *       server     from h.serve(), for via 'server'
 *       viewport   { width, height } in CSS pixels (default 1000 × 700)
 *       storage    { key: value } written to localStorage before the page's scripts run
 *       bridge     false (default: an ordinary browser) or true / an object: a fake
 *                  window.__JUCE__ installed before the page's scripts. It records every
 *                  emitted event and answers "ready" with an "lwState" snapshot with UI (through
 *                  emitByBackend, as the editor does). Object members: params (the snapshot's p,
 *                  default the small edition's five), snapshot (members merged
 *                  into every snapshot, e.g. { p: { decay: 5 } }), standalone (boolean),
 *                  ui (the stored face text), stream (true: a snapshot every 33 ms, whose p
 *                  follows the "set" events like a host's parameters do)
 *       query      text appended to the page address (e.g. '?rate=96000')
 *   The answer:
 *       errors     console errors and uncaught exceptions of the page, as text
 *       requests   every URL the page asked for
 *       outside    requests outside the page's own files (anything but the staged folder on
 *                  disk, the local server's face files, and data:/blob: addresses)
 *       sent()     the events the page emitted to the fake bridge: [{ t, id, v, at }], where
 *                  `at` is the page's clock (performance.now()) when it was emitted
 *       snapshot(d) sends one "lwState" snapshot now: the defaults, then bridge.snapshot,
 *                  then d, merged member by member (p and x merged one level deeper)
 *       close()    closes the page's context
 *   h.clean(opened)  asserts no console error and no request outside the page's own files
 *   await h.stopClock(page) gives the page a fake clock (timers, animation frames, Date and
 *                   performance.now) that stands still until the test moves it with
 *                   page.clock.runFor(ms): how long the page waited is then exact, however
 *                   busy the machine
 *   await h.settle(page) waits for the fonts and two animation frames
 */
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');

const FACE_FILES = {
  'index.html': 'editions/kest/web/index.html',
  'lw-host.js': 'Shared/web/lw-host.js',
  'lw-window.js': 'Shared/web/lw-window.js',
  'fenwild.js': 'Shared/web/fenwild.js',
  'lw-kest.js': 'Shared/web/lw-kest.js',
  'lw-kest.css': 'Shared/web/lw-kest.css',
  'murr-kest.js': 'editions/kest/web/murr-kest.js',
  'murr-kest.css': 'editions/kest/web/murr-kest.css',
  'fenwild-audio.js': 'Shared/web/fenwild-audio.js',
  'fenwild-worklet.js': 'Shared/web/fenwild-worklet.js',
  'murr-dsp.js': 'Shared/web/murr-dsp.js',
  'Italiana-n400.woff2': 'node_modules/@fontsource/italiana/files/italiana-latin-400-normal.woff2',
  'Montserrat-n400.woff2': 'node_modules/@fontsource-variable/montserrat/files/montserrat-latin-wght-normal.woff2',
  'Montserrat-n500.woff2': 'node_modules/@fontsource-variable/montserrat/files/montserrat-latin-wght-normal.woff2',
  'Montserrat-n600.woff2': 'node_modules/@fontsource-variable/montserrat/files/montserrat-latin-wght-normal.woff2',
};

const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.woff2': 'font/woff2' };

function missing(files = FACE_FILES) {
  return Object.keys(files).filter((name) => !fs.existsSync(path.join(ROOT, files[name])));
}

const staged = [];
process.on('exit', () => {
  for (const dir of staged) fs.rmSync(dir, { recursive: true, force: true });
});

function stage(files = FACE_FILES) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lw-face-'));
  staged.push(dir);
  for (const [name, source] of Object.entries(files)) {
    const from = path.join(ROOT, source);
    if (fs.existsSync(from)) fs.copyFileSync(from, path.join(dir, name));
  }
  return dir;
}

function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch (e) { /* try the next name */ }
  }
  throw new Error('chromium is not installed (scripts/setup.sh installs it)');
}

function findFirefox() {
  for (const name of ['firefox-esr', 'firefox']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch (e) { /* try the next name */ }
  }
  return null;
}

function engines() {
  return findFirefox() ? ['chromium', 'firefox'] : ['chromium'];
}

async function launch(engine = 'chromium') {
  let pw;
  try {
    pw = require('playwright-core');
  } catch (e) {
    throw new Error('playwright-core is not installed (scripts/setup.sh runs npm ci)');
  }
  if (engine === 'firefox') {
    // The "moz-" channels drive an unpatched Firefox over WebDriver BiDi.
    return pw.firefox.launch({
      channel: 'moz-firefox',
      executablePath: findFirefox(),
      headless: true,
      firefoxUserPrefs: {
        'media.autoplay.default': 0,
        'network.dns.disablePrefetch': true,
        'app.update.enabled': false,
      },
    });
  }
  const { chromium } = pw;
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  // playwright gives every launch a new, empty profile folder of its own.
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: !root,
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
      '--disable-default-apps',
      '--disable-extensions',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

function serve(dir) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, name);
    if (name.includes('/') || !fs.existsSync(file)) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const url = `http://127.0.0.1:${server.address().port}/`;
      resolve({ url, requests, close: () => new Promise((done) => server.close(done)) });
    });
  });
}

// Runs in the page before its own scripts: the fake framework bridge.
function fakeBridge(cfg) {
  const listeners = {};
  const counts = {};
  const sent = [];
  const p = cfg.params || { decay: 2.2, size: 55, damping: 40, mix: 30, bypass: false };
  const base = {
    p, x: { type: 'meter', inPk: 0, outPk: 0, latency: 0, load: 0, overruns: 0, sr: 48000, live: true,
      span: 1, wet: 0, inp: 0, rt: 2.2, holding: false },
    peak: 0, rms: 0, clip: 1, bpm: 120, playing: false, ppq: 0, hasPos: false,
  };
  function merge(into, d) {
    if (!d) return into;
    for (const k of Object.keys(d)) {
      if ((k === 'p' || k === 'x') && d[k] && typeof d[k] === 'object') into[k] = Object.assign({}, into[k], d[k]);
      else into[k] = d[k];
    }
    return into;
  }
  function build(d, withUi) {
    const snap = merge(merge(JSON.parse(JSON.stringify(base)), cfg.snapshot), d);
    if (withUi) Object.assign(snap, { ui: cfg.ui || '', sr: 48000, standalone: !!cfg.standalone });
    return snap;
  }
  const backend = {
    addEventListener(id, fn) {
      (listeners[id] = listeners[id] || []).push(fn);
      counts[id] = (counts[id] || 0) + 1;
      return [id, counts[id] - 1];
    },
    removeEventListener(token) {
      const list = listeners[token[0]] || [];
      const i = list.length > token[1] ? token[1] : -1;
      if (i >= 0) list[i] = null;
    },
    emitEvent(id, obj) {
      // The payload travels as JSON text, as it does to the native side.
      const payload = obj === undefined ? undefined : JSON.parse(JSON.stringify(obj));
      if (id !== 'lw') return;
      sent.push(Object.assign({ at: performance.now() }, payload));
      if (!payload || typeof payload !== 'object') return;
      if (payload.t === 'ready') setTimeout(() => backend.emitByBackend('lwState', JSON.stringify(build(null, true))), 0);
      if (payload.t === 'set' && payload.id in p) p[payload.id] = typeof p[payload.id] === 'boolean' ? !!payload.v : payload.v;
    },
    emitByBackend(id, text) {
      const d = JSON.parse(text);
      for (const fn of (listeners[id] || []).slice()) if (fn) fn(d);
    },
  };
  window.__JUCE__ = {
    postMessage() {},
    initialisationData: { __juce__platform: ['linux'], __juce__functions: [], __juce__registeredGlobalEventIds: ['lw'],
      __juce__sliders: [], __juce__toggles: [], __juce__comboBoxes: [] },
    backend,
  };
  window.__lwTest = {
    sent,
    snapshot(d) { backend.emitByBackend('lwState', JSON.stringify(build(d, false))); },
  };
  if (cfg.stream) {
    let ready = false;
    setInterval(() => {
      ready = ready || sent.some((e) => e.t === 'ready');
      if (ready) window.__lwTest.snapshot();
    }, 33);
  }
}

async function open(browser, options = {}) {
  const via = options.via || 'file';
  const files = options.files || FACE_FILES;
  const viewport = options.viewport || { width: 1000, height: 700 };
  const context = await browser.newContext({ viewport, deviceScaleFactor: options.deviceScaleFactor || 1 });
  const page = await context.newPage();
  const errors = [];
  const requests = [];
  const outside = [];
  let dir = options.dir;
  let base;
  if (via === 'server') {
    assert.ok(options.server, "via 'server' needs the server from h.serve()");
    base = options.server.url;
  } else {
    dir = dir || stage(files);
    base = `file://${dir}/`;
  }
  const own = new Set(Object.keys(files).map((name) => base + name));
  // While the face is still being written, the loads of its absent files are expected to fail.
  const absent = new Set(missing(files).map((name) => base + name));
  page.on('console', (msg) => {
    if (msg.type() !== 'error' || absent.has(msg.location().url)) return;
    errors.push(`console: ${msg.text()} ${JSON.stringify(msg.location())}`);
  });
  page.on('pageerror', (err) => errors.push(`exception: ${err.message}`));
  page.on('requestfailed', (r) => {
    if (!absent.has(r.url())) errors.push(`request failed: ${r.url()} ${r.failure() && r.failure().errorText}`);
  });
  page.on('request', (r) => {
    const url = r.url();
    requests.push(url);
    const plain = url.split(/[?#]/)[0];
    if (/^(data|blob):/.test(url)) return;
    if (own.has(plain) || plain === base) return;
    outside.push(url);
  });
  // Anything that is not the page's own: refused before it can leave the machine.
  await context.route(/^https?:/, (route) => {
    const url = route.request().url().split(/[?#]/)[0];
    return own.has(url) || url === base ? route.continue() : route.abort();
  });
  if (options.storage) {
    await page.addInitScript((items) => {
      // Firefox runs this on the blank document before the face too, where storage is refused.
      if (!/^(https?|file):$/.test(location.protocol)) return;
      if (sessionStorage.getItem('__lwStored')) return; // only before the first load, not on reloads
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      sessionStorage.setItem('__lwStored', '1');
    }, options.storage);
  }
  if (options.bridge) await page.addInitScript(fakeBridge, options.bridge === true ? {} : options.bridge);
  await page.goto(base + 'index.html' + (options.query || ''), { waitUntil: 'load' });
  return {
    page,
    context,
    errors,
    requests,
    outside,
    sent: () => page.evaluate(() => (window.__lwTest ? window.__lwTest.sent.slice() : [])),
    snapshot: (d) => page.evaluate((snap) => window.__lwTest.snapshot(snap), d || {}),
    close: () => context.close(),
  };
}

function clean(opened) {
  assert.deepEqual(opened.errors, [], 'console errors');
  assert.deepEqual(opened.outside, [], 'requests outside the page');
}

async function settle(page) {
  await page.evaluate(() => document.fonts.ready.then(() => new Promise((done) =>
    requestAnimationFrame(() => requestAnimationFrame(done)))));
}

async function stopClock(page) {
  await page.evaluate(() => { window.__realFrame = window.requestAnimationFrame.bind(window); });
  await page.clock.install();
  // An installed clock runs on with real time until it is paused. Pausing jumps to a given
  // time: a minute after the page's now, which no delay before the call can overtake.
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 60000);
  // A frame the page asked for before the clock stopped still comes in real time, however late
  // a busy machine brings it; after two real frames the page's own ask on the stopped clock.
  await page.evaluate(() => new Promise((done) => window.__realFrame(() => window.__realFrame(done))));
}

module.exports = { FACE_FILES, ROOT, missing, stage, launch, engines, serve, open, clean, settle, stopClock };
