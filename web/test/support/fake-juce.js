// A stand-in for what the plug-in's editor injects as window.__JUCE__, installed with
// page.addInitScript before any page script runs. It records every message the page posts,
// answers the way the editor's relays and native function do, and notes protocol faults the
// real editor would trip over (values before properties, values outside a gesture, out of range).
//
// This function is serialised into the page: it must not use anything from its module.

export function installFakeJuce({ parameters, holdInitialUpdates = false }) {
  const sent = [];
  const faults = [];
  const heldRequests = [];
  const propertiesSent = new Set();
  const gestures = new Set();
  const listeners = new Map();
  let nextListenerId = 0;

  const params = new Map(parameters.map((p) => [`__juce__${p.kind}${p.id}`, { ...p }]));

  const backend = {
    addEventListener(eventId, fn) {
      if (!listeners.has(eventId)) listeners.set(eventId, new Map());
      const id = nextListenerId++;
      listeners.get(eventId).set(id, fn);
      return [eventId, id];
    },
    removeEventListener([eventId, id]) {
      listeners.get(eventId)?.delete(id);
    },
    emitEvent(eventId, payload) {
      window.__JUCE__.postMessage(JSON.stringify({ eventId, payload }));
    },
    emitByBackend(eventId, json) {
      const payload = JSON.parse(json);
      for (const fn of [...(listeners.get(eventId)?.values() ?? [])]) fn(payload);
    },
  };

  // The editor's answers arrive later, each in its own task, as evaluated scripts do.
  const deliver = (eventId, payload) =>
    setTimeout(() => backend.emitByBackend(eventId, JSON.stringify(payload)), 0);

  const pageValue = (p) =>
    p.kind === "comboBox" ? (p.choices.length > 1 ? p.value / (p.choices.length - 1) : 0) : p.value;

  function sendValue(eventId) {
    deliver(eventId, { eventType: "valueChanged", value: pageValue(params.get(eventId)) });
  }

  function sendInitialUpdate(eventId) {
    const p = params.get(eventId);
    const properties = {
      eventType: "propertiesChanged",
      name: p.name,
      parameterIndex: parameters.findIndex((q) => q.id === p.id),
    };
    if (p.kind === "slider") {
      Object.assign(properties, {
        start: p.start,
        end: p.end,
        skew: p.skew,
        label: p.label,
        numSteps: p.interval > 0 ? Math.floor((p.end - p.start) / p.interval) + 1 : 0x7fffffff,
        interval: p.interval,
      });
    }
    if (p.kind === "comboBox") properties.choices = p.choices;
    propertiesSent.add(eventId);
    deliver(eventId, properties);
    sendValue(eventId);
  }

  function handleRelayEvent(eventId, payload) {
    const p = params.get(eventId);
    const fault = (what) => faults.push(`${p.id}: ${what}`);

    switch (payload.eventType) {
      case "requestInitialUpdate":
        if (holdInitialUpdates) heldRequests.push(eventId);
        else sendInitialUpdate(eventId);
        return;
      case "sliderDragStarted":
        if (gestures.has(eventId)) fault("gesture started twice");
        gestures.add(eventId);
        return;
      case "sliderDragEnded":
        if (!gestures.delete(eventId)) fault("gesture ended without starting");
        return;
      case "valueChanged":
        break;
      default:
        fault(`unknown event type ${payload.eventType}`);
        return;
    }

    if (!propertiesSent.has(eventId)) fault("value sent before its properties");
    const value = payload.value;
    if (p.kind === "slider") {
      if (!gestures.has(eventId)) fault("slider value outside a gesture");
      if (typeof value !== "number" || value < p.start || value > p.end) fault(`slider value ${value} out of range`);
      p.value = value;
    } else if (p.kind === "toggle") {
      if (typeof value !== "boolean") fault(`toggle value ${value} is not a boolean`);
      p.value = value;
    } else {
      if (typeof value !== "number" || value < 0 || value > 1) fault(`choice value ${value} out of range`);
      p.value = Math.round(value * (p.choices.length - 1));
    }
  }

  window.__JUCE__ = {
    postMessage(message) {
      const { eventId, payload } = JSON.parse(message);
      sent.push({ eventId, payload });

      if (eventId === "__juce__invoke") {
        deliver("__juce__complete", { promiseId: payload.resultId, result: null });
        return;
      }
      if (params.has(eventId)) handleRelayEvent(eventId, payload);
      else faults.push(`message for unknown event ${eventId}`);
    },
    backend,
    initialisationData: {
      __juce__platform: ["linux"],
      __juce__functions: ["sendMidiNote"],
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: parameters.filter((p) => p.kind === "slider").map((p) => p.id),
      __juce__toggles: parameters.filter((p) => p.kind === "toggle").map((p) => p.id),
      __juce__comboBoxes: parameters.filter((p) => p.kind === "comboBox").map((p) => p.id),
    },
  };

  window.__fakeJuce = {
    sent,
    faults,
    valueOf: (id) => [...params.values()].find((p) => p.id === id).value,
    releaseInitialUpdates() {
      for (const eventId of heldRequests.splice(0)) sendInitialUpdate(eventId);
    },
    /** The host or an automation lane changed a parameter. */
    setValue(id, value) {
      const [eventId, p] = [...params.entries()].find(([, q]) => q.id === id);
      p.value = value;
      sendValue(eventId);
    },
  };
}
