// The panel against a fake of the plug-in's editor: what the page asks for at load, how it
// shows the relays' properties and values, and what it sends back.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import {
  startHarness,
  sentMessages,
  protocolFaults,
  waitUntilConnected,
  centreOf,
  settle,
  artifactsDir,
  viewport,
} from "./support/harness.js";
import { parameters, parameterById, relayEventId } from "./support/parameters.js";
import { hidings } from "./support/hidings.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

const control = (id) => `.control[data-param="${id}"]`;
const knob = (id) => `${control(id)} .knob`;

/** Messages the page posted for one relay, after the first `skip` of all messages. */
async function relayMessages(page, id, skip = 0) {
  const eventId = relayEventId(parameterById.get(id));
  return (await sentMessages(page)).slice(skip).filter((m) => m.eventId === eventId).map((m) => m.payload);
}

async function dragVertically(page, id, steps) {
  const { x, y } = await centreOf(page, knob(id));
  await page.mouse.move(x, y);
  await page.mouse.down();
  let currentY = y;
  for (const dy of steps) {
    currentY += dy;
    await page.mouse.move(x, currentY);
  }
  await page.mouse.up();
  await settle(page);
}

describe("loading", () => {
  it("asks each of the fifteen relays once for its initial update, and sends nothing else", async () => {
    const { page, pageErrors } = await harness.openConnectedPage();
    await settle(page);
    const sent = await sentMessages(page);

    const requested = sent.filter((m) => m.payload?.eventType === "requestInitialUpdate").map((m) => m.eventId);
    assert.deepEqual(requested.toSorted(), parameters.map(relayEventId).toSorted());
    assert.equal(sent.length, requested.length, `unexpected messages: ${JSON.stringify(sent)}`);
    assert.deepEqual(pageErrors, []);
    await page.close();
  });

  it("shows every control with the name, range, choices and value its relay sent", async () => {
    const { page } = await harness.openConnectedPage();
    const expectedText = {
      cutoff: "2000 Hz",
      resonance: "10%",
      attack: "0.011 s",
      decay: "0.101 s",
      sustain: "100%",
      release: "1.001 s",
      legato: "Off",
      glideTime: "50 ms",
      wubEnabled: "Off",
      wubRate: "2.00 Hz",
      wubDepth: "80%",
      wubCenter: "500 Hz",
      wubResonance: "50%",
    };

    for (const p of parameters) {
      const root = page.locator(control(p.id));
      assert.equal(await root.locator(".control__name").textContent(), p.name, p.id);

      if (p.kind === "slider") {
        const dial = root.locator(".knob");
        assert.equal(await dial.getAttribute("aria-valuemin"), String(p.start), p.id);
        assert.equal(await dial.getAttribute("aria-valuemax"), String(p.end), p.id);
        assert.equal(await dial.getAttribute("aria-disabled"), "false", p.id);
      }
      if (p.kind === "comboBox") {
        assert.deepEqual(await root.locator(".segmented__option").allTextContents(), p.choices);
        const selected = await root.locator('.segmented__option[aria-checked="true"]').allTextContents();
        assert.deepEqual(selected, [p.choices[p.value]], p.id);
      } else {
        assert.equal(await root.locator(".control__value").textContent(), expectedText[p.id], p.id);
      }
    }

    const groups = await page.locator(".group .panel__title").allTextContents();
    assert.deepEqual(groups, ["Oscillator", "Filter", "Envelope", "Legato / Glide", "Wub"]);
    await page.close();
  });
});

