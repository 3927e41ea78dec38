/* Gives a face a fixed window, like a plug-in editor: it is designed at one size, opens at
   100 % and is scaled as a whole (the window-size menu), never reflowed. The choice is kept in
   local storage; every change is announced with a "lwwindow" event. Inside the plug-in the
   host bridge takes the scaling over and turns menu changes into window-size requests; the
   menu there shows the window's real scale (show), has no "Fit" (the window is the host's to
   fit) and keeps no choice of its own, since the project carries the window's size. */
(function () {
  'use strict';

  var SIZES = [
    ['0.75', '75 %'],
    ['0.9', '90 %'],
    ['1', '100 %'],
    ['1.1', '110 %'],
    ['1.25', '125 %'],
    ['1.5', '150 %'],
    ['1.75', '175 %'],
    ['2', '200 %'],
    ['fit', 'Fit']
  ];
  var STORE_PREFIX = 'lwwin2.';
  var MARGIN = 8;       // CSS pixels kept free on each side when fitting
  var REFIT_MS = 80;    // a window being dragged raises many resizes: refit after the last
  // The smallest and largest scale a browser window fits the face to. A phone-narrow window
  // (360 px) still shows the whole face at the low end; the page itself never scrolls.
  var FIT_MIN = 0.35;
  var FIT_MAX = 2;
  var SAME = 0.005;     // a scale this close to an entry is that entry

  function hosted() { return !!(window.LWHost && window.LWHost.active); }

  var CSS = [
    'html:has(>body.win),body.win{height:100%}',
    'body.win{margin:0!important;padding:0!important;overflow:hidden;display:grid;' +
      'place-items:center}',
    '.app.win{width:var(--w)!important;height:var(--h)!important;max-width:none;flex:none;' +
      'overflow:hidden!important;margin:0!important}',
    '.lwWinSize{font:inherit;font-size:11px}'
  ].join('\n');

  function known(v) {
    return SIZES.some(function (s) { return s[0] === v; });
  }

  // A scale as the menu writes it: "137 %".
  function label(scale) { return Math.round(scale * 100) + ' %'; }

  /* Shows a scale that the face really has in the menu: the entry it matches, or none (the
     menu's own button then writes label(scale)); the menu hears a "lwsizeshown" event. */
  function show(menu, scale) {
    if (!menu || !(scale > 0) || !isFinite(scale)) return;
    var index = -1;
    var opts = menu.options || [];
    for (var i = 0; i < opts.length; i++) {
      var n = Number(opts[i].value);
      if (isFinite(n) && Math.abs(n - scale) < SAME) index = i;
    }
    var was = menu.getAttribute('data-scale');
    menu.setAttribute('data-scale', String(scale));
    if (menu.selectedIndex === index && was === String(scale)) return;
    menu.selectedIndex = index;
    if (typeof menu.dispatchEvent === 'function') menu.dispatchEvent(new Event('lwsizeshown'));
  }

  // A missing item, storage the page may not use (a file opened from disk in some browsers)
  // and a value that is not in the menu all open at 100 %.
  function stored(key) {
    var v = null;
    try {
      v = window.localStorage.getItem(STORE_PREFIX + key);
    } catch (e) { /* unreadable storage */ }
    return known(v) ? v : '1';
  }

  function store(key, v) {
    try {
      window.localStorage.setItem(STORE_PREFIX + key, v);
    } catch (e) { /* the choice then lasts as long as the page */ }
  }

  function addCss() {
    if (document.getElementById('lwWinCss')) return;
    var style = document.createElement('style');
    style.id = 'lwWinCss';
    style.textContent = CSS;
    document.head.appendChild(style);
  }

  function init(app, w, h, key, sel) {
    var menu = sel == null ? document.getElementById('winSize')
      : typeof sel === 'string' ? document.querySelector(sel) : sel;
    var busy = false;
    var timer = null;
    var mode;

    addCss();
    document.body.classList.add('win');
    app.classList.add('win');
    app.style.setProperty('--w', w + 'px');
    app.style.setProperty('--h', h + 'px');
    var inside = hosted();
    mode = inside ? '1' : stored(key);

    function apply() {
      var fit = Math.max(FIT_MIN, Math.min(FIT_MAX,
        Math.min(window.innerWidth / (w + 2 * MARGIN), window.innerHeight / (h + 2 * MARGIN))));
      // "100 %" shrinks for a browser window smaller than the design; a host opens the editor
      // at its own size, so this only ever helps previews.
      var z = mode === 'fit' ? fit : mode === '1' ? Math.min(1, fit) : Number(mode);
      app.style.zoom = String(z);
      // The synthetic resize lets other listeners refit; busy keeps our own from answering it.
      busy = true;
      try {
        window.dispatchEvent(new Event('lwwindow'));
        window.dispatchEvent(new Event('resize'));
      } finally {
        busy = false;
      }
    }

    if (menu) {
      while (menu.firstChild) menu.removeChild(menu.firstChild);
      menu.classList.add('lwWinSize');
      SIZES.forEach(function (s) {
        if (inside && s[0] === 'fit') return;
        var opt = document.createElement('option');
        opt.value = s[0];
        opt.textContent = s[1];
        menu.appendChild(opt);
      });
      menu.value = mode;
      menu.title = 'Window size \u2014 designed at ' + w + ' \u00d7 ' + h;
      menu.addEventListener('change', function () {
        if (!known(menu.value)) return;
        mode = menu.value;
        if (!inside) store(key, mode);
        apply();
      });
    }

    // Only the window-following choices care about the window's size.
    function onResize() {
      if (busy || (mode !== 'fit' && mode !== '1')) return;
      clearTimeout(timer);
      timer = setTimeout(apply, REFIT_MS);
    }
    // Nothing listens once the page is hidden (Fenwild's helper; the page loads it after this
    // script, before any face calls init).
    var F = window.Fenwild;
    if (F && F.whileShown) {
      F.whileShown(function () {
        window.addEventListener('resize', onResize);
        return function () {
          window.removeEventListener('resize', onResize);
          clearTimeout(timer);
        };
      });
    } else {
      window.addEventListener('resize', onResize);
    }

    apply();
  }

  // For pages built at run time: waits for the document, then makes #app a fixed face.
  function auto(key, w, h, palette) {
    function go() {
      var app = document.getElementById('app');
      if (!app || app.classList.contains('win')) return;
      var finish = window.LWFinish;
      if (palette && finish && typeof finish.apply === 'function') {
        finish.apply(key, palette, document.getElementById('finish'));
      }
      init(app, w, h, key);
    }
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', go);
    else go();
  }

  window.LWWindow = { SIZES: SIZES, init: init, auto: auto, show: show, label: label, FIT_MIN: FIT_MIN };

  var me = document.currentScript;
  var data = me && me.dataset;
  if (data && data.auto) {
    auto(data.auto, Number(data.w) || 1180, Number(data.h) || 760, data.palette);
  }
})();
