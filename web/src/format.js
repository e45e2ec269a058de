// Turns parameter values into the text a musician reads next to a control. Pure functions, so
// they are shared by the page and the Node-side tests.

const maxDecimals = 4;

/**
 * Number of decimals needed to write x (as JavaScript would print it), at most 4. The plug-in's
 * ranges are single-precision floats sent as doubles (0.01 arrives as 0.009999999776482582), so
 * x is first rounded to the six significant digits a float holds.
 */
export function decimalsOf(x) {
  if (!Number.isFinite(x)) return 0;
  x = Number(x.toPrecision(6));
  if (Number.isInteger(x)) return 0;
  const text = Math.abs(x).toString();
  const exponent = text.match(/e-(\d+)$/);
  if (exponent) return maxDecimals;
  const point = text.indexOf(".");
  return Math.min(maxDecimals, point < 0 ? 0 : text.length - point - 1);
}

/**
 * Decimals that show every legal value of a range: a stepped range needs those of its start and
 * interval (0.001 + k * 0.01 needs three); a continuous one gets at least two.
 */
export function displayDecimals({ start = 0, end = 1, interval = 0 }) {
  if (interval > 0) return Math.max(decimalsOf(start), decimalsOf(interval));
  return Math.min(maxDecimals, Math.max(2, decimalsOf(start), decimalsOf(end)));
}

/**
 * The unit shown for a slider: the parameter's own label when it has one, otherwise the
 * front end's fallback for that parameter.
 */
export function unitFor(properties, fallbackUnit = "") {
  const label = typeof properties.label === "string" ? properties.label.trim() : "";
  return label !== "" ? label : fallbackUnit;
}

/** Formats a slider value given in the parameter's own range and unit. */
export function formatSliderValue(value, properties, unit) {
  if (!Number.isFinite(value)) return "–";

  if (unit === "%") {
    // 0..1 amounts read better as percentages; a range already in percent is left alone.
    const isFraction = properties.end <= 1;
    const percent = isFraction ? value * 100 : value;
    const interval = isFraction ? (properties.interval || 0) * 100 : properties.interval || 0;
    const decimals = interval > 0 ? decimalsOf(Number(interval.toPrecision(6))) : isFraction ? 0 : 1;
    return `${trimNegativeZero(percent.toFixed(decimals))}%`;
  }

  const text = trimNegativeZero(value.toFixed(displayDecimals(properties)));
  return unit === "" ? text : `${text} ${unit}`;
}

function trimNegativeZero(text) {
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

const noteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

/** MIDI note name with middle C (60) as C4. */
export function noteName(note) {
  return `${noteNames[((note % 12) + 12) % 12]}${Math.floor(note / 12) - 1}`;
}
