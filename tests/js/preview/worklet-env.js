'use strict';
// Runs the preview's worklet scripts under node the way the browser does: the page's module
// text ("const B=(…)();const M=(…)();(…)(B,M);") evaluated with the worklet's globals given as
// small stand-ins. (A function scope, not a vm context: global lookups in a vm context are
// several times slower, which would misstate the processor's speed.)
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const root = path.resolve(__dirname, '../../..');
const read = rel => fs.readFileSync(path.join(root, rel), 'utf8');

/** The script files as a page would load them, giving the three functions. */
function pageFunctions() {
  const ctx = vm.createContext({});
  vm.runInContext(read('Shared/web/fenwild-worklet.js'), ctx);
  vm.runInContext(read('Shared/web/murr-dsp.js'), ctx);
  return vm.runInContext('({ fenwildWorkletBase, fenwildMurrMath, fenwildMurrWorklet })', ctx);
}

function moduleText() {
  const f = pageFunctions();
  return 'const B=(' + f.fenwildWorkletBase.toString() + ')();const M=(' + f.fenwildMurrMath.toString() +
    ')();(' + f.fenwildMurrWorklet.toString() + ')(B,M);';
}

/** A worklet scope at a sample rate; `extra` is appended to the module text (to reach B and M). */
function worklet(rate = 48000, extra = '') {
  const registered = {};
  class AudioWorkletProcessor {
    constructor() {
      const posted = [];
      this.port = { posted, onmessage: null, postMessage: m => posted.push(m) };
    }
  }
  const scope = new Function('AudioWorkletProcessor', 'sampleRate', 'registerProcessor',
    '"use strict";' + moduleText() + extra);
  const result = scope(AudioWorkletProcessor, rate, (name, cls) => { registered[name] = cls; });
  return { registered, result };
}

/** Just the frame's object B, with no processor registered; `globals` adds or replaces worklet globals (e.g. Date). */
function base(rate = 48000, globals = {}) {
  const f = pageFunctions();
  class AudioWorkletProcessor {
    constructor() {
      const posted = [];
      this.port = { posted, onmessage: null, postMessage: m => posted.push(m) };
    }
  }
  const names = Object.keys(globals);
  return new Function('AudioWorkletProcessor', 'sampleRate', ...names,
    'return (' + f.fenwildWorkletBase.toString() + ')();')(AudioWorkletProcessor, rate, ...names.map((k) => globals[k]));
}

function math() {
  return new Function('return (' + pageFunctions().fenwildMurrMath.toString() + ')();')();
}

/** Sends a message to a processor's port as the node would. */
const send = (proc, data) => proc.port.onmessage({ data });

/** One render quantum; returns the outputs. Inputs: arrays of channels (Float32Array). */
function quantum(proc, inputs, n = 128, channels = 2) {
  const out = [];
  for (let c = 0; c < channels; c++) out.push(new Float32Array(n));
  const alive = proc.process(inputs, [out]);
  if (alive !== true) throw new Error('process must keep the node alive');
  return out;
}

module.exports = { root, read, pageFunctions, moduleText, worklet, base, math, send, quantum };
