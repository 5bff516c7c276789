import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { gripSquare, inputShape, onGrip, pageHit, shapeKey } from "../src/pet/clickthrough.js";
import {
  buildMasks,
  countDiffering,
  maskGeometry,
  maskHit,
  maskRects,
  readMasksFile,
} from "../src/pet/masks.js";
import { makeRandom } from "../src/pet/random.js";
import { buildSheet } from "../src/pet/sheet.js";
import { grid } from "./pet-fixtures.mjs";

// A small animation: frames of cellW × cellH in `cols` columns; d is 1 below 96 pixels.
const tiny = (frames = 2, cellW = 8, cellH = 6, cols = 2) =>
  buildSheet({
    layout: { kind: "animation", cellW, cellH, cols, delays: Array(frames).fill(100) },
    rows: [{ frames, top: 0, bottom: cellH, left: 0, right: cellW }],
  });

// RGBA pixels of a sheet image from rows of characters: "#" opaque, "a" alpha 32, "b" alpha 33.
function image(lines) {
  const width = lines[0].length;
  const pixels = new Uint8ClampedArray(width * lines.length * 4);
  lines.forEach((line, y) =>
    [...line].forEach((ch, x) => {
      pixels[(y * width + x) * 4 + 3] = { "#": 255, a: 32, b: 33 }[ch] ?? 0;
    }),
  );
  return { pixels, width, height: lines.length };
}

// A masks file as the library writes it.
function encode(masks, cells, { version = 1, scale = masks.d, count = cells.length } = {}) {
  const bitmap = Math.ceil((masks.maskW * masks.maskH) / 8);
  const bytes = new Uint8Array(48 + cells.length * (24 + bitmap));
  const view = new DataView(bytes.buffer);
  bytes.set([0x51, 0x56, 0x4d, 0x4b, version, scale]);
  [count, masks.cellW, masks.cellH, masks.maskW, masks.maskH].forEach((v, i) =>
    view.setUint16(6 + 2 * i, v, true),
  );
  cells.forEach((cell, i) => {
    const at = 48 + 24 * i;
    const m = masks.cells.get(cell);
    view.setUint32(at, cell, true);
    if (m.head) {
      view.setUint32(at + 4, 1, true);
      view.setFloat64(at + 8, m.head.x, true);
      view.setFloat64(at + 16, m.head.y, true);
    }
    bytes.set(m.bits, 48 + 24 * cells.length + i * bitmap);
  });
  return bytes;
}

const build = (sheet, lines) => {
  const { pixels, width, height } = image(lines);
  return buildMasks(pixels, width, height, sheet);
};

// Two 8 × 6 frames side by side: a dot in each, the left one faint.
const TWO_DOTS = [
  "................",
  "..b.............",
  "..........#.....",
  "................",
  "...a............",
  "................",
];

