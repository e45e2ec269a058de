// Panel controls bound to the JUCE library's relay states. A control stays disabled until its
// relay's "propertiesChanged" has arrived: before that the library's state still holds its
// placeholder 0..1 range, and any value sent would be scaled with it.

import {
  element,
  svgElement,
  clamp01,
  setText,
  setAttribute,
  removeAttribute,
  toggleClass,
  setProperty,
  renderInNextFrame,
  cancelRender,
} from "./dom.js";
import { formatSliderValue, unitFor } from "./format.js";

/**
 * Whether the editor's properties are already in when a control is built (the library's
 * placeholder has no name); after that, their arrival is seen as it happens.
 */
export function hasProperties(state) {
  return typeof state.properties.name === "string" && state.properties.name !== "";
}

class BoundControl {
  constructor(state, entry, className) {
    this.state = state;
    this.entry = entry;
    this.ready = hasProperties(state);
    this.updateListeners = [];

    this.element = element("div", `control ${className}`);
    this.element.dataset.param = entry.id;
    this.nameElement = element("div", "control__name");
    this.valueElement = element("div", "control__value");

    state.propertiesChangedEvent.addListener(() => {
      this.ready = true;
      this.update();
    });
    // The host's values are drawn once a frame, the latest; the page's own edits at once.
    state.valueChangedEvent.addListener(() => renderInNextFrame(this, () => this.update()));
  }

  onUpdate(listener) {
    this.updateListeners.push(listener);
  }

  /** Ends whatever the control holds, for when the page will not see the mouse button come up. */
  letGo() {}

  update() {
    cancelRender(this);
    toggleClass(this.element, "is-pending", !this.ready);
    setText(this.nameElement, this.ready ? this.state.properties.name : "");
    this.render();
    for (const listener of this.updateListeners) listener(this);
  }
}

//==============================================================================
const sweepDegrees = 270;
const dragPixelsForFullRange = 200;
const fineFactor = 0.1;
const keyStep = 0.01;
const pageStep = 0.1;

function polar(radius, degrees) {
  const radians = ((degrees - 90) * Math.PI) / 180;
  return [50 + radius * Math.cos(radians), 50 + radius * Math.sin(radians)];
}

function arcPath(radius, fromDegrees, toDegrees) {
  if (toDegrees - fromDegrees < 0.01) return "";
  const [x0, y0] = polar(radius, fromDegrees);
  const [x1, y1] = polar(radius, toDegrees);
  const largeArc = toDegrees - fromDegrees > 180 ? 1 : 0;
  return `M ${x0.toFixed(2)} ${y0.toFixed(2)} A ${radius} ${radius} 0 ${largeArc} 1 ${x1.toFixed(2)} ${y1.toFixed(2)}`;
}

export class Knob extends BoundControl {
  constructor(state, entry) {
    super(state, entry, "control--slider");
    this.drag = null;

    this.dial = element("div", "knob", { role: "slider", tabindex: "0" });
    const svg = svgElement("svg", { viewBox: "0 0 100 100", "aria-hidden": "true" });
    const startDegrees = -sweepDegrees / 2;
    svg.append(
      svgElement("path", {
        class: "knob__track",
        d: arcPath(42, startDegrees, startDegrees + sweepDegrees),
      }),
    );
    this.valueArc = svgElement("path", { class: "knob__value" });
    svg.append(this.valueArc);
    svg.append(svgElement("circle", { class: "knob__body", cx: 50, cy: 50, r: 32 }));
    this.pointer = svgElement("line", { class: "knob__pointer", x1: 50, y1: 28, x2: 50, y2: 40 });
    svg.append(this.pointer);
    this.dial.append(svg);
    this.element.append(this.nameElement, this.dial, this.valueElement);

    this.dial.addEventListener("pointerdown", (e) => this.beginDrag(e));
    this.dial.addEventListener("pointermove", (e) => this.continueDrag(e));
    for (const type of ["pointerup", "pointercancel", "lostpointercapture"])
      this.dial.addEventListener(type, (e) => this.endDrag(e));
    this.dial.addEventListener("keydown", (e) => this.handleKey(e));
    this.dial.addEventListener("wheel", (e) => this.handleWheel(e), { passive: false });

    this.update();
  }