describe("sending values", () => {
  it("wraps a drag in one gesture and sends values in the parameter's own units", async () => {
    const { page } = await harness.openConnectedPage();
    const skip = (await sentMessages(page)).length;

    await dragVertically(page, "cutoff", [-1, -10, -10, -10]);

    const events = await relayMessages(page, "cutoff", skip);
    const types = events.map((e) => e.eventType);
    assert.equal(types[0], "sliderDragStarted");
    assert.equal(types.at(-1), "sliderDragEnded");
    const values = events.slice(1, -1).map((e) => e.value);
    assert.ok(values.length >= 2, JSON.stringify(events));
    assert.deepEqual(new Set(types.slice(1, -1)), new Set(["valueChanged"]));

    // A one-pixel move from 2000 Hz lands near it: the page scaled with the real range.
    assert.ok(values[0] > 2000 && values[0] < 2200, `first value ${values[0]}`);
    for (const [i, v] of values.entries()) {
      assert.ok(Number.isInteger(v), `value ${v} is not on the 1 Hz grid`);
      if (i > 0) assert.ok(v >= values[i - 1], "values went down while dragging up");
    }
    const last = values.at(-1);
    assert.equal(await page.locator(`${control("cutoff")} .control__value`).textContent(), `${last} Hz`);
    assert.equal(await page.evaluate(() => window.__fakeJuce.valueOf("cutoff")), last);
    assert.deepEqual(await protocolFaults(page), []);
    await page.close();
  });

  for (const { what, hide } of hidings) {
    it(`ends a drag under way on the page being ${what}, and the next drag works as before`, async () => {
      const { page } = await harness.openConnectedPage();
      const skip = (await sentMessages(page)).length;
      const { x, y } = await centreOf(page, knob("cutoff"));
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x, y - 20);

      await page.evaluate(hide);
      await settle(page);
      const types = async () => (await relayMessages(page, "cutoff", skip)).map((e) => e.eventType);
      assert.equal((await types()).at(-1), "sliderDragEnded");
      assert.equal(await page.locator(`${control("cutoff")}.is-dragging`).count(), 0);

      // The button coming up later, or moves with it still down, send nothing more.
      const sentAtHide = (await types()).length;
      await page.mouse.move(x, y - 40);
      await page.mouse.up();
      await settle(page);
      assert.equal((await types()).length, sentAtHide);

      await dragVertically(page, "cutoff", [-10]);
      const after = (await types()).slice(sentAtHide);
      assert.equal(after[0], "sliderDragStarted");
      assert.equal(after.at(-1), "sliderDragEnded");
      assert.equal(after.filter((t) => t === "sliderDragStarted").length, 1);
      assert.deepEqual(await protocolFaults(page), []);
      await page.close();
    });
  }

  it("clamps a drag past the end of the range", async () => {
    const { page } = await harness.openConnectedPage();
    const skip = (await sentMessages(page)).length;

    await dragVertically(page, "resonance", [40, 40, 40, 40, 40]);

    const values = (await relayMessages(page, "resonance", skip)).filter((e) => e.eventType === "valueChanged");
    assert.equal(values.at(-1).value, 0);
    assert.equal(await page.locator(`${control("resonance")} .control__value`).textContent(), "0%");
    assert.deepEqual(await protocolFaults(page), []);
    await page.close();
  });

  it("moves a stepped, skewed slider by one key press even where a small step would round back", async () => {
    const { page } = await harness.openConnectedPage();
    const skip = (await sentMessages(page)).length;

    await page.locator(knob("attack")).press("ArrowUp");
    await settle(page);

    const events = await relayMessages(page, "attack", skip);
    assert.deepEqual(
      events.map((e) => e.eventType),
      ["sliderDragStarted", "valueChanged", "sliderDragEnded"],
    );
    assert.ok(Math.abs(events[1].value - 0.021) < 1e-9, `value ${events[1].value}`);
    assert.equal(await page.locator(`${control("attack")} .control__value`).textContent(), "0.021 s");
    assert.deepEqual(await protocolFaults(page), []);
    await page.close();
  });

  it("sends toggle states as booleans and choices as normalised indices", async () => {
    const { page } = await harness.openConnectedPage();
    const skip = (await sentMessages(page)).length;

    await page.locator(`${control("legato")} .switch`).click();
    await page.locator(`${control("oscType")} .segmented__option`, { hasText: "Square" }).click();
    await page.locator(`${control("oscType")} .segmented__option`, { hasText: "Sine" }).click();
    await page.locator(`${control("wubFilterType")} .segmented__option`, { hasText: "BPF" }).click();
    await settle(page);

    const valuesOf = async (id) =>
      (await relayMessages(page, id, skip)).filter((e) => e.eventType === "valueChanged").map((e) => e.value);
    assert.deepEqual(await valuesOf("legato"), [true]);
    assert.deepEqual(await valuesOf("oscType"), [1, 0]);
    assert.deepEqual(await valuesOf("wubFilterType"), [1]);
    assert.equal(await page.locator(`${control("legato")} .control__value`).textContent(), "On");
    assert.deepEqual(await protocolFaults(page), []);
    await page.close();
  });

  it("keeps every control inert and silent until its properties arrive", async () => {
    const { page, pageErrors } = await harness.openPage({ holdInitialUpdates: true });
    await settle(page);
    assert.equal(await page.locator('.knob[aria-disabled="false"]').count(), 0);
    assert.equal(await page.locator(".switch:not([disabled])").count(), 0);

    await dragVertically(page, "cutoff", [-20, -20]);
    await page.locator(knob("wubRate")).press("ArrowUp");
    await page.locator(knob("wubRate")).dispatchEvent("wheel", { deltaY: -100 });
    await page.locator(`${control("legato")} .switch`).dispatchEvent("click");
    await page.locator(`${control("oscType")} .segmented`).click({ force: true });
    await settle(page);

    const early = (await sentMessages(page)).filter((m) => m.payload?.eventType !== "requestInitialUpdate");
    assert.deepEqual(early, []);

    // Once the properties are in, the same gesture goes through, scaled with the real range.
    await page.evaluate(() => window.__fakeJuce.releaseInitialUpdates());
    await waitUntilConnected(page);
    const skip = (await sentMessages(page)).length;
    await dragVertically(page, "cutoff", [-1]);
    const [, changed] = await relayMessages(page, "cutoff", skip);
    assert.equal(changed.eventType, "valueChanged");
    assert.ok(changed.value > 2000 && changed.value < 2200, `value ${changed.value}`);
    assert.deepEqual(await protocolFaults(page), []);
    assert.deepEqual(pageErrors, []);
    await page.close();
  });
});

