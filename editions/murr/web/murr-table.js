/* The full edition's parameters and factory presets for its page. A hand-written stand-in in
   the shape the page reads; the build's table tool writes the real one from the C++ table. */
window.MurrTable = {
  edition: 'Fenwild Murr',
  params: [
    { id: 'predelay', name: 'PRE-DELAY', unit: 'ms', min: 0, max: 250, def: 20, law: 'square', kind: 'number', decimals: 1 },
    { id: 'size', name: 'SIZE', unit: '%', min: 0, max: 100, def: 55, law: 'linear', kind: 'number', decimals: 0 },
    { id: 'decay', name: 'DECAY', unit: 's', min: 0.2, max: 20, def: 2.2, law: 'log', kind: 'number', decimals: 2 },
    { id: 'damping', name: 'DAMPING', unit: '%', min: 0, max: 100, def: 40, law: 'linear', kind: 'number', decimals: 0 },
    { id: 'diffusion', name: 'DIFFUSION', unit: '%', min: 0, max: 100, def: 80, law: 'linear', kind: 'number', decimals: 0 },
    { id: 'width', name: 'WIDTH', unit: '%', min: 0, max: 100, def: 100, law: 'linear', kind: 'number', decimals: 0 },
    { id: 'mix', name: 'MIX', unit: '%', min: 0, max: 100, def: 30, law: 'linear', kind: 'number', decimals: 0 },
    { id: 'out', name: 'OUTPUT', unit: 'dB', min: -24, max: 24, def: 0, law: 'linear', kind: 'number', decimals: 1 },
    { id: 'bass', name: 'BASS', unit: '', min: 0.25, max: 2.5, def: 1.2, law: 'log', kind: 'number', decimals: 2 },
    { id: 'mod', name: 'MODULATION', unit: '%', min: 0, max: 100, def: 30, law: 'linear', kind: 'number', decimals: 0 },
    { id: 'lowcut', name: 'LOW CUT', unit: 'Hz', min: 20, max: 1000, def: 80, law: 'log', kind: 'number', decimals: 0 },
    { id: 'highcut', name: 'HIGH CUT', unit: 'Hz', min: 1000, max: 20000, def: 12000, law: 'log', kind: 'number', decimals: 0 },
    { id: 'flavour', name: 'Flavour', unit: '', min: 0, max: 4, def: 1, law: 'linear', kind: 'options',
      options: ['Room', 'Hall', 'Chamber', 'Ambience', 'Plate'], decimals: 0 },
    { id: 'hold', name: 'Hold tail', unit: '', min: 0, max: 1, def: 0, law: 'linear', kind: 'switch', decimals: 0 },
    { id: 'bypass', name: 'Bypass', unit: '', min: 0, max: 1, def: 0, law: 'linear', kind: 'switch', decimals: 0 }
  ],
  flavours: ['Room', 'Hall', 'Chamber', 'Ambience', 'Plate'],
  presets: [
    { name: 'Default Hall', flavour: 'Hall', values: { predelay: 20, size: 55, decay: 2.2, damping: 40, diffusion: 80, width: 100, bass: 1.2, mod: 30, lowcut: 80, highcut: 12000, flavour: 1 } },
    { name: 'Drum Room', flavour: 'Room', values: { predelay: 4, size: 38, decay: 0.8, damping: 35, diffusion: 70, width: 100, bass: 1, mod: 10, lowcut: 100, highcut: 12000, flavour: 0 } },
    { name: 'Vocal Room', flavour: 'Room', values: { predelay: 12, size: 45, decay: 1.1, damping: 45, diffusion: 80, width: 90, bass: 0.9, mod: 20, lowcut: 150, highcut: 10000, flavour: 0 } },
    { name: 'Concert Hall', flavour: 'Hall', values: { predelay: 28, size: 75, decay: 2.6, damping: 40, diffusion: 85, width: 100, bass: 1.3, mod: 30, lowcut: 60, highcut: 11000, flavour: 1 } },
    { name: 'Cathedral', flavour: 'Hall', values: { predelay: 45, size: 100, decay: 7.5, damping: 50, diffusion: 90, width: 100, bass: 1.5, mod: 35, lowcut: 50, highcut: 9000, flavour: 1 } },
    { name: 'Echo Chamber', flavour: 'Chamber', values: { predelay: 10, size: 60, decay: 2, damping: 30, diffusion: 65, width: 100, bass: 1.1, mod: 20, lowcut: 100, highcut: 12000, flavour: 2 } },
    { name: 'Close Ambience', flavour: 'Ambience', values: { predelay: 0, size: 20, decay: 0.4, damping: 40, diffusion: 70, width: 100, bass: 1, mod: 10, lowcut: 150, highcut: 14000, flavour: 3 } },
    { name: 'Vocal Plate', flavour: 'Plate', values: { predelay: 30, size: 55, decay: 1.8, damping: 35, diffusion: 85, width: 100, bass: 1, mod: 30, lowcut: 180, highcut: 9500, flavour: 4 } },
    { name: 'Drum Plate', flavour: 'Plate', values: { predelay: 10, size: 45, decay: 1.2, damping: 30, diffusion: 80, width: 100, bass: 1, mod: 25, lowcut: 150, highcut: 12000, flavour: 4 } }
  ]
};
