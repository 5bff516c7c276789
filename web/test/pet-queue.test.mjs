import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { CommandQueue } from "../src/pet/queue.js";

// A backend that answers each call when the test says so; posted moves are only listed.
function backend({ postFails = null } = {}) {
  const calls = [];
  const logs = [];
  const send = (cmd, args) => new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject }));
  const post = (cmd, args) => {
    if (postFails !== null) throw postFails;
    calls.push({ cmd, args, posted: true });
  };
  const queue = new CommandQueue(send, post, (level, message) => logs.push(`${level}: ${message}`));
  const settle = () => new Promise((r) => setImmediate(r));
  const answer = async (value = null) => {
    calls.findLast((c) => !c.posted).resolve(value);
    await settle();
  };
  const fail = async (error) => {
    calls.findLast((c) => !c.posted).reject(error);
    await settle();
  };
  const sent = () => calls.map((c) => `${c.cmd} ${JSON.stringify(c.args)}`);
  return { queue, calls, logs, answer, fail, sent };
}

describe("the command queue", () => {
  it("posts moves at once, and merges the moves waiting behind a walk in flight", async () => {
    const b = backend();
    b.queue.frame({ x: 1, y: 1, w: 10, h: 20 });
    b.queue.frame({ x: 2, y: 2 });
    const walked = b.queue.walk({ id: 1 });
    b.queue.frame({ x: 3, y: 3, w: 30, h: 40 });
    b.queue.frame({ x: 4, y: 4 }); // takes over the waiting frame's size
    b.queue.frame({ x: 5, y: 5 });
    assert.equal(b.calls.length, 3);
    await b.answer();
    assert.equal(await walked, true);
    assert.deepEqual(b.sent(), [
      'pet_set_frame {"x":1,"y":1,"w":10,"h":20}',
      'pet_set_frame {"x":2,"y":2}',
      'pet_walk {"leg":{"id":1}}',
      'pet_set_frame {"x":5,"y":5,"w":30,"h":40}',
    ]);
    assert.equal(b.queue.idle, true);
  });

  it("drops a move to where the last frame went, and the move waiting before it", async () => {
    const b = backend();
    b.queue.frame({ x: 5, y: 5 });
    b.queue.frame({ x: 5, y: 5 });
    const stopped = b.queue.stop(1, false);
    b.queue.frame({ x: 6, y: 6 });
    b.queue.frame({ x: 5, y: 5 }); // the stop forgot the last frame: this one goes
    await b.answer();
    assert.equal(await stopped, null);
    b.queue.frame({ x: 5, y: 5 });
    b.queue.frame({ x: 5, y: 5, w: 1, h: 1 }); // a size always goes
    assert.deepEqual(b.sent(), [
      'pet_set_frame {"x":5,"y":5}',
      'pet_walk_stop {"leg":1,"rewind":false}',
      'pet_set_frame {"x":5,"y":5}',
      'pet_set_frame {"x":5,"y":5,"w":1,"h":1}',
    ]);
  });

  it("forgets the last frame when a post fails, and logs it", () => {
    const b = backend({ postFails: "gone" });
    b.queue.frame({ x: 1, y: 1 });
    b.queue.frame({ x: 1, y: 1 });
    assert.deepEqual(b.logs, ["error: pet_set_frame failed: gone", "error: pet_set_frame failed: gone"]);
    assert.equal(b.queue.idle, true);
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
    assert.equal(b.sent().at(-1), 'pet_set_frame {"x":9,"y":9}'); // posted once the stop answered
    const again = b.queue.stop(3, false);
    await b.fail("x");
    assert.equal(await again, null);
    assert.deepEqual(b.logs, ["error: pet_walk failed: no walker", "error: pet_walk_stop failed: x"]);
  });
});
