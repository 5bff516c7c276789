// Hit masks: for every sheet cell the pet uses, which parts of it catch the pointer, and where its
// head is (the hat sits there). They come from the library's masks file when it fits the sheet, or
// are built here from the sheet's pixels by the same rules.
//
// A mask is maskW × maskH mask cells at a down-scale d (one mask cell covers d × d sheet pixels),
// kept as a bitmap: bit k = y × maskW + x at bit k mod 8 of byte ⌊k / 8⌋.

const HEADER = 48;
const RECORD = 24;
const MAGIC = 0x51564d4b; // "QVMK"
const VERSION = 1;
const SOLID_ABOVE = 32;

export function maskGeometry(sheet) {
  const d = sheet.cellW >= 96 ? 2 : 1;
  return { d, maskW: Math.ceil(sheet.cellW / d), maskH: Math.ceil(sheet.cellH / d) };
}

function makeMasks(sheet, fromFile) {
  return {
    ...maskGeometry(sheet),
    cellW: sheet.cellW,
    cellH: sheet.cellH,
    fromFile,
    // cell → { bits, head: {x, y} in cell pixels, or null }
    cells: new Map(),
    rects: new Map(),
  };
}

const asBytes = (data) =>
  data instanceof Uint8Array ? data : data instanceof ArrayBuffer ? new Uint8Array(data) : null;

// The masks of a masks file, or null unless it is exactly one file made for this sheet's cell size
// and cell list. The sheet hash in the header is the library's business.
export function readMasksFile(data, sheet) {
  const bytes = asBytes(data);
  if (bytes === null || bytes.length < HEADER) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const masks = makeMasks(sheet, true);
  const { d, maskW, maskH } = masks;
  const cells = sheet.cells();
  const n = cells.length;
  if (view.getUint32(0, false) !== MAGIC || bytes[4] !== VERSION || bytes[5] !== d) return null;
  const header = [n, sheet.cellW, sheet.cellH, maskW, maskH];
  for (let i = 0; i < header.length; i++) if (view.getUint16(6 + 2 * i, true) !== header[i]) return null;
  // Numbers here are doubles: 65535 × 65535 mask cells in 65535 records cannot overflow them.
  const bitmap = Math.ceil((maskW * maskH) / 8);
  if (bytes.length !== HEADER + n * (RECORD + bitmap)) return null;
  const bitsAt = HEADER + n * RECORD;
  for (let i = 0; i < n; i++) {
    const at = HEADER + i * RECORD;
    if (view.getUint32(at, true) !== cells[i]) return null;
    let head = null;
    if (view.getUint32(at + 4, true) !== 0) {
      const x = view.getFloat64(at + 8, true);
      const y = view.getFloat64(at + 16, true);
      if (Number.isFinite(x) && Number.isFinite(y)) head = { x, y };
    }
    masks.cells.set(cells[i], { bits: bytes.subarray(bitsAt + i * bitmap, bitsAt + (i + 1) * bitmap), head });
  }
  return masks;
}

// Sets every cell within r of a set cell of `from` (a square neighbourhood): along the rows, then
// down the columns.
function widen(from, across, out, maskW, maskH, r) {
  for (let y = 0; y < maskH; y++) {
    const row = y * maskW;
    for (let x = 0; x < maskW; x++) {
      let v = 0;
      for (let k = Math.max(0, x - r), end = Math.min(maskW - 1, x + r); k <= end && !v; k++)
        v = from[row + k];
      across[row + x] = v;
    }
  }
  for (let y = 0; y < maskH; y++) {
    for (let x = 0; x < maskW; x++) {
      let v = 0;
      for (let k = Math.max(0, y - r), end = Math.min(maskH - 1, y + r); k <= end && !v; k++)
        v = across[k * maskW + x];
      out[y * maskW + x] = v;
    }
  }
}

// Where a hat sits: the mean column of the top few rows that hold any of the sprite, at its top.
function headOf(raw, maskW, maskH, d) {
  let first = -1;
  for (let y = 0; y < maskH && first < 0; y++) {
    for (let x = 0; x < maskW; x++) {
      if (raw[y * maskW + x]) {
        first = y;
        break;
      }
    }
  }
  if (first < 0) return null;
  const band = Math.max(2, Math.round(0.08 * maskH));
  let sum = 0;
  let count = 0;
  for (let y = first; y < Math.min(first + band, maskH); y++) {
    for (let x = 0; x < maskW; x++) {
      if (raw[y * maskW + x]) {
        sum += x;
        count++;
      }
    }
  }
  return { x: (sum / count + 0.5) * d, y: first * d };
}

