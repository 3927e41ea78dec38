/* The page's side of the plug-in shell: sends the face's moves as "lw" events, hands the
   shell's "lwState" snapshots to the face, and scales the face as one piece to the part of
   the web view that really shows. In an ordinary browser LWHost exists but stays inactive. */
(function () {
  'use strict';

  var SEND_ID = 'lw';
  var STATE_ID = 'lwState';
  var HOLD_MS = 250;          // echoes of a value the face just sent are ignored this long
  var UI_LIMIT = 8000;        // the shell keeps no more of the face's text than this
  var CLIP_TOLERANCE = 0.004; // smaller clip changes are jitter of the native measurement
  var MIN_SCALE = 0.05;       // below this the window is collapsing: keep the last transform

  var HOSTED_CSS = [
    'body.hosted{background:#050506}',
    'body.hosted.win{display:block!important;position:fixed;left:0;top:0;overflow:hidden;' +
      'min-height:0;margin:0}',
    'html:has(>body.hosted){overflow:hidden;background:#050506}',
    '[data-lwhost]{zoom:1!important;justify-self:start!important;margin:0!important}',
    'body.hosted .std{display:none}',
    '.lwHostHide{visibility:hidden!important}',
    'body.hosted #app{border-radius:0!important}',
    'body.hosted #source,body.hosted #play,body.hosted .mon{display:none!important}'
  ].join('\n');

  // "VST3 · Audio Unit", "VST3 · AU", "Audio Unit · VST3" and a bare "VST3".
  var FORMAT_LABEL = /VST3(?:\s*\u00b7\s*(?:Audio Unit|AU\b))?|Audio Unit\s*\u00b7\s*VST3/g;

  var bridge = window.__JUCE__;
  var H = {
    active: !!(bridge && bridge.backend),
    clip: 1,
    touched: Object.create(null),
    sr: 0,
    started: false
  };

  // Marks the page as hosted before anything is laid out (the body's "hosted" class comes with
  // attach, after the face is built), so that style sheets can tell from the first layout on.
  if (H.active) document.documentElement.classList.add('lwHosted');

  // Inside the plug-in every font face that the page declares is used, and its files are in
  // memory: ask for them all now, before the first layout does. A face that a layout finds still
  // loading is drawn in a fallback first and swapped a frame later, so the first frame would show
  // the wrong letters (and lay everything out twice). Needs the page's style sheets parsed, which
  // they are when this script runs from the head after them.
  if (H.active && document.fonts && typeof document.fonts.forEach === 'function') {
    document.fonts.forEach(function (face) {
      try {
        face.load().catch(function () { /* a face that fails falls back as it would anyway */ });
      } catch (e) { /* as above */ }
    });
  }

  // The series' small helpers live in fenwild.js, which the page loads after this script: they
  // are looked up when used, by which time the whole page has loaded.
  function now() { return window.Fenwild.now(); }
  function isObject(d) { return window.Fenwild.isObject(d); }
  function clamp(v, a, b) { return window.Fenwild.clamp(v, a, b); }

  // Looked up on every send: with no bridge (a browser) the call throws and is swallowed.
  function send(event) {
    try {
      window.__JUCE__.backend.emitEvent(SEND_ID, event);
    } catch (e) { /* no host: nothing to tell */ }
  }

  H.set = function (id, value) {
    if (!H.started) return; // the face's starting values must not overwrite the project's
    H.touched[id] = now();
    send({ t: 'set', id: id, v: value });
  };

  H.grab = function (id, on) {
    send({ t: 'grab', id: id, v: !!on });
  };

  H.saveUi = function (text) {
    if (!H.started) return;
    send({ t: 'ui', v: String(text).slice(0, UI_LIMIT) });
  };

  // Typed arrays would reach the shell as objects keyed "0", "1", ...: send plain arrays.
  function plain(x) {
    return ArrayBuffer.isView(x) ? Array.prototype.slice.call(x) : x;
  }

  H.msg = function (value) {
    var v = plain(value);
    if (isObject(v)) {
      v = {};
      Object.keys(value).forEach(function (k) { v[k] = plain(value[k]); });
    }
    send({ t: 'msg', v: v });
  };

  // An id the face never sent is fresh from the start, whatever the page clock says.
  H.fresh = function (id) {
    if (!(id in H.touched)) return true;
    return now() - H.touched[id] > HOLD_MS;
  };

  function relabelText(node) {
    var text = node.data;
    if (typeof text !== 'string' || text.indexOf('VST3') < 0) return;
    var next = text.replace(FORMAT_LABEL, 'Standalone');
    if (next !== text) node.data = next;
  }

  function relabelTree(node) {
    if (node.nodeType === 3) {
      relabelText(node);
      return;
    }
    for (var c = node.firstChild; c; c = c.nextSibling) relabelTree(c);
  }

  // The series' status lines name the plug-in formats; the standalone program is neither.
  function relabelForStandalone() {
    var body = document.body;
    if (!body) return;
    relabelTree(body);
    if (typeof MutationObserver !== 'function') return;
    window.Fenwild.whileShown(function () {
      var watch = new MutationObserver(function (records) {
        records.forEach(function (r) {
          if (r.type === 'characterData') relabelText(r.target);
          else Array.prototype.forEach.call(r.addedNodes, relabelTree);
        });
      });
      watch.observe(body, { subtree: true, childList: true, characterData: true });
      return function () { watch.disconnect(); };
    });
  }

  // The window-size menu's value as a scale: "fit" and anything unreadable count as 1.
  function menuScale() {
    var menu = document.getElementById('winSize');
    var v = menu ? menu.value : '';
    if (v === 'fit' || typeof v !== 'string' || v.trim() === '') return 1;
    var n = Number(v);
    return isFinite(n) ? n : 1;
  }

  var scaled = null;   // the face the bridge scales, once attached
  var scaleNow = 1;

  // The face's current scale, for pointer and canvas maths: inside the plug-in the bridge's own
  // transform; in a browser the CSS zoom that the window script gave the face (default #app).
  H.scale = function (el) {
    if (scaled && (!el || el === scaled)) return scaleNow;
    var face = el || document.getElementById('app');
    var z = 1;
    try { z = parseFloat(getComputedStyle(face).zoom); } catch (e) { z = 1; }
    return z > 0 && isFinite(z) ? z : 1;
  };

  H.attach = function (options) {
    if (!H.active) return;
    var o = options || {};
    var app = o.app;
    var width = o.width;
    var height = o.height;

    var style = document.createElement('style');
    style.textContent = HOSTED_CSS;
    document.head.appendChild(style);
    document.body.classList.add('hosted');
    (o.hide || []).forEach(function (sel) {
      try {
        Array.prototype.forEach.call(document.querySelectorAll(sel), function (e) {
          e.classList.add('lwHostHide');
        });
      } catch (e) { /* a selector the page got wrong hides nothing */ }
    });

    // Scale with a transform, not CSS zoom: under zoom the Mac's web view keeps text at 9 px or
    // more, so labels outgrew their boxes in small windows. The data-lwhost rule pins the app's
    // zoom at 1, so the window script's zoom cannot stack on the transform; faces ask scale()
    // for the real figure.
    app.style.removeProperty('zoom');
    app.setAttribute('data-lwhost', '');
    scaled = app;
    scaleNow = 1;

    function fit() {
      var vw = window.innerWidth * H.clip;
      var vh = window.innerHeight * H.clip;
      var z = Math.min(vw / width, vh / height);
      document.body.style.width = vw + 'px';
      document.body.style.height = vh + 'px';
      if (z > MIN_SCALE && isFinite(z)) {
        scaleNow = z;
        app.style.transformOrigin = '0 0';
        app.style.transform = 'scale(' + z + ')';
      }
      showReal();
    }

    /* The window-size menu inside the plug-in: every choice asks the shell for that window
       size, whatever happened to the window since (a hand resize leaves the menu's value
       behind); the menu itself shows the scale the window really has: the shell's own figure
       from the snapshots (win) once one came, else the scale the face was fitted to. */
    var menu = document.getElementById('winSize');
    var win = 0;
    function showReal() {
      var w = window.LWWindow;
      if (menu && w && typeof w.show === 'function') w.show(menu, win > 0 ? win : scaleNow);
    }
    function onChoice() { send({ t: 'zoom', v: menuScale() }); }

    function onSnapshot(d) {
      if (!isObject(d)) return;
      var c = d.clip;
      // 0.2 is the shell's floor: a view that small is not measured, so it is not taken.
      if (typeof c === 'number' && c > 0.2 && c <= 1 && Math.abs(c - H.clip) > CLIP_TOLERANCE) {
        H.clip = c;
        fit();
      }
      if (typeof d.win === 'number' && d.win > 0.2 && d.win < 4 && Math.abs(d.win - win) > 0.001) {
        win = d.win;
        showReal();
      }
      if (typeof d.sr === 'number' && isFinite(d.sr) && d.sr !== 0) H.sr = d.sr;
      if (d.standalone === true && !H.standalone) {
        H.standalone = true;
        relabelForStandalone();
      }
      try {
        if (typeof d.ui === 'string' && typeof o.onUi === 'function') o.onUi(d.ui);
        if (typeof o.onState === 'function') o.onState(d);
      } catch (e) { /* one faulty handler must not stop the stream */ }
      H.started = true;
    }

    window.Fenwild.whileShown(function () {
      window.addEventListener('resize', fit);
      window.addEventListener('lwwindow', fit);
      if (menu) menu.addEventListener('change', onChoice);
      var sized = typeof ResizeObserver === 'function' ? new ResizeObserver(fit) : null;
      if (sized) sized.observe(document.documentElement);
      var token = null;
      try {
        token = bridge.backend.addEventListener(STATE_ID, onSnapshot);
      } catch (e) { /* a bridge without listeners: the face keeps its own values */ }
      return function () {
        window.removeEventListener('resize', fit);
        window.removeEventListener('lwwindow', fit);
        if (menu) menu.removeEventListener('change', onChoice);
        if (sized) sized.disconnect();
        try {
          bridge.backend.removeEventListener(token);
        } catch (e) { /* nothing to remove */ }
      };
    });

    fit();
    send({ t: 'ready' });
  };

  function finite(x) {
    return typeof x === 'number' && isFinite(x);
  }

  // For faces built around one knob with two slots, A and B: the current slot's amount and
  // character are the parameters "amount" and "character"; both slots travel in the UI text.
  H.oneKnob = function (o) {
    var S = o.S;
    var count = o.count;
    var sent = {};

    function values() {
      var slot = S.slots[S.slot];
      var v = { amount: slot.amt, character: slot.preset, bypass: S.bypass };
      var more = typeof o.more === 'function' ? o.more() : null;
      if (more) Object.keys(more).forEach(function (k) { v[k] = more[k]; });
      return v;
    }

    function push() {
      var v = values();
      Object.keys(v).forEach(function (k) {
        if (sent[k] === v[k]) return;
        sent[k] = v[k];
        H.set(k, v[k]);
      });
    }

    function save() {
      var u = { slot: S.slot, slots: S.slots };
      var extra = typeof o.extra === 'function' ? o.extra() : null;
      if (extra) Object.keys(extra).forEach(function (k) { u[k] = extra[k]; });
      H.saveUi(JSON.stringify(u));
    }

    function onUi(text) {
      var u;
      try {
        u = JSON.parse(text);
      } catch (e) {
        return;
      }
      if (!isObject(u)) return;
      var saved = isObject(u.slots) ? u.slots : {};
      ['A', 'B'].forEach(function (name) {
        var from = saved[name];
        var to = S.slots[name];
        if (!isObject(from) || !to) return;
        if (finite(from.amt)) to.amt = clamp(from.amt, 0, 1);
        if (finite(from.preset)) to.preset = clamp(Math.round(from.preset), 0, count - 1);
      });
      if (u.slot === 'A' || u.slot === 'B') S.slot = u.slot;
      if (typeof o.restore === 'function') o.restore(u);
    }

    function onState(d) {
      var changed = typeof d.ui === 'string';
      var p = isObject(d.p) ? d.p : {};
      var slot = S.slots[S.slot];
      if (finite(p.amount) && H.fresh('amount') && Math.abs(p.amount - slot.amt) > 0.0001) {
        slot.amt = clamp(p.amount, 0, 1);
        changed = true;
      }
      if (finite(p.character) && H.fresh('character')) {
        var preset = clamp(Math.round(p.character), 0, count - 1);
        if (preset !== slot.preset) {
          slot.preset = preset;
          changed = true;
        }
      }
      if (typeof p.bypass === 'boolean' && H.fresh('bypass') && p.bypass !== S.bypass) {
        S.bypass = p.bypass;
        changed = true;
      }
      if (typeof o.take === 'function' && o.take(p, d)) changed = true;
      if (changed) {
        sent = values();
        o.paint();
      }
    }

    return { push: push, save: save, onUi: onUi, onState: onState };
  };

  window.LWHost = H;
})();
