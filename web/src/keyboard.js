// On-screen and computer keyboard. Every note-on sent gets exactly one note-off: notes are
// counted per source (a pointer or a computer key), and what can swallow a release ends the
// notes it would leave hanging. Focus loss swallows only key-ups: hosts take the keyboard focus
// into their own window when the plug-in's is clicked, yet the pointer's release still arrives.
// A cancelled pointer ends its own note; a hidden page ends every note (see releaseEverything).

import { element } from "./dom.js";
import { noteName } from "./format.js";

/**
 * Reference-counts notes across sources, so two sources on the same note send one note-on and
 * one note-off, and a source moving to another note releases its old one first.
 */
export class NoteTracker {
  constructor(sendNote) {
    this.sendNote = sendNote;
    this.noteBySource = new Map();
    this.countByNote = new Map();
    this.changeListeners = [];
  }

  onChange(listener) {
    this.changeListeners.push(listener);
  }

  noteOf(source) {
    return this.noteBySource.get(source);
  }

  isHeld(note) {
    return this.countByNote.has(note);
  }

  press(source, note, velocity) {
    if (this.noteBySource.get(source) === note) return;
    this.release(source);

    this.noteBySource.set(source, note);
    const count = this.countByNote.get(note) ?? 0;
    this.countByNote.set(note, count + 1);
    if (count === 0) {
      this.sendNote(note, velocity, true);
      this.notifyChange();
    }
  }

  release(source) {
    const note = this.noteBySource.get(source);
    if (note === undefined) return;
    this.noteBySource.delete(source);

    const count = this.countByNote.get(note) - 1;
    if (count > 0) {
      this.countByNote.set(note, count);
      return;
    }
    this.countByNote.delete(note);
    this.sendNote(note, 0, false);
    this.notifyChange();
  }

  /** Releases every source, or only those the filter accepts. */
  releaseAll(filter = () => true) {
    for (const source of [...this.noteBySource.keys()]) if (filter(source)) this.release(source);
  }

  notifyChange() {
    for (const listener of this.changeListeners) listener();
  }
}

//==============================================================================
// The usual two-row layout: the home row plays white keys, the row above the black ones.
const computerKeyOffsets = new Map([
  ["KeyA", 0], ["KeyW", 1], ["KeyS", 2], ["KeyE", 3], ["KeyD", 4], ["KeyF", 5], ["KeyT", 6],
  ["KeyG", 7], ["KeyY", 8], ["KeyH", 9], ["KeyU", 10], ["KeyJ", 11], ["KeyK", 12], ["KeyO", 13],
  ["KeyL", 14], ["KeyP", 15], ["Semicolon", 16],
]);
const computerKeyLabels = new Map(
  [...computerKeyOffsets].map(([code, offset]) => [offset, code === "Semicolon" ? ";" : code.slice(3)]),
);

const octaveDownCode = "KeyZ";
const octaveUpCode = "KeyX";
const blackKeyDegrees = new Set([1, 3, 6, 8, 10]);
const computerKeyVelocity = 100;

export class OnScreenKeyboard {
  /**
   * @param {NoteTracker} tracker
   * @param {{ firstNote?: number, numOctaves?: number, minShift?: number, maxShift?: number }} options
   */
  constructor(tracker, { firstNote = 48, numOctaves = 2, minShift = -3, maxShift = 3 } = {}) {
    this.tracker = tracker;
    this.firstNote = firstNote;
    this.numKeys = numOctaves * 12;
    this.minShift = minShift;
    this.maxShift = maxShift;
    this.octaveShift = 0;
    this.activePointers = new Set();

    this.element = element("section", "keyboard-panel", { "aria-label": "Keyboard" });
    this.buildHeader();
    this.keysElement = element("div", "keys");
    this.element.append(this.keysElement);
    this.keyElements = [];
    this.buildKeys();

    tracker.onChange(() => this.renderHeld());
    this.attachPointerHandlers();
    this.attachComputerKeyHandlers();
    this.attachSafetyReleases();
    this.renderOctave();
  }

  get baseNote() {
    return this.firstNote + 12 * this.octaveShift;
  }

  buildHeader() {
    const header = element("div", "keyboard-panel__header");
    const title = element("h2", "panel__title");
    title.textContent = "Keyboard";

    const octave = element("div", "octave");
    this.octaveDownButton = element("button", "octave__button", { type: "button", "aria-label": "Octave down" });
    this.octaveDownButton.textContent = "\u2212";
    this.octaveUpButton = element("button", "octave__button", { type: "button", "aria-label": "Octave up" });
    this.octaveUpButton.textContent = "+";
    this.rangeElement = element("span", "octave__range", { "aria-live": "polite" });
    const octaveLabel = element("span", "octave__label");
    octaveLabel.textContent = "Octave";
    octave.append(octaveLabel, this.octaveDownButton, this.rangeElement, this.octaveUpButton);
    this.octaveDownButton.addEventListener("click", () => this.shiftOctave(-1));
    this.octaveUpButton.addEventListener("click", () => this.shiftOctave(1));

    const hint = element("div", "keyboard-panel__hint");
    hint.textContent = "Play with the mouse or the A\u2013; key row \u00b7 Z / X: octave down / up";

    header.append(title, hint, octave);
    this.element.append(header);
  }

