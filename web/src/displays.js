// Small read-only pictures of what the controls set: the oscillator's wave shape and the
// envelope's contour. They redraw when one of their controls updates, once for all of them
// that a frame updates.

import { svgElement, clamp01, setAttribute, toggleClass, renderAfterPending } from "./dom.js";

const width = 200;
const height = 80;
const margin = 6;

function makeCanvas(className) {
  const svg = svgElement("svg", {
    class: `display ${className}`,
    viewBox: `0 0 ${width} ${height}`,
    preserveAspectRatio: "none",
    "aria-hidden": "true",
  });
  svg.append(svgElement("line", { class: "display__axis", x1: 0, y1: height / 2, x2: width, y2: height / 2 }));
  const path = svgElement("path", { class: "display__trace" });
  svg.append(path);
  return { svg, path };
}

const wavePoints = {
  sine: (phase) => Math.sin(2 * Math.PI * phase),
  saw: (phase) => 1 - 2 * ((phase + 0.5) % 1),
  square: (phase) => (phase % 1 < 0.5 ? 1 : -1),
};

export class WaveformDisplay {
  constructor(choiceControl) {
    this.choice = choiceControl;
    const { svg, path } = makeCanvas("display--waveform");
    this.element = svg;
    this.path = path;
    choiceControl.onUpdate(() => renderAfterPending(this, () => this.render()));
    this.render();
  }

  render() {
    const shape = wavePoints[this.choice.selectedText().toLowerCase()];
    toggleClass(this.element, "is-empty", shape === undefined);
    if (shape === undefined) {
      setAttribute(this.path, "d", "");
      return;
    }
    const cycles = 2;
    const samples = 240;
    const amplitude = height / 2 - margin;
    let d = "";
    let previous = null;
    for (let i = 0; i <= samples; ++i) {
      const x = margin + ((width - 2 * margin) * i) / samples;
      const y = height / 2 - amplitude * shape((cycles * i) / samples);
      // Vertical edges drawn as such, not as slopes between samples.
      if (previous !== null && Math.abs(y - previous) > amplitude) d += ` L ${x.toFixed(1)} ${previous.toFixed(1)}`;
      d += `${i === 0 ? "M" : " L"} ${x.toFixed(1)} ${y.toFixed(1)}`;
      previous = y;
    }
    setAttribute(this.path, "d", d);
  }
}

export class EnvelopeDisplay {
  /** @param {{attack, decay, sustain, release}} knobs */
  constructor(knobs) {
    this.knobs = knobs;
    const { svg, path } = makeCanvas("display--envelope");
    this.element = svg;
    this.path = path;
    this.fill = svgElement("path", { class: "display__fill" });
    svg.insertBefore(this.fill, path);
    svg.querySelector(".display__axis").remove();
    for (const knob of Object.values(knobs)) knob.onUpdate(() => renderAfterPending(this, () => this.render()));
    this.render();
  }

  render() {
    const { attack, decay, sustain, release } = this.knobs;
    const ready = [attack, decay, sustain, release].every((k) => k.ready);
    toggleClass(this.element, "is-empty", !ready);
    if (!ready) {
      setAttribute(this.path, "d", "");
      setAttribute(this.fill, "d", "");
      return;
    }

    // Segment widths follow the knobs' positions, which already read perceptually.
    const span = width - 2 * margin;
    const segment = (knob) => span * (0.04 + 0.21 * clamp01(knob.normalisedValue()));
    const top = margin;
    const bottom = height - margin;
    const sustainY = bottom - (bottom - top) * clamp01(sustain.normalisedValue());

    const x0 = margin;
    const x1 = x0 + segment(attack);
    const x2 = x1 + segment(decay);
    const x4 = width - margin;
    const x3 = x4 - segment(release);
    const points = [[x0, bottom], [x1, top], [x2, sustainY], [Math.max(x2, x3), sustainY], [x4, bottom]];
    const line = points.map(([x, y], i) => `${i === 0 ? "M" : "L"} ${x.toFixed(1)} ${y.toFixed(1)}`).join(" ");
    setAttribute(this.path, "d", line);
    setAttribute(this.fill, "d", `${line} Z`);
  }
}
