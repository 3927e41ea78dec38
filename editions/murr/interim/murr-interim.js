/* The full edition's controls on the small edition's kit: one control per row of the generated
   table (MurrTable), in the host's order, and a preset menu that asks the native side to load
   the chosen preset. A stand-in until the edition's own face is built. */
(function () {
  'use strict';

  var T = window.MurrTable;
  if (!T || !window.LWKest || !document.getElementById('app')) return;

  function spec(p) {
    var s = { id: p.id, label: p.name, min: p.min, max: p.max, def: p.def, unit: p.unit };
    if (p.kind === 'switch') s.toggle = true;
    else if (p.kind === 'options') s.choices = p.options;
    else if (p.law === 'log') s.log = true;
    s.fmt = function (x) {
      var text = x.toFixed(p.decimals);
      return p.unit ? text + ' ' + p.unit : text;
    };
    return s;
  }

  var params = T.params.filter(function (p) { return p.id !== 'bypass'; }).map(spec);
  params.push(spec(T.params.filter(function (p) { return p.id === 'bypass'; })[0]));

  var menu = document.getElementById('murrPreset');
  var shownRev = -1;

  function fill(presets) {
    menu.textContent = '';
    var none = document.createElement('option');
    none.value = '';
    none.textContent = presets.current ? presets.current + (presets.changed ? ' *' : '') : 'Preset';
    menu.appendChild(none);
    (presets.list || []).forEach(function (p, i) {
      var o = document.createElement('option');
      o.value = String(i);
      o.textContent = (p.user ? 'User: ' : p.flavour + ': ') + p.name + (p.readable ? '' : ' (unreadable)');
      o.disabled = !p.readable;
      menu.appendChild(o);
    });
    menu.value = '';
    menu.list = presets.list || [];
  }

  fill({ list: T.presets.map(function (p) { return { name: p.name, flavour: p.flavour, user: false, readable: true }; }) });

  var kit = window.LWKest.init({
    id: 'murr',
    name: 'Murr',
    tagline: 'Reverb',
    preview: '',
    params: params,
    onState: function (d) {
      var x = d && d.x;
      if (x && x.presets && x.presets.rev !== shownRev) {
        shownRev = x.presets.rev;
        fill(x.presets);
      }
    }
  });

  menu.addEventListener('change', function () {
    var p = menu.list[Number(menu.value)];
    if (!p) return;
    if (window.LWHost && window.LWHost.active && window.LWHost.msg) {
      window.LWHost.msg({ type: 'preset', op: 'load', name: p.name, user: !!p.user });
    } else {
      var values = (T.presets.filter(function (q) { return q.name === p.name; })[0] || {}).values || {};
      Object.keys(values).forEach(function (id) { kit.set(id, values[id]); });
    }
    menu.value = '';
  });
})();
