// connection.js must stay the first import: it looks at window.__JUCE__ before the JUCE library
// puts its placeholder there.
import { nativeBackendPresent } from "./connection.js";
import {
  getSliderState,
  getToggleState,
  getComboBoxState,
  getNativeFunction,
} from "juce-framework-frontend";

import "./styles.css";
import { panelGroups } from "./layout.js";
import { Knob, Toggle, Choice } from "./controls.js";
import { WaveformDisplay, EnvelopeDisplay } from "./displays.js";
import { NoteTracker, OnScreenKeyboard } from "./keyboard.js";
import { element, setAttribute, setText, toggleClass } from "./dom.js";

// Creating a library state object is what sends its relay's "requestInitialUpdate": the library
// does so once per relay, for those listed in the initialisation data while it loads and for any
// other the first time it is asked for. Nothing here asks again.
const stateFactories = { slider: getSliderState, toggle: getToggleState, choice: getComboBoxState };
const controlClasses = { slider: Knob, toggle: Toggle, choice: Choice };

function buildPanel(panel) {
  const controls = new Map();

  for (const group of panelGroups) {
    const section = element("section", `group group--${group.id}`, { "aria-labelledby": `group-${group.id}` });
    const title = element("h2", "panel__title", { id: `group-${group.id}` });
    title.textContent = group.title;
    const body = element("div", "group__body");

    for (const entry of group.controls) {
      const control = new controlClasses[entry.kind](stateFactories[entry.kind](entry.id), entry);
      controls.set(entry.id, control);
      body.append(control.element);
    }

    if (group.display) {
      const display =
        group.display === "waveform"
          ? new WaveformDisplay(controls.get("oscType"))
          : new EnvelopeDisplay({
              attack: controls.get("attack"),
              decay: controls.get("decay"),
              sustain: controls.get("sustain"),
              release: controls.get("release"),
            });
      const holder = element("div", "group__display");
      holder.append(display.element);
      body.append(holder);
    }

    if (group.enabledBy) {
      const switchControl = controls.get(group.enabledBy);
      const reflect = () =>
        toggleClass(section, "is-bypassed", switchControl.ready && switchControl.state.getValue() !== true);
      switchControl.onUpdate(reflect);
      reflect();
    }

    section.append(title, body);
    panel.append(section);
  }

  return controls;
}

function showConnection(controls) {
  const status = document.getElementById("connection-status");
  const text = status.querySelector(".status__text");

  if (!nativeBackendPresent) {
    document.getElementById("connection-banner").hidden = false;
    document.body.classList.add("is-offline");
    status.dataset.state = "offline";
    text.textContent = "Not connected";
    return;
  }

  // Every control's update asks, but only a control coming ready changes what this shows.
  const refresh = () => {
    const waiting = [...controls.values()].filter((c) => !c.ready).length;
    setAttribute(status, "data-state", waiting === 0 ? "connected" : "connecting");
    setText(text, waiting === 0 ? "Connected" : `Waiting for plug-in (${waiting})`);
  };
  for (const control of controls.values()) control.onUpdate(refresh);
  refresh();
}

function makeNoteSender() {
  if (!nativeBackendPresent) return () => {};
  const sendMidiNote = getNativeFunction("sendMidiNote");
  return (note, velocity, isNoteOn) => {
    sendMidiNote(note, velocity, isNoteOn);
  };
}

const controls = buildPanel(document.getElementById("panel"));
showConnection(controls);

/**
 * Lets go of every note and drag when the page will not see the mouse button or the keys come up:
 * when it is hidden or unloaded, and when the editor says that the host has hidden its window,
 * which the web view is not told of on every platform.
 */
function letGoWhenHidden(keyboard, controls) {
  const letGo = () => {
    keyboard.releaseEverything();
    for (const control of controls.values()) control.letGo();
  };
  window.addEventListener("pagehide", letGo);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") letGo();
  });
  if (nativeBackendPresent) window.__JUCE__.backend.addEventListener("editorHidden", letGo);
}

const keyboard = new OnScreenKeyboard(new NoteTracker(makeNoteSender()), { firstNote: 48, numOctaves: 2 });
document.getElementById("keyboard-slot").append(keyboard.element);
letGoWhenHidden(keyboard, controls);
