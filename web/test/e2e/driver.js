// Lets the editor's end-to-end tests (tests/gui) drive this page inside the plug-in's own web
// view, which runs in a child process they cannot reach. The dev server adds this module only
// when started with KORVANE_E2E_DRIVER_PORT (see vite.config.js); it then asks the test host on
// that loopback port for scripts, runs them in the page and posts their results back.
//
// Protocol, one request at a time, every body JSON sent as text/plain (no CORS preflight):
//   POST /hello  { session, href }                     once, when the page has loaded
//   GET  /next?session=S                               200 { id, source } or 204: nothing yet
//   POST /result { session, id, ok, value | error }    for each script
// A script is the body of an async function given the page's JUCE library as `juce` and
// `until (predicate, timeoutMs)`, which waits for a condition in the page; what it returns must
// survive JSON.stringify (undefined comes back as null).

import * as juce from "juce-framework-frontend";

const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;
const retryDelayMs = 100;

// Only tells one load of the page from the next; nothing depends on it being unpredictable.
const session = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(predicate, timeoutMs = 10000) {
  const deadline = performance.now() + timeoutMs;
  while (!(await predicate())) {
    if (performance.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${predicate}`);
    await sleep(10);
  }
}

function post(base, path, body) {
  return fetch(`${base}${path}`, {
    method: "POST",
    headers: { "Content-Type": "text/plain" },
    body: JSON.stringify({ session, ...body }),
    cache: "no-store",
  });
}

/** Runs one script; what it returned or threw, ready to post. */
async function run(script) {
  let result;
  try {
    const value = await new AsyncFunction("juce", "until", script.source)(juce, until);
    result = { ok: true, value: value === undefined ? null : value };
  } catch (error) {
    const text = error instanceof Error ? `${error.name}: ${error.message}\n${error.stack}` : String(error);
    result = { ok: false, error: text };
  }

  try {
    JSON.stringify(result);
  } catch (error) {
    result = { ok: false, error: `the result is not JSON: ${error}` };
  }
  return { id: script.id, ...result };
}

/** Retries until the host has answered, so that nothing it waits for goes missing. */
async function postUntilAnswered(base, path, body) {
  for (;;) {
    try {
      if ((await post(base, path, body)).ok) return;
    } catch {}
    await sleep(retryDelayMs);
  }
}

async function nextScript(base) {
  try {
    const response = await fetch(`${base}/next?session=${encodeURIComponent(session)}`, { cache: "no-store" });
    if (response.status === 200) return await response.json();
    // 204: the host held the request for a while and had nothing.
    if (response.status === 204) return null;
  } catch {}
  await sleep(retryDelayMs);
  return null;
}

export async function startDriver(port) {
  const base = `http://127.0.0.1:${port}`;
  await postUntilAnswered(base, "/hello", { href: location.href });

  for (;;) {
    const script = await nextScript(base);
    if (script !== null) await postUntilAnswered(base, "/result", await run(script));
  }
}