describe("receiving values", () => {
  it("shows values the plug-in changes, without sending them back", async () => {
    const { page } = await harness.openConnectedPage();
    await settle(page);
    const skip = (await sentMessages(page)).length;

    await page.evaluate(() => {
      const fake = window.__fakeJuce;
      fake.setValue("cutoff", 440);
      fake.setValue("release", 0.25);
      fake.setValue("legato", true);
      fake.setValue("oscType", 2);
      fake.setValue("wubEnabled", true);
      fake.setValue("wubFilterType", 1);
    });
    await settle(page);

    const valueText = (id) => page.locator(`${control(id)} .control__value`).textContent();
    const selected = (id) => page.locator(`${control(id)} .segmented__option[aria-checked="true"]`).textContent();
    assert.equal(await valueText("cutoff"), "440 Hz");
    assert.equal(await page.locator(knob("cutoff")).getAttribute("aria-valuenow"), "440");
    assert.equal(await valueText("release"), "0.250 s");
    assert.equal(await page.locator(`${control("legato")} .switch`).getAttribute("aria-checked"), "true");
    assert.equal(await selected("oscType"), "Square");
    assert.equal(await selected("wubFilterType"), "BPF");
    assert.equal(await page.locator(".group--wub").evaluate((e) => e.classList.contains("is-bypassed")), false);

    assert.deepEqual((await sentMessages(page)).slice(skip), []);
    await page.close();
  });
});

// A host may move a parameter every audio block, several times within one frame; the page need
// draw a control only once a frame, with the latest value. The editor's events are sent here in
// one task, right after a frame, so they all fall within the next.
const bursts = [
  {
    id: "cutoff",
    values: [300, 400, 500, 600, 700],
    shown: { selector: ".control__value", text: "700 Hz" },
  },
  { id: "legato", values: [true, false, true], shown: { selector: ".control__value", text: "On" } },
  {
    id: "oscType",
    values: [1, 0, 1],
    shown: { selector: '.segmented__option[aria-checked="true"]', text: "Square" },
  },
];

