'use strict';
// The preview's sound in headless Chromium: the page opened from disk builds the worklet module
// from a data address and renders through "fenwild-murr"; the built-in sounds; Play, the source
// menu, the file chooser and their status texts; and inside the plug-in, no sound of its own.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.js');

const needed = h.missing().filter((name) => /\.(js|html)$/.test(name));
const skip = needed.length ? `the face is incomplete: ${needed.join(', ')}` : false;

let browser;
test.before(async () => { if (!skip) browser = await h.launch(); });
test.after(async () => { if (browser) await browser.close(); });

const status = (page) => page.evaluate(() => document.getElementById('kestStatus').textContent);
const waitStatus = (page, re) => page.waitForFunction((src) => new RegExp(src).test(document.getElementById('kestStatus').textContent), re.source, { timeout: 10000 });

/** A short WAV file: 0.25 s of a 440 Hz tone, 16-bit mono. */
function wav(rate = 48000) {
  const n = Math.round(rate / 4), b = Buffer.alloc(44 + 2 * n);
  b.write('RIFF', 0); b.writeUInt32LE(36 + 2 * n, 4); b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(2 * rate, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(8000 * Math.sin(2 * Math.PI * 440 * i / rate)), 44 + 2 * i);
  return b;
}

test('from disk: the worklet module loads from a data address and the drum loop comes out with its reverb', { skip }, async () => {
  const opened = await h.open(browser);
  const r = await opened.page.evaluate(async () => {
    // The module text exactly as the page builds it.
    const code = 'const B=(' + String(window.fenwildWorkletBase) + ')();const M=(' + String(window.fenwildMurrMath) +
      ')();(' + String(window.fenwildMurrWorklet) + ')(B,M);';
    const rate = 48000;
    const probe = new OfflineAudioContext(2, 1, rate);
    const loop = Fenwild.sounds.drumLoop(probe);
    const ctx = new OfflineAudioContext(2, loop.length + 2 * rate, rate);
    await ctx.audioWorklet.addModule('data:application/javascript;charset=utf-8,' + encodeURIComponent(code));
    const node = new AudioWorkletNode(ctx, 'fenwild-murr', {
      numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2], channelCount: 2, channelCountMode: 'explicit',
    });
    const posted = [];
    let processorErrors = 0;
    node.port.onmessage = (e) => posted.push(e.data);
    node.onprocessorerror = () => processorErrors++;
    // Odd messages first: none of them may break the processor.
    for (const d of [null, 42, 'state', { type: 'state', state: 'x' }, { type: 'state', state: { flavour: 'cave', hold: 1, size: '80' } },
      { type: 'host', bpm: 'fast' }]) node.port.postMessage(d);
    node.port.postMessage({ type: 'state', state: { flavour: 'hall', predelay: 20, size: 55, decay: Math.log2(2.2), damping: 40,
      bass: 1.2, diffusion: 80, mod: 30, width: 100, lowcut: 80, highcut: 12000, hold: false, mix: 30, out: 0, bypass: false } });
    const src = new AudioBufferSourceNode(ctx, { buffer: loop });
    src.connect(node);
    node.connect(ctx.destination);
    src.start(0);
    // A pause after the first quanta lets the port deliver the settings, as a live context would.
    ctx.suspend(1024 / rate).then(() => setTimeout(() => ctx.resume(), 100));
    const out = await ctx.startRendering();
    await new Promise((done) => setTimeout(done, 200)); // let the last port messages arrive
    const rms = (from, to) => {
      let e = 0;
      for (let c = 0; c < 2; c++) { const x = out.getChannelData(c); for (let i = from; i < to; i++) e += x[i] * x[i]; }
      return Math.sqrt(e / (2 * (to - from)));
    };
    const end = loop.length;
    return {
      during: rms(0, end), after: rms(end + 0.05 * rate, end + 0.5 * rate), late: rms(end + 1.5 * rate, end + 2 * rate),
      faults: posted.filter((m) => m && m.type === 'fault').length, processorErrors,
      meters: posted.filter((m) => m && m.type === 'meter').length,
      rt: (posted.filter((m) => m && m.type === 'meter').pop() || {}).rt,
    };
  });
  assert.ok(r.during > 0.05, `the loop comes through: ${r.during}`);
  assert.ok(r.after > r.during * 0.05, `the tail rings on after the loop ends: ${r.after} vs ${r.during}`);
  assert.ok(r.late < r.after * 0.5, `and dies away: ${r.late} vs ${r.after}`);
  assert.equal(r.faults, 0);
  assert.equal(r.processorErrors, 0, 'no exception left the processor');
  assert.ok(r.meters > 100 && Math.abs(r.rt - 2.2) < 1e-6, `meters with the reported decay: ${r.meters}, ${r.rt}`);
  h.clean(opened);
  await opened.close();
});

