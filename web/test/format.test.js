import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { formatSliderValue, unitFor, noteName } from "../src/format.js";

describe("slider value text", () => {
  const hz = { start: 20, end: 20000, interval: 1, skew: 0.3 };
  const seconds = { start: 0.001, end: 5, interval: 0.01, skew: 0.3 };
  const continuousSeconds = { start: 0.001, end: 5, interval: 0, skew: 0.3 };
  const fraction = { start: 0, end: 1, interval: 0.01 };
  const cases = [
    { value: 2000, properties: hz, unit: "Hz", text: "2000 Hz" },
    { value: 20000, properties: hz, unit: "Hz", text: "20000 Hz" },
    // What the library's snapping produces for the first step above the start.
    { value: 0.001 + 0.01 * 1, properties: seconds, unit: "s", text: "0.011 s" },
    { value: 5, properties: seconds, unit: "s", text: "5.000 s" },
    { value: 1.001, properties: continuousSeconds, unit: "s", text: "1.001 s" },
    { value: 50, properties: { start: 0, end: 1000, interval: 1 }, unit: "ms", text: "50 ms" },
    { value: 2, properties: { start: 0.1, end: 20, interval: 0.01 }, unit: "Hz", text: "2.00 Hz" },
    { value: 0.1, properties: fraction, unit: "%", text: "10%" },
    { value: 0.1 + 0.2, properties: fraction, unit: "%", text: "30%" },
    { value: 1, properties: fraction, unit: "%", text: "100%" },
    { value: 0, properties: fraction, unit: "%", text: "0%" },
    { value: 42.5, properties: { start: 0, end: 100, interval: 0 }, unit: "%", text: "42.5%" },
    { value: -0.0001, properties: { start: -1, end: 1, interval: 0.01 }, unit: "", text: "0.00" },
    { value: 0.25, properties: { start: 0, end: 2, interval: 0.05 }, unit: "dB", text: "0.25 dB" },
    { value: NaN, properties: hz, unit: "Hz", text: "–" },
    // The plug-in sends its single-precision ranges widened to doubles.
    {
      value: 0.010999999940395355,
      properties: { start: 0.0010000000474974513, end: 5, interval: 0.009999999776482582, skew: 0.3 },
      unit: "s",
      text: "0.011 s",
    },
    {
      value: 2,
      properties: { start: 0.10000000149011612, end: 20, interval: 0.009999999776482582, skew: 0.5 },
      unit: "Hz",
      text: "2.00 Hz",
    },
  ];

  for (const { value, properties, unit, text } of cases) {
    it(`shows ${value} ${unit || "(no unit)"} as "${text}"`, () => {
      assert.equal(formatSliderValue(value, properties, unit), text);
    });
  }
});

describe("slider unit", () => {
  it("prefers the parameter's own label and falls back when it has none", () => {
    assert.equal(unitFor({ label: "Hz" }, "%"), "Hz");
    assert.equal(unitFor({ label: "  " }, "%"), "%");
    assert.equal(unitFor({ label: "" }, "ms"), "ms");
    assert.equal(unitFor({}, "s"), "s");
  });
});

describe("note names", () => {
  it("names notes with middle C as C4", () => {
    assert.deepEqual([0, 48, 60, 61, 71, 127].map(noteName), ["C-1", "C3", "C4", "C#4", "B4", "G9"]);
  });
});