// Masks built from the sheet's RGBA pixels (image width × height): a mask cell is set when any
// pixel of its block is more than faintly opaque, then widened so that edges are easy to catch.
export function buildMasks(pixels, width, height, sheet) {
  const masks = makeMasks(sheet, false);
  const { d, maskW, maskH } = masks;
  const cellW = Math.floor(sheet.cellW);
  const cellH = Math.floor(sheet.cellH);
  const r = Math.max(1, Math.round(2 / d));
  const raw = new Uint8Array(maskW * maskH);
  const across = new Uint8Array(maskW * maskH);
  const wide = new Uint8Array(maskW * maskH);
  for (const cell of sheet.cells()) {
    raw.fill(0);
    const o = sheet.cellOrigin(cell);
    const xEnd = Math.max(0, Math.min(cellW, width - o.x));
    const yEnd = Math.max(0, Math.min(cellH, height - o.y));
    for (let y = 0; y < yEnd; y++) {
      const line = ((o.y + y) * width + o.x) * 4 + 3;
      const maskRow = Math.floor(y / d) * maskW;
      for (let x = 0; x < xEnd; x++)
        if (pixels[line + x * 4] > SOLID_ABOVE) raw[maskRow + Math.floor(x / d)] = 1;
    }
    widen(raw, across, wide, maskW, maskH, r);
    const bits = new Uint8Array(Math.ceil((maskW * maskH) / 8));
    for (let k = 0; k < wide.length; k++) if (wide[k]) bits[k >> 3] |= 1 << (k & 7);
    masks.cells.set(cell, { bits, head: headOf(raw, maskW, maskH, d) });
  }
  return masks;
}

const bitAt = (bits, k) => (bits[k >> 3] >> (k & 7)) & 1;

// Whether a point in cell pixels of a cell is on the pet.
export function maskHit(masks, cell, x, y) {
  const m = masks.cells.get(cell);
  if (m === undefined) return false;
  const mx = Math.floor(x / masks.d);
  const my = Math.floor(y / masks.d);
  if (!(mx >= 0 && my >= 0 && mx < masks.maskW && my < masks.maskH)) return false;
  return bitAt(m.bits, my * masks.maskW + mx) === 1;
}

export const headPoint = (masks, cell) => masks.cells.get(cell)?.head ?? null;

// How many mask cells two sets of masks of the same sheet disagree on.
export function countDiffering(a, b) {
  let n = 0;
  for (const [cell, m] of a.cells) {
    const other = b.cells.get(cell);
    if (other === undefined) continue;
    for (let i = 0; i < m.bits.length; i++) {
      let x = m.bits[i] ^ other.bits[i];
      while (x) {
        n += x & 1;
        x >>= 1;
      }
    }
  }
  return n;
}

// The rectangles [x0, y0, x1, y1] (cell pixels) covering the union of the listed cells' masks: each
// run of set cells of a row continues the rectangle of the row above with exactly the same run, or
// opens a new one. Computed once per list.
export function maskRects(masks, cellList) {
  const key = cellList.join(",");
  const cached = masks.rects.get(key);
  if (cached !== undefined) return cached;
  const { d, maskW, maskH } = masks;
  const union = new Uint8Array(Math.ceil((maskW * maskH) / 8));
  for (const cell of cellList) {
    const m = masks.cells.get(cell);
    if (m !== undefined) for (let i = 0; i < union.length; i++) union[i] |= m.bits[i];
  }
  const done = [];
  let open = []; // rectangles ending on the row above: {x0, x1, y0}
  for (let y = 0; y <= maskH; y++) {
    const next = [];
    let x = 0;
    while (y < maskH && x < maskW) {
      if (!bitAt(union, y * maskW + x)) {
        x++;
        continue;
      }
      const x0 = x;
      while (x < maskW && bitAt(union, y * maskW + x)) x++;
      const i = open.findIndex((r) => r.x0 === x0 && r.x1 === x);
      next.push(i >= 0 ? open.splice(i, 1)[0] : { x0, x1: x, y0: y });
    }
    for (const r of open) done.push([r.x0 * d, r.y0 * d, r.x1 * d, y * d]);
    open = next;
  }
  masks.rects.set(key, done);
  return done;
}
