'use strict';
// The full edition's page as its module serves it: served name to source path, for the harness's
// stage() and open({ files }). The same list as editions/murr/web/files.cmake.
const h = require('./harness.js');

const SHARED = ['lw-host.js', 'lw-window.js', 'fenwild.js', 'fenwild-audio.js', 'fenwild-worklet.js', 'murr-dsp.js',
  'lw-kest.js', 'lw-kest.css'];
const OWN = ['index.html', 'murr-table.js', 'murr-scene.js', 'murr-face.js', 'murr-face.css'];
const FONTS = ['Italiana-n400.woff2', 'Montserrat-n400.woff2', 'Montserrat-n500.woff2', 'Montserrat-n600.woff2'];

const MURR_FILES = {};
for (const name of OWN) MURR_FILES[name] = `editions/murr/web/${name}`;
for (const name of SHARED) MURR_FILES[name] = `Shared/web/${name}`;
for (const name of FONTS) MURR_FILES[name] = h.FACE_FILES[name];

/** The table the page reads, loaded as the page loads it. */
function table() {
  const vm = require('node:vm');
  const fs = require('node:fs');
  const path = require('node:path');
  const ctx = { window: {} };
  vm.runInNewContext(fs.readFileSync(path.join(h.ROOT, MURR_FILES['murr-table.js']), 'utf8'), ctx);
  return JSON.parse(JSON.stringify(ctx.window.MurrTable || ctx.MurrTable)); // objects of this realm
}

module.exports = { MURR_FILES, table };
