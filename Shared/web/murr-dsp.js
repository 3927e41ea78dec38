'use strict';

// Reference for the VST3 build: the reverb's maths and its audio-worklet processor for the
// browser preview. Same flavour table, same constants and the same order of operations as the
// native engine; only the value forms differ (DECAY as log2 of seconds, the flavour by key,
// HOLD as a boolean) and the audio arrays handed in are 32-bit. Both functions are turned into
// text and run inside the audio worklet, so each must stay self-contained.

function fenwildMurrMath() {
  'use strict';

  const LN1000 = Math.log(1000);
  const KH = 3, KL = 2, BOT_HZ = 20;
  const ORDER = ['room', 'hall', 'chamber', 'ambience', 'plate'];
  // Moves the line lengths off an even grid so that no two are in a simple ratio.
  const JIT = [0, 0.21, -0.13, 0.08, -0.24, 0.17, -0.06, 0.25, -0.19, 0.11, -0.09, 0.22, -0.16, 0.05, -0.21, 0];

  const FLAVOURS = {
    room: {
      name: 'Room', note: 'A small live room: close, quick reflections off the walls, then a short dense tail.',
      lo: 17, hi: 61, late: 3, erLevel: 0.32, lateLevel: 0.5, apN: 4, apScale: 0.8, fHi: 5500, fLo: 380,
      loopMod: 1, wobble: 0, direct: 0,
      er: [[3.1, 0.85, -0.6, 0], [5.3, -0.72, 0.5, 0], [8.9, 0.64, -0.2, 1], [11.7, 0.56, 0.7, 0], [14.9, -0.5, -0.8, 0],
        [18.7, 0.42, 0.3, 1], [23.3, -0.36, -0.4, 0], [27.1, 0.3, 0.8, 0], [32.9, 0.24, -0.1, 1], [39.7, -0.19, 0.4, 0]],
    },
    hall: {
      name: 'Hall', note: 'A concert hall: sparse, wide reflections, a tail that arrives late and builds slowly.',
      lo: 29, hi: 97, late: 18, erLevel: 0.16, lateLevel: 0.62, apN: 4, apScale: 1.2, fHi: 4200, fLo: 400,
      loopMod: 1.2, wobble: 0, direct: 0,
      er: [[11.3, 0.7, -0.7, 0], [19.1, 0.62, 0.6, 0], [26.9, -0.55, -0.3, 1], [34.3, 0.5, 0.8, 0], [43.7, 0.46, -0.9, 0],
        [53.9, -0.4, 0.2, 1], [61.1, 0.36, -0.5, 0], [71.3, 0.32, 0.9, 0], [83.9, -0.27, -0.2, 1], [97.3, 0.22, 0.5, 0]],
    },
    chamber: {
      name: 'Chamber', note: 'An echo chamber: hard walls, even reflections that run together almost at once.',
      lo: 21, hi: 71, late: 6, erLevel: 0.28, lateLevel: 0.55, apN: 4, apScale: 1, fHi: 6500, fLo: 380,
      loopMod: 0.8, wobble: 0, direct: 0,
      er: [[4.3, 0.7, -0.5, 0], [7.1, 0.68, 0.6, 0], [10.7, 0.64, -0.8, 1], [13.1, 0.6, 0.3, 0], [17.9, 0.56, -0.2, 0],
        [21.7, 0.52, 0.9, 1], [25.3, 0.47, -0.6, 0], [30.1, 0.42, 0.5, 0], [35.9, 0.36, -0.9, 1], [41.3, 0.3, 0.1, 0]],
    },
    ambience: {
      name: 'Ambience', note: 'Mostly early reflections: puts a sound in a space without a tail to speak of.',
      lo: 11, hi: 43, late: 2, erLevel: 0.7, lateLevel: 0.2, apN: 4, apScale: 0.6, fHi: 7500, fLo: 360,
      loopMod: 0.6, wobble: 0, direct: 0,
      er: [[2.3, 0.8, -0.4, 0], [4.1, 0.78, 0.5, 0], [6.7, -0.74, -0.9, 1], [9.1, 0.7, 0.8, 0], [12.7, 0.66, -0.1, 0],
        [16.3, -0.6, 0.3, 1], [21.1, 0.55, -0.7, 0], [26.9, 0.48, 0.9, 0], [33.7, -0.4, -0.3, 1], [44.9, 0.32, 0.6, 0]],
    },
    plate: {
      name: 'Plate', note: 'A steel plate: dense from the first instant, bright, no reflections. The steel is still: MODULATION wobbles the return.',
      lo: 23, hi: 89, late: 0, erLevel: 0, lateLevel: 0.7, apN: 6, apScale: 1, fHi: 9000, fLo: 340,
      loopMod: 0, wobble: 1, direct: 0.5,
      er: [],
    },
  };

  for (const key of ORDER) {
    const F = FLAVOURS[key];
    F.lines = JIT.map((j, i) => F.lo * Math.pow(F.hi / F.lo, (i + j) / 15));
    let g2 = 0;
    for (const t of F.er) g2 += t[1] * t[1];
    // Each output side hears about half of every tap through its pan: together they make erLevel.
    F.erGain = F.er.length && g2 > 0 ? Math.sqrt(2 * F.erLevel / g2) : 0;
    F.meanLine = F.lines.reduce((a, b) => a + b, 0) * 0.0625;
  }

  const topHz = fs => Math.min(20000, 0.45 * fs);
  const panL = pan => Math.cos((pan + 1) * Math.PI / 4);
  const panR = pan => Math.sin((pan + 1) * Math.PI / 4);
  const erTimeR = ms => ms * 1.063 + 0.37;
  const scale = size => 0.35 * Math.pow(2 / 0.35, size / 100);
  const hfRatio = damping => Math.pow(0.06, damping / 100);
  const lateEnergy = (F, rt) => F.lateLevel * Math.sqrt(rt / 2);
  /** The DAMPING that gives a top-to-mid decay ratio: the inverse of hfRatio. */
  const dampingFor = ratio => 100 * Math.log(Math.min(1, Math.max(0.06, ratio))) / Math.log(0.06);

  function tan2(f, fs) {
    const t = Math.tan(Math.PI * Math.min(f, 0.49 * fs) / fs);
    return t * t;
  }

  /** What the decay shaping needs of a flavour at a sample rate. */
  function plan(F, fs) {
    const tH2 = tan2(F.fHi, fs), tL2 = tan2(F.fLo, fs);
    const xT = tan2(topHz(fs), fs), xB = tan2(BOT_HZ, fs);
    return {
      tH2, tL2, tH: Math.sqrt(tH2), tL: Math.sqrt(tL2),
      tH4: tH2 * tH2, tL4: tL2 * tL2,
      x1: tan2(1000, fs), xa: tan2(150, fs), xb: tan2(400, fs), xc: tan2(2000, fs), xT, xB,
      xN: tan2(0.49 * fs, fs), // just below half the sample rate
      sT: xT * xT / (xT * xT + tH2 * tH2),
      sB: tL2 * tL2 / (xB * xB + tL2 * tL2),
    };
  }

  // Log gain of one shelf section of log depth ln, corner t4 = tan^4, at the frequency x4 = tan^4.
  function hsLn(ln, t4, x4) {
    const G = Math.exp(ln);
    return 0.5 * Math.log((G * G * x4 + G * t4) / (x4 + G * t4));
  }
  function lsLn(ln, t4, x4) {
    const G = Math.exp(ln);
    return 0.5 * Math.log((x4 + G * t4) / (x4 + t4 / G));
  }
  /** Log gain of one trip through a line with amounts m at the frequency whose tan^2 is x2. */
  function lnAt(m, P, x2) {
    const x4 = x2 * x2;
    return m[0] + KH * hsLn(m[1], P.tH4, x4) + KL * lsLn(m[2], P.tL4, x4);
  }

  /** The three log amounts (gain, high section, low section) of a line of L samples. */
  function coefs(out, L, fs, rt, hr, bass, P, hold) {
    if (hold) { out[0] = 0; out[1] = 0; out[2] = 0; return out; }
    const e = -LN1000 * L / fs;
    const w1 = Math.max(-14, e / rt);
    const wT = Math.max(-14, e / (rt * hr));
    const wB = Math.max(-14, e / (rt * bass));
    const m = out;
    m[0] = w1; m[1] = (wT - w1) / KH; m[2] = (wB - w1) / KL;
    // A step never assumes that a shelf shows less than half its depth at its end of the band:
    // at low sample rates the high corner lies above the top, and full steps would then swing
    // between the limits and could end on a boost that makes the loop grow.
    const showsT = Math.max(P.sT, 0.5), showsB = Math.max(P.sB, 0.5);
    for (let pass = 0; pass < 8; pass++) {
      m[1] += (wT - lnAt(m, P, P.xT)) / (KH * showsT);
      m[1] = Math.min(2, Math.max(-6, m[1]));
      m[2] += (wB - lnAt(m, P, P.xB)) / (KL * showsB);
      m[2] = Math.min(4, Math.max(-8, m[2]));
      m[0] += w1 - lnAt(m, P, P.x1);
    }
    // Nowhere may the loop decay slower than 60 s, so it can never grow; the check reaches up
    // to just below half the sample rate, above the top of the band.
    const worst = Math.max(lnAt(m, P, P.xB), lnAt(m, P, P.xa), lnAt(m, P, P.xb),
      lnAt(m, P, P.x1), lnAt(m, P, P.xc), lnAt(m, P, P.xT), lnAt(m, P, P.xN));
    if (worst > e / 60) m[0] -= worst - e / 60;
    return out;
  }

  /** Decay time (s) at f of a line of L samples with amounts co; infinite when nothing is lost. */
  function rtAt(f, L, fs, co, P) {
    const h = lnAt(co, P, tan2(f, fs));
    return h >= 0 ? Infinity : -LN1000 * L / (fs * h);
  }

  const plans = new Map();
  /** Decay time (s) at f for the settings; one line of the mean length stands for all sixteen. */
  function decayAt(f, key, decay, damping, bass, size, fs) {
    const F = FLAVOURS[key];
    if (!F) return NaN;
    const id = key + '@' + fs;
    let P = plans.get(id);
    if (!P) { P = plan(F, fs); plans.set(id, P); }
    const L = F.meanLine * scale(size) * fs / 1000;
    const rt = Math.min(20, Math.max(0.2, decay));
    const co = coefs([0, 0, 0], L, fs, rt, hfRatio(damping), bass, P, false);
    return rtAt(f, L, fs, co, P);
  }

  return {
    FLAVOURS, ORDER, JIT, LN1000, KH, KL, BOT_HZ,
    topHz, panL, panR, erTimeR, scale, hfRatio, lateEnergy, dampingFor,
    tan2, plan, hsLn, lsLn, lnAt, coefs, rtAt, decayAt,
  };
}

