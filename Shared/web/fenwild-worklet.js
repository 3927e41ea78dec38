'use strict';

// The series' audio-worklet frame and building blocks. The pages turn this function into text
// and load it into the audio worklet ahead of a plug-in's processor, so its body must stay
// self-contained: nothing from outside apart from the language's built-ins and the worklet's
// globals `AudioWorkletProcessor` and `sampleRate`.
function fenwildWorkletBase() {
  'use strict';

  const DLEN = 131072;
  const DMASK = DLEN - 1;
  const MAX_DELAY = DLEN - 4096;
  const LIMIT = 64;
  const METER_EVERY = 512;
  const FAULT_REPORTS = 3;

  const tiny = v => v > -1e-20 && v < 1e-20;
  const isNum = v => typeof v === 'number' && v === v;

  /** One input sample made safe: not a number or vanishingly small gives 0, the rest is held to ±64. */
  function clean(v) {
    if (!isNum(v) || tiny(v)) return 0;
    return v > LIMIT ? LIMIT : v < -LIMIT ? -LIMIT : v;
  }

  /** v held to lo..hi when it is a number (NaN is not), else the fallback. */
  function num(v, lo, hi, fallback) {
    if (!isNum(v)) return fallback;
    return v < lo ? lo : v > hi ? hi : v;
  }

  /** Zeroes every entry that is not finite or is tiny, so dying memories never go denormal. */
  function flush(z) {
    for (let i = 0; i < z.length; i++) {
      const v = z[i];
      if (!(v > -Infinity && v < Infinity) || tiny(v)) z[i] = 0;
    }
  }

  const FRAME_SETTINGS = {
    mix: { min: 0, max: 100, def: 100 },
    out: { min: -48, max: 48, def: 0 },
    bypass: { bool: true, def: false },
  };

  const errorText = e => (e && typeof e.message === 'string' ? e.message : String(e));

  // The frame: cleaned input, a dry path lined up with the plug-in's delay, a gate around
  // delay changes, gliding MIX / OUTPUT / BYPASS, a guard against broken output and the meters.
  // The arithmetic is the native frame's, run on the whole render quantum in 32-bit arrays.
  // A derived processor must not use any of these field names for its own state.
  class FenwildProcessor extends AudioWorkletProcessor {
    /** settings: the plug-in's description ({ min, max, def } | { options, def } | { bool, def }). */
    constructor(settings, options) {
      super(options);
      this.fs = sampleRate;
      this.settings = Object.assign({}, FRAME_SETTINGS, settings || {});
      this.p = {};
      for (const k of Object.keys(this.settings)) this.p[k] = this.settings[k].def;
      this.ready = false;
      this.faults = 0;
      this.n = 0;
      this.mix = 1; this.gain = 1; this.byp = 0; this.gate = 1;
      this.lat = 0; this.wait = 0;
      this.started = false;
      this.dry = [new Float32Array(DLEN), new Float32Array(DLEN)];
      this.dpos = 0;
      this.peak = [0, 0];
      this.count = 0;
      this.busyMs = 0; this.spanMs = 0; this.load = 0; this.overruns = 0;
      this.host = { bpm: 120, hasBpm: false, playing: false, hasPosition: false, ppq: 0 };
      this.hasSide = false;
      this.makeWork(0);
      this.port.onmessage = e => this.receive(e && e.data);
      try {
        this.start();
      } catch (e) {
        this.fault(e);
      }
    }

    // Hooks a plug-in overrides.
    start() {}
    reset() {}
    latencyFor(p) { return 0; }
    run(L, R, n) {}
    report() { return null; }

    makeWork(n) {
      this.n = n;
      this.L = new Float32Array(n); this.R = new Float32Array(n);
      this.dryL = new Float32Array(n); this.dryR = new Float32Array(n);
      this.sideL = new Float32Array(n); this.sideR = new Float32Array(n);
    }

    receive(d) {
      if (d === null || typeof d !== 'object') return;
      try {
        if (d.type === 'state') this.apply(d.state);
        else if (d.type === 'host') this.song(d);
        else if (typeof this.message === 'function') this.message(d);
      } catch (e) {
        this.fault(e);
      }
    }

    /** Takes a settings object, each value checked against its description. */
    apply(s) {
      if (s === null || typeof s !== 'object') return;
      const p = this.p;
      for (const k of Object.keys(this.settings)) {
        const d = this.settings[k];
        if (d.bool) p[k] = s[k] === true;
        else if (Array.isArray(d.options)) { if (d.options.indexOf(s[k]) >= 0) p[k] = s[k]; }
        else p[k] = num(s[k], d.min, d.max, p[k]);
      }
      if (!this.ready) {
        // The first settings are taken at once: nothing to glide from yet.
        this.mix = p.mix / 100;
        this.gain = Math.pow(10, p.out / 20);
        this.byp = p.bypass ? 1 : 0;
        this.ready = true;
      }
      if (typeof this.changed === 'function') this.changed(p);
    }

    /** The song as the page tells it; values of the wrong kind leave a field alone. */
    song(d) {
      const h = this.host;
      if (typeof d.bpm === 'number' && d.bpm > 1 && d.bpm < 2000) { h.bpm = d.bpm; h.hasBpm = true; }
      else if (d.bpm === null) h.hasBpm = false;
      if (typeof d.playing === 'boolean') h.playing = d.playing;
      if (typeof d.ppq === 'number' && Number.isFinite(d.ppq)) { h.ppq = d.ppq; h.hasPosition = true; }
      else if (d.ppq === null) h.hasPosition = false;
    }

    process(inputs, outputs) {
      const out = outputs && outputs[0];
      if (!out || !out[0]) return true;
      const clock = typeof Date !== 'undefined' && typeof Date.now === 'function';
      const t0 = clock ? Date.now() : 0;
      try {
        this.render(inputs, out);
      } catch (e) {
        this.passThrough(inputs, out);
        this.fault(e);
      }
      if (clock) {
        const ms = Date.now() - t0;
        const budget = out[0].length / this.fs * 1000;
        this.busyMs += ms;
        this.spanMs += budget;
        // The clock ticks in whole milliseconds: only a clear miss counts as an overrun.
        if (ms >= Math.ceil(budget) + 1) this.overruns++;
        if (this.spanMs >= 1000) {
          this.load = this.busyMs / this.spanMs;
          this.busyMs = 0;
          this.spanMs = 0;
        }
      }
      return true;
    }

    /** After a failed render: every output channel carries the cleaned input. */
    passThrough(inputs, out) {
      const inp = (inputs && inputs[0]) || [];
      for (let c = 0; c < out.length; c++) {
        const o = out[c];
        const src = c === 0 ? inp[0] : (inp[1] || inp[0]);
        for (let i = 0; i < o.length; i++) o[i] = src && i < src.length ? clean(src[i]) : 0;
      }
    }

    render(inputs, out) {
      const left = out[0];
      const right = out[1] || out[0];
      const n = left.length;
      if (n !== this.n) this.makeWork(n);
      const L = this.L, R = this.R, dryL = this.dryL, dryR = this.dryR;

      const side = inputs && inputs[1];
      const sl = side && side[0], sr = side && (side[1] || side[0]);
      this.hasSide = !!(sl && sr && sl.length === n && sr.length === n);
      for (let i = 0; i < n; i++) {
        this.sideL[i] = this.hasSide ? clean(sl[i]) : 0;
        this.sideR[i] = this.hasSide ? clean(sr[i]) : 0;
      }

      const main = inputs && inputs[0];
      const il = main && main[0], ir = main && (main[1] || main[0]);
      const hasIn = !!(il && ir && il.length === n && ir.length === n);
      let pk = this.peak[0];
      for (let i = 0; i < n; i++) {
        L[i] = hasIn ? clean(il[i]) : 0;
        R[i] = hasIn ? clean(ir[i]) : 0;
        const a = Math.abs(L[i]), b = Math.abs(R[i]);
        if (a > pk) pk = a;
        if (b > pk) pk = b;
      }
      this.peak[0] = pk;

      let want = Math.round(this.latencyFor(this.p));
      if (!isNum(want)) want = 0;
      want = want < 0 ? 0 : want > MAX_DELAY ? MAX_DELAY : want;

      // A new delay: fade out over 10 ms, switch with the plug-in cleared and the dry line
      // empty, stay shut until the sound is back through both paths, fade in again.
      const step = n / (this.fs * 0.010);
      if (this.wait > 0) this.wait -= n;
      const gate0 = this.gate;
      let gate1;
      if (want === this.lat && this.wait < 1) {
        gate1 = Math.min(gate0 + step, 1);
      } else {
        gate1 = Math.max(gate0 - step, 0);
        if (want !== this.lat && (gate0 === 0 || !this.started)) {
          this.lat = want;
          this.wait = this.started ? want : 0;
          this.reset();
          this.dry[0].fill(0);
          this.dry[1].fill(0);
          gate1 = this.started ? 0 : 1;
        }
      }
      this.gate = gate1;
      this.started = true;

      const ringL = this.dry[0], ringR = this.dry[1], lat = this.lat;
      for (let i = 0; i < n; i++) {
        const w = (this.dpos + i) & DMASK;
        ringL[w] = L[i];
        ringR[w] = R[i];
        const r = (this.dpos + i - lat) & DMASK;
        dryL[i] = ringL[r];
        dryR[i] = ringR[r];
      }
      this.dpos = (this.dpos + n) & DMASK;

      this.run(L, R, n);

      const h = this.host;
      if (h.playing && h.hasPosition) h.ppq += n / this.fs * h.bpm / 60;

      const k = 1 - Math.exp(-n / (this.fs * 0.02));
      const glide = (a, t) => {
        const v = a + (t - a) * k;
        return Math.abs(t - v) < 1e-5 ? t : v;
      };
      const m0 = this.mix, g0 = this.gain, b0 = this.byp;
      const m1 = glide(m0, this.p.mix / 100);
      const g1 = glide(g0, Math.pow(10, this.p.out / 20));
      const b1 = glide(b0, this.p.bypass ? 1 : 0);
      this.mix = m1; this.gain = g1; this.byp = b1;

      let broken = false;
      let opk = this.peak[1];
      const writeRight = right !== left;
      for (let i = 0; i < n; i++) {
        const t = (i + 1) / n;
        const b = b0 + (b1 - b0) * t;
        const w = (m0 + (m1 - m0) * t) * (1 - b);
        let g = g0 + (g1 - g0) * t;
        g = g + b * (1 - g);
        let s = gate0 + (gate1 - gate0) * t;
        s = s * s * (3 - 2 * s);
        let ol = (dryL[i] + w * (L[i] - dryL[i])) * g * s;
        let or = (dryR[i] + w * (R[i] - dryR[i])) * g * s;
        if (!(ol > -1e9 && ol < 1e9) || !(or > -1e9 && or < 1e9)) {
          ol = 0; or = 0; broken = true;
        }
        left[i] = ol;
        if (writeRight) right[i] = or;
        const a = Math.abs(ol), c = Math.abs(or);
        if (a > opk) opk = a;
        if (c > opk) opk = c;
      }
      this.peak[1] = opk;

      if (broken) this.fault('output was not a number');

      this.count += n;
      if (this.count >= METER_EVERY) {
        const msg = {
          type: 'meter', inPk: this.peak[0], outPk: this.peak[1], latency: this.lat,
          load: this.load, overruns: this.overruns, span: this.count,
        };
        const extra = this.report();
        if (extra && typeof extra === 'object') Object.assign(msg, extra);
        if (this.ready) this.port.postMessage(msg);
        this.peak[0] = 0;
        this.peak[1] = 0;
        this.count = 0;
      }
    }

    /** A fault: the plug-in starts clean, the dry path empties, broken glides are mended. */
    fault(err) {
      this.faults++;
      try { this.reset(); } catch (e) { /* the first error is the one worth reporting */ }
      this.dry[0].fill(0);
      this.dry[1].fill(0);
      if (!Number.isFinite(this.mix)) this.mix = 1;
      if (!Number.isFinite(this.gain)) this.gain = 1;
      if (!Number.isFinite(this.byp)) this.byp = 0;
      if (this.faults <= FAULT_REPORTS) {
        try { this.port.postMessage({ type: 'fault', message: errorText(err) }); } catch (e) { /* port gone */ }
      }
    }
  }

  // ---- Building blocks shared by the series' script processors ----

  /** Second-order coefficients [b0, b1, b2, a1, a2] after the Audio EQ Cookbook. */
  function biquad(type, f, q, fs, gainDb) {
    const fc = Math.min(Math.max(f, 5), 0.45 * fs);
    const w = 2 * Math.PI * fc / fs;
    const cs = Math.cos(w), sn = Math.sin(w);
    const al = sn / (2 * Math.max(q, 0.05));
    const A = Math.pow(10, (gainDb || 0) / 40);
    const s2 = 2 * Math.sqrt(A) * al;
    let b0, b1, b2, a0 = 1 + al, a1 = -2 * cs, a2 = 1 - al;
    switch (type) {
      case 'lowpass': b0 = (1 - cs) / 2; b1 = 1 - cs; b2 = b0; break;
      case 'highpass': b0 = (1 + cs) / 2; b1 = -(1 + cs); b2 = b0; break;
      case 'bandpass': b0 = al; b1 = 0; b2 = -al; break;
      case 'notch': b0 = 1; b1 = -2 * cs; b2 = 1; break;
      case 'allpass': b0 = 1 - al; b1 = -2 * cs; b2 = 1 + al; break;
      case 'peak':
        b0 = 1 + al * A; b1 = -2 * cs; b2 = 1 - al * A;
        a0 = 1 + al / A; a2 = 1 - al / A;
        break;
      case 'lowshelf':
        b0 = A * ((A + 1) - (A - 1) * cs + s2);
        b1 = 2 * A * ((A - 1) - (A + 1) * cs);
        b2 = A * ((A + 1) - (A - 1) * cs - s2);
        a0 = (A + 1) + (A - 1) * cs + s2;
        a1 = -2 * ((A - 1) + (A + 1) * cs);
        a2 = (A + 1) + (A - 1) * cs - s2;
        break;
      default: // high shelf
        b0 = A * ((A + 1) + (A - 1) * cs + s2);
        b1 = -2 * A * ((A - 1) + (A + 1) * cs);
        b2 = A * ((A + 1) + (A - 1) * cs - s2);
        a0 = (A + 1) - (A - 1) * cs + s2;
        a1 = 2 * ((A - 1) - (A + 1) * cs);
        a2 = (A + 1) - (A - 1) * cs - s2;
    }
    return [b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0];
  }

  /** One sample through coefficients c with the two-number memory z (transposed direct form II). */
  function filt(c, z, x) {
    const y = c[0] * x + z[0];
    z[0] = c[1] * x - c[3] * y + z[1];
    z[1] = c[2] * x - c[4] * y;
    return y;
  }

  // Kaiser-windowed half-band filters: only the odd taps are stored (the centre is 0.5 and the
  // even taps are 0), scaled so that they add up to 0.25 and the pass band sits at unity.
  function besselI0(x) {
    let sum = 1, term = 1;
    for (let k = 1; k <= 39; k++) {
      const r = x / (2 * k);
      term *= r * r;
      sum += term;
    }
    return sum;
  }
  function halfBand(M, beta) {
    const h = new Float64Array((M + 1) / 2);
    const i0b = besselI0(beta);
    let sum = 0;
    for (let t = 0; t < h.length; t++) {
      const k = 2 * t + 1;
      const r = k / (M + 1);
      h[t] = Math.sin(Math.PI * k / 2) / (Math.PI * k) * besselI0(beta * Math.sqrt(1 - r * r)) / i0b;
      sum += h[t];
    }
    for (let t = 0; t < h.length; t++) h[t] *= 0.25 / sum;
    return h;
  }
  const H1 = halfBand(71, 10.5);   // 1x to 2x, 36 coefficients
  const H2 = halfBand(15, 13);     // 2x to 4x, 8 coefficients
  const H3 = halfBand(11, 12);     // 4x to 8x, 6 coefficients
  const D1 = H1.length, D2 = H2.length, D3 = H3.length;
  const OS_LATENCY = 80;
  const OS_MORE_LATENCY = 3;
  const ADAA_LATENCY = 1;

  /** Runs fn(value, phase) four times per input sample at 4x the rate; the result is 80 samples late. */
  class Oversampler {
    constructor() {
      this.x = new Float64Array(128);
      this.w = new Float64Array(256);
      this.bx = new Float64Array(64);
      this.bw = new Float64Array(128);
      this.i = 0;
      this.j = 0;
    }
    reset() {
      this.x.fill(0); this.w.fill(0); this.bx.fill(0); this.bw.fill(0);
      this.i = 0; this.j = 0;
    }
    step(v, fn) {
      const x = this.x, w = this.w, bx = this.bx, bw = this.bw, i = this.i;
      x[i & 127] = v;
      let o = 0;
      for (let t = 0; t < D1; t++) o += H1[t] * (x[(i - D1 - t) & 127] + x[(i - D1 + 1 + t) & 127]);
      const pair0 = x[(i - D1) & 127], pair1 = 2 * o;
      for (let h = 0; h < 2; h++) {
        const j = this.j;
        bx[j & 63] = h === 0 ? pair0 : pair1;
        let o2 = 0;
        for (let t = 0; t < D2; t++) o2 += H2[t] * (bx[(j - D2 - t) & 63] + bx[(j - D2 + 1 + t) & 63]);
        bw[(2 * j) & 127] = fn(bx[(j - D2) & 63], 2 * h);
        bw[(2 * j + 1) & 127] = fn(2 * o2, 2 * h + 1);
        const c2 = 2 * (j - D2);
        let y2 = 0.5 * bw[c2 & 127];
        for (let t = 0; t < D2; t++) y2 += H2[t] * (bw[(c2 - 2 * t - 1) & 127] + bw[(c2 + 2 * t + 1) & 127]);
        w[(2 * i + h) & 255] = y2;
        this.j = (j + 1) & 65535;
      }
      const c = 2 * (i - D1);
      let y = 0.5 * w[c & 255];
      for (let t = 0; t < D1; t++) y += H1[t] * (w[(c - 2 * t - 1) & 255] + w[(c + 2 * t + 1) & 255]);
      this.i = (i + 1) & 65535;
      return y;
    }
  }

  /** One more doubling inside an oversampled stage (4x to 8x); adds 3 samples of the base rate. */
  class OversamplerMore {
    constructor() {
      this.x = new Float64Array(32);
      this.w = new Float64Array(64);
      this.i = 0;
    }
    reset() { this.x.fill(0); this.w.fill(0); this.i = 0; }
    step(v, fn) {
      const x = this.x, w = this.w, i = this.i;
      x[i & 31] = v;
      let o = 0;
      for (let t = 0; t < D3; t++) o += H3[t] * (x[(i - D3 - t) & 31] + x[(i - D3 + 1 + t) & 31]);
      w[(2 * i) & 63] = fn(x[(i - D3) & 31], 0);
      w[(2 * i + 1) & 63] = fn(2 * o, 1);
      const c = 2 * (i - D3);
      let y = 0.5 * w[c & 63];
      for (let t = 0; t < D3; t++) y += H3[t] * (w[(c - 2 * t - 1) & 63] + w[(c + 2 * t + 1) & 63]);
      this.i = (i + 1) & 65535;
      return y;
    }
  }

  // Correction for the half-sample smear of first-order ADAA, normalised to unity at DC.
  const ADAA_TAPS = (() => {
    const t = [0.7368669226425726, -0.30801216332569653, 0.08130957840902053, -0.010165467411389073];
    const s = 2 * (t[0] + t[1] + t[2] + t[3]);
    return t.map(v => v / s);
  })();

  /** First-order antiderivative anti-aliasing of a memoryless curve f with antiderivative F. */
  class Adaa {
    constructor(f, F) {
      this.f = f;
      this.F = F;
      this.z = new Float64Array(8);
      this.reset();
    }
    reset() {
      this.x1 = 0;
      this.F1 = this.F(0);
      this.z.fill(0);
      this.zi = 0;
    }
    /** After the curve itself changes, so the next difference is taken on the new curve. */
    changed() { this.F1 = this.F(this.x1); }
    step(x) {
      const d = x - this.x1;
      const Fx = this.F(x);
      // Too close for the difference quotient: the curve at the midpoint is its limit.
      const y = Math.abs(d) > 1e-5 ? (Fx - this.F1) / d : this.f((x + this.x1) / 2);
      this.x1 = x;
      this.F1 = Fx;
      return y;
    }
    /** step() with its treble loss corrected; meant for 4x, late by 4 samples of that rate. */
    flat(x) {
      const z = this.z, i = this.zi, h = ADAA_TAPS;
      z[i] = this.step(x);
      const y = h[0] * (z[(i - 3) & 7] + z[(i - 4) & 7]) + h[1] * (z[(i - 2) & 7] + z[(i - 5) & 7]) +
        h[2] * (z[(i - 1) & 7] + z[(i - 6) & 7]) + h[3] * (z[i] + z[(i - 7) & 7]);
      this.zi = (i + 1) & 7;
      return y;
    }
  }

  const LN2 = Math.log(2);
  const curves = {
    tanh: {
      f: x => Math.tanh(x),
      F: x => { const a = Math.abs(x); return a + Math.log1p(Math.exp(-2 * a)) - LN2; },
    },
    clip: {
      f: x => (x > 1 ? 1 : x < -1 ? -1 : x),
      F: x => (x > 1 ? x - 0.5 : x < -1 ? -x - 0.5 : x * x / 2),
    },
    soft: {
      f: x => x / Math.sqrt(1 + x * x),
      F: x => Math.sqrt(1 + x * x),
    },
    fold: {
      f: x => Math.sin(Math.PI * x / 2) * 2 / Math.PI,
      F: x => -Math.cos(Math.PI * x / 2) * 4 / (Math.PI * Math.PI),
    },
    tube: {
      f: x => (x >= 0 ? 1 - Math.exp(-x) : -(1 - Math.exp(0.6 * x)) / 0.6),
      F: x => (x >= 0 ? x + Math.exp(-x) : (Math.exp(0.6 * x) / 0.6 - x) / 0.6 + 1 - 1 / 0.36),
    },
  };

  /** A numeric antiderivative of f (Boole's rule per cell, cubic Hermite read-back). Slow to make. */
  function antiderivative(f, lo = -64, hi = 64, n = 16384) {
    const h = (hi - lo) / n;
    const S = new Float64Array(n + 1);
    const T = new Float64Array(n + 1);
    for (let i = 0; i <= n; i++) S[i] = f(lo + i * h);
    for (let i = 0; i < n; i++) {
      const a = lo + i * h;
      T[i + 1] = T[i] + h / 90 * (7 * S[i] + 32 * f(a + h / 4) + 12 * f(a + h / 2) + 32 * f(a + 3 * h / 4) + 7 * S[i + 1]);
    }
    const raw = x => {
      if (x < lo) return T[0] + S[0] * (x - lo);
      if (x > hi) return T[n] + S[n] * (x - hi);
      const pos = (x - lo) / h;
      const i = Math.min(n - 1, Math.floor(pos));
      const u = pos - i, u2 = u * u, u3 = u2 * u;
      return (2 * u3 - 3 * u2 + 1) * T[i] + (u3 - 2 * u2 + u) * h * S[i] +
        (-2 * u3 + 3 * u2) * T[i + 1] + (u3 - u2) * h * S[i + 1];
    };
    const zero = lo < 0 && 0 < hi ? raw(0) : 0;
    return x => raw(x) - zero;
  }

  const frac = x => x - Math.floor(x);
  const unit = x => (x >= 0 && x < 1 ? x : 0);

  /** The phase of something that moves with the song: locked to it when it plays, else free at hz. */
  class SongPhase {
    constructor() { this.reset(); this.inc = 0; }
    reset() { this.ph = 0; this.locked = false; }
    block(host, beats, hz, n, fs) {
      const lock = !!(host && host.playing && host.hasPosition && beats > 0 && host.bpm > 0);
      this.inc = (lock ? host.bpm / 60 / beats : hz) / fs;
      if (lock) {
        let d = frac(host.ppq / beats) - this.ph;
        d -= Math.round(d);
        // Follow a jump of the song within about a tenth of a second rather than at once.
        if (!this.locked || Math.abs(d) < 1e-7) this.ph += d;
        else this.ph += d * (1 - Math.exp(-n / (fs * 0.015)));
      }
      this.locked = lock;
      const p0 = unit(frac(this.ph));
      this.ph = unit(frac(p0 + this.inc * n));
      return p0;
    }
  }

  // Bit reversal and twiddles per length, made once and kept.
  const fftTables = new Map();
  function fftTable(n) {
    let t = fftTables.get(n);
    if (t) return t;
    const rev = new Uint32Array(n);
    let bits = 0;
    while ((1 << bits) < n) bits++;
    for (let i = 0; i < n; i++) {
      let r = 0;
      for (let b = 0; b < bits; b++) r |= ((i >> b) & 1) << (bits - 1 - b);
      rev[i] = r;
    }
    const cos = new Float64Array(n / 2), sin = new Float64Array(n / 2);
    for (let k = 0; k < n / 2; k++) {
      cos[k] = Math.cos(2 * Math.PI * k / n);
      sin[k] = Math.sin(2 * Math.PI * k / n);
    }
    t = { rev, cos, sin };
    fftTables.set(n, t);
    return t;
  }

  /** In-place radix-2 FFT of a power-of-two length; the inverse divides by n. */
  function fft(re, im, inverse) {
    const n = re.length;
    if (n < 2) return;
    const { rev, cos, sin } = fftTable(n);
    for (let i = 0; i < n; i++) {
      const r = rev[i];
      if (r > i) {
        let t = re[i]; re[i] = re[r]; re[r] = t;
        t = im[i]; im[i] = im[r]; im[r] = t;
      }
    }
    const sgn = inverse ? 1 : -1;
    for (let len = 2; len <= n; len <<= 1) {
      const half = len >> 1, stride = n / len;
      for (let s = 0; s < n; s += len) {
        for (let k = 0; k < half; k++) {
          const wr = cos[k * stride], wi = sgn * sin[k * stride];
          const a = s + k, b = a + half;
          const xr = re[b] * wr - im[b] * wi;
          const xi = re[b] * wi + im[b] * wr;
          re[b] = re[a] - xr; im[b] = im[a] - xi;
          re[a] += xr; im[a] += xi;
        }
      }
    }
    if (inverse) {
      for (let i = 0; i < n; i++) { re[i] /= n; im[i] /= n; }
    }
  }

  /** Short-time spectral processing of one channel: four-fold overlap, sine windows in and out. */
  class Spectral {
    constructor(size) {
      this.size = size;
      this.hop = size / 4;
      this.win = new Float64Array(size);
      for (let i = 0; i < size; i++) this.win[i] = Math.sin(Math.PI * (i + 0.5) / size);
      this.input = new Float64Array(size);
      this.output = new Float64Array(2 * size);
      this.re = new Float64Array(size);
      this.im = new Float64Array(size);
      this.reset();
    }
    reset() {
      this.input.fill(0);
      this.output.fill(0);
      this.ip = 0;
      this.op = 0;
      this.since = 0;
    }
    /** One sample in, one out, late by size samples; work(re, im, channel) edits each frame. */
    step(x, work, channel) {
      const size = this.size, olen = 2 * size;
      this.input[this.ip] = x;
      this.ip = (this.ip + 1) % size;
      const y = this.output[this.op];
      this.output[this.op] = 0;
      this.op = (this.op + 1) % olen;
      if (++this.since >= this.hop) {
        this.since = 0;
        const re = this.re, im = this.im, win = this.win;
        for (let k = 0; k < size; k++) {
          re[k] = this.input[(this.ip + k) % size] * win[k];
          im[k] = 0;
        }
        fft(re, im, false);
        work(re, im, channel);
        fft(re, im, true);
        // Four overlapping squared sines add up to 2, hence the half.
        for (let k = 0; k < size; k++) this.output[(this.op + k) % olen] += re[k] * win[k] * 0.5;
      }
      return y;
    }
  }

  return {
    FenwildProcessor, tiny, clean, num, DLEN, flush,
    biquad, filt, Oversampler, OS_LATENCY, OversamplerMore, OS_MORE_LATENCY,
    Adaa, ADAA_LATENCY, curves, antiderivative, SongPhase, fft, Spectral,
  };
}
