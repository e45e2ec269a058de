// The keyboard's notes as the plug-in receives them through "sendMidiNote": every note-on must
// be matched by exactly one note-off, whatever way the pointer or the key gets away.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHarness, midiCalls, centreOf, settle } from "./support/harness.js";
import { hidings } from "./support/hidings.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

/** A point low on a key (offset from the lowest key shown), clear of the black keys above it. */
async function keyPoint(page, offset) {
  const box = await page.locator(`.key[data-offset="${offset}"]`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height * 0.85 };
}

async function pressMouseOn(page, offset) {
  const { x, y } = await keyPoint(page, offset);
  await page.mouse.move(x, y);
  await page.mouse.down();
}

async function moveMouseTo(page, offset) {
  const { x, y } = await keyPoint(page, offset);
  await page.mouse.move(x, y, { steps: 4 });
}

/** Checks each note is switched on and off in turn, and nothing is left sounding. */
function assertBalanced(calls) {
  const sounding = new Set();
  for (const [note, velocity, isNoteOn] of calls) {
    assert.ok(Number.isInteger(note) && note >= 0 && note <= 127, `note ${note}`);
    if (isNoteOn) {
      assert.ok(!sounding.has(note), `note ${note} switched on twice: ${JSON.stringify(calls)}`);
      assert.ok(Number.isInteger(velocity) && velocity >= 1 && velocity <= 127, `velocity ${velocity}`);
      sounding.add(note);
    } else {
      assert.ok(sounding.delete(note), `note ${note} switched off while not on: ${JSON.stringify(calls)}`);
      assert.equal(velocity, 0);
    }
  }
  assert.deepEqual([...sounding], [], `left sounding: ${JSON.stringify(calls)}`);
}

const onOff = (calls) => calls.map(([note, , isNoteOn]) => [note, isNoteOn]);

/**
 * For releases that must happen on the spot, not when the key or button is finally let go:
 * the notes sent so far, and the notes whose keys show as down now.
 */
async function assertNotesSoFar(page, notes, notesShownDown = []) {
  await settle(page);
  assert.deepEqual(onOff(await midiCalls(page)), notes);
  const shownDown = await page.locator(".key.is-down").evaluateAll((keys) => keys.map((k) => Number(k.dataset.note)));
  assert.deepEqual(shownDown, notesShownDown);
}

const blurWindow = (page) => page.evaluate(() => window.dispatchEvent(new Event("blur")));

