import assert from "node:assert/strict";
import { beforeEach, describe, it, mock } from "node:test";

import { Channel, invoke, transformCallback } from "../src/bridge/core.js";
import { emit, emitTo, listen, once } from "../src/bridge/event.js";
import { MissingCommand, invoke as managerInvoke, sayIfMissing } from "../src/manager/bridge.js";

const refusal = (cmd) => `Command ${cmd} not allowed by ACL`;

// The shell's side of the bridge: answers posted commands and keeps event listeners as the shell does.
let shell;
function installFakeShell(commands = {}) {
  shell = { posted: [], listeners: new Map(), nextEventId: 1 };
  const builtin = {
    "plugin:event|listen": ({ event, handler }) => {
      const id = shell.nextEventId++;
      shell.listeners.set(id, { event, handler });
      return { ok: id };
    },
    "plugin:event|unlisten": ({ eventId }) => {
      shell.listeners.delete(eventId);
      return { ok: null };
    },
  };
  globalThis.webkit = {
    messageHandlers: {
      tumbleden: {
        async postMessage(message) {
          shell.posted.push(message);
          const handle = commands[message.cmd] ?? builtin[message.cmd];
          const args = "json" in message ? JSON.parse(message.json) : message.bytes;
          return JSON.stringify(handle ? handle(args) : { err: refusal(message.cmd) });
        },
      },
    },
  };
}
const callback = (id, data) => globalThis.__tumbleden_callback(id, data);
const commandsPosted = () => shell.posted.map((m) => m.cmd);

beforeEach(() =>
  installFakeShell({ echo: (args) => ({ ok: args }), fail: () => ({ err: "Pet not found" }) }),
);

describe("invoke", () => {
  for (const [name, cmd, args, expected] of [
    ["object result", "echo", { petId: "a", n: 2 }, { petId: "a", n: 2 }],
    ["no arguments sends an empty object", "echo", undefined, {}],
    ["null result", "nothing", {}, null],
  ]) {
    it(`resolves with the ok value: ${name}`, async () => {
      installFakeShell({ echo: (a) => ({ ok: a }), nothing: () => ({ ok: null }) });
      assert.deepEqual(await invoke(cmd, args), expected);
    });
  }

  it("sends arguments as JSON text", async () => {
    await invoke("echo", { a: [1, "x"] });
    assert.deepEqual(shell.posted, [{ cmd: "echo", json: '{"a":[1,"x"]}' }]);
  });

  it("sends a Uint8Array or ArrayBuffer as raw bytes", async () => {
    const bytes = new Uint8Array([0, 1, 255]);
    await invoke("echo", bytes);
    await invoke("echo", bytes.buffer);
    for (const m of shell.posted) {
      assert.deepEqual(Object.keys(m).sort(), ["bytes", "cmd"]);
      assert.equal(m.bytes, "AAH/");
    }
  });

  it("rejects with the err value", async () => {
    await assert.rejects(invoke("fail"), (e) => e === "Pet not found");
    await assert.rejects(invoke("unknown_cmd"), (e) => e === refusal("unknown_cmd"));
  });

  it("passes a channel as its reference", async () => {
    const channel = new Channel();
    await invoke("echo", { channel });
    assert.equal(shell.posted[0].json, `{"channel":"__CHANNEL__:${channel.id}"}`);
  });
});

describe("the manager's calls", () => {
  const missing = (cmd) => ({ err: `Command ${cmd} not found` });

  it("answers a command this version lacks in the program's words", async () => {
    installFakeShell({ import_dialog: () => missing("import_dialog") });
    await assert.rejects(managerInvoke("import_dialog", { folder: false }), (e) => {
      assert.ok(e instanceof MissingCommand);
      assert.equal(e.message, "Tumbleden can't import pets in this version yet.");
      return true;
    });
  });

  it("passes every other answer on as it came", async () => {
    assert.deepEqual(await managerInvoke("echo", { a: 1 }), { a: 1 });
    await assert.rejects(managerInvoke("fail"), (e) => e === "Pet not found");
    await assert.rejects(managerInvoke("unlisted"), (e) => e === refusal("unlisted"));
  });

  it("speaks up for a missing command where other failures stay unsaid", async () => {
    installFakeShell({ rescan: () => missing("rescan"), fail: () => ({ err: "busy" }) });
    const fail = mock.fn();
    await managerInvoke("fail").catch(sayIfMissing(fail));
    assert.equal(fail.mock.callCount(), 0);
    await managerInvoke("rescan").catch(sayIfMissing(fail));
    assert.equal(fail.mock.callCount(), 1);
    assert.ok(fail.mock.calls[0].arguments[0] instanceof MissingCommand);
  });
});

describe("callbacks", () => {
  it("are called with the shell's data; ids are distinct; unknown ids are ignored", () => {
    const seen = [];
    const a = transformCallback((d) => seen.push(["a", d]));
    const b = transformCallback((d) => seen.push(["b", d]), true);
    assert.notEqual(a, b);
    callback(a, 1);
    callback(b, 2);
    callback(b, 3); // a once-callback is gone after its first call
    callback(a, 4);
    callback(987654321, 5);
    assert.deepEqual(seen, [
      ["a", 1],
      ["b", 2],
      ["a", 4],
    ]);
  });
});