  beginDrag(e) {
    if (!this.ready || this.drag !== null || e.button !== 0) return;
    e.preventDefault();
    this.dial.focus({ preventScroll: true });
    this.dial.setPointerCapture(e.pointerId);
    this.drag = { pointerId: e.pointerId, lastY: e.clientY, normalised: this.normalisedValue() };
    this.element.classList.add("is-dragging");
    this.state.sliderDragStarted();
  }

  continueDrag(e) {
    if (this.drag === null || e.pointerId !== this.drag.pointerId) return;
    const deltaPixels = this.drag.lastY - e.clientY;
    if (deltaPixels === 0) return;
    this.drag.lastY = e.clientY;
    // The unsnapped position is kept, so slow drags still move through stepped ranges.
    const scale = (e.shiftKey ? fineFactor : 1) / dragPixelsForFullRange;
    this.drag.normalised = clamp01(this.drag.normalised + deltaPixels * scale);
    this.state.setNormalisedValue(this.drag.normalised);
    this.update();
  }

  endDrag(e) {
    if (this.drag === null || e.pointerId !== this.drag.pointerId) return;
    this.letGo();
  }

  letGo() {
    if (this.drag === null) return;
    const { pointerId } = this.drag;
    this.drag = null;
    this.element.classList.remove("is-dragging");
    if (this.dial.hasPointerCapture(pointerId)) this.dial.releasePointerCapture(pointerId);
    this.state.sliderDragEnded();
  }

  handleKey(e) {
    if (!this.ready) return;
    const steps = {
      ArrowUp: keyStep,
      ArrowRight: keyStep,
      ArrowDown: -keyStep,
      ArrowLeft: -keyStep,
      PageUp: pageStep,
      PageDown: -pageStep,
    };
    let target;
    if (e.key in steps) target = this.stepFrom(steps[e.key] * (e.shiftKey ? fineFactor : 1));
    else if (e.key === "Home") target = 0;
    else if (e.key === "End") target = 1;
    else return;

    e.preventDefault();
    e.stopPropagation();
    this.setAsGesture(target);
  }

  handleWheel(e) {
    if (!this.ready || this.drag !== null || e.deltaY === 0) return;
    e.preventDefault();
    this.setAsGesture(this.stepFrom(Math.sign(-e.deltaY) * keyStep * (e.shiftKey ? fineFactor : 1)));
  }

  /**
   * Normalised position one step away that actually changes the snapped value: near the bottom
   * of a strongly skewed, stepped range a plain step can round back to the same value.
   */
  stepFrom(delta) {
    const current = this.state.getScaledValue();
    let target = clamp01(this.normalisedValue() + delta);
    for (let i = 0; i < 100; ++i) {
      const value = this.state.snapToLegalValue(this.state.normalisedToScaledValue(target));
      if (value !== current || target === 0 || target === 1) break;
      target = clamp01(target + delta);
    }
    return target;
  }

  /** One-off changes (keys, wheel) are still whole gestures, so hosts record them properly. */
  setAsGesture(normalised) {
    if (!this.ready || this.drag !== null) return;
    this.state.sliderDragStarted();
    this.state.setNormalisedValue(normalised);
    this.state.sliderDragEnded();
    this.update();
  }

  normalisedValue() {
    return clamp01(this.state.getNormalisedValue());
  }

  render() {
    const dial = this.dial;
    setAttribute(dial, "aria-disabled", String(!this.ready));
    setProperty(dial, "tabIndex", this.ready ? 0 : -1);

    if (!this.ready) {
      setText(this.valueElement, "");
      setAttribute(this.valueArc, "d", "");
      setAttribute(this.pointer, "transform", `rotate(${-sweepDegrees / 2} 50 50)`);
      for (const name of ["aria-valuemin", "aria-valuemax", "aria-valuenow", "aria-valuetext", "aria-label"])
        removeAttribute(dial, name);
      return;
    }

    const properties = this.state.properties;
    const value = this.state.getScaledValue();
    const text = formatSliderValue(value, properties, unitFor(properties, this.entry.unit));
    const angle = -sweepDegrees / 2 + this.normalisedValue() * sweepDegrees;

    setText(this.valueElement, text);
    setAttribute(this.valueArc, "d", arcPath(42, -sweepDegrees / 2, angle));
    setAttribute(this.pointer, "transform", `rotate(${angle.toFixed(2)} 50 50)`);
    setAttribute(dial, "aria-label", properties.name);
    setAttribute(dial, "aria-valuemin", String(properties.start));
    setAttribute(dial, "aria-valuemax", String(properties.end));
    setAttribute(dial, "aria-valuenow", String(value));
    setAttribute(dial, "aria-valuetext", text);
  }
}

