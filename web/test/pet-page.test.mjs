import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { PetPage } from "../src/pet/controller.js";
import { buildMasks } from "../src/pet/masks.js";
import { makeRandom } from "../src/pet/random.js";
import { buildSheet } from "../src/pet/sheet.js";

// An animation of two 96 × 104 frames (unit 2: at scale 0.5 its window is 96 × 104 plus a margin
// of 35), solid from x 30 to 60 and y 40 to 100 in each frame.
const ENTRY = {
  key: "l_blob",
  version: 1,
  layout: {
    kind: "animation",
    cellW: 96,
    cellH: 104,
    cols: 2,
    delays: [100, 100],
    faces: "right",
    pixelated: true,
  },
  rows: [{ frames: 2, top: 40, bottom: 100, left: 30, right: 60 }],
  runFacing: null,
  sheetUrl: "tumbleden://localhost/sheet/l_blob",
  masksUrl: "tumbleden://localhost/masks/l_blob",
};
const SHEET = { width: 192, height: 104 };
SHEET.pixels = new Uint8ClampedArray(192 * 104 * 4);
for (let y = 40; y < 100; y++)
  for (let x = 0; x < 192; x++) if (x % 96 >= 30 && x % 96 < 60) SHEET.pixels[(y * 192 + x) * 4 + 3] = 255;

// The masks file the library would write for ENTRY.
function masksFile() {
  const masks = buildMasks(SHEET.pixels, SHEET.width, SHEET.height, buildSheet(ENTRY));
  const bitmap = Math.ceil((masks.maskW * masks.maskH) / 8);
  const bytes = new Uint8Array(48 + 2 * (24 + bitmap));
  const view = new DataView(bytes.buffer);
  bytes.set([0x51, 0x56, 0x4d, 0x4b, 1, masks.d]);
  [2, 96, 104, masks.maskW, masks.maskH].forEach((v, i) => view.setUint16(6 + 2 * i, v, true));
  [0, 1].forEach((cell, i) => {
    view.setUint32(48 + 24 * i, cell, true);
    bytes.set(masks.cells.get(cell).bits, 48 + 48 + i * bitmap);
  });
  return bytes;
}

const DISPLAY = { x: 0, y: 0, w: 1920, h: 1080, wx: 0, wy: 0, ww: 1920, wh: 1040, scale: 1, dock: null };

// A page with a stand-in backend, renderer and clock. The pet stands on the floor at x 548.
async function boot({ start = {}, masks = masksFile(), answers = {}, settings = {} } = {}) {
  const clock = { t: 1000, seq: 0, timers: [] };
  const calls = [];
  let channel = null;
  const later = (fn, ms) => {
    const id = ++clock.seq;
    clock.timers.push({ id, at: clock.t + ms, fn });
    return id;
  };
  const cancel = (id) => (clock.timers = clock.timers.filter((x) => x.id !== id));
  const renderer = {
    looping: false,
    resize() {},
    async setSheet(url) {
      if (this.failing) throw new Error("the sheet answered 404");
    },
    sprite() {},
    runLoop() {},
    stopLoop() {},
    loopTime: () => null,
    effects(v) {
      this.last = v;
    },
    sleepMarks() {},
    clear() {},
  };
  const env = {
    now: () => clock.t,
    setTimer: later,
    clearTimer: cancel,
    requestFrame: (fn) => later(fn, 16),
    cancelFrame: cancel,
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      const a = answers[cmd];
      if (a instanceof Error) throw a.message;
      return typeof a === "function" ? a(args) : (a ?? null);
    },
    post: (cmd, args) => calls.push({ cmd, args }),
    channel: (onmessage) => (channel = { onmessage }),
    renderer,
    fetchBytes: async () => masks,
    decode: async () => SHEET,
    random: makeRandom(7),
    playCoins: () => calls.push({ cmd: "sound" }),
    debug: false,
  };
  answers.pet_init ??= {
    pet: ENTRY,
    instance: { id: "0000abcd", petKey: "l_blob", scale: 0.5, x: 500, y: 940, stay: false, lane: "bottom" },
    settings: { wander: false, ...settings },
    displays: [DISPLAY],
    x: 500,
    y: 940,
    paused: false,
    hidden: false,
    dormant: false,
    pen: null,
    den: null,
    needs: null,
    hat: null,
    stash: 0,
    quiet: false,
    saver: false,
    mover: false,
    hits: false,
    ...start,
  };
  const page = new PetPage(env);
  const flush = () => new Promise((r) => setImmediate(r));
  await page.start();
  await flush();
  const t = {
    page,
    clock,
    calls,
    renderer,
    flush,
    send: async (msg) => {
      channel.onmessage(msg);
      await flush();
    },
    // Runs the clock on by ms, timers and frames in order.
    advance: async (ms) => {
      const end = clock.t + ms;
      for (;;) {
        clock.timers.sort((a, b) => a.at - b.at || a.id - b.id);
        const next = clock.timers[0];
        if (next === undefined || next.at > end) break;
        clock.timers.shift();
        clock.t = Math.max(clock.t, next.at);
        next.fn();
        await flush();
      }
      clock.t = end;
    },
    sent: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
  };
  return t;
}

