/* The preview's own sound, for a page opened in an ordinary browser: the plug-in's processor
   script in an audio worklet, a monitor level, and four things to play through it (a drum loop,
   pink noise, an audio file, the live input). Inside the plug-in the host makes the sound; the
   same call then returns a handle of the same shape that makes none. Also the pages' preview
   controls in the foot (play, sound menu, file, monitor) and the Murr pages' whole preview, so
   that every edition's page has one copy of them. Adds Fenwild.preview, Fenwild.sounds,
   Fenwild.previewControls, Fenwild.fitSelect, Fenwild.murrWorkletCode and Fenwild.murrPreview to
   the global of fenwild.js, which the page loads first. */
(function (root) {
  'use strict';

  // The global is fenwild.js's: without it there is no face to play for.
  var F = root.Fenwild;
  if (!F) return;
  var MONITOR_FLOOR = -60;
  var RESUME_MS = 1500;    // a context not running by then is held back by the browser
  var HELD_BACK = 'No sound: the browser keeps audio paused \u00b7 press Retry';

  function errorText(e) {
    return e && typeof e.message === 'string' && e.message ? e.message : String(e);
  }

  // ---- Built-in sounds ----

  /** A fixed linear congruential sequence in -1..1. The product is taken in exact 32-bit
      integer arithmetic: as a plain double it overflows 2^53 and the noise comes out coloured. */
  function lcg(seed) {
    return function () {
      seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
      return seed / 0x3fffffff - 1;
    };
  }

  /** Eight seconds of stereo pink noise (equal energy per octave) at -18 dB RMS, the same every time. */
  function pinkNoise(ctx) {
    var sr = ctx.sampleRate;
    var n = Math.round(8 * sr);
    var buf = ctx.createBuffer(2, n, sr);
    var target = Math.pow(10, -18 / 20);
    for (var c = 0; c < 2; c++) {
      var x = buf.getChannelData(c);
      var white = lcg(101 + 7919 * c);
      var b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
      var sum = 0, i, v;
      for (i = 0; i < n; i++) {
        var w = white();
        b0 = 0.99886 * b0 + 0.0555179 * w;
        b1 = 0.99332 * b1 + 0.0750759 * w;
        b2 = 0.969 * b2 + 0.153852 * w;
        b3 = 0.8665 * b3 + 0.3104856 * w;
        b4 = 0.55 * b4 + 0.5329522 * w;
        b5 = -0.7616 * b5 - 0.016898 * w;
        v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362 * w;
        b6 = 0.115926 * w;
        x[i] = v;
        sum += v * v;
      }
      var k = sum > 0 ? target / Math.sqrt(sum / n) : 0;
      for (i = 0; i < n; i++) x[i] *= k;
    }
    return buf;
  }

  /** Two bars of 4/4 at 104 bpm made from scratch: kick, snare, hats and bass, peak 0.7. */
  function drumLoop(ctx) {
    var sr = ctx.sampleRate;
    var beat = 60 / 104;
    var n = Math.round(8 * beat * sr);
    var buf = ctx.createBuffer(2, n, sr);
    var L = buf.getChannelData(0), R = buf.getChannelData(1);
    var noise = lcg(7);
    var TAU = 2 * Math.PI;

    // The order of the voices fixes the noise sequence, and with it the loop.
    function voice(at, dur, pan, fn) {
      var gl = Math.min(1, 1 - pan), gr = Math.min(1, 1 + pan);
      var s0 = Math.round(at * beat * sr);
      var end = Math.min(n, s0 + Math.round(dur * sr));
      for (var i = s0; i < end; i++) {
        var v = fn((i - s0) / sr);
        L[i] += v * gl;
        R[i] += v * gr;
      }
    }
    function kick(t) {
      var v = Math.sin(TAU * (45 * t + 3.6 * (1 - Math.exp(-t / 0.03)))) * Math.exp(-t / 0.2) * 0.95;
      return t < 0.004 ? v + 0.3 * noise() : v;
    }
    function snare(t) {
      return noise() * 0.5 * Math.exp(-t / 0.085) + Math.sin(TAU * 190 * t) * 0.4 * Math.exp(-t / 0.05);
    }

    [0, 1.5, 2, 4, 5.5, 6, 6.75].forEach(function (b) { voice(b, 0.6, 0, kick); });
    [1, 3, 5, 7].forEach(function (b) { voice(b, 0.4, 0.1, snare); });
    voice(7.5, 0.3, -0.1, function (t) { return 0.5 * snare(t); });
    var last = 0; // one memory for every hat: the difference of successive draws
    for (var h = 0; h < 16; h++) {
      var off = h % 2 === 1;
      var level = off ? 0.2 : 0.11;
      voice(h / 2, 0.15, off ? 0.35 : -0.35, function (t) {
        var d = noise();
        var v = (d - last) * Math.exp(-t / 0.028) * level;
        last = d;
        return v;
      });
    }
    [[0, 55], [2, 55], [4, 65.41], [6, 49]].forEach(function (b) {
      var f = b[1], len = 2 * beat - 0.02;
      voice(b[0], len, 0, function (t) {
        return (Math.sin(TAU * f * t) + 0.3 * Math.sin(2 * TAU * f * t) + 0.12 * Math.sin(3 * TAU * f * t)) * 0.3 *
          Math.min(1, t / 0.006) * (0.45 + 0.55 * Math.exp(-t / 0.25)) * Math.min(1, (len - t) / 0.02);
      });
    });

    var peak = 0, i;
    for (i = 0; i < n; i++) peak = Math.max(peak, Math.abs(L[i]), Math.abs(R[i]));
    var k = peak > 0 ? 0.7 / peak : 0;
    for (i = 0; i < n; i++) { L[i] *= k; R[i] *= k; }
    return buf;
  }

  // ---- Inside the plug-in: the host makes the sound ----

  function pluginHandle(o) {
    var H = root.LWHost;
    var a = {
      host: true,
      ctx: { sampleRate: 48000, currentTime: 0, state: 'running' },
      node: {}, mon: null, src: null, sideSrc: null, stream: null, file: null, fileName: '',
      playing: false, buffers: {}, sideIn: null, onState: null
    };
    a.post = function (msg) {
      if (msg === null || typeof msg !== 'object') return;
      if (msg.type === 'state') {
        if (typeof a.onState === 'function') a.onState(msg.state);
      } else if (H && typeof H.msg === 'function') {
        H.msg(msg);
      }
    };
    a.feed = function (d) { if (typeof o.onMessage === 'function') o.onMessage(d); };
    a.ensure = function () { return Promise.resolve(a); };
    a.start = function () { return Promise.resolve(); };
    a.loadFile = function () { return Promise.resolve(); };
    a.stop = function () {};
    setTimeout(function () { if (typeof o.onReady === 'function') o.onReady(a); }, 0);
    return a;
  }

  // ---- In a browser: the page's own sound ----

  function queryRate() {
    try {
      var r = parseFloat(new URLSearchParams(root.location.search).get('rate'));
      return r >= 8000 && r <= 192000 ? r : 0;
    } catch (e) {
      return 0;
    }
  }

  function decode(ctx, data) {
    return new Promise(function (resolve, reject) {
      var p = ctx.decodeAudioData(data, resolve, reject);
      if (p && typeof p.then === 'function') p.then(resolve, reject);
    });
  }

  function readFile(file) {
    if (typeof file.arrayBuffer === 'function') return file.arrayBuffer();
    return new Promise(function (resolve, reject) {
      var r = new FileReader();
      r.onload = function () { resolve(r.result); };
      r.onerror = function () { reject(r.error); };
      r.readAsArrayBuffer(file);
    });
  }

  function preview(o) {
    o = o || {};
    if (root.LWHost && root.LWHost.active) return pluginHandle(o);

    var els = o.els || {};
    var custom = o.custom || {};
    var a = {
      ctx: null, node: null, mon: null, src: null, sideSrc: null, stream: null, file: null, fileName: '',
      playing: false, buffers: {}, sideIn: null
    };
    var ready = null;

    function status(text) { if (els.status) els.status.textContent = text; }

    function monitorGain() {
      var v = els.monitor ? parseFloat(els.monitor.value) : 0;
      if (!(v === v)) v = 0;
      return v <= MONITOR_FLOOR ? 0 : Math.pow(10, v / 20);
    }

    function playButton(on, text) {
      if (!els.play) return;
      els.play.textContent = text || (on ? 'Stop' : 'Play');
      if (els.play.classList) els.play.classList.toggle('on', on);
    }

    // Sound that did not start: the status says why and the play button offers another try
    // (a press is also the user's gesture that an autoplay policy waits for).
    function failed(text) {
      try { a.stop(); } catch (ignored) { /* nothing was playing */ }
      status(text);
      playButton(false, 'Retry');
    }

    /* Resumes the context, waiting at most RESUME_MS: a browser that holds audio back (an
       autoplay policy, no output device) may leave the promise pending for good. */
    function resume(ctx) {
      return new Promise(function (done) {
        var timer = setTimeout(done, RESUME_MS);
        function end() { clearTimeout(timer); done(); }
        try { Promise.resolve(ctx.resume()).then(end, end); } catch (e) { end(); }
      });
    }

    async function make() {
      var AC = root.AudioContext || root.webkitAudioContext;
      if (!AC) throw new Error('this browser has no Web Audio');
      var rate = queryRate();
      var ctx = new AC(rate ? { sampleRate: rate, latencyHint: 'interactive' } : { latencyHint: 'interactive' });
      try {
        if (!ctx.audioWorklet) throw new Error('this browser has no audio worklets');
        // A data address, so the page works opened straight from disk too.
        await ctx.audioWorklet.addModule('data:application/javascript;charset=utf-8,' + encodeURIComponent(String(o.code)));
        var two = o.inputs === 2;
        var node = new AudioWorkletNode(ctx, o.name, {
          numberOfInputs: two ? 2 : 1, numberOfOutputs: 1, outputChannelCount: [2],
          channelCount: 2, channelCountMode: 'explicit'
        });
        if (two) {
          a.sideIn = ctx.createGain();
          a.sideIn.connect(node, 0, 1);
        }
        var mon = ctx.createGain();
        mon.gain.value = monitorGain();
        node.connect(mon);
        mon.connect(ctx.destination);
        node.port.onmessage = function (e) { if (typeof o.onMessage === 'function') o.onMessage(e.data); };
        a.ctx = ctx;
        a.node = node;
        a.mon = mon;
        // A device that goes away, or a browser that suspends the page's audio, stops the sound.
        ctx.addEventListener('statechange', function () {
          if (a.playing && ctx.state !== 'running') failed(HELD_BACK);
        });
      } catch (e) {
        try { ctx.close(); } catch (ignored) { /* already closed */ }
        throw e;
      }
      if (typeof o.onReady === 'function') o.onReady(a);
      return a;
    }

    /** Makes the engine once; a failed attempt is forgotten so that the next one tries again. */
    a.ensure = function () {
      if (!ready) {
        ready = make();
        ready.catch(function () { ready = null; });
      }
      return ready;
    };

    a.post = function (msg, transfer) {
      if (a.node) a.node.port.postMessage(msg, transfer || []);
    };

    a.stop = function () {
      [a.src, a.sideSrc].forEach(function (s) {
        if (!s) return;
        try { s.disconnect(); } catch (e) { /* already disconnected */ }
        try { if (typeof s.stop === 'function') s.stop(); } catch (e) { /* already stopped */ }
      });
      a.src = null;
      a.sideSrc = null;
      if (a.stream) {
        a.stream.getTracks().forEach(function (t) { try { t.stop(); } catch (e) { /* ended */ } });
        a.stream = null;
      }
      a.playing = false;
      a.post({ type: 'host', playing: false });
      playButton(false);
    };

    function built(kind, build) {
      if (!a.buffers[kind]) a.buffers[kind] = build(a.ctx);
      return a.buffers[kind];
    }

    function optionText(value) {
      var opts = els.source && els.source.options ? els.source.options : [];
      for (var i = 0; i < opts.length; i++) if (opts[i].value === value) return opts[i].textContent;
      return value;
    }

    function loopSource(buffer, when) {
      var s = a.ctx.createBufferSource();
      s.buffer = buffer;
      s.loop = true;
      s.start(when);
      return s;
    }

    a.start = async function () {
      try {
        await a.ensure();
        await resume(a.ctx);
        if (a.ctx.state !== 'running') {
          failed(HELD_BACK);
          return;
        }
        a.stop();
        var kind = els.source ? els.source.value : 'loop';
        var label;
        if (kind === 'input') {
          // Shut the monitor first, so a microphone cannot howl through the speakers.
          if (els.monitor) els.monitor.value = String(MONITOR_FLOOR);
          a.mon.gain.cancelScheduledValues(a.ctx.currentTime);
          a.mon.gain.value = 0;
          var md = root.navigator && root.navigator.mediaDevices;
          if (!md || typeof md.getUserMedia !== 'function') throw new Error('this browser cannot open the live input');
          a.stream = await md.getUserMedia({
            audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false }
          });
          a.src = a.ctx.createMediaStreamSource(a.stream);
          label = 'Live input \u00b7 monitor muted';
        } else {
          if (kind === 'file' && !a.file) {
            if (els.file) els.file.click();
            return;
          }
          var when = a.ctx.currentTime + 0.05;
          if (Object.prototype.hasOwnProperty.call(custom, kind) && typeof custom[kind] === 'function') {
            var snd = built(kind, custom[kind]);
            a.src = loopSource(snd.main, when);
            if (snd.side && a.sideIn) {
              a.sideSrc = loopSource(snd.side, when);
              a.sideSrc.connect(a.sideIn);
            }
            label = optionText(kind);
          } else if (kind === 'file') {
            a.src = loopSource(a.file, when);
            label = a.fileName;
          } else if (kind === 'pink') {
            a.src = loopSource(built('pink', pinkNoise), when);
            label = 'Pink noise';
          } else {
            a.src = loopSource(built('loop', drumLoop), when);
            label = 'Drum loop';
          }
        }
        a.src.connect(a.node);
        if (typeof o.tap === 'function') o.tap(a);
        a.playing = true;
        // The preview's song starts at bar 1 whenever the sound starts.
        a.post({ type: 'host', playing: true, ppq: 0 });
        playButton(true);
        status(label + ' \u00b7 ' + (a.ctx.sampleRate / 1000).toFixed(1) + ' kHz');
      } catch (e) {
        failed('Audio could not start: ' + errorText(e));
      }
    };

    a.loadFile = async function (file) {
      if (!file) return;
      try {
        await a.ensure();
      } catch (e) {
        failed('Audio could not start: ' + errorText(e));
        return;
      }
      status('Reading ' + file.name + '\u2026');
      var buffer;
      try {
        buffer = await decode(a.ctx, await readFile(file));
      } catch (e) {
        status('That file could not be read as audio');
        return;
      }
      a.file = buffer;
      a.fileName = file.name;
      if (els.source) els.source.value = 'file';
      await a.start();
    };

    if (els.play) {
      els.play.addEventListener('click', function () {
        if (a.playing) {
          a.stop();
          status('Audio idle');
        } else {
          a.start();
        }
      });
    }
    if (els.source) {
      els.source.addEventListener('change', function () {
        if (els.source.value === 'file') {
          if (els.file) els.file.click();
        } else if (a.playing) {
          a.start();
        }
      });
    }
    if (els.file) {
      els.file.addEventListener('change', function () {
        var f = els.file.files && els.file.files[0];
        els.file.value = ''; // so that the same file can be chosen again
        if (f) a.loadFile(f);
      });
    }
    if (els.monitor) {
      els.monitor.addEventListener('input', function () {
        if (a.mon) a.mon.gain.setTargetAtTime(monitorGain(), a.ctx.currentTime, 0.02);
      });
    }
    return a;
  }

  // ---- The pages' preview controls, the same on every edition's page ----

  function tag(name, attrs, text) {
    var e = root.document.createElement(name);
    Object.keys(attrs || {}).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (text !== undefined) e.textContent = text;
    return e;
  }

  /* Widens a select to its longest option as the page's font sets it. Firefox sizes a select
     without its letter spacing, which cut "Drum loop" to "Drum loo". */
  function fitSelect(sel) {
    var doc = root.document;
    var cs = root.getComputedStyle(sel);
    var probe = tag('span', { 'aria-hidden': 'true' });
    probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;left:-9999px;top:0';
    ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'letterSpacing', 'textTransform'].forEach(function (k) {
      probe.style[k] = cs[k];
    });
    doc.body.appendChild(probe);
    var widest = 0;
    Array.prototype.forEach.call(sel.options, function (o) {
      probe.textContent = o.textContent;
      widest = Math.max(widest, probe.getBoundingClientRect().width);
    });
    doc.body.removeChild(probe);
    var edges = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth']
      .reduce(function (sum, k) { return sum + (parseFloat(cs[k]) || 0); }, 0);
    // The probe sits outside the face, unscaled, as the select's own width is written.
    if (widest > 0) sel.style.width = Math.ceil(widest + edges + 1) + 'px';
  }

  /* The play button, sound menu, file chooser and monitor of a browser preview, at the start of
     the foot (.kestFoot), with the kit's status span (#kestStatus) moved behind them. Answers
     the elements as preview() takes them. */
  function previewControls() {
    var doc = root.document;
    var foot = doc.querySelector('.kestFoot');
    var status = doc.getElementById('kestStatus');
    var left = tag('span', { class: 'left' });
    var group = tag('span', { class: 'kestPreview' });
    var play = tag('button', { class: 'kestBtn', id: 'play', type: 'button' }, 'Play');
    var source = tag('select', { id: 'source', 'aria-label': 'Sound to play' });
    [['loop', 'Drum loop'], ['pink', 'Pink noise'], ['file', 'Audio file\u2026']].forEach(function (o) {
      source.appendChild(tag('option', { value: o[0] }, o[1]));
    });
    var file = tag('input', { type: 'file', accept: 'audio/*', hidden: '' });
    var monitor = tag('input', { type: 'range', min: '-60', max: '6', step: '1', value: '0', hidden: '',
      class: 'mon', 'aria-label': 'Monitor level' });
    group.appendChild(play);
    group.appendChild(source);
    left.appendChild(group);
    if (status) left.appendChild(status);
    left.appendChild(file);
    left.appendChild(monitor);
    if (foot) foot.insertBefore(left, foot.firstChild);
    if (status) status.textContent = 'Preview \u00b7 a sound to hear it with';
    fitSelect(source);
    // The page's font may arrive after the first measure.
    if (doc.fonts && doc.fonts.ready) doc.fonts.ready.then(function () { fitSelect(source); });
    return { source: source, play: play, monitor: monitor, status: status, file: file };
  }

  // The reverb's worklet code: the frame, the web reverb's maths and its processor, each
  // function's source text, called in that order. Empty when one of their scripts is missing.
  function murrWorkletCode() {
    var base = root.fenwildWorkletBase, maths = root.fenwildMurrMath, worklet = root.fenwildMurrWorklet;
    if (typeof base !== 'function' || typeof maths !== 'function' || typeof worklet !== 'function') return '';
    return 'const B=(' + String(base) + ')();const M=(' + String(maths) + ')();(' + String(worklet) + ')(B,M);';
  }

  /* A Murr page's preview in a browser: the controls above in the foot and the web reverb as
     "fenwild-murr", with o.onReady and o.onMessage as preview() takes them. Null inside the
     plug-in (the host makes the sound) and where a script of the reverb is missing. */
  function murrPreview(o) {
    if (root.LWHost && root.LWHost.active) return null;
    var code = murrWorkletCode();
    if (!code) return null;
    return preview({ code: code, name: 'fenwild-murr', els: previewControls(), onReady: o && o.onReady,
      onMessage: o && o.onMessage });
  }

  F.preview = preview;
  F.sounds = { pinkNoise: pinkNoise, drumLoop: drumLoop };
  F.fitSelect = fitSelect;
  F.previewControls = previewControls;
  F.murrWorkletCode = murrWorkletCode;
  F.murrPreview = murrPreview;
})(typeof window !== 'undefined' ? window : globalThis);