test('built-in sounds: pink noise at -18 dB RMS, the drum loop peaking at 0.7, the same on every build', { skip }, async () => {
  const sum = async () => {
    const opened = await h.open(browser);
    const r = await opened.page.evaluate(() => {
      const out = {};
      for (const rate of [44100, 48000]) {
        const ctx = new OfflineAudioContext(2, 1, rate);
        const pink = Fenwild.sounds.pinkNoise(ctx);
        const a = Fenwild.sounds.drumLoop(ctx), b = Fenwild.sounds.drumLoop(ctx);
        const chan = (buf, c) => buf.getChannelData(c);
        const rmsDb = [0, 1].map((c) => { const x = chan(pink, c); let e = 0; for (const v of x) e += v * v; return 20 * Math.log10(Math.sqrt(e / x.length)); });
        let peak = 0, same = true, hash = 0;
        for (let c = 0; c < 2; c++) {
          const x = chan(a, c), y = chan(b, c);
          for (let i = 0; i < x.length; i++) {
            peak = Math.max(peak, Math.abs(x[i]));
            if (x[i] !== y[i]) same = false;
            hash = (hash * 31 + Math.round(x[i] * 1e6)) % 1000000007;
          }
        }
        out[rate] = {
          pinkSeconds: pink.duration, rmsDb, loopLength: a.length, peak, same, hash,
        };
      }
      return out;
    });
    await opened.close();
    return r;
  };
  const first = await sum();
  const second = await sum();
  for (const rate of ['44100', '48000']) {
    const r = first[rate];
    assert.ok(Math.abs(r.pinkSeconds - 8) < 1e-9, 'eight seconds of noise');
    for (const db of r.rmsDb) assert.ok(Math.abs(db + 18) < 0.01, `pink noise RMS ${db} dB`);
    assert.equal(r.loopLength, Math.round(8 * 60 / 104 * Number(rate)), 'two bars at 104 bpm');
    assert.ok(Math.abs(r.peak - 0.7) < 1e-6, `loop peak ${r.peak}`);
    assert.equal(r.same, true, 'two builds in one page are identical');
    assert.equal(r.hash, second[rate].hash, 'and the same in another page');
  }
});

test('Play and Stop, the rate from the address, and the source menu', { skip }, async () => {
  const cases = [
    // [query, expected rate or null (the browser's own)]
    ['?rate=48000', 48000],
    ['?rate=96000', 96000],
    ['?rate=5000', null],
  ];
  for (const [query, rate] of cases) {
    const opened = await h.open(browser, { query });
    const { page } = opened;
    assert.equal(await status(page), 'Preview \u00b7 a sound to hear it with');
    await page.click('#play');
    await waitStatus(page, /kHz$/);
    const got = await page.evaluate(() => ({
      status: document.getElementById('kestStatus').textContent,
      play: document.getElementById('play').textContent,
      on: document.getElementById('play').classList.contains('on'),
    }));
    const shown = rate || (await page.evaluate(() => new AudioContext().sampleRate));
    assert.deepEqual(got, { status: `Drum loop \u00b7 ${(shown / 1000).toFixed(1)} kHz`, play: 'Stop', on: true }, query);
    if (rate === 48000) {
      // The worklet's reports reach the page's scene.
      await page.waitForFunction(() => window.MurrKest.page.live.wet > 0 && window.MurrKest.page.live.rt > 0, null, { timeout: 10000 });
      await page.selectOption('#source', 'pink');
      await waitStatus(page, /^Pink noise/);
      await page.click('#play');
      assert.deepEqual(await page.evaluate(() => [document.getElementById('kestStatus').textContent,
        document.getElementById('play').textContent, document.getElementById('play').classList.contains('on')]), ['Audio idle', 'Play', false]);
    }
    h.clean(opened);
    await opened.close();
  }
});