describe("masks built from pixels", () => {
  it("catch alpha above 32 only, widened by two cells at full scale", () => {
    const sheet = tiny();
    const masks = build(sheet, TWO_DOTS);
    assert.equal(masks.d, 1);
    // Frame 0: the dot at (2, 1) with alpha 33 widens to x 0..4, y 0..3; alpha 32 at (3, 4) is nothing.
    assert.equal(maskHit(masks, 0, 2, 1), true);
    assert.equal(maskHit(masks, 0, 4.9, 3.9), true);
    assert.equal(maskHit(masks, 0, 5, 1), false);
    assert.equal(maskHit(masks, 0, 3, 4), false);
    assert.equal(maskHit(masks, 0, 3, 5), false);
    // Frame 1: the dot at (2, 2) of its cell; outside the mask and unknown cells miss.
    assert.equal(maskHit(masks, 1, 0, 0), true);
    assert.equal(maskHit(masks, 1, 4, 4), true);
    assert.equal(maskHit(masks, 1, 4, 5), false);
    assert.equal(maskHit(masks, 1, -1, 2), false);
    assert.equal(maskHit(masks, 1, 8, 2), false);
    assert.equal(maskHit(masks, 7, 2, 2), false);
  });

  it("down-scale cells 96 pixels wide by 2 and widen them by one mask cell", () => {
    const sheet = tiny(1, 96, 8, 1);
    assert.deepEqual(maskGeometry(sheet), { d: 2, maskW: 48, maskH: 4 });
    const lines = Array.from({ length: 8 }, (_, y) =>
      y === 5 ? ".".repeat(41) + "#" + ".".repeat(54) : ".".repeat(96),
    );
    const masks = build(sheet, lines);
    // Pixel (41, 5) sets mask cell (20, 2); widened to 19..21 × 1..3, that is pixels 38..43 × 2..7.
    assert.equal(maskHit(masks, 0, 38, 2), true);
    assert.equal(maskHit(masks, 0, 43.9, 7.9), true);
    assert.equal(maskHit(masks, 0, 37.9, 4), false);
    assert.equal(maskHit(masks, 0, 44, 4), false);
    assert.equal(maskHit(masks, 0, 40, 1.9), false);
    assert.deepEqual(masks.cells.get(0).head, { x: 41, y: 4 });
  });

  it("put the head at the mean column of the top rows, unwidened; an empty cell has none", () => {
    const sheet = tiny(2, 8, 6, 2);
    const masks = build(sheet, [
      "..........######",
      "...##...........",
      "..####..........",
      ".######.........",
      "................",
      "................",
    ]);
    // Top row 1; the band is max(2, round(0.08 × 6)) = 2 rows: columns 3, 4, 2..5 → mean 3.5.
    assert.deepEqual(masks.cells.get(0).head, { x: 4, y: 1 });
    assert.deepEqual(masks.cells.get(1).head, { x: 5, y: 0 });
    const empty = build(sheet, Array(6).fill(".".repeat(16)));
    assert.equal(empty.cells.get(0).head, null);
    assert.equal(maskHit(empty, 0, 3, 3), false);
  });

  it("read pixels beyond a short image as clear", () => {
    const sheet = tiny(2);
    const masks = build(sheet, ["#", "."]);
    assert.equal(maskHit(masks, 0, 2, 2), true);
    assert.equal(maskHit(masks, 0, 3, 0), false);
    assert.equal(maskHit(masks, 1, 0, 0), false);
  });
});

