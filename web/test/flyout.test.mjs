import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { initialReveal, reveal, startsRevealTimer } from "../src/flyout/reveal.js";

const run = (events, state = initialReveal) => events.reduce(reveal, state);

describe("flyout reveal", () => {
  it("holds each opening until its first fit shows the window, fails, or 300 ms pass", () => {
    const opened = run([{ type: "open", seq: 1 }]);
    assert.equal(opened.held, true);
    assert.equal(startsRevealTimer(opened, 1), true);
    const sent = run([{ type: "fitSent", seq: 1 }], opened);
    assert.equal(startsRevealTimer(sent, 1), false, "only the first fit starts the limit");

    assert.equal(run([{ type: "fitAnswered", seq: 1, shown: true }], sent).held, false);
    assert.equal(run([{ type: "fitFailed", seq: 1 }], sent).held, false);
    const refused = run([{ type: "fitAnswered", seq: 1, shown: false }], sent);
    assert.equal(refused.held, true);
    assert.equal(run([{ type: "timeout", seq: 1 }], refused).held, false);
  });

  it("ignores what belongs to another opening and holds a new one again", () => {
    const shown = run([
      { type: "open", seq: 1 },
      { type: "fitSent", seq: 1 },
      { type: "fitAnswered", seq: 1, shown: true },
    ]);
    assert.equal(run([{ type: "open", seq: 1 }], shown).held, false, "the same opening again");
    const next = run([{ type: "open", seq: 2 }], shown);
    assert.equal(next.held, true);
    assert.equal(
      run(
        [
          { type: "timeout", seq: 1 },
          { type: "fitAnswered", seq: 1, shown: true },
        ],
        next,
      ).held,
      true,
    );
  });
});
