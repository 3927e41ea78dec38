'use strict';
// Just enough of a browser for the face's shared scripts to run under node: a DOM tree with
// events, styles, attributes and mutation records, a clock and timers the test drives, local
// storage, and (when asked) the plug-in's script bridge, which records what the page sends.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB_DIR = path.join(__dirname, '..', '..', '..', 'Shared', 'web');

class Event {
  constructor(type, init = {}) {
    this.type = type;
    this.bubbles = !!init.bubbles;
    this.defaultPrevented = false;
    this.propagationStopped = false;
    this.target = null;
    this.currentTarget = null;
    for (const k of Object.keys(init)) if (!(k in this)) this[k] = init[k];
  }
  preventDefault() { this.defaultPrevented = true; }
  stopPropagation() { this.propagationStopped = true; }
}

class EventTargetish {
  constructor() { this._listeners = new Map(); }
  addEventListener(type, fn) {
    if (!this._listeners.has(type)) this._listeners.set(type, []);
    this._listeners.get(type).push(fn);
  }
  removeEventListener(type, fn) {
    const list = this._listeners.get(type) || [];
    const i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  }
  dispatchEvent(ev) {
    if (!ev.target) ev.target = this;
    for (let node = this; node; node = ev.bubbles ? node.parentNode : null) {
      ev.currentTarget = node;
      for (const fn of [...(node._listeners.get(ev.type) || [])]) fn.call(node, ev);
      if (ev.propagationStopped) break;
    }
    return !ev.defaultPrevented;
  }
}

class Node extends EventTargetish {
  constructor(doc, nodeType) {
    super();
    this.ownerDocument = doc;
    this.nodeType = nodeType;
    this.parentNode = null;
    this.childNodes = [];
  }
  get firstChild() { return this.childNodes[0] || null; }
  get nextSibling() {
    if (!this.parentNode) return null;
    const sibs = this.parentNode.childNodes;
    return sibs[sibs.indexOf(this) + 1] || null;
  }
  appendChild(child) { return this.insertBefore(child, null); }
  insertBefore(child, ref) {
    if (child.parentNode) child.parentNode.removeChild(child);
    const i = ref ? this.childNodes.indexOf(ref) : this.childNodes.length;
    this.childNodes.splice(i, 0, child);
    child.parentNode = this;
    this.ownerDocument._mutated({ type: 'childList', target: this, addedNodes: [child], removedNodes: [] });
    return child;
  }
  removeChild(child) {
    const i = this.childNodes.indexOf(child);
    if (i < 0) throw new Error('not a child');
    this.childNodes.splice(i, 1);
    child.parentNode = null;
    if (this.ownerDocument.activeElement === child) this.ownerDocument.activeElement = null;
    this.ownerDocument._mutated({ type: 'childList', target: this, addedNodes: [], removedNodes: [child] });
    return child;
  }
  get textContent() {
    return this.nodeType === 3 ? this.data : this.childNodes.map((c) => c.textContent).join('');
  }
  set textContent(t) {
    while (this.childNodes.length) this.removeChild(this.childNodes[0]);
    if (t !== '' && t !== null && t !== undefined) this.appendChild(this.ownerDocument.createTextNode(String(t)));
  }
  contains(n) {
    for (; n; n = n.parentNode) if (n === this) return true;
    return false;
  }
}

class Text extends Node {
  constructor(doc, data) {
    super(doc, 3);
    this._data = data;
  }
  get data() { return this._data; }
  set data(v) {
    this._data = String(v);
    this.ownerDocument._mutated({ type: 'characterData', target: this, addedNodes: [], removedNodes: [] });
  }
  get textContent() { return this._data; }
  set textContent(v) { this.data = v; }
}

class ClassList {
  constructor(owner) { this.owner = owner; }
  _list() { return (this.owner.getAttribute('class') || '').split(/\s+/).filter(Boolean); }
  contains(c) { return this._list().includes(c); }
  add(...cs) {
    const l = this._list();
    for (const c of cs) if (!l.includes(c)) l.push(c);
    this.owner.setAttribute('class', l.join(' '));
  }
  remove(...cs) { this.owner.setAttribute('class', this._list().filter((c) => !cs.includes(c)).join(' ')); }
  toggle(c, force) {
    const on = force === undefined ? !this.contains(c) : !!force;
    if (on) this.add(c);
    else this.remove(c);
    return on;
  }
}

function makeStyle() {
  return {
    setProperty(name, value) { this[name] = String(value); },
    removeProperty(name) { delete this[name]; },
    getPropertyValue(name) { return this[name] === undefined ? '' : this[name]; }
  };
}

