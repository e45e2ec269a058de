import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { NoteTracker } from "../src/keyboard.js";

function recordingTracker() {
  const sent = [];
  const tracker = new NoteTracker((note, velocity, isNoteOn) => sent.push([note, velocity, isNoteOn]));
  return { tracker, sent };
}

describe("note tracker", () => {
  it("sends one note-on and one note-off when two sources hold the same note", () => {
    const { tracker, sent } = recordingTracker();
    tracker.press("pointer:1", 60, 90);
    tracker.press("key:KeyK", 60, 100);
    tracker.release("pointer:1");
    assert.deepEqual(sent, [[60, 90, true]]);
    tracker.release("key:KeyK");
    assert.deepEqual(sent, [[60, 90, true], [60, 0, false]]);
  });

  it("releases a source's old note before it plays a new one", () => {
    const { tracker, sent } = recordingTracker();
    tracker.press("pointer:1", 48, 80);
    tracker.press("pointer:1", 48, 80);
    tracker.press("pointer:1", 50, 70);
    tracker.release("pointer:1");
    assert.deepEqual(sent, [[48, 80, true], [48, 0, false], [50, 70, true], [50, 0, false]]);
  });

  it("releases everything still held, once", () => {
    const { tracker, sent } = recordingTracker();
    tracker.press("key:KeyA", 48, 100);
    tracker.press("key:KeyD", 52, 100);
    tracker.press("pointer:1", 52, 60);
    tracker.releaseAll();
    tracker.releaseAll();
    tracker.release("key:KeyA");
    assert.deepEqual(sent, [[48, 100, true], [52, 100, true], [48, 0, false], [52, 0, false]]);
    assert.equal(tracker.isHeld(48) || tracker.isHeld(52), false);
  });

  it("releases only the sources a filter accepts, keeping a note another source still holds", () => {
    const { tracker, sent } = recordingTracker();
    tracker.press("key:KeyA", 48, 100);
    tracker.press("key:KeyD", 52, 100);
    tracker.press("pointer:1", 52, 60);
    tracker.releaseAll((source) => source.startsWith("key:"));
    assert.deepEqual(sent, [[48, 100, true], [52, 100, true], [48, 0, false]]);
    assert.equal(tracker.isHeld(52), true);
    tracker.release("pointer:1");
    assert.deepEqual(sent.at(-1), [52, 0, false]);
  });

  it("ignores releasing a source that holds nothing", () => {
    const { tracker, sent } = recordingTracker();
    tracker.release("key:KeyA");
    assert.deepEqual(sent, []);
  });
});
