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
  for (const file of files) {
    const full = path.join(ROOT, file);
    vm.runInContext(fs.readFileSync(full, 'utf8'), context, { filename: full });
  }
  return context;
}

module.exports = { loadScripts, ROOT };