class Element extends Node {
  constructor(doc, tag, ns) {
    super(doc, 1);
    this.tagName = tag.toUpperCase();
    this.namespaceURI = ns || 'http://www.w3.org/1999/xhtml';
    this._attrs = new Map();
    this.classList = new ClassList(this);
    this.style = makeStyle();
    this.dataset = {};
    this.tabIndex = -1;
    this.title = '';
    this.type = '';
    this._value = '';
    this._chosen = undefined;
    this._captures = new Set();
  }
  setAttribute(k, v) { this._attrs.set(k, String(v)); }
  getAttribute(k) { return this._attrs.has(k) ? this._attrs.get(k) : null; }
  hasAttribute(k) { return this._attrs.has(k); }
  removeAttribute(k) { this._attrs.delete(k); }
  get id() { return this.getAttribute('id') || ''; }
  set id(v) { this.setAttribute('id', v); }
  get className() { return this.getAttribute('class') || ''; }
  set className(v) { this.setAttribute('class', v); }
  get children() { return this.childNodes.filter((c) => c.nodeType === 1); }
  // A select answers the value of its chosen option (the first one until one is chosen; none
  // after a value that no option has), and an input its own text.
  get value() {
    if (this.tagName !== 'SELECT') return this._value;
    const opts = this.children.filter((c) => c.tagName === 'OPTION');
    if (this._chosen === null) return '';
    const chosen = opts.find((o) => o.value === this._chosen);
    return chosen ? chosen.value : opts.length ? opts[0].value : '';
  }
  set value(v) {
    if (this.tagName !== 'SELECT') {
      this._value = String(v);
      return;
    }
    const opts = this.children.filter((c) => c.tagName === 'OPTION');
    this._chosen = opts.some((o) => o.value === String(v)) ? String(v) : null;
  }
  get options() { return this.children.filter((c) => c.tagName === 'OPTION'); }
  get selectedIndex() {
    const v = this.value;
    return v === '' ? -1 : this.options.findIndex((o) => o.value === v);
  }
  set selectedIndex(i) {
    const o = this.options[i];
    this._chosen = o ? o.value : null;
  }
  focus() {
    const doc = this.ownerDocument;
    if (doc.activeElement === this) return;
    const before = doc.activeElement;
    doc.activeElement = this;
    if (before) before.dispatchEvent(new Event('blur'));
    this.dispatchEvent(new Event('focus'));
  }
  blur() {
    if (this.ownerDocument.activeElement !== this) return;
    this.ownerDocument.activeElement = null;
    this.dispatchEvent(new Event('blur'));
  }
  select() { this.selected = true; }
  setPointerCapture(id) { this._captures.add(id); }
  releasePointerCapture(id) { this._captures.delete(id); }
  hasPointerCapture(id) { return this._captures.has(id); }
  _matches(sel) {
    const m = /^([a-z]*)((?:[#.][\w-]+)*)$/i.exec(sel.trim());
    if (!m) throw new SyntaxError('unsupported selector ' + sel);
    if (m[1] && m[1].toUpperCase() !== this.tagName) return false;
    for (const part of m[2].match(/[#.][\w-]+/g) || []) {
      if (part[0] === '#' && this.id !== part.slice(1)) return false;
      if (part[0] === '.' && !this.classList.contains(part.slice(1))) return false;
    }
    return true;
  }
  querySelectorAll(sel) {
    const out = [];
    const walk = (n) => {
      for (const c of n.children) {
        if (c._matches(sel)) out.push(c);
        walk(c);
      }
    };
    walk(this);
    return out;
  }
  querySelector(sel) { return this.querySelectorAll(sel)[0] || null; }
}

class Document extends EventTargetish {
  constructor() {
    super();
    this._observers = [];
    this.readyState = 'complete';
    this.currentScript = null;
    this.activeElement = null;
    this.documentElement = this.createElement('html');
    this.head = this.documentElement.appendChild(this.createElement('head'));
    this.body = this.documentElement.appendChild(this.createElement('body'));
  }
  createElement(tag) { return new Element(this, tag); }
  createElementNS(ns, tag) { return new Element(this, tag, ns); }
  createTextNode(t) { return new Text(this, String(t)); }
  getElementById(id) { return this.documentElement.querySelector('#' + id); }
  querySelectorAll(sel) { return this.documentElement.querySelectorAll(sel); }
  querySelector(sel) { return this.documentElement.querySelector(sel); }
  // Records are queued and delivered in a microtask, as browsers do.
  _mutated(record) {
    for (const ob of this._observers) {
      const seen = ob.target === record.target || (ob.options.subtree && ob.target.contains(record.target));
      if (!seen || !ob.options[record.type]) continue;
      ob.records.push(record);
      if (!ob.scheduled) {
        ob.scheduled = true;
        queueMicrotask(() => {
          ob.scheduled = false;
          const recs = ob.records.splice(0);
          if (recs.length) ob.callback(recs, ob);
        });
      }
    }
  }
}

// Builds a window with a page (#app, an optional #winSize menu), loads the named scripts
// from Shared/web into it and returns the handles a test needs.
function load(scripts, opts = {}) {
  const doc = new Document();
  if (opts.currentScript) doc.currentScript = opts.currentScript;
  if (opts.readyState) doc.readyState = opts.readyState;
  const env = { now: opts.startAt === undefined ? 1000 : opts.startAt, timers: [], sent: [] };
  const win = new EventTargetish();
  let timerId = 0;

  const app = doc.createElement('div');
  app.id = 'app';
  doc.body.appendChild(app);
  if (opts.menu !== false) {
    const menu = doc.createElement('select');
    menu.id = 'winSize';
    app.appendChild(menu);
  }

  const storage = new Map(Object.entries(opts.storage || {}));
  const localStorage = {
    getItem(k) {
      if (opts.storageThrows) throw new Error('SecurityError');
      return storage.has(k) ? storage.get(k) : null;
    },
    setItem(k, v) {
      if (opts.storageThrows) throw new Error('SecurityError');
      storage.set(k, String(v));
    },
    removeItem(k) { storage.delete(k); }
  };

  const resizeObservers = [];
  Object.assign(win, {
    document: doc,
    innerWidth: opts.width || 900,
    innerHeight: opts.height || 560,
    devicePixelRatio: 1,
    localStorage,
    performance: { now: () => env.now },
    setTimeout(fn, ms) {
      const id = ++timerId;
      env.timers.push({ id, at: env.now + (ms || 0), fn });
      return id;
    },
    clearTimeout(id) { env.timers = env.timers.filter((t) => t.id !== id); },
    queueMicrotask,
    Event,
    CustomEvent: class extends Event {
      constructor(type, init = {}) { super(type, init); this.detail = init.detail; }
    },
    MutationObserver: class {
      constructor(cb) { this.cb = cb; }
      observe(target, options) {
        doc._observers.push({ target, options, callback: this.cb, records: [], scheduled: false });
      }
      disconnect() {}
    },
    ResizeObserver: class {
      constructor(cb) { this.cb = cb; resizeObservers.push(this); }
      observe(target) { this.target = target; }
      disconnect() { this.target = null; }
    },
    getComputedStyle(e) {
      const zoom = e.style.zoom === undefined || e.style.zoom === '' ? '1' : String(e.style.zoom);
      return { zoom, display: 'block', getPropertyValue: (k) => (k === 'zoom' ? zoom : '') };
    }
  });
  win.window = win;

  if (opts.juce) {
    const listeners = new Map();
    win.__JUCE__ = {
      backend: {
        // The real bridge sends JSON text, so the record is what the shell would parse.
        emitEvent(id, payload) {
          env.sent.push({ id, payload: payload === undefined ? undefined : JSON.parse(JSON.stringify(payload)) });
        },
        addEventListener(id, fn) {
          if (!listeners.has(id)) listeners.set(id, []);
          listeners.get(id).push(fn);
          return [id, listeners.get(id).length - 1];
        },
        removeEventListener(token) {
          const list = listeners.get(token[0]) || [];
          list[token[1]] = null;
        },
        emitByBackend(id, json) {
          const d = JSON.parse(json);
          for (const fn of listeners.get(id) || []) if (fn) fn(d);
        }
      }
    };
  }

  const ctx = vm.createContext(win);
  // The page's other scripts take the series' small helpers from fenwild.js, loaded before them.
  const needsHelpers = scripts.some((name) => name === 'lw-host.js' || name === 'lw-kest.js' || name === 'lw-window.js');
  for (const name of needsHelpers && !scripts.includes('fenwild.js') ? ['fenwild.js', ...scripts] : scripts) {
    const file = path.join(WEB_DIR, name);
    vm.runInContext(fs.readFileSync(file, 'utf8'), ctx, { filename: file });
  }

  return Object.assign(env, {
    window: win,
    document: doc,
    app,
    menu: doc.getElementById('winSize'),
    storage,
    // What the page sent on the "lw" event, as the shell receives it.
    events() { return env.sent.filter((s) => s.id === 'lw').map((s) => s.payload); },
    clearSent() { env.sent.length = 0; },
    snapshot(d) { win.__JUCE__.backend.emitByBackend('lwState', JSON.stringify(d)); },
    // Moves the page clock on, running every timer that falls due on the way.
    advance(ms) {
      const end = env.now + ms;
      for (;;) {
        env.timers.sort((a, b) => a.at - b.at || a.id - b.id);
        const t = env.timers[0];
        if (!t || t.at > end) break;
        env.timers.shift();
        env.now = t.at;
        t.fn();
      }
      env.now = end;
    },
    resizeWindow(w, h) {
      win.innerWidth = w;
      win.innerHeight = h;
      win.dispatchEvent(new Event('resize'));
    },
    pick(value) {
      const menu = doc.getElementById('winSize');
      menu.value = value;
      menu.dispatchEvent(new Event('change', { bubbles: true }));
    },
    resizeObservers,
    Event
  });
}

// Lets queued mutation records reach their observers.
function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

module.exports = { load, settle, Event };
