/* The full edition's scene: the space the reverb is, drawn for its flavour. A room of plain walls,
   a hall of columns under arches, a chamber of tiled stone under a low vault, an open ambience
   of a few far walls, or a steel plate hung in its frame. SIZE opens the space, DECAY sets how
   deep it recedes (more frames into the dark), and the wet signal rings out from the source in
   waves as long as the decay the engine reports. The readout names the flavour and its decay.

   The still parts are drawn once into an off-screen image; a frame is drawn only when something
   it shows has changed or the tail is sounding, so a silent face costs next to nothing.
   Geometry and readouts are plain functions on window.MurrScene. */
(function () {
  'use strict';

  var STALE_MS = 400;       // reports older than this count as silence
  var FALL = 0.03;          // held peaks fall to 3 % in one second
  var WAVES_PER_S = 3;

  function clamp(v, a, b) { return Math.max(a, Math.min(b, v)); }
  function num(x) { return typeof x === 'number' && isFinite(x) ? x : 0; }

  function seconds(v) {
    if (v < 1) return v.toFixed(2) + ' s';
    if (v < 10) return v.toFixed(1) + ' s';
    return Math.round(v) + ' s';
  }

  /* The space for a flavour (index into the table's names) in a W x H scene: its outline's
     half width and height at the front (hw, hh), the vanishing point (cx, vy), the ground line
     and how many frames recede (depth: 3 at 0.2 s, 16 at 20 s). */
  function geometry(W, H, flavour, size, decay) {
    var open = 0.55 + 0.45 * clamp(size, 0, 100) / 100;
    var dN = clamp(Math.log(clamp(decay, 0.2, 20) / 0.2) / Math.log(100), 0, 1);
    var groundY = H - 26;
    var hh = (groundY - 34) * open / 2;
    var wide = [1.5, 2.4, 1.25, 3.2, 1.7][flavour] || 1.5;
    return {
      W: W, H: H, flavour: flavour, groundY: groundY,
      cx: W / 2, cy: groundY - hh, vy: groundY - hh * 0.9,
      hw: Math.min(W / 2 - 40, hh * wide), hh: hh,
      depth: 3 + Math.round(13 * dN),
      k: flavour === 3 ? 0.74 : 0.84
    };
  }

  function newLive() { return { inPk: 0, outPk: 0, wet: 0, rt: 0, at: -Infinity }; }

  // A report of the engine or of the preview: peaks are held, the rest taken as it comes.
  function takeReport(live, x, at) {
    live.inPk = Math.max(live.inPk, num(x.inPk));
    live.outPk = Math.max(live.outPk, num(x.outPk));
    live.wet = num(x.wet);
    live.rt = num(x.rt) > 0 ? x.rt : 0;
    live.at = at;
  }

  function meterShare(x) { return clamp((20 * Math.log10(Math.max(x, 1e-6)) + 54) / 54, 0, 1); }

  // The left readout: the flavour and the decay the engine reports while it reports, else DECAY;
  // and whether the tail is held.
  function readout(names, v, live, stale) {
    var f = names[clamp(Math.round(num(v.flavour)), 0, names.length - 1)];
    return f + '  \u00b7  ' + seconds(live.rt > 0 && !stale ? live.rt : v.decay) + (v.hold ? '  \u00b7  held' : '');
  }

  // How loud the tail is, 0 ... 1 (-54 dB to -10 dB of wet signal), none when bypassed.
  function amount(live, v, stale) {
    var db = 20 * Math.log10(Math.max(stale ? 0 : live.wet, 1e-6));
    return clamp((db + 54) / 44, 0, 1) * (v.bypass ? 0 : 1);
  }

  // The outline of frame i (0 the front), scaled towards the vanishing point.
  function frame(g, i) {
    var s = Math.pow(g.k, i);
    return { s: s, l: g.cx - g.hw * s, r: g.cx + g.hw * s, t: g.vy - (g.vy - (g.groundY - 2 * g.hh)) * s,
      b: g.vy + (g.groundY - g.vy) * s };
  }

  function outline(c, g, f) {
    var w = f.r - f.l, h = f.b - f.t;
    c.beginPath();
    if (g.flavour === 1) { // a round arch
      var r = w / 2;
      var spring = Math.min(f.b - 4, f.t + Math.min(r, h * 0.55));
      c.moveTo(f.l, f.b);
      c.lineTo(f.l, spring);
      c.ellipse(g.cx, spring, r, spring - f.t, 0, Math.PI, 0, false);
      c.lineTo(f.r, f.b);
    } else if (g.flavour === 2) { // a low segmental vault
      var rise = h * 0.22;
      c.moveTo(f.l, f.b);
      c.lineTo(f.l, f.t + rise);
      c.quadraticCurveTo(g.cx, f.t - rise, f.r, f.t + rise);
      c.lineTo(f.r, f.b);
    } else {
      c.rect(f.l, f.t, w, h);
    }
  }

  // Everything that does not move, for the flavour, into an off-screen canvas.
  function drawStill(c, g) {
    var W = g.W, H = g.H, i;
    var sky = c.createLinearGradient(0, 0, 0, H);
    sky.addColorStop(0, '#14141c');
    sky.addColorStop(0.7, '#1f1e2a');
    sky.addColorStop(1, '#17161f');
    c.fillStyle = sky;
    c.fillRect(0, 0, W, H);

    if (g.flavour === 4) { drawPlate(c, g); return; }

    // Receding frames, darker with depth; the open ambience draws only faint far walls.
    var n = g.depth;
    for (i = 0; i <= n; i++) {
      var f = frame(g, i);
      var s = Math.round(40 * Math.pow(0.84, i)) + 5;
      outline(c, g, f);
      if (g.flavour === 3) {
        c.strokeStyle = 'rgba(200,196,226,' + (0.10 * Math.pow(0.9, i)).toFixed(3) + ')';
        c.lineWidth = 1;
        c.stroke();
        continue;
      }
      c.fillStyle = 'rgb(' + s + ',' + (s - 1) + ',' + (s + 9) + ')';
      c.fill();
      c.strokeStyle = 'rgba(200,196,226,' + (0.28 * Math.pow(0.9, i)).toFixed(3) + ')';
      c.lineWidth = 1;
      c.stroke();
      if (g.flavour === 1 && i < n) { // columns in front of each arch
        c.fillStyle = 'rgba(210,204,232,' + (0.10 * Math.pow(0.86, i)).toFixed(3) + ')';
        var cw = Math.max(2, 9 * f.s);
        c.fillRect(f.l - cw, f.t + (f.b - f.t) * 0.35, cw, (f.b - f.t) * 0.65);
        c.fillRect(f.r, f.t + (f.b - f.t) * 0.35, cw, (f.b - f.t) * 0.65);
      }
    }
    var far = frame(g, n + 1);
    outline(c, g, far);
    c.fillStyle = g.flavour === 3 ? 'rgba(4,4,6,.35)' : '#050507';
    c.fill();

    if (g.flavour === 2) { // the chamber's tiled walls: courses of stone between the frames
      c.strokeStyle = 'rgba(0,0,0,.28)';
      for (i = 1; i < 6; i++) {
        var y = g.groundY - (2 * g.hh) * i / 6;
        c.beginPath();
        c.moveTo(g.cx - g.hw, y);
        c.lineTo(g.cx - g.hw * 0.55, g.vy + (y - g.vy) * 0.55);
        c.moveTo(g.cx + g.hw, y);
        c.lineTo(g.cx + g.hw * 0.55, g.vy + (y - g.vy) * 0.55);
        c.stroke();
      }
    }

    // The floor: boards or flags running to the vanishing point.
    var floor = c.createLinearGradient(0, g.groundY, 0, H);
    floor.addColorStop(0, '#262433');
    floor.addColorStop(1, '#111017');
    c.fillStyle = floor;
    c.fillRect(0, g.groundY, W, H - g.groundY);
    c.strokeStyle = 'rgba(220,214,240,.06)';
    for (i = -6; i <= 6; i++) {
      c.beginPath();
      c.moveTo(g.cx + i * (g.hw / 3), H);
      c.lineTo(g.cx + i * (g.hw / 3) * 0.7, g.groundY);
      c.stroke();
    }
    vignette(c, g);
  }

  function drawPlate(c, g) {
    var W = g.W;
    var pw = g.hw * 1.1, ph = g.hh * 0.9;
    var x0 = g.cx - pw, y0 = g.cy - ph - 4;
    // The frame it hangs in.
    c.strokeStyle = 'rgba(196,160,103,.35)';
    c.lineWidth = 3;
    c.strokeRect(x0 - 22, y0 - 18, 2 * pw + 44, 2 * ph + 36);
    // Springs from the frame's corners to the plate's.
    c.lineWidth = 1;
    c.strokeStyle = 'rgba(220,214,240,.35)';
    [[x0, y0, -1, -1], [x0 + 2 * pw, y0, 1, -1], [x0, y0 + 2 * ph, -1, 1], [x0 + 2 * pw, y0 + 2 * ph, 1, 1]].forEach(function (q) {
      c.beginPath();
      for (var t = 0; t <= 1.0001; t += 0.05) {
        var x = q[0] + q[2] * 20 * t + 3 * Math.sin(t * 40) * -q[3];
        var y = q[1] + q[3] * 16 * t + 3 * Math.sin(t * 40) * q[2];
        if (t === 0) c.moveTo(x, y); else c.lineTo(x, y);
      }
      c.stroke();
    });
    // The steel: a cold sheen across it.
    var sheen = c.createLinearGradient(x0, y0, x0 + 2 * pw, y0 + 2 * ph);
    sheen.addColorStop(0, '#3b3d48');
    sheen.addColorStop(0.45, '#6b6e7c');
    sheen.addColorStop(0.55, '#4a4c58');
    sheen.addColorStop(1, '#2a2b33');
    c.fillStyle = sheen;
    c.fillRect(x0, y0, 2 * pw, 2 * ph);
    c.strokeStyle = 'rgba(255,255,255,.18)';
    c.strokeRect(x0 + 0.5, y0 + 0.5, 2 * pw - 1, 2 * ph - 1);
    // The pickup, and faint lines of the depth of the decay across the steel.
    c.fillStyle = 'rgba(20,18,26,.8)';
    c.fillRect(g.cx + pw * 0.55, g.cy - 9, 14, 10);
    for (var i = 1; i <= g.depth; i++) {
      c.strokeStyle = 'rgba(230,230,245,' + (0.05 * Math.pow(0.9, i)).toFixed(3) + ')';
      c.beginPath();
      c.ellipse(g.cx - pw * 0.3, g.cy - 4, pw * 0.08 * i, ph * 0.06 * i, 0, 0, 2 * Math.PI);
      c.stroke();
    }
    vignette(c, { cx: g.cx, groundY: g.groundY, W: W, H: g.H });
  }

  function vignette(c, g) {
    var v = c.createRadialGradient(g.cx, g.groundY - 60, 80, g.cx, g.groundY - 60, 0.6 * g.W);
    v.addColorStop(0, 'rgba(4,3,8,0)');
    v.addColorStop(1, 'rgba(4,3,8,.6)');
    c.fillStyle = v;
    c.fillRect(0, 0, g.W, g.H);
  }

  // Where the sound starts in the space: the plate's exciter, else the middle of the floor.
  function source(g) {
    return g.flavour === 4 ? { x: g.cx - g.hw * 1.1 * 0.3, y: g.cy - 4 } : { x: g.cx, y: g.groundY - g.hh * 0.5 };
  }

  function start(o) {
    var canvas = o.canvas, app = o.app, v = o.values, names = o.flavours;
    var ctx = canvas.getContext('2d');
    var live = newLive();
    var sc = { W: 0, H: 0, dpr: 1, still: null };
    var g = null;
    var waves = [];
    var carry = 0;
    var drawnKey = '';
    var notes = null;
    try { notes = window.fenwildMurrMath ? window.fenwildMurrMath().FLAVOURS : null; } catch (e) { notes = null; }
    var lastIn = -1, lastOut = -1;

    function flavour() { return clamp(Math.round(num(v.flavour)), 0, names.length - 1); }

    function resize() {
      var fit = window.LWKest.fitCanvas(canvas, app);
      if (!fit) { sc.W = 0; return; }
      sc.dpr = fit.dpr;
      sc.W = fit.W;
      sc.H = fit.H;
      sc.still = null;
    }

    function rebuild() {
      g = geometry(sc.W, sc.H, flavour(), v.size, v.decay);
      var still = document.createElement('canvas');
      still.width = canvas.width;
      still.height = canvas.height;
      var c = still.getContext('2d');
      c.setTransform(sc.dpr, 0, 0, sc.dpr, 0, 0);
      drawStill(c, g);
      sc.still = still;
      drawnKey = '';
      if (o.said) o.said.textContent = names[g.flavour] + ', ' + seconds(v.decay) + ', ' + g.depth + ' deep';
    }

    function note() {
      var key = names[flavour()].toLowerCase();
      return notes && notes[key] && notes[key].note ? notes[key].note : '';
    }

    function draw(nowMs, stale) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(sc.still, 0, 0);
      ctx.setTransform(sc.dpr, 0, 0, sc.dpr, 0, 0);
      var tone = num(v.damping) / 100;
      var col = [Math.round(214 - 60 * tone), Math.round(226 - 40 * tone), Math.round(238 - 10 * tone)];
      var src = source(g);
      ctx.globalCompositeOperation = 'screen';
      var reach = g.flavour === 4 ? g.hw : g.hw * 1.2;
      waves.forEach(function (w) {
        var u = w.t / w.life;
        var r = 6 + reach * Math.min(1, u * 1.6);
        var a = w.amp * Math.pow(1 - u, 1.5) * (0.5 - 0.25 * tone);
        if (a < 0.004) return;
        ctx.beginPath();
        ctx.ellipse(src.x, src.y, r, r * (g.flavour === 4 ? 0.7 : 0.42), 0, 0, 2 * Math.PI);
        ctx.strokeStyle = 'rgba(' + col[0] + ',' + col[1] + ',' + col[2] + ',' + a.toFixed(3) + ')';
        ctx.lineWidth = 1.5;
        ctx.stroke();
      });
      ctx.globalCompositeOperation = 'source-over';
      ctx.font = '500 10px Montserrat, -apple-system, sans-serif';
      ctx.textBaseline = 'top';
      ctx.textAlign = 'left';
      ctx.fillStyle = 'rgba(233,231,238,.8)';
      ctx.fillText(readout(names, v, live, stale), 16, 14);
      ctx.textAlign = 'right';
      ctx.fillStyle = 'rgba(174,170,187,.8)';
      ctx.fillText(g.depth + ' deep  \u00b7  pre-delay ' + Math.round(num(v.predelay)) + ' ms', sc.W - 16, 14);
      ctx.textAlign = 'left';
      ctx.textBaseline = 'bottom';
      ctx.fillStyle = 'rgba(174,170,187,.8)';
      ctx.font = '400 9.5px Montserrat, -apple-system, sans-serif';
      ctx.fillText(note(), 16, sc.H - 8);
    }

    var calm = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;

    var last = null, pending = 0, running = true;
    function tick() {
      pending = 0;
      var nowMs = performance.now();
      var dt = last === null ? 0 : Math.min(0.1, (nowMs - last) / 1000);
      last = nowMs;
      if (!sc.W) { resize(); loop(); return; }
      if (!sc.still) rebuild();
      // Meters, written only when their whole percent changes.
      var mi = Math.round(meterShare(live.inPk) * 1000), mo = Math.round(meterShare(live.outPk) * 1000);
      if (mi !== lastIn) { o.meters.kit.meter(o.meters.inEl, mi / 1000); lastIn = mi; }
      if (mo !== lastOut) { o.meters.kit.meter(o.meters.outEl, mo / 1000); lastOut = mo; }
      var fall = Math.pow(FALL, dt);
      live.inPk *= fall;
      live.outPk *= fall;
      if (live.inPk < 1e-7) live.inPk = 0;
      if (live.outPk < 1e-7) live.outPk = 0;

      var stale = nowMs - live.at > STALE_MS;
      var amt = amount(live, v, stale);
      var still = !!(calm && calm.matches);
      var life = clamp(live.rt > 0 ? live.rt : num(v.decay), 0.3, 9) + 0.4;
      carry = Math.min(2, carry + (still ? 0 : WAVES_PER_S * amt * dt));
      while (carry >= 1) { carry -= 1; waves.push({ t: 0, life: life, amp: 0.3 + 0.7 * amt }); }
      waves = waves.filter(function (w) { w.t += dt; return w.t < w.life; });
      var key = [sc.W, sc.H, sc.dpr, g.flavour, g.depth, num(v.damping), num(v.predelay), v.bypass ? 1 : 0, v.hold ? 1 : 0,
        readout(names, v, live, stale)].join('|');
      if (waves.length || key !== drawnKey) {
        draw(nowMs, stale);
        drawnKey = waves.length ? '' : key;
      }
      loop();
    }
    function loop() { if (!pending && running) pending = requestAnimationFrame(tick); }

    window.addEventListener('pagehide', function () {
      running = false;
      if (pending) cancelAnimationFrame(pending);
      pending = 0;
    });
    window.addEventListener('pageshow', function () {
      if (running) return;
      running = true;
      last = null;
      loop();
    });
    if (document.fonts && document.fonts.addEventListener) {
      document.fonts.addEventListener('loadingdone', function () { drawnKey = ''; });
    }
    window.addEventListener('resize', resize);
    window.addEventListener('lwwindow', resize);
    resize();
    loop();

    return {
      live: live,
      changed: function (id) {
        if (id === 'flavour' || id === 'size' || id === 'decay') sc.still = null;
      },
      report: function (x) { takeReport(live, x, performance.now()); },
      geometry: function () { return g; },
      readout: function () { return readout(names, v, live, performance.now() - live.at > STALE_MS); },
      waves: function () { return waves.length; }
    };
  }

  window.MurrScene = {
    geometry: geometry,
    readout: readout,
    amount: amount,
    meterShare: meterShare,
    takeReport: takeReport,
    newLive: newLive,
    start: start
  };
})();