describe("the masks file", () => {
  const sheet = tiny(2);
  const masks = build(sheet, TWO_DOTS);
  const good = encode(masks, sheet.cells());

  it("is read when it fits the sheet, with its bitmaps and head points", () => {
    const read = readMasksFile(good, sheet);
    assert.notEqual(read, null);
    assert.equal(read.fromFile, true);
    assert.equal(countDiffering(read, masks), 0);
    assert.deepEqual(read.cells.get(1).head, masks.cells.get(1).head);
    assert.equal(maskHit(read, 1, 4, 4), true);
    assert.notEqual(readMasksFile(good.buffer, sheet), null);
  });

  it("is refused for another sheet, another layout or any damage", () => {
    const three = tiny(3);
    const threeMasks = build(three, [
      ...TWO_DOTS.map((l) => l + "........"),
      ...Array(6).fill(".".repeat(24)),
    ]);
    const mutate = (change) => {
      const copy = good.slice();
      change(copy, new DataView(copy.buffer));
      return copy;
    };
    const cases = {
      "one frame more": [encode(threeMasks, three.cells()), sheet],
      "one frame less": [good, three],
      "another cell list": [mutate((b, v) => v.setUint32(48 + 24, 5, true)), sheet],
      truncated: [good.subarray(0, good.length - 1), sheet],
      "one byte long": [mutate(() => {}).subarray(0, 47), sheet],
      "a byte too many": [new Uint8Array([...good, 0]), sheet],
      "another magic": [mutate((b) => (b[0] = 0x71)), sheet],
      "version 2": [mutate((b) => (b[4] = 2)), sheet],
      "another scale": [mutate((b) => (b[5] = 2)), sheet],
      "another cell width": [mutate((b, v) => v.setUint16(8, 9, true)), sheet],
      "another mask height": [mutate((b, v) => v.setUint16(14, 7, true)), sheet],
      "a frame count of 0": [mutate((b, v) => v.setUint16(6, 0, true)), sheet],
      "not bytes": ["QVMK", sheet],
      empty: [new Uint8Array(0), sheet],
    };
    for (const [name, [bytes, s]] of Object.entries(cases)) assert.equal(readMasksFile(bytes, s), null, name);
  });

  it("is refused when maskW × maskH would overflow 32 bits", () => {
    const huge = tiny(1, 65535, 65535, 1);
    const bytes = new Uint8Array(48 + 24 + 16);
    const view = new DataView(bytes.buffer);
    bytes.set([0x51, 0x56, 0x4d, 0x4b, 1, 2]);
    [1, 65535, 65535, 32768, 32768].forEach((v, i) => view.setUint16(6 + 2 * i, v, true));
    assert.equal(readMasksFile(bytes, huge), null);
    assert.equal(readMasksFile(bytes, grid()), null);
  });

  it("never throws on random or mutated files", () => {
    const rnd = makeRandom(20);
    const pick = (n) => Math.floor(rnd.next() * n);
    const gridSheet = grid();
    const big = encode(build(sheet, TWO_DOTS), sheet.cells());
    for (let i = 0; i < 3000; i++) {
      let bytes;
      if (i % 3 === 0) bytes = Uint8Array.from({ length: pick(120) }, () => pick(256));
      else {
        bytes = big.slice(0, i % 3 === 1 ? big.length : pick(big.length + 1));
        for (let j = pick(6); j > 0 && bytes.length; j--) bytes[pick(bytes.length)] = pick(256);
        if (i % 7 === 0) bytes = new Uint8Array([...bytes, ...Array(pick(40)).fill(0)]);
      }
      const read = readMasksFile(bytes, i % 2 ? sheet : gridSheet);
      if (read !== null) for (const cell of read.cells.keys()) maskHit(read, cell, 1, 1);
    }
  });
});

describe("rectangles of a row", () => {
  const shape = (lines) => {
    const cellW = lines[0].length;
    const sheet = tiny(1, cellW, lines.length, 1);
    const masks = { ...maskGeometry(sheet), cellW, cellH: lines.length, cells: new Map(), rects: new Map() };
    const bits = new Uint8Array(Math.ceil((cellW * lines.length) / 8));
    lines.forEach((l, y) =>
      [...l].forEach((c, x) => c === "#" && (bits[(y * cellW + x) >> 3] |= 1 << ((y * cellW + x) & 7))),
    );
    masks.cells.set(0, { bits, head: null });
    return maskRects(masks, [0]);
  };

  it("merge equal runs of rows below each other and open new ones where a run changes", () => {
    const cases = [
      [["....", "...."], []],
      [["##..", "##..", "...."], [[0, 0, 2, 2]]],
      [
        [".##.", ".###", ".###"],
        [
          [1, 0, 3, 1],
          [1, 1, 4, 3],
        ],
      ],
      [
        ["#.#.", "#.#.", "####"],
        [
          [0, 0, 1, 2],
          [2, 0, 3, 2],
          [0, 2, 4, 3],
        ],
      ],
      [
        ["##..", "....", "##.."],
        [
          [0, 0, 2, 1],
          [0, 2, 2, 3],
        ],
      ],
    ];
    for (const [lines, want] of cases) {
      const got = shape(lines)
        .map((r) => r.join())
        .sort();
      assert.deepEqual(got, want.map((r) => r.join()).sort(), lines.join("/"));
    }
  });

  it("join the frames of a row and are kept per list of cells", () => {
    const sheet = tiny(2);
    const masks = build(sheet, TWO_DOTS);
    const rects = maskRects(masks, [0, 1]);
    assert.equal(maskRects(masks, [0, 1]), rects);
    // Frame 0 covers 0..5 × 0..4, frame 1 covers 0..5 × 0..5: together x 0..5, y 0..5.
    assert.deepEqual(rects, [[0, 0, 5, 5]]);
  });
});

