// The plug-in's parameters as its editor describes them to the page: what the fake backend
// answers "requestInitialUpdate" with.

const slider = (id, name, start, end, { interval = 0, skew = 1, label = "", value }) => ({
  id, kind: "slider", name, start, end, interval, skew, label, value,
});

export const parameters = [
  slider("cutoff", "Cutoff", 20, 20000, { interval: 1, skew: 0.3, label: "Hz", value: 2000 }),
  slider("resonance", "Resonance", 0, 1, { interval: 0.01, value: 0.1 }),
  slider("attack", "Attack", 0.001, 5, { interval: 0.01, skew: 0.3, label: "s", value: 0.011 }),
  slider("decay", "Decay", 0.001, 5, { interval: 0.01, skew: 0.3, label: "s", value: 0.101 }),
  slider("sustain", "Sustain", 0, 1, { interval: 0.01, value: 1 }),
  slider("release", "Release", 0.001, 5, { skew: 0.3, label: "s", value: 1.001 }),
  { id: "oscType", kind: "comboBox", name: "Osc Type", choices: ["Sine", "Saw", "Square"], value: 1 },
  { id: "legato", kind: "toggle", name: "Legato", value: false },
  slider("glideTime", "Glide Time", 0, 1000, { interval: 1, skew: 0.3, label: "ms", value: 50 }),
  { id: "wubEnabled", kind: "toggle", name: "Wub Enabled", value: false },
  slider("wubRate", "Wub Rate", 0.1, 20, { interval: 0.01, skew: 0.5, label: "Hz", value: 2 }),
  slider("wubDepth", "Wub Depth", 0, 1, { interval: 0.01, value: 0.8 }),
  slider("wubCenter", "Wub Center", 100, 4000, { interval: 1, skew: 0.4, label: "Hz", value: 500 }),
  slider("wubResonance", "Wub Resonance", 0, 1, { interval: 0.01, value: 0.5 }),
  { id: "wubFilterType", kind: "comboBox", name: "Wub Filter", choices: ["LPF", "BPF"], value: 0 },
];

export const parameterById = new Map(parameters.map((p) => [p.id, p]));

export const relayEventId = (p) => `__juce__${p.kind}${p.id}`;
