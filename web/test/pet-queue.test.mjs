import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { CommandQueue } from "../src/pet/queue.js";

// A backend that answers each call when the test says so.
function backend() {
  const calls = [];
  const logs = [];
  const send = (cmd, args) => new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject }));
  const queue = new CommandQueue(send, (level, message) => logs.push(`${level}: ${message}`));
  const settle = () => new Promise((r) => setImmediate(r));
  const answer = async (value = null) => {
    calls.at(-1).resolve(value);
    await settle();
  };
  const fail = async (error) => {
    calls.at(-1).reject(error);
    await settle();
  };
  const sent = () => calls.map((c) => `${c.cmd} ${JSON.stringify(c.args)}`);
  return { queue, calls, logs, answer, fail, sent };
}

describe("the command queue", () => {
  it("keeps one command in flight and merges the frames waiting behind it", async () => {
    const b = backend();
    b.queue.frame({ x: 1, y: 1, w: 10, h: 20 });
    b.queue.frame({ x: 2, y: 2, w: 30, h: 40 });
    b.queue.frame({ x: 3, y: 3 }); // takes over the waiting frame's size
    b.queue.frame({ x: 4, y: 4 });
    assert.equal(b.calls.length, 1);
    await b.answer();
    await b.answer();
    assert.deepEqual(b.sent(), [
      'pet_set_frame {"x":1,"y":1,"w":10,"h":20}',
      'pet_set_frame {"x":4,"y":4,"w":30,"h":40}',
    ]);
    assert.equal(b.queue.idle, true);
  });

  it("drops a move to where the last frame went, and the move waiting before it", async () => {
    const b = backend();
    b.queue.frame({ x: 5, y: 5 });
    b.queue.frame({ x: 6, y: 6 });
    b.queue.frame({ x: 5, y: 5 }); // back where the window is going: nothing left to send
    await b.answer();
    b.queue.frame({ x: 5, y: 5 });
    assert.equal(b.calls.length, 1);
    b.queue.frame({ x: 5, y: 5, w: 1, h: 1 }); // a size always goes
    await b.answer();
    assert.deepEqual(b.sent(), ['pet_set_frame {"x":5,"y":5}', 'pet_set_frame {"x":5,"y":5,"w":1,"h":1}']);
  });

  it("forgets the last frame when a walk is queued or a send fails", async () => {
    const b = backend();
    b.queue.frame({ x: 1, y: 1 });
    await b.answer();
    const walked = b.queue.walk({ id: 1 });
    await b.answer();
    assert.equal(await walked, true);
    b.queue.frame({ x: 1, y: 1 });
    assert.equal(b.calls.length, 3);
    await b.fail("gone");
    b.queue.frame({ x: 1, y: 1 });
    assert.equal(b.calls.length, 4);
    assert.deepEqual(b.logs, ["error: pet_set_frame failed: gone"]);
  });

  it("answers a failed walk with false and a failed or empty stop with null, in order", async () => {
    const b = backend();
    const walk = b.queue.walk({ id: 2 });
    const stop = b.queue.stop(2, true);
    b.queue.frame({ x: 9, y: 9 });
    await b.fail("no walker");
    assert.equal(await walk, false);
    assert.deepEqual(b.sent().slice(1), ['pet_walk_stop {"leg":2,"rewind":true}']);
    await b.answer({ leg: 2, state: {}, end: "wall" });
    assert.deepEqual(await stop, { leg: 2, state: {}, end: "wall" });
    const again = b.queue.stop(3, false);
    await b.answer();
    await b.fail("x");
    assert.equal(await again, null);
    assert.deepEqual(b.logs, ["error: pet_walk failed: no walker", "error: pet_walk_stop failed: x"]);
  });
});
