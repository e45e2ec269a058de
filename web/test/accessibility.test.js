// The page for keyboard and low-vision users: every control shows where the keyboard focus is,
// every text stands out from what lies behind it, and the choice groups behave as radio groups.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHarness, sentMessages, settle } from "./support/harness.js";
import { parameterById, relayEventId } from "./support/parameters.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

/**
 * Installs window.__colours in the page: what an element's text and its surroundings look like
 * once the backgrounds (gradients as each of their stops), translucent colours and the opacity
 * of every ancestor have been composited, as WCAG's contrast ratio reads them.
 */
function installColourTools() {
  const parse = (text) => {
    const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const colours = (text) => (text.match(/rgba?\([^)]*\)/g) ?? []).map(parse);
  const over = (top, bottom) => ({
    r: top.a * top.r + (1 - top.a) * bottom.r,
    g: top.a * top.g + (1 - top.a) * bottom.g,
    b: top.a * top.b + (1 - top.a) * bottom.b,
    a: 1,
  });
  const fade = (colour, under, opacity) => over({ ...colour, a: opacity }, under);
  const luminance = ({ r, g, b }) => {
    const linear = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const ratio = (x, y) => {
    const [light, dark] = [luminance(x), luminance(y)].sort((p, q) => q - p);
    return (light + 0.05) / (dark + 0.05);
  };

  /** Each way the node's own background can look where it is painted (one per gradient stop). */
  function layersOf(node) {
    const style = getComputedStyle(node);
    const base = parse(style.backgroundColor);
    const stops = colours(style.backgroundImage);
    return stops.length === 0 ? [base] : stops.map((stop) => over(stop, { ...base, a: 1 }));
  }

  /**
   * Every combination of gradient stops along the ancestors of `node` (itself included when
   * `withSelf`): the colour behind it, and a function that brings a colour painted on that
   * background through the opacity of the ancestors.
   */
  function backdrops(node, withSelf) {
    const chain = [];
    for (let n = withSelf ? node : node.parentElement; n !== null; n = n.parentElement) chain.unshift(n);

    let results = [{ colour: { r: 255, g: 255, b: 255, a: 1 }, fades: [] }];
    for (const n of chain) {
      const opacity = Number(getComputedStyle(n).opacity);
      results = results.flatMap(({ colour, fades }) =>
        layersOf(n).map((layer) => {
          const isTransparent = layer.a === 0;
          return {
            colour: isTransparent ? colour : over(layer, colour),
            fades: opacity < 1 ? [...fades, { under: colour, opacity }] : fades,
          };
        }),
      );
    }
    return results.map(({ colour, fades }) => {
      const seen = (c) => fades.reduceRight((result, f) => fade(result, f.under, f.opacity), c);
      return { background: colour, seen };
    });
  }

  /** The worst contrast of `foreground` (a CSS colour) painted on `node`'s background. */
  function worstContrast(node, foreground, withSelf) {
    return Math.min(
      ...backdrops(node, withSelf).map(({ background, seen }) =>
        ratio(seen(over(parse(foreground), background)), seen(background)),
      ),
    );
  }

  const isShown = (node) => node.getClientRects().length > 0 && getComputedStyle(node).visibility === "visible";
  const isDisabled = (node) => node.closest('[disabled], [aria-disabled="true"]') !== null;

  window.__colours = {
    worstContrast,
    /** Every shown text of an enabled element with its worst contrast, lowest first. */
    textContrasts() {
      const found = [];
      for (const node of document.body.querySelectorAll("*")) {
        const text = [...node.childNodes]
          .filter((child) => child.nodeType === Node.TEXT_NODE)
          .map((child) => child.textContent.trim())
          .join(" ")
          .trim();
        if (text === "" || !isShown(node) || isDisabled(node)) continue;
        found.push({ text, ratio: worstContrast(node, getComputedStyle(node).color, true) });
      }
      return found.sort((x, y) => x.ratio - y.ratio);
    },
  };
}

/** What the element that has the keyboard focus is, and how its focus is drawn. */
function describeFocus() {
  const node = document.activeElement;
  const style = getComputedStyle(node);
  const control = node.closest(".control");
  return {
    name: control?.dataset.param ?? node.getAttribute("aria-label") ?? node.className,
    role: node.getAttribute("role") ?? node.tagName.toLowerCase(),
    checked: node.getAttribute("aria-checked"),
    outlineStyle: style.outlineStyle,
    outlineWidth: parseFloat(style.outlineWidth),
    outlineContrast: window.__colours.worstContrast(node, style.outlineColor, false),
  };
}

describe("keyboard focus", () => {
  it("reaches every control once, each group of choices once, and shows a clear ring on each", async () => {
    const { page } = await harness.openConnectedPage();
    await page.evaluate(installColourTools);

    const stops = [];
    for (let i = 0; i < 40; ++i) {
      await page.keyboard.press("Tab");
      const focus = await page.evaluate(describeFocus);
      // Between the last control and the first the focus may rest on the page itself.
      if (focus.role === "body") continue;
      if (stops.length > 0 && focus.name === stops[0].name && focus.role === stops[0].role) break;
      stops.push(focus);
    }

    const knobs = [...parameterById.values()].filter((p) => p.kind === "slider").map((p) => p.id);
    assert.deepEqual(
      stops.map((s) => s.name).toSorted(),
      [...knobs, "legato", "wubEnabled", "oscType", "wubFilterType", "Octave down", "Octave up"].toSorted(),
    );

    for (const stop of stops) {
      assert.equal(stop.outlineStyle, "solid", stop.name);
      assert.ok(stop.outlineWidth >= 2, `${stop.name}: ${stop.outlineWidth} px`);
      assert.ok(stop.outlineContrast >= 3, `${stop.name}: ring contrast ${stop.outlineContrast.toFixed(2)}`);
      if (stop.role === "radio") assert.equal(stop.checked, "true", `${stop.name}: the tab stop is not the choice`);
    }
    await page.close();
  });
});

describe("contrast", () => {
  const states = [
    { what: "connected, with the wub effect off", open: () => harness.openConnectedPage() },
    {
      what: "connected, with the wub effect on and keys held",
      open: async () => {
        const opened = await harness.openConnectedPage();
        await opened.page.locator('.control[data-param="wubEnabled"] .switch').click();
        for (const key of ["a", "w"]) await opened.page.keyboard.down(key);
        return opened;
      },
    },
    { what: "without the plug-in", open: () => harness.openPage({ backend: false }) },
  ];

  for (const state of states) {
    it(`keeps every text at 4.5:1 or more, ${state.what}`, async () => {
      const { page, pageErrors } = await state.open();
      await settle(page);
      await page.evaluate(installColourTools);

      const contrasts = await page.evaluate(() => window.__colours.textContrasts());
      assert.ok(contrasts.length > 20, `only ${contrasts.length} texts found`);
      const failing = contrasts.filter((c) => c.ratio < 4.5).map((c) => `"${c.text}" ${c.ratio.toFixed(2)}:1`);
      assert.deepEqual(failing, []);
      assert.deepEqual(pageErrors, []);
      await page.close();
    });
  }
});

describe("choice groups", () => {
  const option = (id, text) =>
    `.control[data-param="${id}"] .segmented__option:text-is("${text}")`;

  async function choiceValuesSent(page, id, skip) {
    const eventId = relayEventId(parameterById.get(id));
    return (await sentMessages(page))
      .slice(skip)
      .filter((m) => m.eventId === eventId && m.payload.eventType === "valueChanged")
      .map((m) => m.payload.value);
  }

  async function checkedAndFocused(page, id) {
    return page.evaluate((param) => {
      const options = [...document.querySelectorAll(`.control[data-param="${param}"] .segmented__option`)];
      return {
        checked: options.filter((o) => o.getAttribute("aria-checked") === "true").map((o) => o.textContent),
        tabStops: options.filter((o) => o.tabIndex === 0).map((o) => o.textContent),
        focused: document.activeElement.textContent,
      };
    }, id);
  }

  it("moves the choice with the arrow keys, Home and End, wrapping round at the ends", async () => {
    const { page } = await harness.openConnectedPage();
    const skip = (await sentMessages(page)).length;
    await page.locator(option("oscType", "Saw")).focus();

    const steps = [
      ["ArrowDown", "Square"],
      ["ArrowRight", "Sine"],
      ["ArrowUp", "Square"],
      ["ArrowLeft", "Saw"],
      ["Home", "Sine"],
      ["End", "Square"],
    ];
    for (const [key, expected] of steps) {
      await page.keyboard.press(key);
      assert.deepEqual(await checkedAndFocused(page, "oscType"), {
        checked: [expected],
        tabStops: [expected],
        focused: expected,
      }, key);
    }
    await settle(page);

    // Each move is one complete change, as a click would be (index / (choices - 1)).
    assert.deepEqual(await choiceValuesSent(page, "oscType", skip), [1, 0, 1, 0.5, 0, 1]);
    assert.equal(await page.evaluate(() => window.__fakeJuce.valueOf("oscType")), 2);

    // Pressing End again on the last choice sends nothing.
    await page.keyboard.press("End");
    await settle(page);
    assert.equal((await choiceValuesSent(page, "oscType", skip)).length, 6);
    await page.close();
  });

  it("leaves the group with Tab, whichever choice has the focus", async () => {
    const { page } = await harness.openConnectedPage();
    await page.locator(option("wubFilterType", "LPF")).focus();
    await page.keyboard.press("ArrowLeft");
    assert.deepEqual((await checkedAndFocused(page, "wubFilterType")).checked, ["BPF"]);

    await page.keyboard.press("Tab");
    const next = await page.evaluate(() => document.activeElement.closest(".control")?.dataset.param ?? "");
    assert.notEqual(next, "wubFilterType");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "BPF");
    await page.close();
  });
});
