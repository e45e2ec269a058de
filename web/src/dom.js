export function element(tag, className, attributes = {}) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  return node;
}

const svgNamespace = "http://www.w3.org/2000/svg";

export function svgElement(tag, attributes = {}) {
  const node = document.createElementNS(svgNamespace, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  return node;
}

export const clamp01 = (x) => (Number.isFinite(x) ? Math.min(1, Math.max(0, x)) : 0);

// Writes that would change nothing are skipped: each one still costs the page a style pass and
// a repaint, and the host's automation asks for a control's update many times a second.
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

export function setAttribute(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

export function removeAttribute(node, name) {
  if (node.hasAttribute(name)) node.removeAttribute(name);
}

export function toggleClass(node, name, on) {
  if (node.classList.contains(name) !== on) node.classList.toggle(name, on);
}

/** Sets an element property (disabled, tabIndex) only when it differs: setting one rewrites its attribute. */
export function setProperty(node, name, value) {
  if (node[name] !== value) node[name] = value;
}

//==============================================================================
// Renders asked for by key, each run once in a coming animation frame: a host may move a
// parameter every audio block, several times a frame, and only the latest value can be seen.
// A frame that draws is followed by one that does not, so that automation the host keeps up is
// drawn at half the display's rate: the plug-in's web view paints in software on Linux, and
// each frame drawn repaints much of the panel. A render asked for after a quiet frame runs in
// the next one, any other in the one after.
const pendingRenders = new Map();
let frameRequested = false;
let rendering = false;

function runPendingRenders() {
  rendering = true;
  try {
    for (const [key, render] of pendingRenders) {
      pendingRenders.delete(key);
      render();
    }
  } finally {
    rendering = false;
    requestAnimationFrame(rest);
  }
}

function rest() {
  if (pendingRenders.size > 0) requestAnimationFrame(runPendingRenders);
  else frameRequested = false;
}

export function renderInNextFrame(key, render) {
  pendingRenders.set(key, render);
  if (!frameRequested) {
    frameRequested = true;
    requestAnimationFrame(runPendingRenders);
  }
}

/**
 * Renders at once, or, while a frame's renders run, once after those asked for so far: for a
 * display that follows several controls, and follows the page's own edits without delay.
 */
export function renderAfterPending(key, render) {
  if (rendering) pendingRenders.set(key, render);
  else render();
}

/** Drops a render asked for by key, for when it has just been done another way. */
export function cancelRender(key) {
  pendingRenders.delete(key);
}