describe("channel", () => {
  const body = (index) => ({ index, message: `m${index}` });
  const end = (index) => ({ index, end: true });

  // After the feed, a probe at the next expected index reaches the handler only while the channel is open.
  for (const [name, feed, delivered, open] of [
    ["in order", [body(0), body(1), body(2)], [0, 1, 2], true],
    ["out of order is held until its turn", [body(1), body(2), body(0)], [0, 1, 2], true],
    ["a gap holds everything after it", [body(0), body(2), body(3)], [0], true],
    ["an early end waits for the missing message", [body(0), body(2), end(3)], [0], true],
    ["the missing message releases the rest and ends", [body(0), body(2), end(3), body(1)], [0, 1, 2], false],
    ["an end at the expected index ends at once", [body(0), end(1)], [0], false],
    ["an end before any message", [end(2), body(1), body(0)], [0, 1], false],
  ]) {
    it(name, () => {
      const got = [];
      const channel = new Channel((m) => got.push(m));
      for (const m of feed) callback(channel.id, m);
      assert.deepEqual(
        got,
        delivered.map((i) => `m${i}`),
      );
      callback(channel.id, { index: delivered.length, message: "probe" });
      assert.equal(got.includes("probe"), open);
    });
  }

  it("delivers to the handler in place at the time", () => {
    const first = [];
    const second = [];
    const channel = new Channel((m) => first.push(m));
    callback(channel.id, body(1));
    channel.onmessage = (m) => second.push(m);
    callback(channel.id, body(0));
    assert.deepEqual([first, second], [[], ["m0", "m1"]]);
  });

  it("keeps delivering stored messages when the handler throws", () => {
    mock.method(console, "error", () => {});
    const got = [];
    const channel = new Channel((m) => {
      got.push(m);
      if (m === "m0") throw new Error("handler fault");
    });
    callback(channel.id, body(1));
    callback(channel.id, body(0));
    assert.deepEqual(got, ["m0", "m1"]);
    mock.restoreAll();
  });
});

describe("events", () => {
  it("listen registers with the shell and the handler gets { event, id, payload }", async () => {
    const got = [];
    await listen("notes-changed", (e) => got.push(e));
    const [[eventId, { event, handler }]] = shell.listeners;
    assert.equal(event, "notes-changed");
    callback(handler, { event, id: eventId, payload: { n: 1 } });
    assert.deepEqual(got, [{ event: "notes-changed", id: eventId, payload: { n: 1 } }]);
  });

  it("stop forgets the handler at once, tells the shell once", async () => {
    const got = [];
    const stop = await listen("warning", (e) => got.push(e));
    const [[eventId, { handler }]] = shell.listeners;
    await stop();
    await stop();
    callback(handler, { event: "warning", id: eventId, payload: "late" });
    assert.deepEqual(got, []);
    assert.equal(shell.listeners.size, 0);
    assert.deepEqual(shell.posted.slice(1), [
      { cmd: "plugin:event|unlisten", json: JSON.stringify({ event: "warning", eventId }) },
    ]);
  });

  it("a refused listen rejects and leaves no handler behind", async () => {
    installFakeShell({ "plugin:event|listen": () => ({ err: refusal("plugin:event|listen") }) });
    let called = false;
    await assert.rejects(
      listen("open-tab", () => (called = true)),
      (e) => e === refusal("plugin:event|listen"),
    );
    const { handler } = JSON.parse(shell.posted[0].json);
    callback(handler, { event: "open-tab", id: 1, payload: null });
    assert.equal(called, false);
  });

  it("once stops itself before its handler runs, and runs it once", async () => {
    const got = [];
    await once("open-tab", (e) => got.push([e.payload, commandsPosted(), shell.listeners.size]));
    const [[eventId, { handler }]] = shell.listeners;
    // Two events already on their way when the first arrives.
    callback(handler, { event: "open-tab", id: eventId, payload: "pets" });
    callback(handler, { event: "open-tab", id: eventId, payload: "game" });
    assert.deepEqual(got, [["pets", ["plugin:event|listen", "plugin:event|unlisten"], 0]]);
  });

  it("once stops itself when the event beats the listen reply", async () => {
    const got = [];
    installFakeShell({
      "plugin:event|listen": ({ event, handler }) => {
        callback(handler, { event, id: 7, payload: "early" });
        return { ok: 7 };
      },
      "plugin:event|unlisten": () => ({ ok: null }),
    });
    await once("capture-show", (e) => got.push(e.payload));
    await new Promise(setImmediate);
    assert.deepEqual(got, ["early"]);
    assert.deepEqual(commandsPosted(), ["plugin:event|listen", "plugin:event|unlisten"]);
  });

  it("emit and emitTo send the event with its payload", async () => {
    installFakeShell({
      "plugin:event|emit": () => ({ ok: null }),
      "plugin:event|emit_to": () => ({ ok: null }),
    });
    await emit("ping", { a: 1 });
    await emitTo("card", "ping", [2]);
    assert.deepEqual(shell.posted, [
      { cmd: "plugin:event|emit", json: '{"event":"ping","payload":{"a":1}}' },
      { cmd: "plugin:event|emit_to", json: '{"target":"card","event":"ping","payload":[2]}' },
    ]);
  });
});
