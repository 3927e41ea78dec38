/* The face kit of the small editions: writes the chassis text, builds the knobs, switches and
   option menus on the label plate, wires the power button and the meters, and carries every
   move to the plug-in and every snapshot back through LWHost. In a browser the moves only
   change the live values and the page's own preview makes the sound.

   The value rules (mapping, limits, what is sent and what a snapshot may change) live in
   LWKest.model, which needs no document; init puts the controls around it. */
(function () {
  'use strict';

  var SVGNS = 'http://www.w3.org/2000/svg';
  var A = 2.36;            // half the knob's travel in radians, about 135 degrees each side of the top
  var DRAG = 180;          // face pixels of upward drag that span the whole range
  var DRAG_FINE = 700;     // the same with Shift held
  var QUIET_MS = 1000;     // no snapshot for longer than this: the plug-in is not answering

  function host() {
    return typeof window !== 'undefined' && window.LWHost && window.LWHost.active ? window.LWHost : null;
  }

  function clamp(v, a, b) { return Math.max(a, Math.min(b, v)); }

  function now() {
    return typeof performance !== 'undefined' ? performance.now() : Date.now();
  }

  function isKnob(spec) { return !spec.toggle && !spec.choices; }

  // Position 0 ... 1 of a value on a knob's travel.
  function toT(spec, x) {
    if (spec.log) return Math.log(x / spec.min) / Math.log(spec.max / spec.min);
    return (x - spec.min) / (spec.max - spec.min);
  }

  // The value at a travel position, the position limited to 0 ... 1 first.
  function fromT(spec, t) {
    t = clamp(t, 0, 1);
    var x = spec.log ? spec.min * Math.pow(spec.max / spec.min, t) : spec.min + (spec.max - spec.min) * t;
    if (spec.step) x = Math.round(x / spec.step) * spec.step;
    return x;
  }

  function shown(spec, x) {
    if (spec.fmt) return spec.fmt(x);
    var text = String(Math.round(x * 10) / 10);
    return spec.unit ? text + ' ' + spec.unit : text;
  }

  // An arc at radius r from angle a0 to a1 (radians, clockwise from straight up).
  function arc(r, a0, a1) {
    function pt(a) { return (r * Math.sin(a)).toFixed(2) + ' ' + (-r * Math.cos(a)).toFixed(2); }
    return 'M ' + pt(a0) + ' A ' + r + ' ' + r + ' 0 ' + (a1 - a0 > Math.PI ? 1 : 0) + ' 1 ' + pt(a1);
  }

  function isObject(d) { return d !== null && typeof d === 'object' && !Array.isArray(d); }

  /* The live values and the rules for moving them.
     params: the specs; bridge: LWHost inside the plug-in, else null; changed(id, x): called after
     every change; paint(): redraw everything. */
  function model(params, bridge, changed, paint) {
    var v = {};
    var specs = {};
    var m = { v: v, specs: specs, lastState: 0 };
    params.forEach(function (spec) {
      specs[spec.id] = spec;
      v[spec.id] = spec.def === undefined ? 0 : spec.def;
    });
    v.bypass = 0;

    m.set = function (id, x, fromHost) {
      if (typeof x === 'boolean') x = x ? 1 : 0;
      if (typeof x !== 'number' || !isFinite(x)) return;
      var spec = specs[id];
      if (spec && isKnob(spec)) x = clamp(x, spec.min, spec.max);
      if (v[id] === x) return;
      v[id] = x;
      if (bridge && !fromHost) bridge.set(id, spec && spec.toggle ? x !== 0 : x);
      paint();
      changed(id, x);
    };

    // A snapshot: take each value that the face has not just moved itself; nothing is sent back.
    m.take = function (d) {
      m.lastState = now();
      var p = isObject(d) && isObject(d.p) ? d.p : null;
      if (!p) return;
      Object.keys(v).forEach(function (id) {
        var x = p[id];
        if (typeof x === 'boolean') x = x ? 1 : 0;
        else if (typeof x !== 'number' || !isFinite(x)) return;
        if (bridge && !bridge.fresh(id)) return;
        if (x === v[id]) return;
        v[id] = x;
        changed(id, x);
        paint();
      });
    };

    m.waiting = function () { return !!bridge && now() - m.lastState > QUIET_MS; };
    return m;
  }

  function svg(tag, attrs, parent) {
    var e = document.createElementNS(SVGNS, tag);
    Object.keys(attrs).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (parent) parent.appendChild(e);
    return e;
  }

  function html(tag, cls, text, parent) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }

  // The face's current scale: the host bridge answers the app's zoom with its own scale.
  function faceScale(app) {
    var z = 1;
    try { z = parseFloat(getComputedStyle(app).zoom); } catch (e) { z = 1; }
    return z > 0 && isFinite(z) ? z : 1;
  }

  function knob(spec, m, app, bridge) {
    var el = html('div', 'kestKnob');
    el.tabIndex = 0;
    el.setAttribute('role', 'slider');
    el.setAttribute('aria-label', spec.label);
    var g = svg('svg', { viewBox: '-40 -40 80 80', 'aria-hidden': 'true' }, el);
    var gradId = 'kestCap-' + String(spec.id).replace(/[^A-Za-z0-9_-]/g, '_');
    var grad = svg('radialGradient', { id: gradId, cx: '35%', cy: '28%', r: '85%' }, svg('defs', {}, g));
    svg('stop', { offset: '0', style: 'stop-color:var(--kest-metal2)' }, grad);
    svg('stop', { offset: '0.5', style: 'stop-color:var(--kest-metal)' }, grad);
    svg('stop', { offset: '1', 'stop-color': '#3b2a12' }, grad);
    svg('circle', { class: 'disc', r: 35 }, g);
    svg('path', { class: 'track', d: arc(30, -A, A) }, g);
    var valueArc = svg('path', { class: 'arc', d: '' }, g);
    svg('circle', { class: 'cap', r: 23, fill: 'url(#' + gradId + ')' }, g);
    svg('circle', { class: 'ring', r: 18 }, g);
    var needle = svg('line', { class: 'needle', x1: 0, y1: -8, x2: 0, y2: -20 }, g);
    html('i', '', spec.label, el);
    var text = html('b', '', '', el);

    var drag = null;
    function value() { return m.v[spec.id]; }
    function nudge(dt) { m.set(spec.id, fromT(spec, toT(spec, value()) + dt)); }

    el.addEventListener('pointerdown', function (e) {
      if (e.button !== undefined && e.button !== 0) return;
      try { el.setPointerCapture(e.pointerId); } catch (err) { /* a synthetic pointer cannot be captured */ }
      drag = { id: e.pointerId, y0: e.clientY, t0: clamp(toT(spec, value()), 0, 1) };
      if (bridge) bridge.grab(spec.id, true);
      el.focus();
      e.preventDefault();
    });
    el.addEventListener('pointermove', function (e) {
      if (!drag || e.pointerId !== drag.id) return;
      var d = e.shiftKey ? DRAG_FINE : DRAG;
      m.set(spec.id, fromT(spec, drag.t0 + (drag.y0 - e.clientY) / faceScale(app) / d));
    });
    function release(e) {
      if (!drag || e.pointerId !== drag.id) return;
      drag = null;
      try { el.releasePointerCapture(e.pointerId); } catch (err) { /* already released */ }
      if (bridge) bridge.grab(spec.id, false);
    }
    el.addEventListener('pointerup', release);
    el.addEventListener('pointercancel', release);
    // A capture taken away without an up or cancel must not leave the host's gesture open.
    el.addEventListener('lostpointercapture', release);
    el.addEventListener('dblclick', function () { m.set(spec.id, spec.def === undefined ? 0 : spec.def); });
    el.addEventListener('wheel', function (e) {
      e.preventDefault();
      if (e.deltaY) nudge(e.deltaY < 0 ? 0.01 : -0.01);
    }, { passive: false });
    el.addEventListener('keydown', function (e) {
      var step = e.shiftKey ? 0.005 : 0.02;
      if (e.key === 'ArrowUp' || e.key === 'ArrowRight') nudge(step);
      else if (e.key === 'ArrowDown' || e.key === 'ArrowLeft') nudge(-step);
      else return;
      e.preventDefault();
    });

    return {
      el: el,
      paint: function () {
        var x = value();
        var a = -A + 2 * A * clamp(toT(spec, x), 0, 1);
        var a0 = spec.bipolar ? 0 : -A;
        var lo = Math.min(a0, a), hi = Math.max(a0, a);
        valueArc.setAttribute('d', hi - lo < 0.01 ? '' : arc(30, lo, hi));
        needle.setAttribute('transform', 'rotate(' + (a * 180 / Math.PI).toFixed(2) + ')');
        var t = shown(spec, x);
        text.textContent = t;
        el.setAttribute('aria-valuetext', t);
      }
    };
  }

  function toggle(spec, m) {
    var el = html('div', 'kestSwitch');
    var btn = html('button', 'kestBtn', spec.on || 'On', el);
    btn.type = 'button';
    html('i', '', spec.label, el);
    btn.addEventListener('click', function () { m.set(spec.id, m.v[spec.id] === 0 ? 1 : 0); });
    return {
      el: el,
      paint: function () { btn.setAttribute('aria-pressed', m.v[spec.id] !== 0 ? 'true' : 'false'); }
    };
  }

  function choices(spec, m) {
    var el = html('div', 'kestSwitch');
    var sel = html('select', 'kestBtn', undefined, el);
    sel.setAttribute('aria-label', spec.label);
    spec.choices.forEach(function (c, i) {
      var o = html('option', '', c, sel);
      o.value = String(i);
    });
    html('i', '', spec.label, el);
    sel.addEventListener('change', function () { m.set(spec.id, Number(sel.value)); });
    return {
      el: el,
      paint: function () {
        if (document.activeElement !== sel) sel.value = String(m.v[spec.id]);
      }
    };
  }

  function init(o) {
    var bridge = host();
    var controls = [];
    var power = document.getElementById('kestPower');
    var app = document.getElementById('app');

    function paint() {
      controls.forEach(function (c) { c.paint(); });
      if (power) {
        var bypassed = m.v.bypass !== 0;
        power.setAttribute('aria-pressed', bypassed ? 'false' : 'true');
        power.textContent = bypassed ? 'Off' : 'On';
      }
    }
    function changed(id, x) { if (o.onChange) o.onChange(id, x); }

    var m = model(o.params || [], bridge, changed, paint);

    var name = document.querySelector('.kestName');
    if (name) {
      name.textContent = '';
      html('b', '', o.name || '', name);
      html('span', '', o.tagline === undefined ? 'Kest' : o.tagline, name);
    }
    var foot = document.querySelector('.kestFoot');
    if (foot) {
      foot.textContent = '';
      var status = html('span', '', o.preview === undefined
        ? 'Preview: a sound to hear it with, in the browser' : o.preview, foot);
      status.id = 'kestStatus';
    }

    var row = document.querySelector('.kestPlate .kestControls') || document.querySelector('.kestPlate');
    (o.params || []).forEach(function (spec) {
      var c = spec.toggle ? toggle(spec, m) : spec.choices ? choices(spec, m) : knob(spec, m, app, bridge);
      controls.push(c);
      if (row) row.appendChild(c.el);
    });

    if (power) power.addEventListener('click', function () { m.set('bypass', m.v.bypass === 0 ? 1 : 0); });

    // The bridge attaches while the size menu is still empty, so it starts from 100 %; filling
    // the menu from the stored choice afterwards then asks the shell for that window size.
    if (bridge && app) {
      bridge.attach({
        app: app,
        width: 900,
        height: 560,
        onState: function (d) {
          m.take(d);
          if (o.onState) o.onState(d);
        }
      });
    }
    if (window.LWWindow && app) window.LWWindow.init(app, 900, 560, 'lw-' + o.id);

    paint();

    return {
      v: m.v,
      specs: m.specs,
      HOST: !!bridge,
      set: function (id, x, fromHost) { m.set(id, x, !!fromHost); },
      meter: meter,
      waiting: m.waiting
    };
  }

  // Shows the share t of a meter as the height of its bar.
  function meter(el, t) {
    if (!el) return;
    var bar = el.querySelector('i');
    if (!bar) bar = html('i', '', undefined, el);
    var share = typeof t === 'number' && isFinite(t) ? clamp(t, 0, 1) : 0;
    bar.style.height = (share * 100).toFixed(2) + '%';
  }

  window.LWKest = {
    HOST: !!host(),
    init: init,
    model: model,
    toT: toT,
    fromT: fromT,
    shown: shown,
    arc: arc,
    meter: meter
  };
})();
