'use strict';
// Runs the face's plain scripts in a fresh context whose global object is also `window`, the way
// a page without a document would see them. Extra globals (a fake LWHost, a clock) come in `env`.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = path.resolve(__dirname, '..', '..', '..');

function loadScripts(files, env = {}) {
  const context = vm.createContext({ Math, JSON, console, ...env });
  context.window = context;
  if (!context.performance) context.performance = { now: () => 0 };
  // lw-kest.js takes the series' small helpers from fenwild.js, which pages load before it.
  const list = files.includes('Shared/web/lw-kest.js') && !files.includes('Shared/web/fenwild.js')
    ? ['Shared/web/fenwild.js', ...files] : files;
  for (const file of list) {
    const full = path.join(ROOT, file);
    vm.runInContext(fs.readFileSync(full, 'utf8'), context, { filename: full });
  }
  return context;
}

module.exports = { loadScripts, ROOT };
