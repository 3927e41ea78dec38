/* The face kit of the small editions: writes the chassis text, builds the knobs, switches and
   option menus on the label plate, wires the power button and the meters, and carries every
   move to the plug-in and every snapshot back through LWHost. In a browser the moves only
   change the live values and the page's own preview makes the sound.

   The value rules (mapping, limits, what is sent and what a snapshot may change) live in
   LWKest.model, which needs no document; init puts the controls around it. */
(function () {
  'use strict';

  var A = 2.36;            // half the knob's travel in radians, about 135 degrees each side of the top
  var DRAG = 180;          // face pixels of upward drag that span the whole range
  var DRAG_FINE = 700;     // the same with Shift held
  var QUIET_MS = 1000;     // no snapshot for longer than this: the plug-in is not answering

  // The chassis's design size in CSS pixels, as lw-kest.css draws it: the editor window of an
  // edition at scale 1 is this size.
  var CHASSIS = { width: 900, height: 560 };

  function host() {
    return typeof window !== 'undefined' && window.LWHost && window.LWHost.active ? window.LWHost : null;
  }

  // The series' small helpers, from fenwild.js (loaded before this script).
  var F = window.Fenwild;
  var clamp = F.clamp;
  var now = F.now;
  var isObject = F.isObject;
  var svg = F.svg;

  function isKnob(spec) { return !spec.toggle && !spec.choices; }

  // Position 0 ... 1 of a value on a knob's travel. A square-law knob (square) gives the short
  // end of its range more travel: a pre-delay's first milliseconds matter most.
  function toT(spec, x) {
    if (spec.log) return Math.log(x / spec.min) / Math.log(spec.max / spec.min);
    if (spec.square) return Math.sqrt(Math.max(0, (x - spec.min) / (spec.max - spec.min)));
    return (x - spec.min) / (spec.max - spec.min);
  }

  // The value at a travel position, the position limited to 0 ... 1 first.
  function fromT(spec, t) {
    t = clamp(t, 0, 1);
    var x = spec.log ? spec.min * Math.pow(spec.max / spec.min, t)
      : spec.square ? spec.min + (spec.max - spec.min) * t * t : spec.min + (spec.max - spec.min) * t;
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

  function html(tag, cls, text, parent) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }

  // The face's current scale: inside the plug-in the host bridge scales it with a transform.
  function faceScale(app) {
    var z = 1;
    try {
      z = window.LWHost && window.LWHost.scale ? window.LWHost.scale(app) : parseFloat(getComputedStyle(app).zoom);
    } catch (e) { z = 1; }
    return z > 0 && isFinite(z) ? z : 1;
  }

  // The focus glow is for keyboard users only: a knob pressed with the pointer takes focus too,
  // and :focus-visible then stays on it. Remember whether the last input was a key or a pointer.
  var keyboardUsed = false;
  var watching = false;
  function watchInput() {
    if (watching) return;
    watching = true;
    function onKey(e) {
      if (!e.ctrlKey && !e.metaKey && !e.altKey) keyboardUsed = true;
    }
    function onPointer() { keyboardUsed = false; }
    F.whileShown(function () {
      document.addEventListener('keydown', onKey, true);
      document.addEventListener('pointerdown', onPointer, true);
      return function () {
        document.removeEventListener('keydown', onKey, true);
        document.removeEventListener('pointerdown', onPointer, true);
      };
    });
  }

  /* Keys that belong to the host while the face is only pointed at: Space and Enter press a
     face button only when the keyboard brought the focus there — the user reached it with Tab,
     or the page moved it there in answer to a key, as a question does after Enter in a name
     field (a button clicked keeps no claim on them) — and Escape with no field open lets go of
     the focus, which gives the keyboard back to the host. Fields and the open size list handle
     their own Escape first. */
  var keyRulesOn = false;
  var MODIFIER_KEYS = { Shift: 1, Control: 1, Alt: 1, Meta: 1 };
  function keyRules() {
    if (keyRulesOn) return;
    keyRulesOn = true;
    var tabbing = false;   // the keyboard, not the pointer, led since the last press
    var tabbedTo = null;
    document.addEventListener('keydown', function (e) {
      if (!MODIFIER_KEYS[e.key]) tabbing = true;
      var t = e.target;
      if ((e.key === ' ' || e.key === 'Enter') && t && t.tagName === 'BUTTON' && t !== tabbedTo) e.preventDefault();
    }, true);
    document.addEventListener('keyup', function (e) {
      var t = e.target;
      if (e.key === ' ' && t && t.tagName === 'BUTTON' && t !== tabbedTo) e.preventDefault();
    }, true);
    document.addEventListener('pointerdown', function () { tabbing = false; tabbedTo = null; }, true);
    document.addEventListener('focusin', function (e) { tabbedTo = tabbing ? e.target : null; }, true);
    document.addEventListener('keydown', function (e) {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      var a = document.activeElement;
      if (a && a !== document.body && a.blur) a.blur();
      tabbing = false;
      tabbedTo = null;
    });
  }

  var NOTE_MS = 2600;       // how long a typed entry's note stays
  var TIP_MS = 650;        // the pointer rests this long on a control before its tooltip shows
  var WHEEL_STEP = 0.01;   // one notch of a mouse wheel
  var WHEEL_FINE = 0.0025; // the same with Shift held

  // The unit a knob's typed text is read in: its own, else the one its shown text ends with.
  function unitOf(spec) {
    var u = spec.unit !== undefined ? String(spec.unit) : shown(spec, spec.def === undefined ? spec.min : spec.def);
    return u.replace(/^[+\-0-9., ]*/, '').trim().toLowerCase();
  }

  /* The leading number of a lower-cased, trimmed text, as people type it: a sign, digits with
     thousands commas ("1,500") or a decimal comma ("2,5"), a fraction, an exponent, or "inf".
     A comma separates thousands only when exactly three digits follow it, no point came before
     it and the digits before it are not a lone 0 ("0,500" is a half); otherwise it is the
     decimal mark. Answers { value, end } or null when the text has no number. */
  function leadingNumber(s) {
    var i = 0;
    var negative = false;
    if (s[i] === '+' || s[i] === '-') negative = s[i++] === '-';
    var words = ['infinity', 'inf'];
    for (var w = 0; w < words.length; w++) {
      if (s.substr(i, words[w].length) === words[w]) {
        return { value: negative ? -Infinity : Infinity, end: i + words[w].length };
      }
    }
    function digitsAt(k) {
      var n = 0;
      while (k + n < s.length && s[k + n] >= '0' && s[k + n] <= '9') n++;
      return n;
    }
    var number = negative ? '-' : '';
    var whole = 0;
    var fraction = 0;
    var point = false;
    for (;;) {
      var n = digitsAt(i);
      number += s.substr(i, n);
      whole += n;
      i += n;
      if (s[i] !== ',') break;
      var loneZero = whole === 1 && number.charAt(number.length - 1) === '0';
      if (whole > 0 && digitsAt(i + 1) === 3 && !loneZero) {
        i += 1; // a thousands separator: the three digits join the whole part
        continue;
      }
      point = true; // a decimal comma
      break;
    }
    if (!point && s[i] === '.') point = true;
    if (point) {
      fraction = digitsAt(i + 1);
      if (fraction > 0 || whole > 0) {
        number += '.' + s.substr(i + 1, fraction);
        i += 1 + fraction;
      }
    }
    if (whole + fraction === 0) return null;
    if (s[i] === 'e') {
      var j = i + 1;
      if (s[j] === '+' || s[j] === '-') j++;
      var e = digitsAt(j);
      if (e > 0) { // else the "e" starts a unit, not an exponent
        number += s.substring(i, j + e);
        i = j + e;
      }
    }
    var value = parseFloat(number); // 1e309 reads as Infinity
    return isNaN(value) ? null : { value: value, end: i };
  }

  /* A typed text as the host's own typed entry reads it: the leading number, then the typed
     unit ("k" multiplies by 1000; minutes, seconds and milliseconds convert into the knob's
     unit), the result limited to the range. Answers { value, limited }, value NaN when the
     text has no number. */
  function readTyped(spec, text) {
    var s = String(text).trim().toLowerCase();
    var m = leadingNumber(s);
    if (!m) return { value: NaN, limited: false };
    var v = m.value;
    var typed = s.slice(m.end).replace(/^[+\-0-9., ]*/, '').trim();
    var unit = unitOf(spec);
    var time = unit === 's' || unit === 'ms';
    if (typed.charAt(0) === 'k') v *= 1000;
    else if (time && typed.indexOf('min') === 0) v *= unit === 's' ? 60 : 60000;
    else if (unit === 'ms' && (typed === 's' || typed.indexOf('sec') === 0)) v *= 1000;
    else if (unit === 's' && typed.indexOf('ms') === 0) v /= 1000;
    // Compared at the host's single precision: "0.2" is not below a minimum of 0.2.
    var f = Math.fround(v);
    var limited = f < Math.fround(spec.min) || f > Math.fround(spec.max);
    return { value: clamp(v, spec.min, spec.max), limited: limited };
  }

  function typedValue(spec, text) { return readTyped(spec, text).value; }

  function knob(spec, m, app, bridge) {
    var el = html('div', 'kestKnob');
    el.tabIndex = 0;
    el.setAttribute('role', 'slider');
    el.setAttribute('aria-label', spec.label);
    el.setAttribute('aria-valuemin', String(spec.min));
    el.setAttribute('aria-valuemax', String(spec.max));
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
    var field = null;   // the typed-entry field while it is open
    var wheel = F.wheelCounter();
    var def = spec.def === undefined ? 0 : spec.def;
    function value() { return m.v[spec.id]; }
    function nudge(dt) { m.set(spec.id, fromT(spec, toT(spec, value()) + dt)); }
    function glow(on) { el.classList.toggle('kestKeyFocus', on); }

    watchInput();
    el.addEventListener('focus', function () { glow(keyboardUsed); });
    el.addEventListener('blur', function () { glow(false); });

    el.addEventListener('pointerdown', function (e) {
      if (e.button !== undefined && e.button !== 0) return;
      glow(false);
      if (field && field.contains(e.target)) return;
      if (e.target === text) return; // a click on the value opens the typed entry
      if (e.ctrlKey || e.metaKey) { // the reset, like a double-click
        m.set(spec.id, def);
        el.focus();
        e.preventDefault();
        return;
      }
      try { el.setPointerCapture(e.pointerId); } catch (err) { /* a synthetic pointer cannot be captured */ }
      drag = { id: e.pointerId, y0: e.clientY, t0: clamp(toT(spec, value()), 0, 1), y: e.clientY, fine: !!e.shiftKey };
      if (bridge) bridge.grab(spec.id, true);
      el.focus();
      e.preventDefault();
    });
    el.addEventListener('pointermove', function (e) {
      if (!drag || e.pointerId !== drag.id) return;
      // Shift pressed or let go mid-drag: the drag starts afresh from where the value is and
      // where the pointer last was, so the value carries on instead of jumping.
      if (!!e.shiftKey !== drag.fine) {
        drag.fine = !!e.shiftKey;
        drag.t0 = clamp(toT(spec, value()), 0, 1);
        drag.y0 = drag.y;
      }
      drag.y = e.clientY;
      var d = drag.fine ? DRAG_FINE : DRAG;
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
    el.addEventListener('dblclick', function (e) {
      if (e.target === text || field) return;
      m.set(spec.id, def);
    });
    el.addEventListener('wheel', function (e) {
      e.preventDefault();
      var steps = wheel(e);
      if (steps) nudge(steps * (e.shiftKey ? WHEEL_FINE : WHEEL_STEP));
    }, { passive: false });
    el.addEventListener('keydown', function (e) {
      if (field) return;
      var step = e.shiftKey ? 0.005 : 0.02;
      var k = e.key;
      if (k === 'ArrowUp' || k === 'ArrowRight') nudge(step);
      else if (k === 'ArrowDown' || k === 'ArrowLeft') nudge(-step);
      else if (k === 'PageUp') nudge(0.1);
      else if (k === 'PageDown') nudge(-0.1);
      else if (k === 'Home') m.set(spec.id, spec.min);
      else if (k === 'End') m.set(spec.id, spec.max);
      else if (k === 'Enter') openField();
      else return;
      glow(true);
      e.preventDefault();
    });
    text.addEventListener('click', function () { if (!field) openField(); });

    // A short line under the value: what the typed entry did with a text.
    var note = html('span', 'kestNote', '', el);
    note.setAttribute('role', 'status');
    note.setAttribute('aria-live', 'polite');
    var noteTimer = null;
    function say(text) {
      clearTimeout(noteTimer);
      note.textContent = text;
      note.classList.toggle('on', !!text);
      if (text) noteTimer = setTimeout(function () { say(''); }, NOTE_MS);
    }

    // Typed entry: a field in the value's place. Enter takes a text that has a number (one
    // gesture: grab, set, grab) and says when the number had to be limited; a text without one
    // shakes the field, says what to type and keeps the field open. Escape, or leaving the
    // field unchanged, puts the value back.
    function openField() {
      var f = document.createElement('input');
      f.type = 'text';
      f.className = 'kestField';
      f.setAttribute('aria-label', spec.label);
      f.spellcheck = false;
      f.value = shown(spec, value());
      var start = f.value;
      say('');
      field = f;
      text.textContent = '';
      text.appendChild(f);
      function close(refocus) {
        if (field !== f) return;
        field = null;
        if (f.parentNode) f.parentNode.removeChild(f);
        paintText();
        if (refocus) el.focus();
      }
      function take() {
        var r = readTyped(spec, f.value);
        var x = r.value;
        if (isNaN(x)) {
          f.classList.remove('kestShake');
          void f.offsetWidth; // restart the animation on a second miss
          f.classList.add('kestShake');
          say('type a number, e.g. ' + shown(spec, def));
          return false;
        }
        if (x !== value()) {
          if (bridge) bridge.grab(spec.id, true);
          m.set(spec.id, x);
          if (bridge) bridge.grab(spec.id, false);
        }
        say(r.limited ? 'limited to ' + shown(spec, value()) : '');
        return true;
      }
      f.addEventListener('keydown', function (e) {
        e.stopPropagation();
        if (e.key === 'Enter') {
          e.preventDefault();
          if (take()) close(true);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          close(true);
        }
      });
      f.addEventListener('keyup', function (e) { e.stopPropagation(); });
      f.addEventListener('animationend', function () { f.classList.remove('kestShake'); });
      f.addEventListener('blur', function () {
        if (field !== f) return;
        if (f.value !== start) take();
        close(false);
      });
      f.focus();
      f.select();
    }

    var lastNow = null;
    function paintText() {
      if (!field) text.textContent = shown(spec, value());
    }

    return {
      el: el,
      paint: function () {
        var x = value();
        var a = -A + 2 * A * clamp(toT(spec, x), 0, 1);
        var a0 = spec.bipolar ? 0 : -A;
        var lo = Math.min(a0, a), hi = Math.max(a0, a);
        valueArc.setAttribute('d', hi - lo < 0.01 ? '' : arc(30, lo, hi));
        needle.setAttribute('transform', 'rotate(' + (a * 180 / Math.PI).toFixed(2) + ')');
        paintText();
        el.setAttribute('aria-valuetext', shown(spec, x));
        var now = String(Math.round(x * 1e4) / 1e4);
        if (now !== lastNow) {
          lastNow = now;
          el.setAttribute('aria-valuenow', now);
        }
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

  /* The window-size menu drawn in the page: WebKitGTK shows a native select's list as a white
     system popup whatever the style sheet says. The select stays (the window script fills it,
     the host bridge reads it) but out of sight; a pill button opens a list of its options. */
  function sizeMenu(select, onOpen) {
    var box = html('span', 'kestMenuBox');
    select.parentNode.insertBefore(box, select);
    box.appendChild(select);
    select.classList.add('kestNative');
    select.tabIndex = -1;
    select.setAttribute('aria-hidden', 'true');
    var btn = html('button', 'kestBtn kestMenu', '', box);
    btn.type = 'button';
    btn.id = select.id + 'Btn';
    btn.setAttribute('aria-haspopup', 'listbox');
    btn.setAttribute('aria-expanded', 'false');
    btn.setAttribute('aria-label', select.getAttribute('aria-label') || 'Window size');
    if (select.title) btn.title = select.title;
    var list = html('ul', 'kestList', undefined, box);
    list.id = select.id + 'List';
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-label', btn.getAttribute('aria-label'));
    list.tabIndex = -1;
    list.hidden = true;
    btn.setAttribute('aria-controls', list.id);
    var items = [];
    var active = 0;

    Array.prototype.forEach.call(select.options, function (opt, i) {
      var li = html('li', '', opt.textContent, list);
      li.id = list.id + '-' + i;
      li.setAttribute('role', 'option');
      li.addEventListener('pointerdown', function (e) { e.preventDefault(); }); // keep the list's focus
      li.addEventListener('click', function () { choose(i); });
      li.addEventListener('pointermove', function () { mark(i); });
      items.push({ el: li, value: opt.value });
    });

    var name = btn.getAttribute('aria-label');
    // The entry the menu shows; -1 when the window's scale is none of them (the window script
    // then keeps the real scale in data-scale, and the button writes it).
    function current() { return select.selectedIndex; }
    function paint() {
      var c = current();
      var opt = select.options[c];
      var scale = Number(select.getAttribute('data-scale'));
      var text = opt ? opt.textContent
        : scale > 0 && window.LWWindow && window.LWWindow.label ? window.LWWindow.label(scale) : '';
      btn.textContent = text;
      btn.setAttribute('aria-label', text ? name + ': ' + text : name);
      items.forEach(function (it, i) { it.el.setAttribute('aria-selected', i === c ? 'true' : 'false'); });
    }
    function mark(i) {
      if (!items.length) return;
      active = clamp(i, 0, items.length - 1);
      items.forEach(function (it, k) { it.el.classList.toggle('active', k === active); });
      list.setAttribute('aria-activedescendant', items[active].el.id);
    }
    function isOpen() { return !list.hidden; }
    function open() {
      if (isOpen() || !items.length) return;
      list.hidden = false;
      btn.setAttribute('aria-expanded', 'true');
      mark(Math.max(0, current()));
      list.focus();
      if (onOpen) onOpen();
    }
    function close(refocus) {
      if (!isOpen()) return;
      list.hidden = true;
      btn.setAttribute('aria-expanded', 'false');
      if (refocus) btn.focus();
    }
    // Every choice counts, the one already shown too: inside the plug-in the window may have
    // been resized by hand since, and the choice asks for that size again.
    function choose(i) {
      var v = items[i] && items[i].value;
      close(true);
      if (v === undefined) return;
      select.value = v;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      paint();
    }

    btn.addEventListener('click', function () { if (isOpen()) close(true); else open(); });
    btn.addEventListener('keydown', function (e) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        open();
      }
    });
    list.addEventListener('keydown', function (e) {
      var k = e.key;
      if (k === 'ArrowDown') mark(active + 1);
      else if (k === 'ArrowUp') mark(active - 1);
      else if (k === 'Home') mark(0);
      else if (k === 'End') mark(items.length - 1);
      else if (k === 'Enter' || k === ' ') choose(active);
      else if (k === 'Escape') close(true);
      else if (k === 'Tab') { close(false); return; }
      else return;
      e.preventDefault();
      e.stopPropagation();
    });
    list.addEventListener('focusout', function (e) {
      if (!box.contains(e.relatedTarget)) close(false);
    });
    function outside(e) {
      if (isOpen() && !box.contains(e.target)) close(false);
    }
    F.whileShown(function () {
      document.addEventListener('pointerdown', outside, true);
      return function () { document.removeEventListener('pointerdown', outside, true); };
    });
    select.addEventListener('change', paint);
    select.addEventListener('lwsizeshown', paint);
    paint();
    return { button: btn, list: list, paint: paint };
  }

  /* Faces larger than the small editions' chassis, and controls in more than one row. A page may
     give its chassis's size (o.width, o.height: the editor window at scale 1), put a control
     elsewhere than the plate's row (spec.place: a selector of its container), and keep a control
     of its own drawing in the kit's values (spec.own: limited, sent and taken from snapshots like
     any other, but the kit builds nothing for it; the page paints it in onChange). */
  function chassisOf(o) {
    return { width: o.width > 0 ? o.width : CHASSIS.width, height: o.height > 0 ? o.height : CHASSIS.height };
  }
  function placed(spec) {
    return spec.place ? document.querySelector(spec.place) : null;
  }

  /* The kit's own tooltip, for the plug-in, where the web view shows no system tooltips: the
     title of a control the pointer rests on, drawn in the chassis's style inside the chassis
     (size: the page's, which may be larger than the small editions'), after a short delay, and
     never while a list is open (the titles stay, for assistive technology). Answers hide(), for
     whoever opens a list. */
  function tooltips(app, size) {
    var tip = html('div', 'kestTip', '', app);
    tip.id = 'kestTip';
    tip.setAttribute('role', 'tooltip');
    tip.setAttribute('aria-hidden', 'true'); // the title already names the control
    tip.hidden = true;
    var target = null;
    var timer = null;

    function listOpen() { return !!app.querySelector('.kestList:not([hidden])'); }
    function hide() {
      clearTimeout(timer);
      timer = null;
      target = null;
      tip.hidden = true;
    }
    function show() {
      timer = null;
      var text = target && target.getAttribute('title');
      if (!text || listOpen() || !app.contains(target)) return;
      tip.textContent = text;
      tip.hidden = false;
      // Face pixels: the chassis may be scaled as a whole.
      var z = faceScale(app);
      var a = app.getBoundingClientRect();
      var r = target.getBoundingClientRect();
      var w = tip.offsetWidth;
      var h = tip.offsetHeight;
      var gap = 6;
      var edge = 8;
      var x = (r.left + r.width / 2 - a.left) / z - w / 2;
      var below = (r.bottom - a.top) / z + gap;
      var above = (r.top - a.top) / z - gap - h;
      tip.style.left = clamp(x, edge, size.width - edge - w) + 'px';
      tip.style.top = (below + h <= size.height - edge ? below : Math.max(edge, above)) + 'px';
    }
    app.addEventListener('pointerover', function (e) {
      var t = e.target && e.target.closest ? e.target.closest('[title]') : null;
      if (t === target) return;
      hide();
      if (!t || !app.contains(t) || listOpen()) return;
      target = t;
      timer = setTimeout(show, TIP_MS);
    });
    app.addEventListener('pointerout', function (e) {
      if (target && !(e.relatedTarget && target.contains(e.relatedTarget))) hide();
    });
    ['pointerdown', 'keydown', 'wheel'].forEach(function (k) {
      app.addEventListener(k, hide, { capture: true, passive: true });
    });
    return { el: tip, hide: hide };
  }

  function init(o) {
    var bridge = host();
    keyRules();
    var controls = [];
    var size = chassisOf(o);
    var power = document.getElementById('kestPower');
    var app = document.getElementById('app');

    function paint() {
      controls.forEach(function (c) { c.paint(); });
      var bypassed = m.v.bypass !== 0;
      // Bypassed, the controls dim but stay in reach: they still move what the plug-in will do.
      if (app) app.classList.toggle('kestBypassed', bypassed);
      if (power) {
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
      if (spec.own) return; // the page draws this one itself (placed(): below)
      var c = spec.toggle ? toggle(spec, m) : spec.choices ? choices(spec, m) : knob(spec, m, app, bridge);
      controls.push(c);
      var into = placed(spec) || row;
      if (into) into.appendChild(c.el);
    });

    if (power) power.addEventListener('click', function () { m.set('bypass', m.v.bypass === 0 ? 1 : 0); });

    // The bridge attaches while the size menu is still empty, so it starts from 100 %; filling
    // the menu from the stored choice afterwards then asks the shell for that window size.
    if (bridge && app) {
      bridge.attach({
        app: app,
        width: size.width,
        height: size.height,
        onState: function (d) {
          m.take(d);
          if (o.onState) o.onState(d);
        }
      });
    }
    if (window.LWWindow && app) window.LWWindow.init(app, size.width, size.height, 'lw-' + o.id);
    var tips = bridge && app ? tooltips(app, size) : null;
    var sizes = document.getElementById('winSize');
    if (sizes && sizes.tagName === 'SELECT' && sizes.parentNode) sizeMenu(sizes, tips ? tips.hide : null);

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

  /* Sizes a scene's canvas to the face's scale: its layout size W x H in CSS pixels, drawn at
     dpr = min(2.5, the device pixel ratio times the face's scale) canvas pixels each. Answers
     { W, H, dpr }, or null while the canvas is under 60 x 60 (the scene then waits). */
  function fitCanvas(canvas, app) {
    var w = canvas.clientWidth, h = canvas.clientHeight;
    if (w < 60 || h < 60) return null;
    var dpr = Math.min(2.5, (window.devicePixelRatio || 1) * faceScale(app));
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
    return { W: w, H: h, dpr: dpr };
  }

  // Shows the share t of a meter as the height of its bar.
  function meter(el, t) {
    if (!el) return;
    var bar = el.querySelector('i');
    if (!bar) bar = html('i', '', undefined, el);
    var share = typeof t === 'number' && isFinite(t) ? clamp(t, 0, 1) : 0;
    bar.style.height = (share * 100).toFixed(2) + '%';
    // Assistive technology reads the level in whole percent; most frames change nothing there.
    var level = String(Math.round(share * 100));
    if (el.getAttribute('aria-valuenow') !== level) el.setAttribute('aria-valuenow', level);
  }

  window.LWKest = {
    HOST: !!host(),
    chassis: CHASSIS,
    init: init,
    model: model,
    toT: toT,
    fromT: fromT,
    shown: shown,
    typedValue: typedValue,
    readTyped: readTyped,
    arc: arc,
    meter: meter,
    fitCanvas: fitCanvas
  };
})();
