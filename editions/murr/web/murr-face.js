/* The full edition's face: the flavour picker, the preset bar and the fifteen settings, built
   from the parameter table (murr-table.js) on the series' kit.

   The preset bar talks to a store. Inside the plug-in the store is the native side: every
   operation goes out as an engine message and the list, the current name and each operation's
   result come back in the snapshots. In a browser the store is the page's own (factory presets
   from the same table, user presets in local storage), answering in the same form, so the bar
   has one code path.

   The rules that need no document (specs, formats, grouping, names, the local store) are plain
   functions on window.MurrFace; the page starts itself when it finds its chassis. */
(function () {
  'use strict';

  var T = window.MurrTable;
  var MAIN = ['predelay', 'size', 'decay', 'damping', 'mix'];
  var MORE = ['diffusion', 'width', 'bass', 'mod', 'lowcut', 'highcut', 'out', 'hold'];
  // What a preset never sets: the level of a send, the output and the two switches of the moment.
  var NOT_IN_PRESETS = { mix: 1, out: 1, bypass: 1, hold: 1 };
  var NAME_MAX = 64;
  var STORE_KEY = 'murr-presets.v1';
  // The chassis: larger than the small editions' 900 x 560, so that thirteen knobs, the flavours
  // and the preset bar sit at the same sizes as the small face's, without crowding the scene.
  var WIDTH = 1000, HEIGHT = 640;

  function clamp(v, a, b) { return Math.max(a, Math.min(b, v)); }
  function isObject(x) { return x !== null && typeof x === 'object' && !Array.isArray(x); }
  function finite(x) { return typeof x === 'number' && isFinite(x); }

  // "PRE-DELAY" as a caption and an accessible name: "Pre-delay" (the style sheet writes the
  // captions in capitals; a screen reader should not spell them).
  function caption(name) {
    var s = String(name || '').toLowerCase();
    return s.charAt(0).toUpperCase() + s.slice(1);
  }

  // Seconds as the small edition writes them: 0.50 s, 2.2 s, 12 s.
  function seconds(v) {
    if (v < 1) return v.toFixed(2) + ' s';
    if (v < 10) return v.toFixed(1) + ' s';
    return Math.round(v) + ' s';
  }

  // The shown text of a value, by the row's unit; every text starts with its number, so the
  // typed entry (which opens with it) reads it back unchanged.
  function format(p, x) {
    switch (p.unit) {
      case 's': return seconds(x);
      case 'ms': return (x < 10 ? x.toFixed(1) : String(Math.round(x))) + ' ms';
      case 'Hz': return x >= 1000 ? (x / 1000).toFixed(x < 10000 ? 2 : 1) + ' kHz' : Math.round(x) + ' Hz';
      case 'dB': return (x >= 0 ? '+' : '') + x.toFixed(1) + ' dB';
      case '%': return Math.round(x) + ' %';
      case '': return x.toFixed(2) + '\u00d7';
      default: return x.toFixed(p.decimals || 0) + ' ' + p.unit;
    }
  }

  // The kit's spec for a row of the table.
  function specOf(p) {
    var s = { id: p.id, label: caption(p.name), min: p.min, max: p.max, def: p.def };
    if (p.kind === 'switch') {
      s.toggle = true;
      // HOLD's button says what it does; its caption is the row's name ("Hold tail").
      s.on = p.id === 'hold' ? 'Hold' : 'On';
    } else if (p.kind === 'options') {
      s.choices = p.options.slice();
    } else {
      if (p.law === 'log') s.log = true;
      if (p.law === 'square') s.square = true;
      s.unit = p.unit;
      s.fmt = function (x) { return format(p, x); };
      // Bipolar rows grow their arc from the middle: OUTPUT from 0 dB.
      if (p.min < 0 && p.max > 0) s.bipolar = true;
    }
    return s;
  }

  function row(id) {
    for (var i = 0; i < T.params.length; i++) if (T.params[i].id === id) return T.params[i];
    return null;
  }

  /* The kit's specs for the page: the main row, the second row, and FLAVOUR, which the page
     draws itself (the picker). */
  function specs() {
    var list = [];
    MAIN.forEach(function (id) { var s = specOf(row(id)); s.place = '#mainRow'; list.push(s); });
    MORE.forEach(function (id) { var s = specOf(row(id)); s.place = '#moreRow'; list.push(s); });
    var f = specOf(row('flavour'));
    f.own = true;
    list.push(f);
    return list;
  }

  // A name the browser's store keeps: 1 to 64 characters, no space at either end, no control
  // characters. Inside the plug-in the native side has the last word on a name.
  function validName(name) {
    if (typeof name !== 'string') return false;
    var s = name.trim();
    if (!s || s.length > NAME_MAX || s !== name) return false;
    return !/[\u0000-\u001f\u007f]/.test(s);
  }

  /* The list in the order it is shown and stepped through: by flavour (the table's order), the
     factory presets first, then the user's in name order; a flavour the table does not know
     comes last. */
  function groups(list, flavours) {
    var out = flavours.map(function (f) { return { flavour: f, items: [] }; });
    var other = { flavour: 'Other', items: [] };
    (list || []).forEach(function (p) {
      var i = flavours.indexOf(p.flavour);
      (i >= 0 ? out[i] : other).items.push(p);
    });
    if (other.items.length) out.push(other);
    out.forEach(function (g) {
      var factory = g.items.filter(function (p) { return !p.user; });
      var user = g.items.filter(function (p) { return p.user; }).sort(function (a, b) {
        return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
      });
      g.items = factory.concat(user);
    });
    return out.filter(function (g) { return g.items.length; });
  }

  function flat(list, flavours) {
    var out = [];
    groups(list, flavours).forEach(function (g) { out = out.concat(g.items); });
    return out;
  }

  // The readable preset dir steps (+1 next, -1 previous) away from the current one, round the end.
  function neighbour(list, flavours, current, user, dir) {
    var order = flat(list, flavours).filter(function (p) { return p.readable !== false; });
    if (!order.length) return null;
    var at = -1;
    order.forEach(function (p, i) { if (p.name === current && (user === undefined || !!p.user === !!user)) at = i; });
    if (at < 0) return dir > 0 ? order[0] : order[order.length - 1];
    return order[(at + dir + order.length) % order.length];
  }

  function sameValue(a, b) { return Math.abs(a - b) <= 1e-4 * Math.max(1, Math.abs(a), Math.abs(b)); }

  /* The browser's store: the table's factory presets and the user's own in local storage, with
     the native side's rules and answers. values(): the current settings by id; apply(values):
     set them on the face. */
  function localStore(opt) {
    var storage = opt.storage;
    var rev = 0;
    var current = '';
    var currentUser = false;
    var result = null;
    var factory = (T.presets || []).map(function (p) { return { name: p.name, flavour: p.flavour, values: p.values }; });

    function readAll() {
      var raw = null;
      try { raw = storage ? storage.getItem(STORE_KEY) : null; } catch (e) { raw = null; }
      var list = [];
      if (!raw) return list;
      var d;
      try { d = JSON.parse(raw); } catch (e) { return list; }
      if (!isObject(d) || !Array.isArray(d.presets)) return list;
      d.presets.forEach(function (p) {
        if (!isObject(p) || typeof p.name !== 'string' || !validName(p.name)) return;
        var ok = isObject(p.values) && Object.keys(p.values).length > 0 && Object.keys(p.values).every(function (id) {
          var r = row(id);
          return r && !NOT_IN_PRESETS[id] && finite(p.values[id]);
        });
        list.push({ name: p.name, flavour: typeof p.flavour === 'string' ? p.flavour : 'Other',
          values: ok ? p.values : null });
      });
      return list;
    }
    function writeAll(list) {
      try {
        storage.setItem(STORE_KEY, JSON.stringify({ presets: list.map(function (p) {
          return { name: p.name, flavour: p.flavour, values: p.values };
        }) }));
        return true;
      } catch (e) { return false; }
    }
    function find(list, name) {
      for (var i = 0; i < list.length; i++) if (list[i].name === name) return list[i];
      return null;
    }
    function presetOf(name, user) {
      return user ? find(readAll(), name) : find(factory, name);
    }
    function changed() {
      var p = current ? presetOf(current, currentUser) : null;
      if (!p || !p.values) return !!current;
      var v = opt.values();
      return Object.keys(p.values).some(function (id) { return !(id in v) || !sameValue(v[id], p.values[id]); });
    }
    function settings() {
      var v = opt.values();
      var out = {};
      T.params.forEach(function (p) { if (!NOT_IN_PRESETS[p.id] && finite(v[p.id])) out[p.id] = v[p.id]; });
      return out;
    }
    function flavourName() {
      var i = Math.round(opt.values().flavour);
      return T.flavours[clamp(isFinite(i) ? i : 1, 0, T.flavours.length - 1)];
    }
    function answer(op, ok, name, error) {
      rev++;
      result = { op: op, ok: ok, name: name };
      if (!ok) result.error = error;
    }

    var store = {
      state: function () {
        var list = factory.map(function (p) { return { name: p.name, flavour: p.flavour, user: false, readable: true }; });
        readAll().forEach(function (p) { list.push({ name: p.name, flavour: p.flavour, user: true, readable: !!p.values }); });
        return { rev: rev, current: current, changed: changed(), list: list, result: result };
      },
      send: function (m) {
        if (!isObject(m) || m.type !== 'preset') return;
        var users = readAll();
        var name = m.name;
        if (m.op === 'load') {
          var p = presetOf(name, !!m.user);
          if (!p) answer('load', false, name, 'not found');
          else if (!p.values) answer('load', false, name, 'unreadable');
          else {
            opt.apply(p.values);
            current = name;
            currentUser = !!m.user;
            answer('load', true, name);
          }
        } else if (m.op === 'save') {
          if (!validName(name)) answer('save', false, name, 'bad name');
          else if (find(factory, name) || (find(users, name) && m.overwrite !== true)) answer('save', false, name, 'exists');
          else {
            var kept = users.filter(function (q) { return q.name !== name; });
            kept.push({ name: name, flavour: flavourName(), values: settings() });
            if (!writeAll(kept)) answer('save', false, name, 'write failed');
            else {
              current = name;
              currentUser = true;
              answer('save', true, name);
            }
          }
        } else if (m.op === 'rename') {
          var to = m.to;
          var from = find(users, name);
          // A rename's answer names the new name, as the plug-in's does.
          if (!from) answer('rename', false, to, 'not found');
          else if (!validName(to)) answer('rename', false, to, 'bad name');
          else if (find(factory, to) || (to !== name && find(users, to) && m.overwrite !== true)) answer('rename', false, to, 'exists');
          else {
            var renamed = users.filter(function (q) { return q.name !== name && q.name !== to; });
            renamed.push({ name: to, flavour: from.flavour, values: from.values });
            if (!writeAll(renamed)) answer('rename', false, to, 'write failed');
            else {
              if (current === name && currentUser) current = to;
              answer('rename', true, to);
            }
          }
        } else if (m.op === 'delete') {
          if (!find(users, name)) answer('delete', false, name, 'not found');
          else if (!writeAll(users.filter(function (q) { return q.name !== name; }))) answer('delete', false, name, 'write failed');
          else {
            if (current === name && currentUser) { current = ''; currentUser = false; }
            answer('delete', true, name);
          }
        }
      }
    };
    return store;
  }

  // What an operation's failure says to the user.
  var SAY = {
    exists: 'A preset of that name exists',
    'not found': 'That preset is not there any more',
    'bad name': 'That name cannot be used',
    unreadable: 'That preset is damaged and cannot be loaded',
    'write failed': 'The preset could not be written'
  };
  var DONE = { load: 'Loaded', save: 'Saved', rename: 'Renamed to', delete: 'Deleted' };

  function html(tag, cls, text, parent) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function byId(id) { return document.getElementById(id); }

  /* The preset bar. send(msg): to the store; flavours: the table's. Take each state the store
     answers (from a snapshot, or the local store) with take(). */
  function presetBar(send, flavours) {
    var st = { rev: -1, current: '', changed: false, list: [], result: null };
    var currentUser = false;
    var pending = null;   // the save or rename that may have to be asked again with overwrite
    var ask = null;       // what the confirmation's Yes does
    var form = null;      // what the name field's OK does
    var nameBtn = byId('presetName');
    var list = byId('presetList');
    var rowEl = byId('presetRow');
    var formEl = byId('presetForm');
    var field = byId('presetField');
    var confirmEl = byId('presetConfirm');
    var say = byId('presetSay');
    var items = [];
    var active = -1;

    function entry(name, user) {
      for (var i = 0; i < st.list.length; i++) {
        var p = st.list[i];
        if (p.name === name && (user === undefined || !!p.user === !!user)) return p;
      }
      return null;
    }
    function isUserCurrent() {
      var p = st.current ? entry(st.current, true) : null;
      return !!p && (currentUser || !entry(st.current, false));
    }

    function paint() {
      var shown = st.current || 'No preset';
      nameBtn.textContent = '';
      html('span', 'murrPresetText', shown, nameBtn);
      if (st.changed && st.current) html('span', 'murrChanged', '', nameBtn).setAttribute('aria-hidden', 'true');
      nameBtn.setAttribute('aria-label', 'Preset: ' + shown + (st.changed && st.current ? ', changed' : ''));
      nameBtn.title = shown + (st.changed && st.current ? ' (changed)' : '');
      byId('presetChanged').textContent = st.changed && st.current ? 'changed since it was loaded or saved' : '';
      var user = isUserCurrent();
      byId('presetRename').disabled = !user;
      byId('presetDelete').disabled = !user;
      if (!list.hidden) fillList();
    }

    function fillList() {
      list.textContent = '';
      items = [];
      groups(st.list, flavours).forEach(function (g, gi) {
        var head = html('li', 'murrGroup', g.flavour, list);
        head.setAttribute('role', 'presentation');
        head.id = 'presetGroup' + gi;
        g.items.forEach(function (p) {
          var li = html('li', p.user ? 'murrUser' : '', undefined, list);
          li.setAttribute('role', 'option');
          li.id = 'presetItem' + items.length;
          html('span', '', p.name, li);
          if (p.user) html('em', '', p.readable === false ? 'damaged' : 'user', li);
          var here = p.name === st.current && !!p.user === isUserCurrent();
          li.setAttribute('aria-selected', here ? 'true' : 'false');
          if (p.readable === false) li.setAttribute('aria-disabled', 'true');
          li.setAttribute('aria-describedby', head.id);
          var index = items.length;
          li.addEventListener('pointerdown', function (e) { e.preventDefault(); });
          li.addEventListener('click', function () { choose(index); });
          li.addEventListener('pointermove', function () { mark(index); });
          items.push({ el: li, p: p });
        });
      });
    }

    function mark(i) {
      if (!items.length) return;
      active = clamp(i, 0, items.length - 1);
      items.forEach(function (it, k) { it.el.classList.toggle('active', k === active); });
      list.setAttribute('aria-activedescendant', items[active].el.id);
      var el = items[active].el;
      if (el.scrollIntoView) el.scrollIntoView({ block: 'nearest' });
    }
    function open() {
      if (!list.hidden) return;
      fillList();
      list.hidden = false;
      nameBtn.setAttribute('aria-expanded', 'true');
      var at = 0;
      items.forEach(function (it, i) { if (it.el.getAttribute('aria-selected') === 'true') at = i; });
      mark(at);
      list.focus();
    }
    function close(refocus) {
      if (list.hidden) return;
      list.hidden = true;
      nameBtn.setAttribute('aria-expanded', 'false');
      if (refocus) nameBtn.focus();
    }
    function load(p) {
      if (!p) return;
      if (p.readable === false) { tell(SAY.unreadable); return; }
      pending = null;
      currentUser = !!p.user;
      send({ type: 'preset', op: 'load', name: p.name, user: !!p.user });
    }
    function choose(i) {
      var it = items[i];
      if (!it) return;
      if (it.p.readable === false) { tell(SAY.unreadable); return; }
      close(true);
      load(it.p);
    }

    function tell(text) {
      say.textContent = text;
    }

    // The bar's row gives way to the name field or to a question, and comes back after.
    function showRow(which) {
      rowEl.hidden = which !== 'row';
      formEl.hidden = which !== 'form';
      confirmEl.hidden = which !== 'confirm';
    }
    function askName(label, ok, start, then) {
      close(false);
      byId('presetFormLabel').textContent = label;
      byId('presetOk').textContent = ok;
      field.value = start;
      form = then;
      showRow('form');
      field.focus();
      field.select();
    }
    function confirm(question, yes, back) {
      close(false);
      byId('presetQuestion').textContent = question;
      ask = { yes: yes, back: back };
      showRow('confirm');
      byId('presetNo').focus();
    }
    function back(focusId) {
      form = null;
      ask = null;
      showRow('row');
      var el = byId(focusId || 'presetName');
      if (el && !el.disabled) el.focus(); else nameBtn.focus();
    }

    function quoted(name) { return '\u201c' + name + '\u201d'; }

    function save(name, overwrite) {
      pending = { op: 'save', name: name, overwrite: !!overwrite };
      currentUser = true;
      send({ type: 'preset', op: 'save', name: name, overwrite: !!overwrite });
    }
    function rename(name, to, overwrite) {
      pending = { op: 'rename', name: name, to: to, overwrite: !!overwrite };
      send({ type: 'preset', op: 'rename', name: name, to: to, overwrite: !!overwrite });
    }

    // A name from the field, its runs of white space (tabs, line breaks) made single spaces and
    // trimmed; the store says whether it can keep it.
    function fieldName() {
      var s = field.value.replace(/\s+/g, ' ').trim();
      if (!s) { tell('A preset needs a name'); return null; }
      return s;
    }

    nameBtn.addEventListener('click', function () { if (list.hidden) open(); else close(true); });
    nameBtn.addEventListener('keydown', function (e) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') { e.preventDefault(); open(); }
    });
    list.addEventListener('keydown', function (e) {
      var k = e.key;
      if (k === 'ArrowDown') mark(active + 1);
      else if (k === 'ArrowUp') mark(active - 1);
      else if (k === 'Home') mark(0);
      else if (k === 'End') mark(items.length - 1);
      else if (k === 'Enter' || k === ' ') choose(active);
      else if (k === 'Escape') close(true);
      else if (k === 'Delete' && items[active] && items[active].p.user) {
        var p = items[active].p;
        confirm('Delete ' + quoted(p.name) + '?', function () {
          pending = null;
          send({ type: 'preset', op: 'delete', name: p.name });
        }, 'presetName');
      } else if (k === 'Tab') { close(false); return; }
      else return;
      e.preventDefault();
      e.stopPropagation();
    });
    list.addEventListener('focusout', function (e) {
      if (!list.parentNode.contains(e.relatedTarget)) close(false);
    });
    // A press anywhere else closes the list; nothing listens while the page is put away.
    function outside(e) {
      if (!list.hidden && !list.parentNode.contains(e.target)) close(false);
    }
    window.Fenwild.whileShown(function () {
      document.addEventListener('pointerdown', outside, true);
      return function () { document.removeEventListener('pointerdown', outside, true); };
    });

    byId('presetPrev').addEventListener('click', function () {
      load(neighbour(st.list, flavours, st.current, isUserCurrent(), -1));
    });
    byId('presetNext').addEventListener('click', function () {
      load(neighbour(st.list, flavours, st.current, isUserCurrent(), 1));
    });
    byId('presetSave').addEventListener('click', function () {
      askName('Save as', 'Save', isUserCurrent() ? st.current : '', function (name) { save(name, false); });
    });
    byId('presetRename').addEventListener('click', function () {
      if (!isUserCurrent()) return;
      var from = st.current;
      askName('Rename ' + quoted(from) + ' to', 'Rename', from, function (to) {
        if (to !== from) rename(from, to, false);
      });
    });
    byId('presetDelete').addEventListener('click', function () {
      if (!isUserCurrent()) return;
      var name = st.current;
      confirm('Delete ' + quoted(name) + '?', function () {
        pending = null;
        send({ type: 'preset', op: 'delete', name: name });
      }, 'presetDelete');
    });
    formEl.addEventListener('submit', function (e) {
      e.preventDefault();
      var name = fieldName();
      if (name === null) { field.focus(); return; }
      var then = form;
      back('presetSave');
      if (then) then(name);
    });
    byId('presetCancel').addEventListener('click', function () { back('presetSave'); });
    formEl.addEventListener('keydown', function (e) {
      e.stopPropagation();
      if (e.key === 'Escape') { e.preventDefault(); back('presetSave'); }
    });
    byId('presetYes').addEventListener('click', function () {
      var a = ask;
      back(a && a.back);
      if (a) a.yes();
    });
    byId('presetNo').addEventListener('click', function () {
      var a = ask;
      back(a && a.back);
    });
    confirmEl.addEventListener('keydown', function (e) {
      e.stopPropagation();
      if (e.key === 'Escape') { e.preventDefault(); byId('presetNo').click(); }
    });

    // An operation's answer: a name that exists is asked about (a user preset may be replaced,
    // a factory one never); other failures are said; success is said briefly.
    function answered(r) {
      if (!isObject(r)) return;
      var name = typeof r.name === 'string' ? r.name : '';
      if (r.ok === true) {
        pending = null;
        tell((DONE[r.op] || 'Done') + ' ' + quoted(name));
        return;
      }
      var why = typeof r.error === 'string' ? r.error : '';
      var p = pending;
      if (why === 'exists' && p && p.op === r.op && !p.overwrite) {
        // The name as the store would keep it (the plug-in makes names safe for files).
        var target = name || (p.op === 'save' ? p.name : p.to);
        if (entry(target, false)) {
          pending = null;
          tell(quoted(target) + ' is a factory preset: choose another name');
          return;
        }
        confirm('Replace ' + quoted(target) + '?', function () {
          if (p.op === 'save') save(p.name, true); else rename(p.name, p.to, true);
        }, p.op === 'save' ? 'presetSave' : 'presetRename');
        return;
      }
      pending = null;
      tell(SAY[why] || 'That did not work');
    }

    function take(s) {
      if (!isObject(s)) return;
      var fresh = s.rev !== st.rev;
      st = {
        rev: s.rev,
        current: typeof s.current === 'string' ? s.current : '',
        changed: s.changed === true,
        list: Array.isArray(s.list) ? s.list.filter(function (p) {
          return isObject(p) && typeof p.name === 'string';
        }).map(function (p) {
          return { name: p.name, flavour: typeof p.flavour === 'string' ? p.flavour : 'Other', user: p.user === true,
            readable: p.readable !== false };
        }) : [],
        result: s.result
      };
      if (!st.current) currentUser = false;
      else if (!entry(st.current, currentUser)) currentUser = !!entry(st.current, true) && !entry(st.current, false);
      paint();
      if (fresh) answered(s.result);
    }

    paint();
    return { take: take, state: function () { return st; }, open: open, close: close };
  }

  /* The flavour picker: five buttons of one radio group, the reverb's main choice. Arrow keys
     move and choose, as in any radio group; a choice is one gesture on FLAVOUR for the host. */
  function flavourPicker(el, names, choose, notes) {
    var buttons = names.map(function (name, i) {
      var b = html('button', 'murrFlavour', undefined, el);
      b.type = 'button';
      b.setAttribute('role', 'radio');
      b.id = 'flavour' + name;
      if (notes && notes[i]) b.title = notes[i];
      html('span', 'murrGlyph', undefined, b).setAttribute('aria-hidden', 'true');
      html('span', 'murrFlavourName', name, b);
      b.addEventListener('click', function () { choose(i); });
      b.addEventListener('keydown', function (e) {
        var k = e.key;
        var n = names.length;
        var to = k === 'ArrowRight' || k === 'ArrowDown' ? (i + 1) % n
          : k === 'ArrowLeft' || k === 'ArrowUp' ? (i + n - 1) % n
          : k === 'Home' ? 0 : k === 'End' ? n - 1 : -1;
        if (to < 0) return;
        e.preventDefault();
        buttons[to].focus();
        choose(to);
      });
      return b;
    });
    return {
      paint: function (index) {
        buttons.forEach(function (b, i) {
          var on = i === index;
          b.setAttribute('aria-checked', on ? 'true' : 'false');
          b.tabIndex = on ? 0 : -1;
        });
      }
    };
  }

  // The web reverb's settings for the face's values, in the reverb's own terms.
  function reverbState(v) {
    // The reverb's keys are the table's flavour names in lower case, in the same order.
    var keys = T.flavours.map(function (f) { return f.toLowerCase(); });
    var fi = clamp(Math.round(finite(v.flavour) ? v.flavour : 1), 0, keys.length - 1);
    return {
      flavour: keys[fi],
      predelay: v.predelay,
      size: v.size,
      decay: Math.log2(clamp(v.decay, 0.2, 20)),
      damping: v.damping,
      bass: v.bass,
      diffusion: v.diffusion,
      mod: v.mod,
      width: v.width,
      lowcut: v.lowcut,
      highcut: v.highcut,
      hold: v.hold !== 0,
      mix: v.mix,
      out: v.out,
      bypass: v.bypass !== 0
    };
  }

  // Each flavour's one-line description, from the web reverb's table (the buttons' tooltips).
  function flavourNotes() {
    var F = null;
    try { F = typeof window.fenwildMurrMath === 'function' ? window.fenwildMurrMath().FLAVOURS : null; } catch (e) { F = null; }
    return T.flavours.map(function (f) {
      var r = F && F[f.toLowerCase()];
      return r && typeof r.note === 'string' ? r.note : '';
    });
  }

  function start() {
    var hosted = !!(window.LWHost && window.LWHost.active);
    var bridge = hosted ? window.LWHost : null;
    var audio = null;
    var kit, bar, picker, scene, local = null;

    function push() {
      if (hosted || !audio) return;
      try { audio.post({ type: 'state', state: reverbState(kit.v) }); } catch (e) { /* no engine yet */ }
    }
    function flavourIndex() { return clamp(Math.round(finite(kit.v.flavour) ? kit.v.flavour : 1), 0, T.flavours.length - 1); }

    // The browser's store answers at once; its state goes to the bar as a snapshot's would.
    function send(m) {
      if (bridge) bridge.msg(m);
      else if (local) {
        local.send(m);
        bar.take(local.state());
      }
    }

    function isReport(x) { return isObject(x) && x.type === 'meter'; }

    kit = window.LWKest.init({
      id: 'murr',
      name: 'Murr',
      tagline: 'Reverb',
      preview: 'Preview',
      width: WIDTH,
      height: HEIGHT,
      params: specs(),
      onChange: function (id) {
        push();
        if (id === 'flavour') picker.paint(flavourIndex());
        if (scene) scene.changed(id);
        // The browser's store says whether the face still matches the loaded preset.
        if (local && !NOT_IN_PRESETS[id]) {
          var s = local.state();
          if (s.changed !== bar.state().changed) bar.take(s);
        }
      },
      onState: function (d) {
        if (!isObject(d) || !isObject(d.x)) return;
        if (isReport(d.x) && d.x.live === true && scene) scene.report(d.x);
        if (isObject(d.x.presets)) bar.take(d.x.presets);
      }
    });

    // What the preset bar says goes at the foot's right end, under the scene.
    var foot = document.querySelector('.kestFoot');
    if (foot && byId('presetSay')) foot.appendChild(byId('presetSay'));

    picker = flavourPicker(byId('flavours'), T.flavours, function (i) {
      if (i === flavourIndex()) return;
      // One gesture around the move, as a drag of a knob would be.
      if (bridge) bridge.grab('flavour', true);
      kit.set('flavour', i);
      if (bridge) bridge.grab('flavour', false);
    }, flavourNotes());
    picker.paint(flavourIndex());

    bar = presetBar(send, T.flavours);
    if (hosted) {
      // Until the plug-in's first list arrives: the factory presets, nothing current.
      bar.take({ rev: -2, current: '', changed: false, result: null, list: T.presets.map(function (p) {
        return { name: p.name, flavour: p.flavour, user: false, readable: true };
      }) });
    } else {
      var storage = null;
      try { storage = window.localStorage; } catch (e) { storage = null; }
      local = localStore({
        storage: storage,
        values: function () { return kit.v; },
        apply: function (values) {
          Object.keys(values).forEach(function (id) { if (id in kit.v) kit.set(id, values[id]); });
        }
      });
      bar.take(local.state());
    }

    if (window.MurrScene) {
      scene = window.MurrScene.start({
        canvas: byId('scene'),
        app: byId('app'),
        values: kit.v,
        flavours: T.flavours,
        said: byId('sceneText'),
        meters: { kit: kit, inEl: byId('mIn'), outEl: byId('mOut') }
      });
    }

    // The preview's controls and the web reverb, shared by the Murr pages (fenwild-audio.js).
    if (!hosted && window.Fenwild && typeof window.Fenwild.murrPreview === 'function') {
      audio = window.Fenwild.murrPreview({
        onReady: push,
        onMessage: function (m) { if (isReport(m) && scene) scene.report(m); }
      });
    }
    push();

    window.MurrFace.page = { kit: kit, bar: bar, scene: scene, audio: function () { return audio; }, local: local };
  }

  window.MurrFace = {
    WIDTH: WIDTH,
    HEIGHT: HEIGHT,
    MAIN: MAIN,
    MORE: MORE,
    STORE_KEY: STORE_KEY,
    caption: caption,
    format: format,
    specOf: specOf,
    specs: specs,
    validName: validName,
    groups: groups,
    neighbour: neighbour,
    localStore: localStore,
    reverbState: reverbState
  };

  if (typeof document !== 'undefined' && T && window.LWKest && document.getElementById('flavours')) start();
})();