describe("following the host", () => {
  for (const { id, values, shown } of bursts) {
    it(`draws ${id} once for a burst of values within a frame, ending on the last`, async () => {
      const { page } = await harness.openConnectedPage();
      await settle(page);

      const writes = await page.evaluate(
        async ({ id, eventId, values }) => {
          const control = document.querySelector(`.control[data-param="${id}"]`);
          const records = [];
          const observer = new MutationObserver((found) => records.push(...found));
          await new Promise(requestAnimationFrame);
          observer.observe(control, { subtree: true, childList: true, attributes: true, characterData: true });
          for (const value of values)
            window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify({ eventType: "valueChanged", value }));
          // The page draws the editor's values within two frames; a few more show any later writes.
          for (let frame = 0; frame < 4; ++frame) await new Promise(requestAnimationFrame);
          records.push(...observer.takeRecords());
          observer.disconnect();

          // How often each part of the control was written: its attributes, its text, its children.
          const parts = [...control.querySelectorAll("*")];
          const counts = {};
          for (const record of records) {
            const node = record.target.nodeType === Node.TEXT_NODE ? record.target.parentNode : record.target;
            const part = node === control ? "control" : `${node.getAttribute("class")} #${parts.indexOf(node)}`;
            const key = `${part}: ${record.attributeName ?? record.type}`;
            counts[key] = (counts[key] ?? 0) + 1;
          }
          return counts;
        },
        { id, eventId: relayEventId(parameterById.get(id)), values },
      );

      assert.ok(Object.keys(writes).length > 0, "the burst changed nothing on the page");
      const repeated = Object.entries(writes).filter(([, count]) => count > 1);
      assert.deepEqual(repeated, [], "parts written more than once");
      assert.equal(await page.locator(`${control(id)} ${shown.selector}`).textContent(), shown.text);
      await page.close();
    });
  }
});

describe("window", () => {
  async function assertFits(page) {
    const size = await page.evaluate(() => ({
      width: document.documentElement.scrollWidth,
      height: document.documentElement.scrollHeight,
    }));
    assert.ok(size.width <= viewport.width && size.height <= viewport.height, JSON.stringify(size));
    for (const selector of [".group", ".keyboard-panel", ".control"]) {
      const boxes = await page
        .locator(selector)
        .evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
      for (const box of boxes) {
        assert.ok(box.left >= 0 && box.top >= 0, `${selector} starts off-screen`);
        assert.ok(box.right <= viewport.width && box.bottom <= viewport.height, `${selector} ends off-screen`);
      }
    }
  }

  it("fits 1200 x 780 without scrolling, with a chord held for the screenshot", async () => {
    const { page } = await harness.openConnectedPage();
    await assertFits(page);

    for (const key of ["a", "d", "g"]) await page.keyboard.down(key);
    await settle(page);
    assert.equal(await page.locator(".key.is-down").count(), 3);
    await mkdir(artifactsDir, { recursive: true });
    await page.screenshot({ path: join(artifactsDir, "korvane-page-chromium.png") });
    for (const key of ["a", "d", "g"]) await page.keyboard.up(key);
    await page.close();
  });

  it("says so when opened without the plug-in, and still works as a page", async () => {
    const { page, pageErrors } = await harness.openPage({ backend: false });
    const banner = page.locator("#connection-banner");
    assert.equal(await banner.isVisible(), true);
    assert.match(await banner.textContent(), /Not connected to the Korvane plug-in/);
    assert.equal(await page.locator("#connection-status .status__text").textContent(), "Not connected");
    assert.equal(await page.locator('.knob[aria-disabled="false"]').count(), 0);
    await assertFits(page);

    await page.locator('.key[data-offset="0"]').click();
    await page.keyboard.press("a");
    await dragVertically(page, "cutoff", [-10]);
    await mkdir(artifactsDir, { recursive: true });
    await page.screenshot({ path: join(artifactsDir, "korvane-page-chromium-offline.png") });
    assert.deepEqual(pageErrors, []);
    await page.close();
  });
});
