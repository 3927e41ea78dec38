'use strict';
// How fast the preview's web reverb runs under node: seconds of stereo noise rendered per
// second of work, for each flavour, in 128-sample quanta as an audio worklet gets them.
//
//   node tools/preview-bench/preview-bench.js [seconds] [rate]
const { worklet, send, quantum } = require('../../tests/js/preview/worklet-env.js');

const seconds = Number(process.argv[2]) || 10;
const rate = Number(process.argv[3]) || 48000;
const n = 128;

for (const flavour of ['room', 'hall', 'chamber', 'ambience', 'plate']) {
  const P = worklet(rate).registered['fenwild-murr'];
  const p = new P({});
  send(p, { type: 'state', state: { flavour, size: 55, decay: Math.log2(2.2), mix: 30 } });
  const a = new Float32Array(n), b = new Float32Array(n);
  let seed = 1;
  const rnd = () => { seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff; return seed / 0x3fffffff - 1; };
  const quanta = Math.round(seconds * rate / n), warm = Math.round(quanta / 10);
  let t0 = 0;
  for (let q = 0; q < quanta; q++) {
    if (q === warm) t0 = process.hrtime.bigint();
    for (let i = 0; i < n; i++) { a[i] = 0.25 * rnd(); b[i] = 0.25 * rnd(); }
    quantum(p, [[a, b]], n);
  }
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  const audioMs = (quanta - warm) * n / rate * 1000;
  console.log(`${flavour.padEnd(9)} ${(audioMs / ms).toFixed(1)} x realtime at ${rate} Hz`);
}