describe("the pet page", () => {
  it("boots: start state, its window placed and sized, its input shaped, then ready", async () => {
    const t = await boot();
    assert.deepEqual(
      t.calls.map((c) => c.cmd),
      ["pet_init", "pet_set_frame", "pet_set_shape", "pet_ready"],
    );
    assert.deepEqual(t.sent("pet_set_frame")[0], { x: 500, y: 905, w: 96, h: 139 });
    // The frames' union, x 30..60 and y 40..100 widened by one mask cell (2 pixels), below the margin.
    assert.deepEqual(t.sent("pet_set_shape")[0], { rects: [[28, 73, 34, 64]] });
  });

  it("builds its own masks from the sheet when the masks file does not fit", async () => {
    const good = await boot();
    const bad = await boot({ masks: masksFile().subarray(0, 60) });
    const none = await boot({ masks: null });
    assert.deepEqual(bad.sent("pet_set_shape"), good.sent("pet_set_shape"));
    assert.deepEqual(none.sent("pet_set_shape"), good.sent("pet_set_shape"));
  });

  it("logs a sheet that fails to load once and stays empty, letting every click through", async () => {
    const t = await boot({ masks: null });
    t.renderer.failing = true;
    await t.send({ type: "reload", pet: ENTRY });
    await t.advance(5000);
    const errors = t.sent("pet_log").filter((l) => l.level === "error");
    assert.deepEqual(errors, [
      { level: "error", message: "could not load the sheet of l_blob: Error: the sheet answered 404" },
    ]);
    assert.deepEqual(t.sent("pet_set_shape").at(-1), { rects: [] });
  });

  it("asks for the hover card after 450 ms over the pet, once, and withdraws it when grabbed", async () => {
    const t = await boot();
    await t.send({ type: "cursor", x: 545, y: 1000 });
    await t.advance(449);
    assert.deepEqual(t.sent("pet_hover"), []);
    assert.deepEqual(t.sent("pet_set_shape").at(-1), { rects: null });
    await t.advance(60);
    await t.advance(2000);
    assert.deepEqual(t.sent("pet_hover"), [{ on: true }]);
    t.page.pointerDown(t.clock.t, 545, 1000, 45, 95);
    t.page.pointerMove(t.clock.t + 10, 555, 990);
    await t.advance(20);
    assert.deepEqual(t.sent("pet_hover"), [{ on: true }, { on: false }]);
  });

  it("opens a waiting nudge on a tap and collects coins only on the next one", async () => {
    const t = await boot({ start: { stash: 2 }, answers: { pet_collect: { gold: 1234, ore: 0 } } });
    await t.send({ type: "nudge", icon: "bell" });
    const tap = async () => {
      t.page.pointerDown(t.clock.t, 545, 1000, 45, 95);
      await t.advance(100);
      t.page.pointerUp(t.clock.t);
      await t.advance(20);
    };
    await tap();
    assert.equal(t.sent("pet_nudge").length, 1);
    assert.equal(t.sent("pet_collect").length, 0);
    await tap();
    assert.equal(t.sent("pet_collect").length, 1);
    assert.equal(t.sent("sound").length, 1);
    assert.equal(t.page.overlay.gold.amount, 1234);
    assert.equal(t.page.stash, 0);
  });

  it("keeps its place 800 ms after a throw lands and its scale 400 ms after the last resize", async () => {
    const t = await boot();
    t.page.pointerDown(t.clock.t, 545, 1000, 45, 95);
    for (let i = 1; i <= 10; i++) {
      t.page.pointerMove(t.clock.t, 545 - 20 * i, 1000 - 30 * i);
      await t.advance(16);
    }
    t.page.pointerUp(t.clock.t);
    await t.advance(100);
    assert.equal(t.page.state.mode, "fall");
    const frames = t.sent("pet_set_frame");
    assert.ok(frames.at(-1).x < 400, JSON.stringify(frames.at(-1)));
    let landedAt = null;
    for (let i = 0; i < 300 && landedAt === null; i++) {
      await t.advance(16);
      if (t.page.state.mode !== "fall") landedAt = t.clock.t;
    }
    assert.equal(t.sent("pet_persist").length, 0);
    await t.advance(780);
    assert.equal(t.sent("pet_persist").length, 0);
    await t.advance(1000);
    const [persisted] = t.sent("pet_persist");
    const last = t.sent("pet_set_frame").at(-1);
    assert.deepEqual(persisted, { x: last.x, y: last.y + 35, lane: "bottom" });

    assert.equal(t.page.wheel(-100, false), false);
    assert.equal(t.page.wheel(-100, true), true);
    await t.advance(200);
    t.page.wheel(-100, true);
    await t.advance(399);
    assert.deepEqual(t.sent("pet_set_scale"), []);
    await t.advance(1);
    assert.equal(t.sent("pet_set_scale").length, 1);
    assert.ok(Math.abs(t.sent("pet_set_scale")[0].scale - 0.5 * Math.exp(0.4)) < 1e-9);
    await t.send({ type: "setScale", scale: 1.2 });
    await t.advance(1000);
    assert.equal(t.sent("pet_set_scale").length, 1);
    assert.equal(t.sent("pet_set_frame").at(-1).w, 230);
  });

  it("shows hearts for petting, and tells the backend only when the needs are known", async () => {
    for (const needs of [null, { food: 80, energy: 85, fun: 70, bond: 0, asleep: false }]) {
      const t = await boot({ start: { needs } });
      await t.send({ type: "cursor", x: 540, y: 1000 });
      for (let i = 1; i <= 14; i++) await t.send({ type: "cursor", x: 540 + (i % 2) * 20, y: 1000 });
      assert.equal(t.page.overlay.hearts.length, 3);
      assert.equal(t.sent("pet_care").length, needs === null ? 0 : 1);
    }
  });

  it("stops ticking while hidden and starts again when shown", async () => {
    const t = await boot();
    await t.send({ type: "hidden", hidden: true });
    assert.deepEqual(t.clock.timers, []);
    await t.send({ type: "cursor", x: 545, y: 1000 });
    assert.equal(t.page.cursor, null);
    await t.send({ type: "hidden", hidden: false });
    assert.ok(t.clock.timers.length > 0);
  });

  it("sleeps between frame changes, at most a second at a time", async () => {
    const t = await boot();
    await t.advance(3000);
    const waits = t.clock.timers.map((x) => x.at - t.clock.t);
    assert.equal(waits.length, 1);
    assert.ok(waits[0] >= 16 && waits[0] <= 1000, String(waits));
  });

  it("hands a walk to a backend that offers it, and walks by itself once a hand-over fails", async () => {
    const t = await boot({ start: { mover: true }, settings: { wander: true } });
    t.page.state.mode = "walk";
    t.page.state.row = 1;
    t.page.state.walkTarget = 900;
    t.page.poke();
    await t.advance(40);
    const [{ leg }] = t.sent("pet_walk");
    assert.equal(leg.id, 1);
    assert.equal(leg.target, 900);
    assert.equal(leg.y, t.sent("pet_set_frame").at(-1).y);
    const framesBefore = t.sent("pet_set_frame").length;
    await t.send({ type: "walk", leg: 1, state: { ...leg.state, ax: 600 }, end: null });
    await t.advance(100);
    assert.equal(t.sent("pet_set_frame").length, framesBefore);
    assert.equal(t.page.state.ax, 600);
    await t.send({ type: "walk", leg: 1, state: { ...leg.state, ax: 900 }, end: "arrived" });
    await t.advance(100);
    assert.equal(t.page.leg, null);
    assert.equal(t.page.state.mode, "idle");

    const failing = await boot({
      start: { mover: true },
      settings: { wander: true },
      answers: { pet_walk: new Error("no walker") },
    });
    Object.assign(failing.page.state, { mode: "walk", row: 1, walkTarget: 900 });
    failing.page.poke();
    await failing.advance(200);
    assert.equal(failing.page.mover, false);
    assert.ok(failing.page.state.ax > 548);
  });

  it("hands its pose to a backend that hit-tests, and shapes its own input once that fails", async () => {
    const t = await boot({ start: { hits: true } });
    assert.equal(t.sent("pet_set_shape").length, 0);
    const [{ pose }] = t.sent("pet_pose");
    assert.deepEqual(pose, {
      cell: 0,
      flip: false,
      margin: 35,
      lift: 0,
      grip: { x: 60, y: 38, size: 12 },
      hide: null,
      watches: false,
    });
    const failing = await boot({ start: { hits: true }, answers: { pet_pose: new Error("no masks") } });
    await failing.advance(1200);
    assert.equal(failing.page.hits, false);
    assert.equal(failing.sent("pet_set_shape").length, 1);
  });
});
