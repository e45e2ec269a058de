// The ways the page stops seeing the mouse button and the keys come up, each a function to run in
// the page (it is serialised: it must not use anything from its module).
export const hidings = [
  {
    what: "hidden",
    hide: () => {
      Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
    },
  },
  { what: "unloaded", hide: () => window.dispatchEvent(new PageTransitionEvent("pagehide")) },
  {
    // The host hid the editor's window, which the page learns only from the editor.
    what: "hidden by the host",
    hide: () => window.__JUCE__.backend.emitByBackend("editorHidden", "{}"),
  },
];