function fenwildMurrWorklet(B, M) {
  'use strict';

  const NL = 16, CH = 256, MAXT = 10, MAXAP = 6, NC = 11;
  const AP_MS = [4.77, 3.59, 12.73, 9.31, 6.67, 15.91, 5.03, 3.83, 11.89, 9.97, 7.13, 14.83];
  const TWO_PI = 2 * Math.PI;
  const flush = B.flush;

  const ringSize = bound => { let s = 256; while (s < bound) s *= 2; return s; };
  const glide = (cur, tgt, k) => {
    const v = cur + (tgt - cur) * k;
    return Math.abs(tgt - v) < 0.000001 ? tgt : v;
  };
  // A delay that moves like a tape machine changing speed: at least `least`, at most `most`
  // samples per chunk, and exactly onto the target once within reach.
  const slew = (cur, tgt, k, least, most) => {
    const d = tgt - cur;
    if (Math.abs(d) <= least) return tgt;
    const s = Math.min(most, Math.max(least, Math.abs(d) * k));
    return d > 0 ? cur + s : cur - s;
  };
  const isPrime = v => {
    if (v < 2) return false;
    if (v % 2 === 0) return v === 2;
    for (let d = 3; d * d <= v; d += 2) if (v % d === 0) return false;
    return true;
  };
  const primeFrom = v => { let c = Math.max(3, v); while (!isPrime(c)) c++; return c; };
  // A ring read pos samples back from w, between samples: linear towards the older sample.
  const between = (x, w, mask, pos) => {
    const q = Math.floor(pos), f = pos - q;
    const a = x[(w - q) & mask];
    return a + f * (x[(w - q - 1) & mask] - a);
  };
  // A ring read D samples back through a first-order all-pass, so a fractional delay costs no treble.
  const allpassRead = (line, w, mask, D, mem) => {
    const N0 = Math.trunc(D - 0.5), d = D - N0, k = (w - N0) & mask;
    return (1 - d) / (1 + d) * (line[k] - mem) + line[(k - 1) & mask];
  };
  const bits = v => { let c = 0; while (v) { c += v & 1; v >>= 1; } return c; };

  /** Second-order Butterworth coefficients [b0, b1, b2, a1, a2] for the cuts. */
  function cut(out, f, fs, highPass) {
    const w = TWO_PI * Math.min(Math.max(f, 5), 0.45 * fs) / fs;
    const cs = Math.cos(w), al = Math.sin(w) / Math.SQRT2, a0 = 1 + al;
    if (highPass) { out[0] = out[2] = (1 + cs) / 2 / a0; out[1] = -(1 + cs) / a0; }
    else { out[0] = out[2] = (1 - cs) / 2 / a0; out[1] = (1 - cs) / a0; }
    out[3] = -2 * cs / a0;
    out[4] = (1 - al) / a0;
    return out;
  }

  class FenwildMurr extends B.FenwildProcessor {
    constructor(options) {
      super({
        flavour: { options: M.ORDER, def: 'hall' },
        predelay: { min: 0, max: 250, def: 20 },
        size: { min: 0, max: 100, def: 50 },
        decay: { min: Math.log2(0.2), max: Math.log2(20), def: Math.log2(2.2) },
        damping: { min: 0, max: 100, def: 40 },
        bass: { min: 0.25, max: 2.5, def: 1.2 },
        diffusion: { min: 0, max: 100, def: 80 },
        mod: { min: 0, max: 100, def: 30 },
        width: { min: 0, max: 100, def: 100 },
        lowcut: { min: 20, max: 1000, def: 20 },
        highcut: { min: 1000, max: 20000, def: 20000 },
        hold: { bool: true, def: false },
      }, options);
    }

    start() {
      const fs = this.fs;
      this.ringN = ringSize(0.5 * fs + 64);
      this.ringL = new Float32Array(this.ringN);
      this.ringR = new Float32Array(this.ringN);
      this.AL = ringSize(0.024 * fs + 8);
      this.apb = new Float32Array(12 * this.AL);
      this.LL = ringSize(0.2 * fs + 64);
      this.buf = new Float32Array(NL * this.LL);
      this.WL = ringSize(0.004 * fs + 16);
      this.wobL = new Float32Array(this.WL);
      this.wobR = new Float32Array(this.WL);
      this.wp = 0; this.wa = 0; this.wl = 0; this.ww = 0;

      this.Lt = new Float64Array(NL); this.Lc = new Float64Array(NL);
      this.Dc = new Float64Array(NL); this.De = new Float64Array(NL); this.dD = new Float64Array(NL);
      this.ph = new Float64Array(NL); this.rate = new Float64Array(NL); this.apz = new Float64Array(NL);
      this.bL = new Float64Array(NL); this.bR = new Float64Array(NL);
      this.cL = new Float64Array(NL); this.cR = new Float64Array(NL);
      for (let j = 0; j < NL; j++) {
        this.ph[j] = j * 2.399963;
        this.rate[j] = 0.31 + 0.083 * ((7 * j) % 16);
        const s = j & 2 ? -1 : 1;
        this.bL[j] = j % 2 === 0 ? s * 0.25 : 0;
        this.bR[j] = j % 2 === 1 ? s * 0.25 : 0;
        this.cL[j] = bits(j & 5) % 2 ? -0.25 : 0.25;
        this.cR[j] = bits(j & 10) % 2 ? -0.25 : 0.25;
      }
      // Per line: amounts, the length they were solved for, and the 11 filter numbers
      // (high-shelf b0 b1 b2 a1 a2, low-shelf b0 b1 b2 a1 a2, gain) now, per-sample step and end.
      this.am = new Float64Array(NL * 3);
      this.amL = new Float64Array(NL).fill(-1);
      this.fN = new Float64Array(NL * NC); this.fS = new Float64Array(NL * NC); this.fE = new Float64Array(NL * NC);
      for (let j = 0; j < NL; j++) { this.fN[j * NC] = 1; this.fN[j * NC + 5] = 1; }
      this.hz = new Float64Array(NL * 3 * 2);
      this.lz = new Float64Array(NL * 2 * 2);
      this.lastRt = -1; this.lastHr = -1; this.lastBass = -1; this.lastHold = false;
      this.co = [0, 0, 0];
      this.fresh = new Float64Array(NC);

      // Reflection taps: 0..9 feed the left output, 10..19 the right.
      this.tT = new Float64Array(2 * MAXT); this.tC = new Float64Array(2 * MAXT);
      this.tS = new Float64Array(2 * MAXT); this.tE = new Float64Array(2 * MAXT);
      this.tD = new Float64Array(2 * MAXT); this.tI = new Int32Array(2 * MAXT);
      this.tG = new Float64Array(2 * MAXT); this.tSrc = new Int32Array(2 * MAXT);
      this.nT = 0;
      this.apLen = new Int32Array(2 * MAXAP);

      this.lcC = new Float64Array(5); this.lcS = new Float64Array(5);
      this.hcC = new Float64Array(5); this.hcS = new Float64Array(5);
      this.lcZ = new Float64Array(4); this.hcZ = new Float64Array(4);
      this.cutTmp = new Float64Array(5);
      this.lc = 20; this.hc = 20000;
      this.wdep = 0; this.wph = 0; this.wEndL = 0; this.wEndR = 0; this.wzL = 0; this.wzR = 0;
      this.pdC = 0; this.lateC = 0; this.lateT = 0; this.fPos = 0;
      this.depth = 0; this.tg = 0; this.gq = 0;

      this.fL = new Float64Array(CH); this.fR = new Float64Array(CH);
      this.eL = new Float64Array(CH); this.eR = new Float64Array(CH);
      this.tlL = new Float64Array(CH); this.tlR = new Float64Array(CH);
      this.sj = new Float64Array(NL);

      this.inG = -1; this.wid = 1; this.fade = 1;
      this.wetSum = 0; this.inSum = 0; this.cnt = 0;
      this.rtNow = 2.2;
      this.sizeFor = NaN;
      this.flav = null; this.F = null;
      this.snap = true; this.asleep = false; this.quiet = 0; this.activity = 0; this.loopEnergy = 0;
      this.sm = { k20: 1, kS: 1, least: 1e9, most: 1e9, snap: true };
      this.wz = new Float64Array(2);
      this.configure(this.p.flavour, false);
    }

    /** Takes up a flavour: its all-passes, taps and shelf plan; soft keeps the pre-delay lines and fades in. */
    configure(flav, soft) {
      const F = M.FLAVOURS[flav];
      const fs = this.fs;
      this.flav = flav;
      this.F = F;
      for (let s = 0; s < MAXAP; s++) {
        this.apLen[s] = Math.max(1, Math.round(AP_MS[s] * F.apScale * fs / 1000));
        this.apLen[MAXAP + s] = Math.max(1, Math.round(AP_MS[MAXAP + s] * F.apScale * fs / 1000));
      }
      this.nT = Math.min(MAXT, F.er.length);
      for (let j = 0; j < this.nT; j++) {
        const [, a, pan, opp] = F.er[j];
        this.tG[j] = a * F.erGain * M.panL(pan);
        this.tG[MAXT + j] = a * F.erGain * M.panR(pan);
        this.tSrc[j] = opp === 1 ? 1 : 0;
        this.tSrc[MAXT + j] = opp === 1 ? 0 : 1;
      }
      this.plan = M.plan(F, fs);
      this.lastRt = -1;
      this.sizeFor = NaN;
      this.clear(soft);
      if (soft) { this.fade = 0; this.inG = 0; }
    }

    /** Line, tap and late lengths for a SIZE: every line a different prime, rising with j. */
    lengths(size) {
      const F = this.F;
      const sc = M.scale(size) * this.fs / 1000;
      let prev = 1;
      for (let j = 0; j < NL; j++) {
        const cand = Math.max(Math.round(F.lines[j] * sc), prev + 2);
        this.Lt[j] = primeFrom(cand);
        prev = this.Lt[j];
      }
      for (let j = 0; j < this.nT; j++) {
        const t = F.er[j][0];
        this.tT[j] = Math.round(t * sc);
        this.tT[MAXT + j] = Math.round(M.erTimeR(t) * sc);
      }
      this.lateT = Math.round(F.late * sc);
      this.sizeFor = size;
    }

    clear(keepInput) {
      if (!keepInput) { this.ringL.fill(0); this.ringR.fill(0); }
      this.apb.fill(0); this.buf.fill(0); this.wobL.fill(0); this.wobR.fill(0);
      this.apz.fill(0); this.hz.fill(0); this.lz.fill(0);
      this.lcZ.fill(0); this.hcZ.fill(0);
      this.wzL = 0; this.wzR = 0;
      this.wetSum = 0; this.inSum = 0; this.cnt = 0; this.quiet = 0; this.activity = 0;
      this.asleep = false;
      this.snap = true;
    }

    reset() {
      if (!this.F) return;
      this.clear(false);
      this.fade = 1;
      this.inG = -1;
    }

    latencyFor() { return 0; }

    report() {
      const c = Math.max(this.cnt < 1 ? 1 : 2 * this.cnt, 1);
      const r = {
        wet: Math.sqrt(this.wetSum / c), inp: Math.sqrt(this.inSum / c),
        rt: this.rtNow, holding: this.p.hold === true,
      };
      this.wetSum = 0; this.inSum = 0; this.cnt = 0;
      return r;
    }

    run(L, R, n) {
      for (let o = 0; o < n; o += CH) this.chunk(L, R, o, Math.min(CH, n - o));
    }

    chunk(L, R, o, n) {
      const p = this.p, fs = this.fs;
      const key = p.flavour;
      const hold = p.hold === true;

      if (this.asleep) {
        let silent = true;
        for (let i = 0; i < n && silent; i++) if (L[o + i] !== 0 || R[o + i] !== 0) silent = false;
        if (silent) { this.cnt += n; return; }
        this.asleep = false;
      }

      // A new flavour is taken up only while the wet signal is faded out (or after a clear).
      if (key !== this.flav && (this.fade === 0 || this.snap)) this.configure(key, !this.snap);

      const snap = this.snap;
      if (this.inG < 0) this.inG = hold ? 0 : 1;
      const k20 = snap ? 1 : 1 - Math.exp(-n / (0.02 * fs));
      const kS = snap ? 1 : 1 - Math.exp(-n / (0.12 * fs));
      const least = snap ? 1e9 : 0.002 * n;
      const most = snap ? 1e9 : 0.5 * n;
      const sm = this.sm;
      sm.k20 = k20; sm.kS = kS; sm.least = least; sm.most = most; sm.snap = snap;

      const fade0 = this.fade;
      const fadeStep = n / (0.006 * fs);
      const fade1 = key === this.flav ? Math.min(1, fade0 + fadeStep) : Math.max(0, fade0 - fadeStep);

      if (p.size !== this.sizeFor) this.lengths(p.size);
      const rt = this.rtNow = Math.min(20, Math.max(0.2, Math.pow(2, p.decay)));

      const ig0 = this.inG;
      const ig1 = glide(ig0, hold ? 0 : 1, 1 - Math.exp(-n / (0.02 * fs)));
      const igStep = (ig1 - ig0) / n;

      const inE = this.feed(L, R, o, n, ig0, igStep, sm);
      this.diffuse(n, sm);
      const norm = this.loop(n, rt, hold, sm);
      this.snap = false;
      const wetE = this.finish(L, R, o, n, rt, norm, ig0, igStep, fade0, fade1, sm);
      this.inG = ig1;
      this.fade = fade1;
      if (wetE < 0) return; // cleared after a fault: nothing to measure

      // Sleep once silence has come in, and the tail has been far below hearing, for as long
      // as the pre-delay line is long.
      const activity = this.activity = this.loopEnergy + wetE;
      if (inE === 0 && activity < n * 1e-24) {
        this.quiet += n;
        if (this.quiet > this.ringN) { this.clear(false); this.asleep = true; }
      } else {
        this.quiet = 0;
      }
    }

    /** Pre-delay, the feed of the loop and the early reflections; returns the input energy. */
    feed(L, R, o, n, ig0, igStep, sm) {
      const p = this.p, fs = this.fs, mask = this.ringN - 1;
      const rL = this.ringL, rR = this.ringR;
      this.pdC = slew(this.pdC, Math.round(p.predelay * fs / 1000), sm.kS, sm.least, sm.most);
      this.lateC = slew(this.lateC, this.lateT, sm.kS, sm.least, sm.most);
      const fEnd = this.pdC + this.lateC;
      const fStart = sm.snap ? fEnd : this.fPos;
      const fStep = (fEnd - fStart) / n;
      let moving = fEnd !== fStart;
      const nT = this.nT;
      for (let side = 0; side < 2; side++) {
        for (let j = 0; j < nT; j++) {
          const t = side * MAXT + j;
          this.tC[t] = slew(this.tC[t], this.tT[t], sm.kS, sm.least, sm.most);
          this.tE[t] = this.pdC + this.tC[t];
          if (sm.snap) this.tS[t] = this.tE[t];
          this.tD[t] = (this.tE[t] - this.tS[t]) / n;
          if (this.tE[t] !== this.tS[t]) moving = true;
          this.tI[t] = Math.round(this.tE[t]);
        }
      }
      const fL = this.fL, fR = this.fR, eL = this.eL, eR = this.eR, tG = this.tG, tSrc = this.tSrc;
      const tS = this.tS, tD = this.tD, tI = this.tI;
      const fWhole = Math.round(fEnd);
      let energy = 0, ig = ig0, w = this.wp;
      for (let i = 0; i < n; i++) {
        const l = L[o + i], r = R[o + i];
        rL[w] = l;
        rR[w] = r;
        energy += l * l + r * r;
        ig += igStep;
        let sl = 0, sr = 0;
        if (!moving) {
          fL[i] = rL[(w - fWhole) & mask] * ig;
          fR[i] = rR[(w - fWhole) & mask] * ig;
          for (let j = 0; j < nT; j++) {
            sl += tG[j] * (tSrc[j] ? rR : rL)[(w - tI[j]) & mask];
            const t = MAXT + j;
            sr += tG[t] * (tSrc[t] ? rR : rL)[(w - tI[t]) & mask];
          }
        } else {
          const fp = fStart + fStep * (i + 1);
          fL[i] = between(rL, w, mask, fp) * ig;
          fR[i] = between(rR, w, mask, fp) * ig;
          for (let j = 0; j < nT; j++) {
            sl += tG[j] * between(tSrc[j] ? rR : rL, w, mask, tS[j] + tD[j] * (i + 1));
            const t = MAXT + j;
            sr += tG[t] * between(tSrc[t] ? rR : rL, w, mask, tS[t] + tD[t] * (i + 1));
          }
        }
        eL[i] = sl;
        eR[i] = sr;
        w = (w + 1) & mask;
      }
      this.wp = w;
      for (let t = 0; t < 2 * MAXT; t++) this.tS[t] = this.tE[t];
      this.fPos = fEnd;
      this.inSum += energy;
      return energy;
    }

    /** The input all-passes, in place on the feed: 4 or 6 a side. */
    diffuse(n, sm) {
      const F = this.F, AL = this.AL, amask = AL - 1, apb = this.apb;
      // A snap chunk starts its ramps on the new values too.
      const g1 = sm.snap ? 0.0072 * this.p.diffusion : glide(this.gq, 0.0072 * this.p.diffusion, sm.k20);
      const g0 = sm.snap ? g1 : this.gq;
      this.gq = g1;
      const gStep = (g1 - g0) / n;
      for (let side = 0; side < 2; side++) {
        const x = side ? this.fR : this.fL;
        for (let s = 0; s < F.apN; s++) {
          const idx = side * MAXAP + s, base = idx * AL, len = this.apLen[idx];
          let g = g0, w = this.wa;
          for (let i = 0; i < n; i++) {
            g += gStep;
            const y = apb[base + ((w - len) & amask)] - g * x[i];
            const v = x[i] + g * y;
            apb[base + w] = v > -1e-20 && v < 1e-20 ? 0 : v;
            x[i] = y;
            w = (w + 1) & amask;
          }
        }
      }
      this.wa = (this.wa + n) & amask;
    }

    /** The sixteen lines through the Hadamard matrix; returns the energy out per unit in. */
    loop(n, rt, hold, sm) {
      const p = this.p, fs = this.fs, F = this.F, P = this.plan;
      const target = hold ? 0 : F.loopMod * 0.0003 * fs * Math.pow(p.mod / 100, 1.5);
      this.depth = sm.snap ? target : glide(this.depth, target, sm.k20);
      const depth = this.depth;
      const hr = M.hfRatio(p.damping), bass = p.bass;
      const resolve = rt !== this.lastRt || hr !== this.lastHr || bass !== this.lastBass || hold !== this.lastHold;
      const fN = this.fN, fS = this.fS, fE = this.fE, fresh = this.fresh;
      let N = 0, T = 0;
      for (let j = 0; j < NL; j++) {
        const Lc = this.Lc[j] = slew(this.Lc[j], this.Lt[j], sm.kS, sm.least, sm.most);
        const q = Math.exp(-2 * M.LN1000 * Lc / (fs * rt));
        N += Lc * q / (1 - q) / 16;
        T += Lc;
        let ph = this.ph[j] + TWO_PI * this.rate[j] * n / fs;
        if (ph > TWO_PI) ph -= TWO_PI;
        this.ph[j] = ph;
        this.De[j] = depth > 0 ? Lc + depth * Math.sin(ph) : Lc;
        if (sm.snap) this.Dc[j] = this.De[j];
        this.dD[j] = (this.De[j] - this.Dc[j]) / n;

        // Decay amounts, solved again only when a setting or the line's length moved.
        const am = this.co;
        if (resolve || Lc !== this.amL[j]) {
          M.coefs(am, Lc, fs, rt, hr, bass, P, hold);
          this.am[j * 3] = am[0]; this.am[j * 3 + 1] = am[1]; this.am[j * 3 + 2] = am[2];
          this.amL[j] = Lc;
        }
        const A = Math.exp(0.5 * this.am[j * 3 + 1]);
        const sq = Math.sqrt(2 * A) * P.tH, t2 = P.tH2, dH = 1 / (1 + sq + A * t2);
        fresh[0] = A * (A + sq + t2) * dH;
        fresh[1] = 2 * A * (t2 - A) * dH;
        fresh[2] = A * (A - sq + t2) * dH;
        fresh[3] = 2 * (A * t2 - 1) * dH;
        fresh[4] = (1 - sq + A * t2) * dH;
        const Bv = Math.exp(0.5 * this.am[j * 3 + 2]);
        const sl = Math.sqrt(2 * Bv) * P.tL, u2 = P.tL2, dL = 1 / (Bv + sl + u2);
        fresh[5] = Bv * (1 + sl + Bv * u2) * dL;
        fresh[6] = 2 * Bv * (Bv * u2 - 1) * dL;
        fresh[7] = Bv * (1 - sl + Bv * u2) * dL;
        fresh[8] = 2 * (u2 - Bv) * dL;
        fresh[9] = (Bv - sl + u2) * dL;
        fresh[10] = Math.exp(this.am[j * 3]);
        // A jump in a loop gain would circulate for the whole decay: every number glides.
        for (let k = 0; k < NC; k++) {
          const at = j * NC + k;
          if (sm.snap) fN[at] = fresh[k];
          fE[at] = glide(fN[at], fresh[k], sm.k20);
          fS[at] = (fE[at] - fN[at]) / n;
        }
      }
      this.lastRt = rt; this.lastHr = hr; this.lastBass = bass; this.lastHold = hold;
      const norm = N / T;

      const LL = this.LL, lmask = LL - 1, buf = this.buf, hz = this.hz, lz = this.lz;
      const Dc = this.Dc, dD = this.dD, apz = this.apz, cL = this.cL, cR = this.cR, bL = this.bL, bR = this.bR;
      const s = this.sj, fL = this.fL, fR = this.fR, tlL = this.tlL, tlR = this.tlR;
      let w = this.wl, energy = 0;
      for (let i = 0; i < n; i++) {
        let tl = 0, tr = 0;
        for (let j = 0; j < NL; j++) {
          const D = Dc[j] + dD[j];
          Dc[j] = D;
          const N0 = Math.trunc(D - 0.5);
          const d = D - N0;
          const c = (1 - d) / (1 + d);
          const base = j * LL;
          const r = (w - N0) & lmask;
          let y = c * (buf[base + r] - apz[j]) + buf[base + ((r - 1) & lmask)];
          apz[j] = y;
          const f = j * NC;
          for (let k = 0; k < NC; k++) fN[f + k] += fS[f + k];
          const b0 = fN[f], b1 = fN[f + 1], b2 = fN[f + 2], a1 = fN[f + 3], a2 = fN[f + 4];
          for (let sct = 0; sct < 3; sct++) {
            const z = (j * 3 + sct) * 2;
            const v = b0 * y + hz[z];
            hz[z] = b1 * y - a1 * v + hz[z + 1];
            hz[z + 1] = b2 * y - a2 * v;
            y = v;
          }
          const c0 = fN[f + 5], c1 = fN[f + 6], c2 = fN[f + 7], e1 = fN[f + 8], e2 = fN[f + 9];
          for (let sct = 0; sct < 2; sct++) {
            const z = (j * 2 + sct) * 2;
            const v = c0 * y + lz[z];
            lz[z] = c1 * y - e1 * v + lz[z + 1];
            lz[z + 1] = c2 * y - e2 * v;
            y = v;
          }
          y *= fN[f + 10];
          s[j] = y;
          tl += cL[j] * y;
          tr += cR[j] * y;
        }
        tlL[i] = tl;
        tlR[i] = tr;
        energy += tl * tl + tr * tr;
        // Fast Hadamard transform, Sylvester order.
        for (let h = 1; h < NL; h <<= 1) {
          for (let a = 0; a < NL; a += 2 * h) {
            for (let b = a; b < a + h; b++) {
              const x = s[b], z = s[b + h];
              s[b] = x + z;
              s[b + h] = x - z;
            }
          }
        }
        const inL = fL[i], inR = fR[i];
        for (let j = 0; j < NL; j++) buf[j * LL + w] = s[j] * 0.25 + inL * bL[j] + inR * bR[j];
        w = (w + 1) & lmask;
      }
      this.wl = w;
      for (let j = 0; j < NL; j++) Dc[j] = this.De[j];
      fN.set(fE);
      flush(apz);
      flush(hz);
      flush(lz);
      this.loopEnergy = energy;
      return norm;
    }

    /** Sums the wet parts, the plate's moving return, width, cuts and fade; returns the wet energy. */
    finish(L, R, o, n, rt, norm, ig0, igStep, fade0, fade1, sm) {
      const p = this.p, fs = this.fs, F = this.F;
      const tgT = Math.sqrt(M.lateEnergy(F, rt) / norm);
      const tg1 = sm.snap ? tgT : glide(this.tg, tgT, sm.k20);
      const wd1 = sm.snap ? p.width / 100 : glide(this.wid, p.width / 100, sm.k20);
      const tg0 = sm.snap ? tg1 : this.tg, wd0 = sm.snap ? wd1 : this.wid;
      this.tg = tg1; this.wid = wd1;
      const tgStep = (tg1 - tg0) / n, wdStep = (wd1 - wd0) / n, fdStep = (fade1 - fade0) / n;
      const dir = F.direct * Math.sqrt(F.lateLevel);

      // The cuts glide in pitch with a 50 ms time constant.
      const kF = sm.snap ? 1 : 1 - Math.exp(-n / (0.05 * fs));
      let lc = sm.snap ? p.lowcut : this.lc * Math.pow(p.lowcut / this.lc, kF);
      let hc = sm.snap ? p.highcut : this.hc * Math.pow(p.highcut / this.hc, kF);
      if (Math.abs(lc - p.lowcut) < 0.01) lc = p.lowcut;
      if (Math.abs(hc - p.highcut) < 0.5) hc = p.highcut;
      const hcIn = !(p.highcut >= 19900 && hc > 19500);
      const lcC = this.lcC, lcS = this.lcS, hcC = this.hcC, hcS = this.hcS, tmp = this.cutTmp;
      if (sm.snap) {
        cut(lcC, lc, fs, true); cut(hcC, hc, fs, false);
        lcS.fill(0); hcS.fill(0);
      } else {
        if (lc !== this.lc) { cut(tmp, lc, fs, true); for (let k = 0; k < 5; k++) lcS[k] = (tmp[k] - lcC[k]) / n; }
        else lcS.fill(0);
        if (hc !== this.hc) { cut(tmp, hc, fs, false); for (let k = 0; k < 5; k++) hcS[k] = (tmp[k] - hcC[k]) / n; }
        else hcS.fill(0);
      }
      this.lc = lc; this.hc = hc;

      const wobble = F.wobble > 0;
      let wdL0 = 0, wdR0 = 0, wdLStep = 0, wdRStep = 0;
      if (wobble) {
        const target = F.wobble * 0.00035 * fs * Math.pow(p.mod / 100, 1.5);
        this.wdep = sm.snap ? target : glide(this.wdep, target, sm.k20);
        this.wph += TWO_PI * 0.9 * n / fs;
        if (this.wph > TWO_PI) this.wph -= TWO_PI;
        const endL = 1 + this.wdep * (1 + Math.sin(this.wph));
        const endR = 1 + this.wdep * (1 + Math.sin(this.wph + 2.1));
        wdL0 = sm.snap ? endL : this.wEndL;
        wdR0 = sm.snap ? endR : this.wEndR;
        wdLStep = (endL - wdL0) / n;
        wdRStep = (endR - wdR0) / n;
        this.wEndL = endL;
        this.wEndR = endR;
      }

      const eL = this.eL, eR = this.eR, fL = this.fL, fR = this.fR, tlL = this.tlL, tlR = this.tlR;
      const lz = this.lcZ, hz = this.hcZ, wmask = this.WL - 1, wbL = this.wobL, wbR = this.wobR;
      let ig = ig0, tg = tg0, wd = wd0, fd = fade0, energy = 0, ww = this.ww;
      for (let i = 0; i < n; i++) {
        ig += igStep; tg += tgStep; wd += wdStep; fd += fdStep;
        let l = eL[i] * ig + fL[i] * dir + tlL[i] * tg;
        let r = eR[i] * ig + fR[i] * dir + tlR[i] * tg;
        if (wobble) {
          wbL[ww] = l;
          wbR[ww] = r;
          l = this.wzL = allpassRead(wbL, ww, wmask, wdL0 + wdLStep * (i + 1), this.wzL);
          r = this.wzR = allpassRead(wbR, ww, wmask, wdR0 + wdRStep * (i + 1), this.wzR);
          ww = (ww + 1) & wmask;
        }
        const mid = (l + r) * 0.5, sd = (l - r) * 0.5 * wd;
        l = mid + sd;
        r = mid - sd;
        for (let k = 0; k < 5; k++) { lcC[k] += lcS[k]; hcC[k] += hcS[k]; }
        let y = lcC[0] * l + lz[0]; lz[0] = lcC[1] * l - lcC[3] * y + lz[1]; lz[1] = lcC[2] * l - lcC[4] * y; l = y;
        y = lcC[0] * r + lz[2]; lz[2] = lcC[1] * r - lcC[3] * y + lz[3]; lz[3] = lcC[2] * r - lcC[4] * y; r = y;
        // The high cut always runs, so it is warm when it comes into circuit.
        y = hcC[0] * l + hz[0]; hz[0] = hcC[1] * l - hcC[3] * y + hz[1]; hz[1] = hcC[2] * l - hcC[4] * y;
        if (hcIn) l = y;
        y = hcC[0] * r + hz[2]; hz[2] = hcC[1] * r - hcC[3] * y + hz[3]; hz[3] = hcC[2] * r - hcC[4] * y;
        if (hcIn) r = y;
        l *= fd;
        r *= fd;
        L[o + i] = l;
        R[o + i] = r;
        energy += l * l + r * r;
      }
      this.ww = ww;
      cut(lcC, this.lc, fs, true);
      cut(hcC, this.hc, fs, false);
      this.wetSum += energy;
      this.cnt += n;
      flush(lz);
      flush(hz);
      this.wz[0] = this.wzL; this.wz[1] = this.wzR;
      flush(this.wz);
      this.wzL = this.wz[0]; this.wzR = this.wz[1];

      // Anything that stopped being a number: start clean rather than ring on.
      if (!(this.wetSum < 1e30)) {
        this.clear(false);
        for (let i = 0; i < n; i++) { L[o + i] = 0; R[o + i] = 0; }
        return -1;
      }
      return energy;
    }
  }

  registerProcessor('fenwild-murr', FenwildMurr);
  return FenwildMurr;
}