test('the handle: monitor gain, a side-chain input and custom sounds that start together', { skip }, async () => {
  const opened = await h.open(browser, { query: '?rate=48000' });
  const r = await opened.page.evaluate(async () => {
    const code = 'const B=(' + String(window.fenwildWorkletBase) + ')();const M=(' + String(window.fenwildMurrMath) +
      ')();(' + String(window.fenwildMurrWorklet) + ')(B,M);';
    const mk = (tag, props) => Object.assign(document.createElement(tag), props);
    const source = mk('select', {});
    for (const v of ['loop', 'duo']) source.appendChild(new Option(v === 'duo' ? 'Two voices' : 'Drum loop', v));
    const els = { source, play: mk('button', {}), monitor: mk('input', { type: 'range', min: -60, max: 6, value: -6 }),
      status: mk('span', {}), file: mk('input', { type: 'file' }) };
    let built = 0, taps = 0, readies = 0;
    const a = Fenwild.preview({
      code, name: 'fenwild-murr', els, inputs: 2, tap: () => taps++, onReady: () => readies++,
      custom: { duo: (ctx) => { built++; return { main: ctx.createBuffer(2, 4800, ctx.sampleRate), side: ctx.createBuffer(2, 2400, ctx.sampleRate) }; } },
    });
    await a.ensure();
    await a.ensure();
    const out = { gain: a.mon.gain.value, sideIn: !!a.sideIn, inputs: a.node.numberOfInputs, readies };
    els.monitor.value = '-60';
    els.monitor.dispatchEvent(new Event('input'));
    // 0.3 s of audio time (fifteen time constants), however slowly a loaded machine renders it:
    // on two busy cores the audio thread can fall far behind the wall clock, so the only bound
    // on the wait is one that a running audio clock never reaches.
    const from = a.ctx.currentTime;
    const giveUp = performance.now() + 60000;
    while (a.ctx.currentTime < from + 0.3 && performance.now() < giveUp) await new Promise((done) => setTimeout(done, 20));
    out.shut = a.mon.gain.value;
    out.waited = a.ctx.currentTime - from;
    source.value = 'duo';
    await a.start();
    await a.start();
    out.duo = { status: els.status.textContent, side: !!a.sideSrc, built, taps, loops: [a.src.loop, a.sideSrc.loop] };
    source.appendChild(new Option('Something else', 'unheard-of'));
    source.value = 'unheard-of';
    await a.start();
    out.unknown = els.status.textContent;
    a.stop();
    out.stopped = { src: a.src, side: a.sideSrc, playing: a.playing, play: els.play.textContent };
    return out;
  });
  assert.ok(Math.abs(r.gain - Math.pow(10, -6 / 20)) < 1e-6, `monitor at -6 dB: ${r.gain}`);
  assert.ok(r.shut < 1e-4, `at -60 the monitor glides to nothing: ${r.shut} after ${r.waited} s of audio`);
  assert.deepEqual([r.sideIn, r.inputs, r.readies], [true, 2, 1], 'two inputs, the second fed by sideIn; ready once');
  assert.deepEqual(r.duo, { status: 'Two voices \u00b7 48.0 kHz', side: true, built: 1, taps: 2, loops: [true, true] });
  assert.equal(r.unknown, 'Drum loop \u00b7 48.0 kHz', 'a source the preview does not know plays the drum loop');
  assert.deepEqual(r.stopped, { src: null, side: null, playing: false, play: 'Play' });
  h.clean(opened);
  await opened.close();
});

test('failures say so: a refused microphone, a file that is not audio; a good file plays', { skip }, async () => {
  const opened = await h.open(browser, { query: '?rate=48000' });
  const { page } = opened;
  await page.evaluate(() => {
    // The browser's refusal, as a user who says no to the microphone gets it.
    navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
    const s = document.getElementById('source');
    s.appendChild(new Option('Live input', 'input'));
    document.querySelector('input[type=range]').value = '-6';
  });
  await page.selectOption('#source', 'input');
  await page.click('#play');
  await waitStatus(page, /^Audio could not start/);
  assert.equal(await status(page), 'Audio could not start: Permission denied');
  assert.deepEqual(await page.evaluate(() => [document.querySelector('input[type=range]').value,
    document.getElementById('play').textContent]), ['-60', 'Retry'], 'the monitor was shut first, and nothing plays');

  // Play with "file" chosen and nothing loaded only opens the chooser.
  await page.evaluate(() => { document.getElementById('source').value = 'file'; });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser', { timeout: 5000 }), page.click('#play')]);
  assert.ok(chooser, 'the file chooser opened');
  assert.equal(await page.evaluate(() => document.getElementById('play').textContent), 'Play');

  const file = page.locator('input[type=file]');
  await file.setInputFiles({ name: 'notes.txt', mimeType: 'audio/wav', buffer: Buffer.from('these are words, not sound') });
  await waitStatus(page, /^That file/);
  assert.equal(await status(page), 'That file could not be read as audio');
  assert.equal(await page.evaluate(() => document.getElementById('play').textContent), 'Play', 'nothing else changed');

  await file.setInputFiles({ name: 'tone.wav', mimeType: 'audio/wav', buffer: wav() });
  await waitStatus(page, /kHz$/);
  assert.equal(await status(page), 'tone.wav \u00b7 48.0 kHz');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('source').value, document.querySelector('input[type=file]').value]),
    ['file', ''], 'the menu shows the file, and the chooser is emptied for the next pick');
  // A processor module that does not load: said so on every try, not just the first.
  const broken = await page.evaluate(async () => {
    const els = { status: document.createElement('span'), play: document.createElement('button') };
    const a = Fenwild.preview({ code: 'this is not a processor (', name: 'fenwild-murr', els });
    const seen = [];
    for (let i = 0; i < 2; i++) { await a.start(); seen.push(els.status.textContent); }
    return { seen, playing: a.playing };
  });
  for (const text of broken.seen) assert.match(text, /^Audio could not start: \S/);
  assert.equal(broken.playing, false);
  h.clean(opened);
  await opened.close();
});