describe("playing", () => {
  const cases = [
    {
      name: "a mouse click on a key",
      play: async (page) => {
        await pressMouseOn(page, 0);
        assert.equal(await page.locator('.key[data-offset="0"]').getAttribute("class"), "key key--white is-down");
        await page.mouse.up();
      },
      notes: [[48, true], [48, false]],
    },
    {
      name: "a mouse sliding to the next key and off the keyboard before letting go",
      play: async (page) => {
        await pressMouseOn(page, 0);
        await moveMouseTo(page, 2);
        // Straight up from D3, over no other key.
        const { x } = await keyPoint(page, 2);
        const header = await centreOf(page, ".topbar");
        await page.mouse.move(x, header.y, { steps: 4 });
        await assertNotesSoFar(page, [[48, true], [48, false], [50, true], [50, false]]);
        await page.mouse.up();
      },
      notes: [[48, true], [48, false], [50, true], [50, false]],
    },
    {
      name: "computer keys, with auto-repeat ignored",
      play: async (page) => {
        await page.keyboard.down("a");
        await page.keyboard.down("a");
        await page.keyboard.down("a");
        await page.keyboard.down("w");
        await page.keyboard.up("a");
        await page.keyboard.up("w");
        await page.keyboard.press("k");
      },
      notes: [[48, true], [49, true], [48, false], [49, false], [60, true], [60, false]],
    },
    {
      name: "an octave shift, with a note held across it released where it started",
      play: async (page) => {
        await page.keyboard.down("a");
        await page.keyboard.press("x");
        await page.keyboard.down("a"); // auto-repeat after the shift must not move the note
        await page.keyboard.up("a");
        await page.keyboard.press("a");
        await pressMouseOn(page, 0);
        await page.mouse.up();
      },
      notes: [[48, true], [48, false], [60, true], [60, false], [60, true], [60, false]],
    },
    {
      name: "the mouse and a computer key on the same note",
      play: async (page) => {
        await pressMouseOn(page, 0);
        await page.keyboard.down("a");
        await page.mouse.up();
        await page.keyboard.up("a");
      },
      notes: [[48, true], [48, false]],
    },
    {
      name: "a cancelled pointer",
      play: async (page) => {
        await pressMouseOn(page, 4);
        await page.evaluate(() =>
          window.dispatchEvent(
            new PointerEvent("pointercancel", { pointerId: 1, pointerType: "mouse", bubbles: true }),
          ),
        );
        await assertNotesSoFar(page, [[52, true], [52, false]]);
        await page.mouse.up();
      },
      notes: [[52, true], [52, false]],
    },
    {
      // Hosts move the keyboard focus into their own window when the plug-in's is clicked; the
      // pointer's release still reaches the page.
      name: "the window losing focus while the mouse holds a note",
      play: async (page) => {
        await pressMouseOn(page, 7);
        await blurWindow(page);
        await assertNotesSoFar(page, [[55, true]], [55]);
        await page.mouse.up();
        await assertNotesSoFar(page, [[55, true], [55, false]]);
      },
      notes: [[55, true], [55, false]],
    },
    {
      // A key let go while the page has no focus sends it no key-up.
      name: "the window losing focus while a key and the mouse hold notes",
      play: async (page) => {
        await page.keyboard.down("d");
        await pressMouseOn(page, 7);
        await blurWindow(page);
        await assertNotesSoFar(page, [[52, true], [55, true], [52, false]], [55]);
        await page.keyboard.up("d");
        await assertNotesSoFar(page, [[52, true], [55, true], [52, false]], [55]);
        await page.mouse.up();
      },
      notes: [[52, true], [55, true], [52, false], [55, false]],
    },
    {
      name: "the window losing focus while a key and the mouse hold the same note",
      play: async (page) => {
        await page.keyboard.down("g");
        await pressMouseOn(page, 7);
        await blurWindow(page);
        await assertNotesSoFar(page, [[55, true]], [55]);
        await page.keyboard.up("g");
        await page.mouse.up();
      },
      notes: [[55, true], [55, false]],
    },
    ...hidings.map(({ what, hide }) => ({
      name: `the page being ${what} while a key and the mouse hold notes`,
      play: async (page) => {
        await page.keyboard.down("j");
        await pressMouseOn(page, 7);
        await page.evaluate(hide);
        await assertNotesSoFar(page, [[59, true], [55, true], [59, false], [55, false]]);
        await page.keyboard.up("j");
        await page.mouse.up();
      },
      notes: [[59, true], [55, true], [59, false], [55, false]],
    })),
    {
      name: "the mouse button let go outside the window",
      play: async (page) => {
        await pressMouseOn(page, 9);
        // Only a move with no button down reaches the page afterwards.
        const { x, y } = await keyPoint(page, 11);
        await page.evaluate(
          ([clientX, clientY]) =>
            window.dispatchEvent(
              new PointerEvent("pointermove", {
                pointerId: 1,
                pointerType: "mouse",
                buttons: 0,
                clientX,
                clientY,
                bubbles: true,
              }),
            ),
          [x, y],
        );
        await assertNotesSoFar(page, [[57, true], [57, false]]);
        await page.mouse.up();
      },
      notes: [[57, true], [57, false]],
    },
  ];

  for (const { name, play, notes } of cases) {
    it(`balances ${name}`, async () => {
      const { page, pageErrors } = await harness.openConnectedPage();
      await play(page);
      await settle(page);

      const calls = await midiCalls(page);
      assert.deepEqual(onOff(calls), notes);
      assertBalanced(calls);
      assert.equal(await page.locator(".key.is-down").count(), 0);
      assert.deepEqual(pageErrors, []);
      await page.close();
    });
  }

  it("answers each call through the library's promise, one result id per call", async () => {
    const { page } = await harness.openConnectedPage();
    await page.keyboard.press("a");
    await page.keyboard.press("s");
    await settle(page);

    const invokes = (await page.evaluate(() => window.__fakeJuce.sent)).filter((m) => m.eventId === "__juce__invoke");
    assert.equal(invokes.length, 4);
    assert.equal(new Set(invokes.map((m) => m.payload.resultId)).size, 4);
    for (const { payload } of invokes) {
      assert.equal(payload.name, "sendMidiNote");
      assert.equal(payload.params.length, 3);
      assert.equal(typeof payload.params[2], "boolean");
    }
    await page.close();
  });

  it("shows and shifts its two-octave range", async () => {
    const { page } = await harness.openConnectedPage();
    const range = page.locator(".octave__range");
    assert.equal(await page.locator(".key").count(), 24);
    assert.equal(await range.textContent(), "C3\u2013B4");
    await page.locator('.octave__button[aria-label="Octave up"]').click();
    assert.equal(await range.textContent(), "C4\u2013B5");
    await page.keyboard.press("z");
    await page.keyboard.press("z");
    assert.equal(await range.textContent(), "C2\u2013B3");
    await page.keyboard.press("a");
    await settle(page);
    assert.deepEqual(onOff(await midiCalls(page)), [[36, true], [36, false]]);
    await page.close();
  });
});
