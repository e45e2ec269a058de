// Evaluated before the JUCE page library (main.js imports this first): the library's interop
// check replaces a missing window.__JUCE__ with a do-nothing placeholder, after which a plain
// browser could no longer be told apart from the plug-in's web view.
export const nativeBackendPresent =
  typeof window.__JUCE__ === "object" &&
  window.__JUCE__ !== null &&
  typeof window.__JUCE__.postMessage === "function";