//==============================================================================
export class Toggle extends BoundControl {
  constructor(state, entry) {
    super(state, entry, "control--toggle");
    this.button = element("button", "switch", { type: "button", role: "switch" });
    this.button.append(element("span", "switch__thumb"));
    this.element.append(this.nameElement, this.button, this.valueElement);

    this.button.addEventListener("click", () => {
      if (!this.ready) return;
      this.state.setValue(!this.state.getValue());
      this.update();
    });

    this.update();
  }

  render() {
    const on = this.ready && this.state.getValue() === true;
    setProperty(this.button, "disabled", !this.ready);
    setAttribute(this.button, "aria-checked", String(on));
    setAttribute(this.button, "aria-label", this.ready ? this.state.properties.name : "");
    setText(this.valueElement, this.ready ? (on ? "On" : "Off") : "");
  }
}

//==============================================================================
// A radio group: one tab stop (the chosen option), and the arrow keys move the choice.
const choiceSteps = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

export class Choice extends BoundControl {
  constructor(state, entry) {
    super(state, entry, `control--choice control--choice-${entry.layout ?? "horizontal"}`);
    this.group = element("div", "segmented", { role: "radiogroup" });
    this.shownChoices = null;
    this.element.append(this.nameElement, this.group);
    this.group.addEventListener("keydown", (e) => this.handleKey(e));
    this.update();
  }

  handleKey(e) {
    const count = this.choices().length;
    if (!this.ready || count === 0) return;

    const current = Math.max(0, [...this.group.children].indexOf(document.activeElement));
    let target;
    if (e.key in choiceSteps) target = (current + choiceSteps[e.key] + count) % count;
    else if (e.key === "Home") target = 0;
    else if (e.key === "End") target = count - 1;
    else return;

    e.preventDefault();
    e.stopPropagation();
    this.select(target);
    this.group.children[target].focus();
  }

  select(index) {
    if (!this.ready || this.choices().length === 0) return;
    if (index !== this.selectedIndex()) this.state.setChoiceIndex(index);
    this.update();
  }

  choices() {
    return this.ready && Array.isArray(this.state.properties.choices) ? this.state.properties.choices : [];
  }

  rebuildButtons(choices) {
    this.group.replaceChildren(
      ...choices.map((text, index) => {
        const button = element("button", "segmented__option", { type: "button", role: "radio" });
        button.textContent = text;
        button.addEventListener("click", () => this.select(index));
        return button;
      }),
    );
    this.shownChoices = choices.join("\u0000");
  }

  selectedIndex() {
    return this.choices().length > 0 ? this.state.getChoiceIndex() : -1;
  }

  render() {
    const choices = this.choices();
    if (this.shownChoices !== choices.join("\u0000")) this.rebuildButtons(choices);

    const selected = this.selectedIndex();
    setAttribute(this.group, "aria-label", this.ready ? this.state.properties.name : "");
    setAttribute(this.group, "aria-disabled", String(!this.ready));
    // The chosen option is the group's one tab stop; with none chosen, the first is.
    const tabStop = selected >= 0 ? selected : 0;
    [...this.group.children].forEach((button, index) => {
      setProperty(button, "disabled", !this.ready);
      setAttribute(button, "aria-checked", String(index === selected));
      setProperty(button, "tabIndex", index === tabStop ? 0 : -1);
    });
  }

  selectedText() {
    const index = this.selectedIndex();
    return index >= 0 ? this.choices()[index] : "";
  }
}
