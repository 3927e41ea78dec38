/* Murr's face: the four controls of the plug-in and the scene, the mouth of a hollow cut into a
   cliff. DECAY deepens the hollow (more vaults recede into the dark), SIZE opens the mouth, and
   the reverb's tail drifts out as breath on cold air: as much as the wet signal carries, lasting
   as long as the reported decay, pale with an open TONE and dim when damped.

   The scene's numbers (geometry, breath, meters) are plain functions on window.MurrKest, so
   they can be checked without a browser; the page starts itself when it finds its canvas. */
(function () {
  'use strict';

  // The scene's two readouts, high on the rock: at least 4.5:1 on the lightest and darkest rock
  // behind them.
  var READOUT = { font: '500 10px Montserrat, -apple-system, sans-serif', left: 'rgba(233,231,238,.78)',
    right: 'rgba(174,170,187,.84)' };

  var MAX_PUFFS = 260;
  var PUFFS_PER_S = 34;
  var STALE_MS = 400;     // reports older than this count as silence
  var TAU = 6.283;

  function clamp(v, a, b) { return Math.max(a, Math.min(b, v)); }
  function num(x) { return typeof x === 'number' && isFinite(x) ? x : 0; }

  // Seconds: 0.50 s, 2.2 s, 12 s.
  function seconds(v) {
    if (v < 1) return v.toFixed(2) + ' s';
    if (v < 10) return v.toFixed(1) + ' s';
    return Math.round(v) + ' s';
  }
  function percent(v) { return Math.round(v) + ' %'; }

  var PARAMS = [
    { id: 'decay', label: 'Decay', min: 0.2, max: 20, def: 2.2, log: true, fmt: seconds },
    { id: 'size', label: 'Size', min: 0, max: 100, def: 55, fmt: percent },
    { id: 'damping', label: 'Tone', min: 0, max: 100, def: 40, fmt: percent },
    { id: 'mix', label: 'Mix', min: 0, max: 100, def: 30, fmt: percent }
  ];

  // The doorway and its vaults in a W x H scene for the given SIZE (%) and DECAY (s).
  function geometry(W, H, size, decay) {
    var groundY = H - 50;
    var hM = 138 + 62 * size / 100;
    var wM = Math.round(0.6 * hM);
    var dN = clamp(Math.log(decay / 0.2) / Math.log(100), 0, 1);
    var r = wM / 2;
    return {
      W: W, H: H,
      groundY: groundY,
      hM: hM,
      wM: wM,
      cx: W / 2,
      vy: groundY - 0.42 * hM,
      rings: 3 + Math.round(13 * dN),
      r: r,
      spring: groundY - hM + r
    };
  }

  // Lehmer (Park-Miller) generator: the breath is the same on every page from seed 7.
  function lehmer(seed) {
    var s = seed;
    return function () {
      s = (s * 16807) % 2147483647;
      return s / 2147483647;
    };
  }

  function wetDb(live, stale) {
    return 20 * Math.log10(Math.max(stale ? 0 : live.wet, 1e-6));
  }

  // How strongly the hollow breathes: 0 ... 1.
  function amount(live, v, stale) {
    return clamp((wetDb(live, stale) + 54) / 44, 0, 1) * (v.bypass ? 0 : 1) * (0.35 + 0.65 * v.mix / 100);
  }

  // Meter share on a scale from -54 dB to 0 dB.
  function meterShare(x) {
    return clamp((20 * Math.log10(Math.max(x, 1e-6)) + 54) / 54, 0, 1);
  }

  // A report from the engine (or the preview): peaks are held, the rest taken as it comes.
  function takeReport(live, x, at) {
    live.inPk = Math.max(live.inPk, num(x.inPk));
    live.outPk = Math.max(live.outPk, num(x.outPk));
    live.wet = num(x.wet);
    live.inp = num(x.inp);
    // 0 (a reverb asleep, or no report of it): the readout shows the DECAY setting instead.
    live.rt = num(x.rt) > 0 ? x.rt : 0;
    live.at = at;
  }

  // The readout high on the rock: the reverb's own decay while its reports are fresh and give
  // one, else the DECAY setting.
  function readout(live, v, stale) {
    return 'Hall  \u00b7  ' + seconds(live.rt > 0 && !stale ? live.rt : v.decay);
  }

  // The cold air's five drifts along the steps, at time t (s): centre x, y.
  function airAt(g, i, t) {
    var span = g.W + 300;
    var shift = i % 2 ? 9 * t : -9 * t;
    return { x: (((211 * i + shift) % span) + span) % span - 150, y: g.groundY + 14 + 7 * (i % 3) };
  }

  // The band the cold air is drawn in: its gradients are 120 wide, squashed to 0.22 of that
  // about their own height.
  function airBand(g) {
    return { top: g.groundY + 14 - 0.22 * 120 - 1, bottom: g.groundY + 28 + 0.22 * 120 + 1 };
  }

  function newLive() { return { inPk: 0, outPk: 0, wet: 0, inp: 0, rt: 0, at: -Infinity }; }

  /* The breath: puffs born from the generator, aged each frame. breathe() answers how many puffs
     were born in this step. */
  function newBreath(seed) { return { puffs: [], carry: 0, rnd: lehmer(seed === undefined ? 7 : seed) }; }

  function breathe(b, live, v, nowMs, dt) {
    var stale = nowMs - live.at > STALE_MS;
    var amt = amount(live, v, stale);
    var life = clamp(live.rt > 0 ? live.rt : v.decay, 0.6, 9) * 0.9 + 0.8;
    var born = 0;
    b.carry += PUFFS_PER_S * amt * dt;
    while (b.carry >= 1 && b.puffs.length < MAX_PUFFS) {
      b.carry -= 1;
      var rnd = b.rnd;
      b.puffs.push({
        z: 0.75 * rnd(),
        a: TAU * rnd(),
        s: 0.35 + 0.65 * rnd(),
        t: 0,
        life: life * (0.7 + 0.5 * rnd()),
        amp: 0.5 + 0.5 * amt,
        drift: 2 * rnd() - 1,
        ph: TAU * rnd()
      });
      born++;
    }
    b.carry = Math.min(b.carry, 4);
    var kept = [];
    for (var i = 0; i < b.puffs.length; i++) {
      var p = b.puffs[i];
      p.t += dt;
      if (p.t <= p.life) kept.push(p);
    }
    b.puffs = kept;
    return born;
  }

  // Where a puff is drawn, how large and how visible.
  function puffAt(p, g) {
    var u = p.t / p.life;
    var depth = Math.max(0, p.z - 1.6 * u);
    var k = Math.pow(0.86, depth * (g.rings + 1));
    var out = Math.max(0, 1.6 * u - p.z);
    var bx = g.cx + 0.8 * g.r * Math.cos(p.a);
    var by = g.spring + 0.3 * (g.groundY - g.spring) + 0.55 * g.r * Math.sin(p.a);
    return {
      x: g.cx + (bx - g.cx) * k + 95 * p.drift * out + 14 * out * Math.sin(p.ph + 0.9 * p.t),
      y: g.vy + (by - g.vy) * k - 42 * out * out - 38 * out,
      size: (10 + 26 * p.s) * k * (1 + 1.6 * out),
      fade: Math.min(1, 5 * u) * Math.pow(1 - u, 1.4) * (0.3 + 0.7 * Math.min(1, 1.5 * out))
    };
  }

  // The doorway grown by e and drawn at scale k towards the vanishing point, as a subpath.
  function door(c, g, e, k) {
    function px(x) { return g.cx + (x - g.cx) * k; }
    function py(y) { return g.vy + (y - g.vy) * k; }
    c.moveTo(px(g.cx - g.r - e), py(g.groundY));
    c.lineTo(px(g.cx - g.r - e), py(g.spring));
    c.arc(px(g.cx), py(g.spring), (g.r + e) * k, Math.PI, 0, false);
    c.lineTo(px(g.cx + g.r + e), py(g.groundY));
    c.closePath();
  }

  function vertical(c, y0, y1, stops) {
    var gr = c.createLinearGradient(0, y0, 0, y1);
    stops.forEach(function (s) { gr.addColorStop(s[0], s[1]); });
    return gr;
  }

  // Everything that does not move, drawn once into an off-screen canvas.
  function drawStill(c, g) {
    var W = g.W, H = g.H, i, k;
    c.fillStyle = vertical(c, 0, H, [[0, '#16141f'], [0.65, '#262235'], [1, '#1d1a28']]);
    c.fillRect(0, 0, W, H);

    // Bedding planes in the rock, kept off the carved frame.
    c.save();
    c.beginPath();
    c.rect(0, 0, W, H);
    door(c, g, 36, 1);
    c.clip('evenodd');
    for (i = 0; i <= 6; i++) {
      var y0 = 74 + 26 * i + 4 * (i % 3);
      var fade = Math.min(1, (y0 - 60) / 40);
      c.beginPath();
      for (var x = 0; ; x += 12) {
        var xx = Math.min(x, W);
        var y = y0 + 5 * Math.sin(xx / 90 + 1.7 * i) + 3 * Math.sin(xx / 31 + i);
        if (x === 0) c.moveTo(xx, y); else c.lineTo(xx, y);
        if (xx >= W) break;
      }
      if (i % 2) {
        c.strokeStyle = 'rgba(0,0,0,' + (0.3 * fade).toFixed(3) + ')';
        c.lineWidth = 1.2;
      } else {
        c.strokeStyle = 'rgba(196,186,230,' + (0.06 * fade).toFixed(3) + ')';
        c.lineWidth = 1;
      }
      c.stroke();
    }
    c.restore();

    // The carved frame: two mouldings round the mouth.
    [[30, 'rgba(160,154,184,.10)'], [18, 'rgba(170,164,194,.13)']].forEach(function (m) {
      c.beginPath();
      door(c, g, m[0], 1);
      door(c, g, m[0] - 9, 1);
      c.fillStyle = m[1];
      c.fill('evenodd');
      c.beginPath();
      door(c, g, m[0], 1);
      c.strokeStyle = 'rgba(214,208,232,.10)';
      c.lineWidth = 1;
      c.stroke();
    });

    // The vaults, each a step further into the dark.
    for (k = 0; k <= g.rings; k++) {
      var kk = Math.pow(0.86, k);
      var s = Math.round(30 * Math.pow(0.8, k)) + 3;
      c.beginPath();
      door(c, g, 0, kk);
      c.fillStyle = 'rgb(' + s + ',' + (s - 1) + ',' + (s + 10) + ')';
      c.fill();
      if (k > 0) {
        c.strokeStyle = 'rgba(200,196,226,' + (0.13 * kk).toFixed(3) + ')';
        c.lineWidth = 1;
        c.stroke();
      }
    }
    c.beginPath();
    door(c, g, 0, Math.pow(0.86, g.rings + 1));
    c.fillStyle = '#040406';
    c.fill();

    // The ground and the three steps, the widest at the foot.
    c.fillStyle = vertical(c, g.groundY, H, [[0, '#24212e'], [1, '#100f15']]);
    c.fillRect(0, g.groundY, W, H - g.groundY);
    c.fillStyle = 'rgba(0,0,0,.35)';
    c.fillRect(0, g.groundY, W, 1);
    for (i = 0; i <= 2; i++) {
      var w = g.wM + 74 + 56 * i;
      var top = g.groundY + 9 * i;
      var left = Math.round(g.cx - w / 2);
      c.fillStyle = vertical(c, top, top + 9, [[0, '#3a3846'], [1, '#22212a']]);
      c.fillRect(left, top, Math.round(w), 9);
      c.fillStyle = 'rgba(220,214,240,.10)';
      c.fillRect(left, top, Math.round(w), 1);
    }

    var vig = c.createRadialGradient(g.cx, g.groundY - 60, 80, g.cx, g.groundY - 60, 0.64 * W);
    vig.addColorStop(0, 'rgba(4,3,8,0)');
    vig.addColorStop(1, 'rgba(4,3,8,.62)');
    c.fillStyle = vig;
    c.fillRect(0, 0, W, H);
  }

  function rgba(col, a) { return 'rgba(' + col[0] + ',' + col[1] + ',' + col[2] + ',' + a.toFixed(4) + ')'; }

  /* One frame of the moving parts over the still image. With a band (top and bottom in scene
     pixels) only that band of the canvas is drawn again, the rest kept from the frame before:
     the same pixels as a whole frame, for the price of the band. still: no drifting air. */
  function drawFrame(c, sc, g, b, live, v, nowMs, band, still) {
    var W = g.W, H = g.H, i;
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.save();
    if (band) {
      // Whole device pixels, so the edge of the band blends nothing.
      var y0 = Math.max(0, Math.floor(band.top * sc.dpr));
      var y1 = Math.min(c.canvas.height, Math.ceil(band.bottom * sc.dpr));
      c.beginPath();
      c.rect(0, y0, c.canvas.width, y1 - y0);
      c.clip();
      // Cleared first: where the still image is not opaque (its last, partly covered column)
      // it would otherwise build up over the frames before.
      c.clearRect(0, y0, c.canvas.width, y1 - y0);
      c.drawImage(sc.still, 0, y0, sc.still.width, y1 - y0, 0, y0, sc.still.width, y1 - y0);
    } else {
      c.clearRect(0, 0, c.canvas.width, c.canvas.height);
      c.drawImage(sc.still, 0, 0);
    }
    c.setTransform(sc.dpr, 0, 0, sc.dpr, 0, 0);
    var stale = nowMs - live.at > STALE_MS;
    var t = nowMs / 1000;
    c.globalCompositeOperation = 'source-over';

    var tone = v.damping / 100;
    var col = [Math.round(214 - 60 * tone), Math.round(226 - 40 * tone), Math.round(238 - 10 * tone)];
    var glowA = clamp((wetDb(live, stale) + 54) / 44, 0, 1) * (v.bypass ? 0.2 : 1);

    // The cold light in the hollow.
    c.save();
    c.beginPath();
    door(c, g, 0, 1);
    c.clip();
    c.globalCompositeOperation = 'screen';
    var light = c.createRadialGradient(g.cx, g.vy, 2, g.cx, g.vy, 0.75 * g.hM);
    light.addColorStop(0, rgba(col, 0.05 + 0.3 * glowA));
    light.addColorStop(0.45, rgba(col, 0.02 + 0.14 * glowA));
    light.addColorStop(1, rgba(col, 0));
    c.fillStyle = light;
    // Only over the mouth (the clip) and the band being drawn: WebKit redraws what is touched.
    var lt = Math.max(g.spring - g.r - 1, band ? band.top : 0);
    var lb = Math.min(g.groundY + 1, band ? band.bottom : H);
    if (lb > lt) c.fillRect(g.cx - g.r - 1, lt, 2 * g.r + 2, lb - lt);
    c.restore();

    // The vault edges catch the light (none to draw while there is no light to catch).
    c.lineWidth = 1;
    for (i = 1; i <= g.rings && glowA > 0; i++) {
      var ki = Math.pow(0.86, i);
      if (band && g.vy + (g.groundY - g.vy) * ki + 1 < band.top) continue;
      c.beginPath();
      door(c, g, 0, ki);
      c.strokeStyle = rgba(col, 0.3 * glowA * Math.pow(0.88, i));
      c.stroke();
    }

    // The breath.
    c.globalCompositeOperation = 'screen';
    var soft = 0.45 + 0.5 * tone;
    for (i = 0; i < b.puffs.length; i++) {
      var p = b.puffs[i];
      var q = puffAt(p, g);
      if (!(q.fade > 0.003) || !(q.size > 0)) continue;
      var alpha = q.fade * p.amp * (0.34 - 0.12 * tone);
      var gr = c.createRadialGradient(q.x, q.y, 0.5 * q.size * (1 - soft), q.x, q.y, q.size);
      gr.addColorStop(0, rgba(col, alpha));
      gr.addColorStop(1, rgba(col, 0));
      c.fillStyle = gr;
      c.fillRect(q.x - q.size, q.y - q.size, 2 * q.size, 2 * q.size);
    }

    // Cold air drifting along the steps, squashed flat about its own height (none where the
    // user asked for less motion).
    for (i = 0; i <= 4 && !still; i++) {
      var a = airAt(g, i, t);
      if (a.x < -120 || a.x > W + 120) continue;
      c.setTransform(sc.dpr, 0, 0, 0.22 * sc.dpr, 0, 0.78 * a.y * sc.dpr);
      var air = c.createRadialGradient(a.x, a.y, 0, a.x, a.y, 120);
      air.addColorStop(0, 'rgba(170,176,206,.045)');
      air.addColorStop(1, 'rgba(170,176,206,0)');
      c.fillStyle = air;
      c.fillRect(a.x - 120, a.y - 120, 240, 240);
    }
    c.setTransform(sc.dpr, 0, 0, sc.dpr, 0, 0);
    c.globalCompositeOperation = 'source-over';

    // The readouts, high on the rock, far above the air's band.
    if (band) {
      c.restore();
      return;
    }
    c.font = READOUT.font;
    c.textBaseline = 'top';
    c.textAlign = 'left';
    c.fillStyle = READOUT.left;
    c.fillText(readout(live, v, stale), 18, 16);
    c.textAlign = 'right';
    c.fillStyle = READOUT.right;
    c.fillText(g.rings + ' vaults deep', W - 18, 16);
    c.textAlign = 'left';
    c.restore();
  }

  /* How far (scene pixels) the cold air drifts before it is drawn again. Its gradients are so
     faint that a frame this far behind differs from one drawn whole by about one level of a
     channel, which no one can see: at 9 px a second that is AIR_RATE frames a second, whatever
     the display's scale. */
  var AIR_STEP = 2;
  var AIR_RATE = 9 / AIR_STEP;

  /* What a frame would show that the canvas does not show yet. Whole: draw everything again;
     air: only the cold air has moved, by AIR_STEP or more; nothing: the canvas is right as it
     is. */
  function frameNeed(drawn, now) {
    if (!drawn.key || drawn.key !== now.key || now.puffs > 0 || drawn.puffs > 0) return 'whole';
    if (now.still) return 'nothing';
    return 9 * Math.abs(now.t - drawn.t) >= AIR_STEP - 1e-6 ? 'air' : 'nothing';
  }

  // Everything but the drift of the air that decides what a frame shows, as one text.
  function frameKey(sc, g, live, v, nowMs, still) {
    var stale = nowMs - live.at > STALE_MS;
    return [sc.W, sc.H, sc.dpr, g.rings, v.damping, v.bypass ? 1 : 0, wetDb(live, stale).toFixed(4),
      readout(live, v, stale), still ? 1 : 0].join('|');
  }

  // The web reverb's settings for this edition: the Hall flavour, every other setting fixed.
  function reverbState(v) {
    return {
      flavour: 'hall',
      predelay: 20,
      size: v.size,
      decay: Math.log2(clamp(v.decay, 0.2, 20)),
      damping: v.damping,
      bass: 1.2,
      diffusion: 80,
      mod: 30,
      width: 100,
      lowcut: 80,
      highcut: 12000,
      hold: false,
      mix: v.mix,
      out: 0,
      bypass: v.bypass !== 0
    };
  }

  function start() {
    var canvas = document.getElementById('scene');
    var app = document.getElementById('app');
    var ctx = canvas.getContext('2d');
    var live = newLive();
    var breath = newBreath(7);
    var sc = { W: 0, H: 0, dpr: 1, still: null };
    var g = null;
    var audio = null;
    var hosted = !!(window.LWHost && window.LWHost.active);
    var mIn = document.getElementById('mIn');
    var mOut = document.getElementById('mOut');
    var kit;

    function push() {
      if (hosted || !audio) return;
      try { audio.post({ type: 'state', state: reverbState(kit.v) }); } catch (e) { /* no engine yet */ }
    }

    function isReport(x) { return x !== null && typeof x === 'object' && x.type === 'meter'; }

    kit = window.LWKest.init({
      id: 'murr-kest',
      name: 'Murr',
      tagline: 'Reverb \u00b7 Kest',
      preview: 'Preview',
      params: PARAMS,
      onChange: function (id) {
        push();
        if (id === 'size' || id === 'decay') sc.still = null;
        wake();
      },
      onState: function (d) {
        // A snapshot without a live report changes nothing the scene draws (values that moved
        // come through onChange).
        if (d && isReport(d.x) && d.x.live === true) {
          takeReport(live, d.x, performance.now());
          wake();
        }
      }
    });

    // The preview's controls and the web reverb, shared by the Murr pages (fenwild-audio.js).
    if (!hosted && window.Fenwild && typeof window.Fenwild.murrPreview === 'function') {
      audio = window.Fenwild.murrPreview({
        onReady: push,
        onMessage: function (m) { if (isReport(m)) { takeReport(live, m, performance.now()); wake(); } }
      });
    }

    function resize() {
      var fit = window.LWKest.fitCanvas(canvas, app);
      if (!fit) { sc.W = 0; return; }
      sc.dpr = fit.dpr;
      sc.W = fit.W;
      sc.H = fit.H;
      sc.still = null;
    }

    function rebuild() {
      g = geometry(sc.W, sc.H, kit.v.size, kit.v.decay);
      var still = document.createElement('canvas');
      still.width = canvas.width;
      still.height = canvas.height;
      var c = still.getContext('2d');
      c.setTransform(sc.dpr, 0, 0, sc.dpr, 0, 0);
      drawStill(c, g);
      sc.still = still;
      var said = document.getElementById('sceneText');
      if (said) said.textContent = 'Hall, ' + seconds(kit.v.decay) + ', ' + g.rings + ' vaults deep';
    }

    // Where the user asked for less motion the scene keeps its still image, glow and meters,
    // without the drifting air and the breath.
    var calm = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;
    function reduced() { return !!(calm && calm.matches); }

    var drawn = { key: '', t: 0, puffs: 0 };
    function paint(nowMs) {
      var still = reduced();
      if (still) breath.puffs = [];
      var now = { key: frameKey(sc, g, live, kit.v, nowMs, still), t: nowMs / 1000, puffs: breath.puffs.length,
        dpr: sc.dpr, still: still };
      var need = frameNeed(drawn, now);
      if (need === 'nothing') return;
      drawFrame(ctx, sc, g, breath, live, kit.v, nowMs, need === 'air' ? airBand(g) : null, still);
      drawn = now;
    }

    var last = null, pending = 0;
    function frame() {
      pending = 0;
      var nowMs = performance.now();
      // After a sleep nothing was moving: the time slept is no step (a peak that woke the loop
      // must not fall by it).
      var dt = last === null || asleep ? 0 : Math.min(0.1, (nowMs - last) / 1000);
      asleep = false;
      last = nowMs;
      if (!sc.W) {
        resize();
        loop();
        return;
      }
      if (!sc.still) { rebuild(); drawn = { key: '', t: 0, puffs: 0 }; }
      kit.meter(mIn, meterShare(live.inPk));
      kit.meter(mOut, meterShare(live.outPk));
      var fall = Math.pow(0.03, dt);
      live.inPk *= fall;
      live.outPk *= fall;
      if (!reduced()) breathe(breath, live, kit.v, nowMs, dt);
      paint(nowMs);
      next(nowMs);
    }
    function loop() { if (!pending && running) pending = requestAnimationFrame(frame); }

    /* Every display frame while something moves (breath, falling meters, a wet signal that
       breathes); otherwise the loop sleeps until the air has drifted its step, or the report
       turns stale, or for good where less motion is asked for. Whatever changes the scene
       (a snapshot, a value, a resize) wakes it at once. */
    var sleeper = 0, asleep = false;
    function next(nowMs) {
      var stale = nowMs - live.at > STALE_MS;
      var moving = breath.puffs.length > 0 || meterShare(live.inPk) > 0 || meterShare(live.outPk) > 0 ||
        (!reduced() && amount(live, kit.v, stale) > 0);
      if (moving) return loop();
      asleep = true;
      var wait = reduced() ? Infinity : Math.max(0, drawn.t * 1000 + 1000 / AIR_RATE - nowMs);
      if (!stale) wait = Math.min(wait, live.at + STALE_MS - nowMs + 1);
      if (wait !== Infinity) sleeper = setTimeout(function () { sleeper = 0; loop(); }, wait);
    }
    function wake() {
      if (sleeper) clearTimeout(sleeper);
      sleeper = 0;
      loop();
    }

    // A page put away (closed, or kept in the back-forward cache) runs no animation loop.
    var running = true;
    window.addEventListener('pagehide', function () {
      running = false;
      if (pending) cancelAnimationFrame(pending);
      pending = 0;
      if (sleeper) clearTimeout(sleeper);
      sleeper = 0;
    });
    window.addEventListener('pageshow', function () {
      if (running) return;
      running = true;
      last = null;
      loop();
    });
    if (calm && calm.addEventListener) calm.addEventListener('change', function () { drawn = { key: '', t: 0, puffs: 0 }; wake(); });
    // The readouts are drawn in the face's font, which may finish loading after the first frame
    // drew them in a fallback: draw the next frame whole once it is there.
    if (document.fonts && document.fonts.addEventListener) {
      document.fonts.addEventListener('loadingdone', function () { drawn = { key: '', t: 0, puffs: 0 }; wake(); });
    }

    function resized() { resize(); wake(); }
    window.addEventListener('resize', resized);
    window.addEventListener('lwwindow', resized);

    window.MurrKest.page = {
      kit: kit, live: live, breath: breath, scene: sc, canvas: canvas,
      geometry: function () { return g; },
      readout: function () { return readout(live, kit.v, performance.now() - live.at > STALE_MS); },
      // The whole frame for a page-clock time, drawn afresh (what every frame must look like).
      drawWhole: function (nowMs) {
        if (!g || !sc.still) return;
        drawFrame(ctx, sc, g, breath, live, kit.v, nowMs, null, reduced());
        drawn = { key: '', t: 0, puffs: 0 };
      },
      isRunning: function () { return running; }
    };

    push();
    resize();
    loop();
  }

  window.MurrKest = {
    PARAMS: PARAMS,
    READOUT: READOUT,
    seconds: seconds,
    geometry: geometry,
    lehmer: lehmer,
    amount: amount,
    meterShare: meterShare,
    takeReport: takeReport,
    readout: readout,
    frameNeed: frameNeed,
    AIR_RATE: AIR_RATE,
    airAt: airAt,
    airBand: airBand,
    newLive: newLive,
    newBreath: newBreath,
    breathe: breathe,
    puffAt: puffAt,
    reverbState: reverbState
  };

  if (typeof document !== 'undefined' && document.getElementById('scene') && window.LWKest) start();
})();
