/* The full edition's parameters and factory presets, made by lw-murr-table from the
   plug-in's own C++ table: edit that table, not this file (a test holds the two equal). */
(function () {
  'use strict';

  globalThis.MurrTable = {
    edition: "Fenwild Murr",
    params: [
      { id: "predelay", name: "PRE-DELAY", unit: "ms", min: 0, max: 250, def: 20, law: "square", kind: "number", decimals: 1 },
      { id: "size", name: "SIZE", unit: "%", min: 0, max: 100, def: 55, law: "linear", kind: "number", decimals: 0 },
      { id: "decay", name: "DECAY", unit: "s", min: 0.2, max: 20, def: 2.2, law: "log", kind: "number", decimals: 2 },
      { id: "damping", name: "DAMPING", unit: "%", min: 0, max: 100, def: 40, law: "linear", kind: "number", decimals: 0 },
      { id: "diffusion", name: "DIFFUSION", unit: "%", min: 0, max: 100, def: 80, law: "linear", kind: "number", decimals: 0 },
      { id: "width", name: "WIDTH", unit: "%", min: 0, max: 100, def: 100, law: "linear", kind: "number", decimals: 0 },
      { id: "mix", name: "MIX", unit: "%", min: 0, max: 100, def: 30, law: "linear", kind: "number", decimals: 0 },
      { id: "out", name: "OUTPUT", unit: "dB", min: -24, max: 24, def: 0, law: "linear", kind: "number", decimals: 1 },
      { id: "bass", name: "BASS", unit: "", min: 0.25, max: 2.5, def: 1.2, law: "log", kind: "number", decimals: 2 },
      { id: "mod", name: "MODULATION", unit: "%", min: 0, max: 100, def: 30, law: "linear", kind: "number", decimals: 0 },
      { id: "lowcut", name: "LOW CUT", unit: "Hz", min: 20, max: 1000, def: 80, law: "log", kind: "number", decimals: 0 },
      { id: "highcut", name: "HIGH CUT", unit: "Hz", min: 1000, max: 20000, def: 12000, law: "log", kind: "number", decimals: 0 },
      { id: "flavour", name: "Flavour", unit: "", min: 0, max: 4, def: 1, law: "linear", kind: "options", options: ["Room", "Hall", "Chamber", "Ambience", "Plate"], decimals: 0 },
      { id: "hold", name: "Hold tail", unit: "", min: 0, max: 1, def: 0, law: "linear", kind: "switch", decimals: 0 },
      { id: "bypass", name: "Bypass", unit: "", min: 0, max: 1, def: 0, law: "linear", kind: "switch", decimals: 0 }
    ],
    flavours: ["Room", "Hall", "Chamber", "Ambience", "Plate"],
    presets: [
      { name: "Default Hall", flavour: "Hall", values: { predelay: 20, size: 55, decay: 2.2, damping: 40, diffusion: 80, width: 100, bass: 1.2, mod: 30, lowcut: 80, highcut: 12000, flavour: 1 } },
      { name: "Drum Room", flavour: "Room", values: { predelay: 4, size: 38, decay: 0.8, damping: 35, diffusion: 70, width: 100, bass: 1, mod: 10, lowcut: 100, highcut: 12000, flavour: 0 } },
      { name: "Vocal Room", flavour: "Room", values: { predelay: 12, size: 45, decay: 1.1, damping: 45, diffusion: 80, width: 90, bass: 0.9, mod: 20, lowcut: 150, highcut: 10000, flavour: 0 } },
      { name: "Small Studio", flavour: "Room", values: { predelay: 2, size: 25, decay: 0.6, damping: 40, diffusion: 75, width: 80, bass: 1, mod: 10, lowcut: 120, highcut: 11000, flavour: 0 } },
      { name: "Live Room", flavour: "Room", values: { predelay: 8, size: 60, decay: 1.4, damping: 30, diffusion: 85, width: 100, bass: 1.1, mod: 25, lowcut: 80, highcut: 14000, flavour: 0 } },
      { name: "Wood Room", flavour: "Room", values: { predelay: 6, size: 50, decay: 1, damping: 60, diffusion: 80, width: 100, bass: 1.2, mod: 15, lowcut: 90, highcut: 8000, flavour: 0 } },
      { name: "Concert Hall", flavour: "Hall", values: { predelay: 28, size: 75, decay: 2.6, damping: 40, diffusion: 85, width: 100, bass: 1.3, mod: 30, lowcut: 60, highcut: 11000, flavour: 1 } },
      { name: "Cathedral", flavour: "Hall", values: { predelay: 45, size: 100, decay: 7.5, damping: 50, diffusion: 90, width: 100, bass: 1.5, mod: 35, lowcut: 50, highcut: 9000, flavour: 1 } },
      { name: "Strings Hall", flavour: "Hall", values: { predelay: 35, size: 80, decay: 3.2, damping: 45, diffusion: 85, width: 100, bass: 1.3, mod: 35, lowcut: 70, highcut: 10000, flavour: 1 } },
      { name: "Small Hall", flavour: "Hall", values: { predelay: 15, size: 45, decay: 1.6, damping: 35, diffusion: 80, width: 100, bass: 1.1, mod: 25, lowcut: 90, highcut: 12000, flavour: 1 } },
      { name: "Dark Hall", flavour: "Hall", values: { predelay: 25, size: 70, decay: 3, damping: 75, diffusion: 85, width: 100, bass: 1.6, mod: 30, lowcut: 50, highcut: 5000, flavour: 1 } },
      { name: "Vocal Chamber", flavour: "Chamber", values: { predelay: 18, size: 50, decay: 1.5, damping: 40, diffusion: 80, width: 90, bass: 1, mod: 25, lowcut: 150, highcut: 10000, flavour: 2 } },
      { name: "Echo Chamber", flavour: "Chamber", values: { predelay: 10, size: 60, decay: 2, damping: 30, diffusion: 65, width: 100, bass: 1.1, mod: 20, lowcut: 100, highcut: 12000, flavour: 2 } },
      { name: "Stone Chamber", flavour: "Chamber", values: { predelay: 14, size: 65, decay: 2.4, damping: 25, diffusion: 85, width: 100, bass: 1.2, mod: 20, lowcut: 80, highcut: 13000, flavour: 2 } },
      { name: "Snare Chamber", flavour: "Chamber", values: { predelay: 6, size: 40, decay: 1.2, damping: 35, diffusion: 75, width: 100, bass: 1, mod: 15, lowcut: 200, highcut: 11000, flavour: 2 } },
      { name: "Close Ambience", flavour: "Ambience", values: { predelay: 0, size: 20, decay: 0.38, damping: 40, diffusion: 70, width: 100, bass: 1, mod: 10, lowcut: 150, highcut: 14000, flavour: 3 } },
      { name: "Drum Ambience", flavour: "Ambience", values: { predelay: 2, size: 35, decay: 0.6, damping: 35, diffusion: 75, width: 100, bass: 1, mod: 10, lowcut: 120, highcut: 13000, flavour: 3 } },
      { name: "Voice Ambience", flavour: "Ambience", values: { predelay: 5, size: 30, decay: 0.5, damping: 50, diffusion: 80, width: 80, bass: 0.9, mod: 15, lowcut: 200, highcut: 10000, flavour: 3 } },
      { name: "Wide Ambience", flavour: "Ambience", values: { predelay: 8, size: 55, decay: 0.9, damping: 30, diffusion: 80, width: 100, bass: 1, mod: 20, lowcut: 100, highcut: 16000, flavour: 3 } },
      { name: "Vocal Plate", flavour: "Plate", values: { predelay: 30, size: 55, decay: 1.8, damping: 35, diffusion: 85, width: 100, bass: 1, mod: 30, lowcut: 180, highcut: 9500, flavour: 4 } },
      { name: "Drum Plate", flavour: "Plate", values: { predelay: 10, size: 45, decay: 1.2, damping: 30, diffusion: 80, width: 100, bass: 1, mod: 25, lowcut: 150, highcut: 12000, flavour: 4 } },
      { name: "Bright Plate", flavour: "Plate", values: { predelay: 20, size: 60, decay: 2.2, damping: 15, diffusion: 80, width: 100, bass: 1, mod: 30, lowcut: 120, highcut: 16000, flavour: 4 } },
      { name: "Long Plate", flavour: "Plate", values: { predelay: 40, size: 75, decay: 4.5, damping: 45, diffusion: 90, width: 100, bass: 1.1, mod: 40, lowcut: 100, highcut: 8000, flavour: 4 } }
    ]
  };
})();
