// Builds the page, serves the build on a free loopback port and drives it with the system's
// Chromium. Nothing is downloaded: playwright-core only talks to /usr/bin/chromium.

import { mkdtemp, mkdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build, preview } from "vite";
import { chromium } from "playwright-core";
import { installFakeJuce } from "./fake-juce.js";
import { parameters } from "./parameters.js";

export const webDir = fileURLToPath(new URL("../..", import.meta.url));
export const artifactsDir = resolve(process.env.KORVANE_ARTIFACTS_DIR || join(webDir, "test-results"));
export const viewport = { width: 1200, height: 780 };

const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/**
 * Starts everything a page test needs; call stop() when done.
 * @returns {Promise<{ openPage: Function, openConnectedPage: Function, stop: Function }>}
 */
export async function startHarness() {
  const scratch = await mkdtemp(join(tmpdir(), "korvane-web-"));
  const outDir = join(scratch, "dist");
  const userDataDir = join(scratch, "chromium-profile");
  await mkdir(userDataDir);

  const viteOptions = { root: webDir, configFile: join(webDir, "vite.config.js"), logLevel: "warn" };
  await build({ ...viteOptions, build: { outDir, emptyOutDir: true } });
  const server = await preview({
    ...viteOptions,
    build: { outDir },
    preview: { host: "127.0.0.1", port: 0, strictPort: false, open: false },
  });
  const { port } = server.httpServer.address();
  const url = `http://127.0.0.1:${port}/`;

  let context;
  try {
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: chromiumArgs,
      viewport,
      // Chromium keeps crash reports and caches under the home even with a profile of its own.
      env: { ...process.env, HOME: scratch, XDG_CONFIG_HOME: join(scratch, "config"), XDG_CACHE_HOME: join(scratch, "cache") },
    });
  } catch (error) {
    await server.close();
    throw error;
  }

  /**
   * Opens the editor page. With a backend (the default) the fake window.__JUCE__ is installed
   * first; pass { backend: false } for a plain browser.
   */
  async function openPage({ backend = true, holdInitialUpdates = false } = {}) {
    const page = await context.newPage();
    const pageErrors = [];
    page.on("pageerror", (error) => pageErrors.push(error.message));
    if (backend) await page.addInitScript(installFakeJuce, { parameters, holdInitialUpdates });
    await page.goto(url);
    await page.waitForSelector(".keys .key");
    return { page, pageErrors };
  }

  /** Opens the page with the fake backend and waits until it has connected. */
  async function openConnectedPage() {
    const opened = await openPage();
    await waitUntilConnected(opened.page);
    return opened;
  }

  async function stop() {
    await context?.close();
    await server.close();
    await rm(scratch, { recursive: true, force: true });
  }

  return { openPage, openConnectedPage, stop };
}

//==============================================================================
// Reading what the page sent through the fake backend.

export const sentMessages = (page) => page.evaluate(() => window.__fakeJuce.sent);
export const protocolFaults = (page) => page.evaluate(() => window.__fakeJuce.faults);

/** [note, velocity, isNoteOn] of every sendMidiNote call, in order. */
export async function midiCalls(page) {
  const sent = await sentMessages(page);
  return sent
    .filter((m) => m.eventId === "__juce__invoke" && m.payload.name === "sendMidiNote")
    .map((m) => m.payload.params);
}

/** Waits until every control has had its properties, i.e. the page shows as connected. */
export async function waitUntilConnected(page) {
  await page.waitForSelector('#connection-status[data-state="connected"]');
}

/** Centre of an element, for mouse gestures. */
export async function centreOf(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/**
 * Lets the page and the fake backend's queued replies run, and the page draw what they brought:
 * it draws the editor's values within two frames.
 */
export const settle = (page) =>
  page.evaluate(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await new Promise(requestAnimationFrame);
    await new Promise(requestAnimationFrame);
  });
