/* The controls and value helpers that the series' faces share: a rotary knob drawn in SVG,
   a row of segment buttons, two formatters, a lenient number parser and the small helpers
   (clamp, now, isObject, el, svg, whileShown) that the page's other scripts use too.
   Nothing here keeps state or talks to anyone: each control reports to its own callback.
   This script makes the Fenwild global; the preview sound, loaded after it, adds to it. */
(function () {
  'use strict';

  var SVG_NS = 'http://www.w3.org/2000/svg';

  // Knob drawing, view box 0 0 122 122; angles in degrees clockwise from straight up.
  var C = 61;
  var R = 50;
  var SWEEP = 276;
  var START = -138;
  var DRAG_PX = 190;      // pixels of upward travel for the whole range
  var FINE = 0.15;        // drag speed with Shift held

  function clamp(v, a, b) {
    return Math.max(a, Math.min(b, v));
  }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }

  function fmtHz(f) {
    if (f >= 1000) return (f / 1000).toFixed(f < 10000 ? 2 : 1) + ' kHz';
    return (f < 100 ? f.toFixed(1) : String(Math.round(f))) + ' Hz';
  }

  function fmtDb(v, d) {
    return (v >= 0 ? '+' : '') + v.toFixed(d === undefined ? 1 : d) + ' dB';
  }

  // Lenient: "2.4k" is 2400, "250 hz" is 250, "-3.5 dB" is -3.5; text after the number is
  // ignored, text before it makes it no number.
  var NUMBER_AT_START = /^([+-]?(?:\d+(?:\.\d+)?|\.\d+))\s*(k)?/;

  function parseNum(s) {
    var m = NUMBER_AT_START.exec(String(s).trim().toLowerCase());
    if (!m) return NaN;
    var n = parseFloat(m[1]);
    return m[2] ? n * 1000 : n;
  }

  function svg(tag, attrs, parent) {
    var e = document.createElementNS(SVG_NS, tag);
    Object.keys(attrs).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (parent) parent.appendChild(e);
    return e;
  }

  // The page's high-resolution clock in milliseconds.
  function now() {
    return typeof performance !== 'undefined' && typeof performance.now === 'function' ? performance.now() : Date.now();
  }

  // Runs start now, and again when the page comes back from the browser's back/forward cache;
  // the function start returns (which removes what it added) runs when the page is hidden, so
  // no listener or observer of the face outlives its page.
  function whileShown(start) {
    var stop = start();
    window.addEventListener('pagehide', function () {
      if (typeof stop === 'function') stop();
      stop = null;
    });
    window.addEventListener('pageshow', function (e) {
      if (e.persisted && !stop) stop = start();
    });
  }

  var NOTCH_PX = 100;      // pixels a browser reports for one notch
  var NOTCH_LINES = 3;     // lines a browser reports for one notch

  // Notches' worth of one wheel event, up (negative delta) counted positive. A real wheel says
  // how many notches it turned (120 each in the legacy field); trackpads and high-resolution
  // wheels send small pixel distances, which count in proportion.
  function wheelNotches(e) {
    var dy = e.deltaY;
    if (!dy && e.shiftKey) dy = e.deltaX; // some systems turn a Shift-wheel sideways
    if (!dy || !isFinite(dy)) return 0;
    if (e.deltaMode === 1) return -dy / NOTCH_LINES;
    if (e.deltaMode === 2) return -dy;
    var legacy = e.wheelDeltaY || (e.shiftKey ? e.wheelDeltaX : 0);
    if (legacy && legacy % 120 === 0 && (legacy > 0) === (dy < 0)) return legacy / 120;
    return -dy / NOTCH_PX;
  }

  // Accumulates notches' worth and hands out whole steps; a turn the other way starts afresh.
  function wheelCounter() {
    var acc = 0;
    return function (e) {
      var n = wheelNotches(e);
      if (!n) return 0;
      if ((n > 0) !== (acc > 0) && acc !== 0) acc = 0;
      acc += n;
      var whole = acc > 0 ? Math.floor(acc + 1e-9) : Math.ceil(acc - 1e-9);
      acc -= whole;
      return whole || 0; // never -0
    };
  }

  // A plain object: not null, not an array.
  function isObject(d) {
    return d !== null && typeof d === 'object' && !Array.isArray(d);
  }

  function point(deg, r) {
    var a = deg * Math.PI / 180;
    return (C + r * Math.sin(a)).toFixed(2) + ' ' + (C - r * Math.cos(a)).toFixed(2);
  }

  // The arc of the value circle between two travel positions (0 … 1), clockwise.
  function arcPath(p0, p1) {
    if (p0 > p1) {
      var t = p0;
      p0 = p1;
      p1 = t;
    }
    if (p1 - p0 < 0.0001) return '';
    var large = (p1 - p0) * SWEEP > 180 ? 1 : 0;
    return 'M ' + point(START + SWEEP * p0, R) +
      ' A ' + R + ' ' + R + ' 0 ' + large + ' 1 ' + point(START + SWEEP * p1, R);
  }

  function knob(o) {
    var min = o.min;
    var max = o.max;
    var log = o.skew === 'log';
    var format = typeof o.format === 'function' ? o.format
      : function (v) { return String(Math.round(v * 100) / 100); };
    var onInput = typeof o.onInput === 'function' ? o.onInput : function () {};
    var value = clamp(typeof o.value === 'number' ? o.value : min, min, max);
    var def = typeof o.def === 'number' ? o.def : value;
    var origin = typeof o.origin === 'number' ? o.origin : min;
    var typing = null;

    // Travel position p (0 … 1) of a plain value, and back.
    function pos(v) {
      return log ? Math.log(v / min) / Math.log(max / min) : (v - min) / (max - min);
    }
    function valueAt(p) {
      return log ? min * Math.pow(max / min, p) : min + p * (max - min);
    }

    var box = el('div', 'knobBox');
    var wrap = el('div', 'knobWrap');
    var drawing = svg('svg', { viewBox: '0 0 122 122', 'aria-hidden': 'true' });
    for (var i = 0; i <= 20; i++) {
      var a = START + SWEEP * i / 20;
      var r0 = i % 2 === 0 ? 54 : 56;
      var inner = point(a, r0).split(' ');
      var outer = point(a, 60).split(' ');
      drawing.appendChild(svg('line', {
        x1: inner[0], y1: inner[1], x2: outer[0], y2: outer[1],
        stroke: '#8e9499', 'stroke-width': 1, opacity: 0.75
      }));
    }
    drawing.appendChild(svg('path', {
      d: arcPath(0, 1), fill: 'none', stroke: '#d6b66d30', 'stroke-width': 1.5,
      'stroke-linecap': 'round'
    }));
    var arc = svg('path', {
      d: '', fill: 'none', stroke: '#d6b66d', 'stroke-width': 2.5, 'stroke-linecap': 'round'
    });
    drawing.appendChild(arc);
    var face = el('div', 'knob');
    var marker = el('div', 'marker');
    face.appendChild(marker);
    face.tabIndex = 0;
    face.setAttribute('role', 'slider');
    face.setAttribute('aria-label', o.label === undefined ? '' : String(o.label));
    face.setAttribute('aria-valuemin', String(min));
    face.setAttribute('aria-valuemax', String(max));
    wrap.appendChild(drawing);
    wrap.appendChild(face);
    var text = el('div', 'value');
    box.appendChild(wrap);
    box.appendChild(text);
    box.appendChild(el('div', 'label', o.label));

    function paint() {
      var p = pos(value);
      var shown = format(value);
      marker.style.transform = 'translateX(-50%) rotate(' + (START + p * SWEEP) + 'deg)';
      arc.setAttribute('d', arcPath(pos(origin), p));
      if (!typing) text.textContent = shown;
      face.setAttribute('aria-valuetext', shown);
      face.setAttribute('aria-valuenow', String(Math.round(value * 1e4) / 1e4));
    }

    function set(nv, fire) {
      if (typeof nv !== 'number' || isNaN(nv)) return;
      nv = clamp(nv, min, max);
      if (nv === value && !fire) {
        paint();
        return;
      }
      value = nv;
      paint();
      if (fire) onInput(value);
    }

    function nudge(dp) {
      set(valueAt(clamp(pos(value) + dp, 0, 1)), true);
    }

    var lastY = 0;
    var dragging = false;
    face.addEventListener('pointerdown', function (e) {
      lastY = e.clientY;
      dragging = true;
      try {
        face.setPointerCapture(e.pointerId);
      } catch (err) { /* a synthetic pointer cannot be captured; the drag still works */ }
    });
    face.addEventListener('pointermove', function (e) {
      if (!dragging) return;
      var dy = lastY - e.clientY;
      lastY = e.clientY;
      if (dy) nudge(dy / DRAG_PX * (e.shiftKey ? FINE : 1));
    });
    function release() {
      dragging = false;
    }
    face.addEventListener('pointerup', release);
    face.addEventListener('pointercancel', release);
    face.addEventListener('lostpointercapture', release);

    var wheel = wheelCounter();
    face.addEventListener('wheel', function (e) {
      e.preventDefault();
      var steps = wheel(e);
      if (steps) nudge(steps * (e.shiftKey ? 0.002 : 0.012));
    }, { passive: false });

    face.addEventListener('dblclick', function () {
      set(def, true);
    });

    face.addEventListener('keydown', function (e) {
      var step = e.shiftKey ? 0.001 : 0.01;
      var k = e.key;
      if (k === 'ArrowUp' || k === 'ArrowRight') nudge(step);
      else if (k === 'ArrowDown' || k === 'ArrowLeft') nudge(-step);
      else if (k === 'PageUp') nudge(0.1);
      else if (k === 'PageDown') nudge(-0.1);
      else if (k === 'Home') set(min, true);
      else if (k === 'End') set(max, true);
      else return;
      e.preventDefault();
    });

    // Typed entry: the value text becomes a field; Enter or leaving it commits, Escape cancels.
    function endTyping(commit) {
      var field = typing;
      if (!field) return; // a blur after Enter
      typing = null;
      var n = commit ? parseNum(field.value) : NaN;
      if (field.parentNode) field.parentNode.removeChild(field);
      if (isFinite(n)) set(n, true);
      else paint();
    }

    text.addEventListener('click', function () {
      if (typing) return;
      var field = document.createElement('input');
      field.type = 'text';
      field.value = format(value);
      typing = field;
      text.textContent = '';
      text.appendChild(field);
      field.addEventListener('keydown', function (e) {
        e.stopPropagation();
        if (e.key === 'Enter') endTyping(true);
        else if (e.key === 'Escape') endTyping(false);
      });
      field.addEventListener('keyup', function (e) { e.stopPropagation(); });
      field.addEventListener('keypress', function (e) { e.stopPropagation(); });
      field.addEventListener('blur', function () { endTyping(true); });
      field.focus();
      field.select();
    });

    paint();

    return {
      el: box,
      set: set,
      get: function () { return value; },
      setEnabled: function (on) { box.classList.toggle('disabled', !on); }
    };
  }

  function seg(o) {
    var value = o.value;
    var onChange = typeof o.onChange === 'function' ? o.onChange : function () {};
    var box = el('div', 'segBox');
    if (o.label !== undefined && o.label !== null && o.label !== '') {
      box.appendChild(el('span', 'cap', o.label));
    }
    var row = el('div', 'seg');
    var buttons = (o.options || []).map(function (pair) {
      var b = el('button', '', pair[1]);
      b.type = 'button';
      b.addEventListener('click', function () {
        if (pair[0] === value) return;
        value = pair[0];
        paint();
        onChange(value);
      });
      row.appendChild(b);
      return { value: pair[0], el: b };
    });
    box.appendChild(row);

    function paint() {
      buttons.forEach(function (b) { b.el.classList.toggle('on', b.value === value); });
    }

    paint();

    return {
      el: box,
      set: function (v) {
        value = v;
        paint();
      },
      get: function () { return value; },
      setEnabled: function (on) { box.classList.toggle('disabled', !on); }
    };
  }

  var F = {};
  F.clamp = clamp;
  F.now = now;
  F.isObject = isObject;
  F.svg = svg;
  F.whileShown = whileShown;
  F.wheelNotches = wheelNotches;
  F.wheelCounter = wheelCounter;
  F.el = el;
  F.fmtHz = fmtHz;
  F.fmtDb = fmtDb;
  F.parseNum = parseNum;
  F.knob = knob;
  F.seg = seg;
  window.Fenwild = F;
})();