  buildKeys() {
    const whiteCount = [...Array(this.numKeys).keys()].filter((i) => !blackKeyDegrees.has(i % 12)).length;
    const whiteWidth = 100 / whiteCount;
    let whiteIndex = 0;

    for (let offset = 0; offset < this.numKeys; ++offset) {
      const isBlack = blackKeyDegrees.has(offset % 12);
      const key = element("div", `key ${isBlack ? "key--black" : "key--white"}`);
      key.dataset.offset = String(offset);
      if (isBlack) {
        key.style.left = `${whiteIndex * whiteWidth - whiteWidth * 0.3}%`;
        key.style.width = `${whiteWidth * 0.6}%`;
      } else {
        key.style.left = `${whiteIndex * whiteWidth}%`;
        key.style.width = `${whiteWidth}%`;
        ++whiteIndex;
      }

      const label = element("span", "key__label");
      const shortcut = element("span", "key__shortcut");
      shortcut.textContent = computerKeyLabels.get(offset) ?? "";
      key.append(shortcut, label);
      this.keyElements.push(key);
    }
    // Black keys last, so they sit above the white ones.
    this.keysElement.append(
      ...this.keyElements.filter((k) => k.classList.contains("key--white")),
      ...this.keyElements.filter((k) => k.classList.contains("key--black")),
    );
  }

  shiftOctave(direction) {
    const shift = Math.min(this.maxShift, Math.max(this.minShift, this.octaveShift + direction));
    if (shift === this.octaveShift) return;
    // Held notes keep sounding until released: each source remembers the note it turned on.
    this.octaveShift = shift;
    this.renderOctave();
  }

  renderOctave() {
    const base = this.baseNote;
    this.rangeElement.textContent = `${noteName(base)}\u2013${noteName(base + this.numKeys - 1)}`;
    this.octaveDownButton.disabled = this.octaveShift <= this.minShift;
    this.octaveUpButton.disabled = this.octaveShift >= this.maxShift;
    for (const key of this.keyElements) {
      const note = base + Number(key.dataset.offset);
      key.dataset.note = String(note);
      key.querySelector(".key__label").textContent = note % 12 === 0 ? noteName(note) : "";
    }
    this.renderHeld();
  }

  renderHeld() {
    for (const key of this.keyElements)
      key.classList.toggle("is-down", this.tracker.isHeld(Number(key.dataset.note)));
  }

  //==============================================================================
  keyAt(x, y) {
    const hit = document.elementFromPoint(x, y);
    const key = hit?.closest(".key");
    return key && this.keysElement.contains(key) ? key : null;
  }

  /** Lower on the key plays louder, as on a real key's lever. */
  velocityAt(key, y) {
    const bounds = key.getBoundingClientRect();
    const position = bounds.height > 0 ? (y - bounds.top) / bounds.height : 0.75;
    return Math.min(127, Math.max(1, Math.round(30 + 97 * Math.min(1, Math.max(0, position)))));
  }

  playKeyUnderPointer(e) {
    const source = `pointer:${e.pointerId}`;
    const key = this.keyAt(e.clientX, e.clientY);
    if (key === null) {
      this.tracker.release(source);
      return;
    }
    const note = Number(key.dataset.note);
    if (this.tracker.noteOf(source) !== note) this.tracker.press(source, note, this.velocityAt(key, e.clientY));
  }

  releasePointer(e) {
    this.activePointers.delete(e.pointerId);
    this.tracker.release(`pointer:${e.pointerId}`);
  }

  attachPointerHandlers() {
    this.keysElement.addEventListener("pointerdown", (e) => {
      if (e.pointerType === "mouse" && e.button !== 0) return;
      e.preventDefault();
      // Touch pointers are captured implicitly; without that, sliding across keys works as for a mouse.
      if (this.keysElement.hasPointerCapture?.(e.pointerId)) this.keysElement.releasePointerCapture(e.pointerId);
      this.activePointers.add(e.pointerId);
      this.playKeyUnderPointer(e);
    });

    window.addEventListener("pointermove", (e) => {
      if (!this.activePointers.has(e.pointerId)) return;
      // A mouse button let go outside the window sends no pointerup here.
      if (e.pointerType === "mouse" && (e.buttons & 1) === 0) {
        this.releasePointer(e);
        return;
      }
      this.playKeyUnderPointer(e);
    });

    // Leaving the keys (or the window) ends the note even if no further move arrives.
    this.keysElement.addEventListener("pointerleave", (e) => {
      if (this.activePointers.has(e.pointerId)) this.tracker.release(`pointer:${e.pointerId}`);
    });

    for (const type of ["pointerup", "pointercancel"])
      window.addEventListener(type, (e) => {
        if (this.activePointers.has(e.pointerId)) this.releasePointer(e);
      });

    this.keysElement.addEventListener("contextmenu", (e) => e.preventDefault());
  }

  attachComputerKeyHandlers() {
    window.addEventListener("keydown", (e) => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.target instanceof HTMLElement && e.target.closest("input, textarea, select, [contenteditable]")) return;

      if (e.code === octaveDownCode || e.code === octaveUpCode) {
        e.preventDefault();
        if (!e.repeat) this.shiftOctave(e.code === octaveUpCode ? 1 : -1);
        return;
      }

      const offset = computerKeyOffsets.get(e.code);
      if (offset === undefined) return;
      e.preventDefault();

      // Auto-repeat must not retrigger; the source check also covers repeats not flagged as such.
      const source = `key:${e.code}`;
      if (e.repeat || this.tracker.noteOf(source) !== undefined) return;

      const note = this.baseNote + offset;
      if (note >= 0 && note <= 127) this.tracker.press(source, note, computerKeyVelocity);
    });

    window.addEventListener("keyup", (e) => {
      if (computerKeyOffsets.has(e.code)) this.tracker.release(`key:${e.code}`);
    });
  }

  attachSafetyReleases() {
    window.addEventListener("blur", () => this.tracker.releaseAll((source) => source.startsWith("key:")));
  }

  /** Ends every note, for when the page will not see the mouse button or the keys come up. */
  releaseEverything() {
    this.activePointers.clear();
    this.tracker.releaseAll();
  }
}