describe("hit test and input shape", () => {
  // Frame 0 set at x 0..4, y 0..3 (cell pixels), the cell shown at 2 points per pixel.
  const sheet = tiny(2);
  const masks = build(sheet, TWO_DOTS);
  const base = {
    masks,
    sheet,
    cell: 0,
    mirrored: false,
    origin: { x: 100, y: 50 },
    margin: 6,
    lift: 0,
    w: 16,
    h: 12,
  };
  const at = (x, y, over = {}) => pageHit({ ...base, cursor: { x, y }, ...over });

  it("looks the cursor up in the cell shown below the margin, mirrored and lifted as drawn", () => {
    assert.equal(at(100, 56), true);
    assert.equal(at(109.9, 63.9), true);
    assert.equal(at(110, 56), false);
    assert.equal(at(100, 55), false); // in the margin
    assert.equal(at(99, 56), false);
    assert.equal(at(115, 56, { mirrored: true }), true);
    assert.equal(at(100, 56, { mirrored: true }), false);
    assert.equal(at(100, 52, { lift: 4 }), true);
    assert.equal(pageHit({ ...base, cursor: null }), false);
    assert.equal(pageHit({ ...base, cursor: { x: 100, y: 56 }, masks: null }), false);
  });

  it("misses a pet hidden under the island of its den", () => {
    const den = { floor: 60, hideLeft: 90, hideRight: 120 };
    assert.equal(at(102, 58, { den }), false);
    assert.equal(at(102, 61, { den }), true);
  });

  it("is the whole window while interactive, else the row's rectangles mirrored as drawn, and the grip", () => {
    const v = {
      interactive: false,
      masks,
      sheet,
      row: 0,
      mirrored: false,
      w: 16,
      h: 12,
      margin: 6,
      lift: 0,
      grip: null,
    };
    assert.equal(inputShape({ ...v, interactive: true }), null);
    assert.deepEqual(inputShape(v), [[0, 6, 10, 10]]);
    assert.deepEqual(inputShape({ ...v, mirrored: true }), [[6, 6, 10, 10]]);
    assert.deepEqual(inputShape({ ...v, lift: 2.5 }), [[0, 3, 10, 11]]);
    const grip = { x: 4, y: 0, size: 12 };
    assert.deepEqual(inputShape({ ...v, grip }), [
      [0, 6, 10, 10],
      [2, 4, 16, 16],
    ]);
    assert.equal(shapeKey({ ...v, interactive: true }), shapeKey({ ...v, interactive: true, row: 3 }));
    assert.notEqual(shapeKey(v), shapeKey({ ...v, mirrored: true }));
    assert.notEqual(shapeKey(v), shapeKey({ ...v, grip }));
    assert.equal(shapeKey({ ...v, margin: 7, lift: 1 }), shapeKey(v));
  });

  it("places the grip at the drawn row's top-right corner, kept inside the window", () => {
    const g = grid(); // rows from x 50 to 140, top 40 + row
    assert.deepEqual(gripSquare(g, 0, false, 96), { x: 70, y: 18, size: 12 });
    assert.deepEqual(gripSquare(g, 0, true, 96), { x: 71, y: 18, size: 12 });
    assert.deepEqual(gripSquare(tiny(1, 8, 6, 1), 0, false, 16), { x: 4, y: 0, size: 12 });
    const grip = { x: 70, y: 18, size: 12 };
    assert.equal(onGrip(grip, 35, 68, 51), true);
    assert.equal(onGrip(grip, 35, 83.9, 66.9), true);
    assert.equal(onGrip(grip, 35, 84, 60), false);
    assert.equal(onGrip(grip, 35, 75, 50.9), false);
  });
});
