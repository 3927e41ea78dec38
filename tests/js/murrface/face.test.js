'use strict';
// Fenwild Murr's page without a document: the knobs' travel and texts by the table's laws and
// units, and the browser's preset store answering as the plug-in does.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../facepage/load.js');

const W = loadScripts(['Shared/web/lw-kest.js', 'editions/murr/web/murr-table.js', 'editions/murr/web/murr-face.js']);
const { LWKest, MurrFace, MurrTable } = W;
const spec = (id) => MurrFace.specs().find((s) => s.id === id);

test('each law of the table is the knob\'s travel, there and back', () => {
  const cases = [
    // [id, value, travel 0 ... 1]
    ['predelay', 0, 0], ['predelay', 62.5, 0.5], ['predelay', 250, 1], ['predelay', 20, Math.sqrt(20 / 250)],
    ['decay', 2, 0.5], ['decay', 20, 1], ['bass', 0.25 * Math.sqrt(10), 0.5],
    ['lowcut', 20 * Math.sqrt(50), 0.5], ['highcut', 1000 * Math.sqrt(20), 0.5],
    ['size', 25, 0.25], ['out', 0, 0.5], ['out', -24, 0],
  ];
  for (const [id, x, t] of cases) {
    const s = spec(id);
    assert.ok(Math.abs(LWKest.toT(s, x) - t) < 1e-12, `${id} ${x}: ${LWKest.toT(s, x)}`);
    assert.ok(Math.abs(LWKest.fromT(s, t) - x) < 1e-9 * Math.max(1, x), `${id} at ${t}: ${LWKest.fromT(s, t)}`);
  }
  // Every number row is a knob with the table's range, default and travel.
  for (const p of MurrTable.params.filter((r) => r.kind === 'number')) {
    const s = spec(p.id);
    assert.deepEqual([s.min, s.max, s.def, !!s.log, !!s.square], [p.min, p.max, p.def, p.law === 'log', p.law === 'square'], p.id);
  }
  assert.equal(spec('flavour').own, true);
  assert.equal(spec('hold').toggle, true);
});

test('shown texts by unit, each read back by the typed entry as the value it shows', () => {
  const cases = [
    ['predelay', 4.25, '4.3 ms'], ['predelay', 20, '20 ms'], ['decay', 0.5, '0.50 s'], ['decay', 12.4, '12 s'],
    ['lowcut', 80, '80 Hz'], ['highcut', 2450, '2.45 kHz'], ['highcut', 12000, '12.0 kHz'],
    ['out', 0, '+0.0 dB'], ['out', -3.5, '-3.5 dB'], ['bass', 1.2, '1.20\u00d7'], ['mix', 30.4, '30 %'],
  ];
  for (const [id, x, text] of cases) {
    const s = spec(id);
    assert.equal(LWKest.shown(s, x), text, id);
    const back = LWKest.typedValue(s, text);
    assert.ok(Math.abs(back - x) <= 0.06 * Math.max(1, Math.abs(x)) , `${text} read back as ${back}`);
  }
});

function memoryStorage(fail) {
  const items = {};
  return {
    items,
    getItem: (k) => (k in items ? items[k] : null),
    setItem: (k, v) => { if (fail) throw new Error('full'); items[k] = String(v); },
  };
}

test('the browser\'s store answers each operation as the plug-in does', () => {
  const v = {};
  MurrTable.params.forEach((p) => { v[p.id] = p.def; });
  const storage = memoryStorage(false);
  const store = MurrFace.localStore({ storage, values: () => v, apply: (vals) => Object.assign(v, vals) });
  const factory = MurrTable.presets[1].name;
  const steps = [
    // [message, result without op (name, ok, error), current after]
    [{ op: 'save', name: 'A', overwrite: false }, { ok: true, name: 'A' }, 'A'],
    [{ op: 'save', name: 'A', overwrite: false }, { ok: false, name: 'A', error: 'exists' }, 'A'],
    [{ op: 'save', name: 'A', overwrite: true }, { ok: true, name: 'A' }, 'A'],
    [{ op: 'save', name: factory, overwrite: true }, { ok: false, name: factory, error: 'exists' }, 'A'],
    [{ op: 'save', name: ' padded', overwrite: false }, { ok: false, name: ' padded', error: 'bad name' }, 'A'],
    [{ op: 'save', name: 'x'.repeat(65), overwrite: false }, { ok: false, name: 'x'.repeat(65), error: 'bad name' }, 'A'],
    [{ op: 'save', name: 'line\nbreak', overwrite: false }, { ok: false, name: 'line\nbreak', error: 'bad name' }, 'A'],
    [{ op: 'save', name: 'B', overwrite: false }, { ok: true, name: 'B' }, 'B'],
    [{ op: 'rename', name: 'B', to: 'A', overwrite: false }, { ok: false, name: 'A', error: 'exists' }, 'B'],
    [{ op: 'rename', name: 'B', to: factory, overwrite: true }, { ok: false, name: factory, error: 'exists' }, 'B'],
    [{ op: 'rename', name: factory, to: 'C', overwrite: false }, { ok: false, name: 'C', error: 'not found' }, 'B'],
    [{ op: 'rename', name: 'B', to: '', overwrite: false }, { ok: false, name: '', error: 'bad name' }, 'B'],
    [{ op: 'rename', name: 'B', to: 'A', overwrite: true }, { ok: true, name: 'A' }, 'A'],
    [{ op: 'delete', name: factory }, { ok: false, name: factory, error: 'not found' }, 'A'],
    [{ op: 'load', name: factory, user: false }, { ok: true, name: factory }, factory],
    [{ op: 'load', name: 'A', user: false }, { ok: false, name: 'A', error: 'not found' }, factory],
    [{ op: 'delete', name: 'A' }, { ok: true, name: 'A' }, factory],
    [{ op: 'load', name: 'A', user: true }, { ok: false, name: 'A', error: 'not found' }, factory],
  ];
  let rev = store.state().rev;
  for (const [m, want, current] of steps) {
    store.send({ type: 'preset', ...m });
    const s = store.state();
    assert.equal(s.rev, rev + 1, JSON.stringify(m));
    rev = s.rev;
    assert.deepEqual({ ...s.result }, { op: m.op, ...want }, JSON.stringify(m));
    assert.equal(s.current, current, JSON.stringify(m));
  }
  // Loading a factory preset set its values.
  for (const [id, x] of Object.entries(MurrTable.presets[1].values)) assert.equal(v[id], x, id);
  // Junk is no operation: nothing answers.
  for (const junk of [null, 'save', { type: 'other', op: 'save', name: 'Z' }, { type: 'preset', op: 'explode' }]) store.send(junk);
  assert.equal(store.state().rev, rev);

  // Storage that refuses to write, and storage that was damaged.
  const full = MurrFace.localStore({ storage: memoryStorage(true), values: () => v, apply() {} });
  full.send({ type: 'preset', op: 'save', name: 'Q', overwrite: false });
  assert.equal(full.state().result.error, 'write failed');
  storage.items[MurrFace.STORE_KEY] = '{not json';
  assert.equal(store.state().list.filter((p) => p.user).length, 0);
  store.send({ type: 'preset', op: 'save', name: 'R', overwrite: false });
  assert.deepEqual([...store.state().list.filter((p) => p.user).map((p) => p.name)], ['R']);
});
