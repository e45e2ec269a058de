// Which relay goes where on the panel. Names, ranges, steps and choices are not repeated here:
// they arrive from the editor with each relay's "propertiesChanged". The unit is only a fallback
// for parameters that carry no label of their own.

export const panelGroups = [
  {
    id: "oscillator",
    title: "Oscillator",
    display: "waveform",
    controls: [{ id: "oscType", kind: "choice", layout: "vertical" }],
  },
  {
    id: "filter",
    title: "Filter",
    controls: [
      { id: "cutoff", kind: "slider", unit: "Hz" },
      { id: "resonance", kind: "slider", unit: "%" },
    ],
  },
  {
    id: "envelope",
    title: "Envelope",
    display: "envelope",
    controls: [
      { id: "attack", kind: "slider", unit: "s" },
      { id: "decay", kind: "slider", unit: "s" },
      { id: "sustain", kind: "slider", unit: "%" },
      { id: "release", kind: "slider", unit: "s" },
    ],
  },
  {
    id: "glide",
    title: "Legato / Glide",
    controls: [
      { id: "legato", kind: "toggle" },
      { id: "glideTime", kind: "slider", unit: "ms" },
    ],
  },
  {
    id: "wub",
    title: "Wub",
    // The other Wub controls dim while this is off; they stay editable.
    enabledBy: "wubEnabled",
    controls: [
      { id: "wubEnabled", kind: "toggle" },
      { id: "wubRate", kind: "slider", unit: "Hz" },
      { id: "wubDepth", kind: "slider", unit: "%" },
      { id: "wubCenter", kind: "slider", unit: "Hz" },
      { id: "wubResonance", kind: "slider", unit: "%" },
      { id: "wubFilterType", kind: "choice", layout: "horizontal" },
    ],
  },
];