test('audio that stays paused or cannot start says so, and Retry tries again', { skip }, async () => {
  const opened = await h.open(browser, { query: '?rate=48000' });
  const { page } = opened;
  const play = () => page.evaluate(() => document.getElementById('play').textContent);
  const cases = [
    // [what, how the browser holds audio back, the status it gives]
    ['an autoplay policy keeps the context suspended', () => {
      window.__state = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'state');
      Object.defineProperty(BaseAudioContext.prototype, 'state', { configurable: true, get: () => 'suspended' });
      window.__resume = AudioContext.prototype.resume;
      AudioContext.prototype.resume = () => new Promise(() => {});
    }, 'No sound: the browser keeps audio paused \u00b7 press Retry'],
  ];
  for (const [what, holdBack, want] of cases) {
    await page.evaluate(holdBack);
    await page.click('#play');
    await waitStatus(page, /Retry$/);
    assert.deepEqual([await status(page), await play()], [want, 'Retry'], what);
    await page.evaluate(() => {
      Object.defineProperty(BaseAudioContext.prototype, 'state', window.__state);
      AudioContext.prototype.resume = window.__resume;
    });
    await page.click('#play');
    await waitStatus(page, /kHz$/);
    assert.deepEqual([await status(page), await play()], ['Drum loop \u00b7 48.0 kHz', 'Stop'], `${what}: the retry plays`);
    await page.click('#play');
  }
  // No device at all: the context cannot be made.
  const fresh = await h.open(browser, { query: '?rate=48000' });
  await fresh.page.evaluate(() => { window.AudioContext = function () { throw new DOMException('no audio output device', 'NotFoundError'); }; });
  await fresh.page.click('#play');
  await waitStatus(fresh.page, /^Audio could not start/);
  assert.deepEqual([await status(fresh.page), await fresh.page.evaluate(() => document.getElementById('play').textContent)],
    ['Audio could not start: no audio output device', 'Retry']);
  h.clean(opened);
  h.clean(fresh);
  await opened.close();
  await fresh.close();
});

test('inside the plug-in: no audio context, and state messages go to the page as parameter values', { skip }, async () => {
  const opened = await h.open(browser, { bridge: true });
  const { page } = opened;
  const r = await page.evaluate(async () => {
    let made = 0;
    const Real = window.AudioContext;
    window.AudioContext = function () { made++; return new Real(); };
    const seen = { ready: null, states: [], messages: [] };
    const a = Fenwild.preview({
      code: 'not even code', name: 'fenwild-murr', els: {},
      onReady: (x) => { seen.ready = x === a; },
      onMessage: (m) => seen.messages.push(m),
    });
    const readyAtOnce = seen.ready;
    a.onState = (s) => seen.states.push(s);
    a.post({ type: 'state', state: { decay: 1, size: 70 } });
    a.post({ type: 'tap', v: 3 });
    a.post('not an object');
    a.feed({ type: 'meter', wet: 0.1 });
    await a.ensure();
    await a.start();
    await a.loadFile({ name: 'x.wav' });
    a.stop();
    await new Promise((done) => setTimeout(done, 50));
    return {
      made, readyAtOnce, ready: seen.ready, states: seen.states, messages: seen.messages,
      shape: { host: a.host, ctx: a.ctx, playing: a.playing, mon: a.mon, src: a.src, buffers: a.buffers, node: a.node },
      hosted: LWHost.active,
    };
  });
  assert.equal(r.hosted, true);
  assert.equal(r.made, 0, 'no audio context');
  assert.equal(r.readyAtOnce, null, 'onReady waits for the next turn');
  assert.equal(r.ready, true, 'and gets the handle');
  assert.deepEqual(r.states, [{ decay: 1, size: 70 }]);
  assert.deepEqual(r.messages, [{ type: 'meter', wet: 0.1 }]);
  assert.deepEqual(r.shape, { host: true, ctx: { sampleRate: 48000, currentTime: 0, state: 'running' }, playing: false,
    mon: null, src: null, buffers: {}, node: {} });
  const sent = await opened.sent();
  assert.ok(sent.some((e) => e.t === 'msg' && e.v && e.v.type === 'tap' && e.v.v === 3), 'other messages go to the engine');
  assert.equal(await page.evaluate(() => document.querySelector('.kestPreview') && getComputedStyle(document.querySelector('.kestPreview')).display), null,
    'the page shows no preview controls inside the plug-in');
  h.clean(opened);
  await opened.close();
});
