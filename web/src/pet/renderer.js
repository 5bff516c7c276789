// Drawing the pet: the sprite as the sheet image moved inside a clipping box, the hat beside it,
// and on the page's canvas the effects above the pet, the resize grip and, in debug mode, the hit
// masks. Everything is redrawn only when what it shows changes.
//
// The page moves the image itself at each frame change. With compositing off (as the program runs
// its web views) a web animation or a CSS step animation makes WebKit recompute the page every
// display frame, which costs more than the tick (see bench_pet_draw); for the same reason nothing
// here animates continuously.
import { FOODS, HATS, HEART, PALETTE, SMALL_COIN, SPARKLE, pictureSize } from "./art.js";
import {
  BUBBLE_GLYPH,
  LIFE,
  biteStep,
  bob,
  bubbleBox,
  bubblePicture,
  burstCount,
  burstOffset,
  effectsKey,
  emoteOpacity,
  fadeAfter,
  foodColumns,
  heartAt,
  shortGold,
  sleepMarks,
  sleepOpacity,
  sparkleOn,
} from "./effects.js";

const INK = "#1b1a20";
const FONT = "Aseprite, monospace";

// One filled square per art pixel, snapped to whole device pixels; columns [from, to) only.
function drawPicture(g, rows, x, y, p, from = 0, to = rows[0]?.length ?? 0) {
  for (let r = 0; r < rows.length; r++) {
    const y0 = Math.round(y + r * p);
    const y1 = Math.round(y + (r + 1) * p);
    for (let c = from; c < to; c++) {
      const colour = PALETTE[rows[r][c]];
      if (colour === undefined) continue;
      const x0 = Math.round(x + c * p);
      g.fillStyle = colour;
      g.fillRect(x0, y0, Math.round(x + (c + 1) * p) - x0, y1 - y0);
    }
  }
}

// Text with a dark outline, centred on x with its bottom at y, shrunk to fit `room`.
function floatingText(g, text, x, y, size, colour, { px, room }) {
  const outline = Math.max(2, 1.4 * px);
  let font = Math.round(8 * px * size);
  g.font = `${font}px ${FONT}`;
  const width = g.measureText(text).width;
  const fit = room - 2 * (outline + px);
  if (width > fit && width > 0) {
    font = Math.max(7, Math.floor((font * fit) / width));
    g.font = `${font}px ${FONT}`;
  }
  g.textAlign = "center";
  g.textBaseline = "bottom";
  g.lineJoin = "round";
  g.lineWidth = 2 * outline;
  g.strokeStyle = INK;
  g.strokeText(text, x, y);
  g.fillStyle = colour;
  g.fillText(text, x, y);
}

// Whether the sheet is best shown with nearest-neighbour sampling at cw / cellW device pixels per
// sheet pixel.
export function crisp(pixelated, devicePerPixel) {
  const whole = Math.round(devicePerPixel);
  return pixelated || (whole >= 1 && Math.abs(devicePerPixel - whole) <= 0.01) || devicePerPixel >= 3;
}

export class Renderer {
  constructor(doc, canvas) {
    this.canvas = canvas;
    this.g = canvas.getContext("2d");
    this.layer = doc.createElement("div");
    this.layer.className = "sprite-layer";
    this.wrap = doc.createElement("div");
    this.wrap.className = "sprite-wrap";
    this.clip = doc.createElement("div");
    this.clip.className = "sprite-clip";
    this.hat = doc.createElement("canvas");
    this.hat.className = "hat";
    this.wrap.append(this.clip, this.hat);
    this.layer.append(this.wrap);
    canvas.before(this.layer);
    this.doc = doc;
    this.source = null; // {img, url (an address of ours to revoke), key, cellW, cellH}
    this.sheetUrl = null;
    this.sheet = null;
    this.wanted = null;
    this.scaling = null;
    // Called when a new image of the sheet is in place.
    this.onChange = () => {};
    this.dpr = 1;
    this.spriteKey = "";
    this.cellKey = "";
    this.canvasKey = "";
    this.hatKey = "";
  }

  // The canvas for a window of W × H points.
  resize(W, H) {
    this.dpr = globalThis.devicePixelRatio > 0 ? globalThis.devicePixelRatio : 1;
    this.canvas.width = Math.round(W * this.dpr);
    this.canvas.height = Math.round(H * this.dpr);
    this.canvas.style.width = `${W}px`;
    this.canvas.style.height = `${H}px`;
    this.canvasKey = "";
  }

  // Shows a new sheet once it is decoded, for a window of W × H points with the margin given. A
  // sheet shown crisp is loaded by its address; one shown smoothly is scaled once to its size.
  async setSheet(url, sheet, W, H, margin) {
    const dpr = globalThis.devicePixelRatio > 0 ? globalThis.devicePixelRatio : 1;
    const cw = Math.round(W * dpr);
    const sh = Math.round(H * dpr) - Math.round(margin * dpr);
    const source = await this.#source(
      url,
      sheet,
      crisp(sheet.pixelated, cw / sheet.cellW) ? "natural" : `${cw}x${sh}`,
    );
    this.sheetUrl = url;
    this.sheet = sheet;
    this.wanted = null;
    this.#swap(source);
  }

  async #image(url) {
    const img = this.doc.createElement("img");
    img.className = "sheet";
    img.alt = "";
    // Shown once placed for its cells.
    img.style.visibility = "hidden";
    img.src = url;
    await img.decode();
    return img;
  }

  #swap(source) {
    const old = this.source;
    if (old !== null) old.img.replaceWith(source.img);
    else this.clip.append(source.img);
    if (old?.url) URL.revokeObjectURL(old.url);
    this.source = source;
    this.spriteKey = "";
  }

  // Scaling a sheet down smoothly at every paint costs several times a crisp paint, so a pet
  // drawn smoothly gets a copy of its sheet with every cell scaled once to the size it is shown
  // at (cw × sh device pixels), drawn from then on pixel for pixel.
  #wantSource(sheet, geo, smooth) {
    const key = smooth ? `${geo.cw}x${geo.sh}` : "natural";
    if (this.source?.key === key || this.wanted === key) return;
    this.wanted = key;
    clearTimeout(this.scaling);
    // While the size keeps changing (a resize by the grip), the current image is stretched.
    this.scaling = setTimeout(() => this.#makeSource(sheet, key), smooth ? 150 : 0);
  }

  async #makeSource(sheet, key) {
    const url = this.sheetUrl;
    try {
      const source = await this.#source(url, sheet, key);
      if (this.wanted !== key || this.sheetUrl !== url) {
        if (source.url) URL.revokeObjectURL(source.url);
        return;
      }
      this.#swap(source);
      this.onChange();
    } catch {
      // The sheet stays as it is shown.
    }
  }

  // The image of a sheet: as it is ("natural"), or with every cell scaled to pw × ph ("<pw>x<ph>").
  async #source(url, sheet, key) {
    if (key === "natural")
      return { img: await this.#image(url), url: null, key, cellW: sheet.cellW, cellH: sheet.cellH };
    const [pw, ph] = key.split("x").map(Number);
    const response = await fetch(url);
    if (!response.ok) throw new Error(`the sheet answered ${response.status}`);
    const bitmap = await createImageBitmap(await response.blob());
    const cols = Math.ceil(bitmap.width / sheet.cellW);
    const rows = Math.ceil(bitmap.height / sheet.cellH);
    const canvas = new OffscreenCanvas(Math.max(1, cols * pw), Math.max(1, rows * ph));
    const g = canvas.getContext("2d");
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = "high";
    for (const cell of sheet.cells()) {
      const o = sheet.cellOrigin(cell);
      const x = Math.round(o.x / sheet.cellW) * pw;
      const y = Math.round(o.y / sheet.cellH) * ph;
      g.drawImage(bitmap, o.x, o.y, sheet.cellW, sheet.cellH, x, y, pw, ph);
    }
    bitmap.close();
    const blob = await canvas.convertToBlob();
    // The canvas's pixels go now rather than at the next collection.
    canvas.width = 0;
    canvas.height = 0;
    const scaledUrl = URL.createObjectURL(blob);
    try {
      return { img: await this.#image(scaledUrl), url: scaledUrl, key, cellW: pw, cellH: ph };
    } catch (e) {
      URL.revokeObjectURL(scaledUrl);
      throw e;
    }
  }

  clear() {
    this.canvasKey = "";
    this.g.clearRect(0, 0, this.canvas.width, this.canvas.height);
  }

  // Device-pixel geometry of the sprite area.
  geometry(margin, sheet) {
    const cw = this.canvas.width;
    const mp = Math.round(margin * this.dpr);
    const sh = this.canvas.height - mp;
    return { cw, mp, sh, px: Math.max(1, Math.round(cw / 64)), sx: cw / sheet.cellW, sy: sh / sheet.cellH };
  }

  #shift(sheet, cell, geo) {
    const o = sheet.cellOrigin(cell);
    return `translate(${(-o.x * geo.sx) / this.dpr}px, ${(-o.y * geo.sy) / this.dpr}px)`;
  }

  #hatShift(sheet, head, mirrored, geo, rows) {
    const hx = mirrored ? sheet.cellW - head.x : head.x;
    const left = hx * geo.sx - (rows[0].length * geo.px) / 2;
    const top = geo.mp + head.y * geo.sy - (rows.length - 2) * geo.px;
    return `translate(${left / this.dpr}px, ${top / this.dpr}px)`;
  }

  // The sprite for v: { sheet, cell, mirrored, row (drawn bounds), tilt, lift, margin, head, hat }
  // with hat the hat's id when one is shown.
  sprite(v) {
    const source = this.source;
    if (source === null || this.sheet !== v.sheet) return;
    const { img } = source;
    const { sheet } = v;
    const geo = this.geometry(v.margin, sheet);
    const smooth = !crisp(sheet.pixelated, geo.sx);
    this.#wantSource(sheet, geo, smooth);
    const hatRows = v.hat !== null ? (HATS[v.hat] ?? null) : null;
    const head = hatRows !== null ? v.head : null;
    // A new frame of the same row usually changes only the image's shift and the hat's place.
    const layout = [
      v.mirrored,
      v.row.top,
      v.tilt,
      v.lift,
      v.margin,
      geo.cw,
      this.canvas.height,
      this.dpr,
      source.key,
      v.hat,
    ].join();
    const cell = `${v.cell},${head?.x},${head?.y}`;
    if (layout === this.spriteKey && cell === this.cellKey) return;
    this.cellKey = cell;
    img.style.transform = this.#shift(sheet, v.cell, geo);
    const showHat = hatRows !== null && head !== null;
    const hat = showHat ? this.#hatShift(sheet, head, v.mirrored, geo, hatRows) : "";
    if (hat !== this.hat.style.transform) this.hat.style.transform = hat;
    const display = showHat ? "block" : "none";
    if (display !== this.hat.style.display) this.hat.style.display = display;
    if (layout === this.spriteKey) return;
    this.spriteKey = layout;
    const d = this.dpr;
    const boxW = geo.cw / d;
    const boxH = geo.sh / d;
    const top = geo.mp / d;
    const clip = this.clip.style;
    clip.top = `${top}px`;
    clip.width = `${boxW}px`;
    clip.height = `${boxH}px`;
    clip.transform = v.mirrored ? "scaleX(-1)" : "none";
    const wrap = this.wrap.style;
    wrap.transformOrigin = `${boxW / 2}px ${top + (v.row.top / sheet.cellH) * boxH}px`;
    wrap.transform = `translateY(${-Math.round(v.lift * d) / d}px) rotate(${v.tilt}rad)`;
    // The image is stretched so that one of its cells covers the box.
    const fx = geo.cw / source.cellW / d;
    const fy = geo.sh / source.cellH / d;
    const is = img.style;
    is.width = `${img.naturalWidth * fx}px`;
    is.height = `${img.naturalHeight * fy}px`;
    is.imageRendering = smooth && source.key === "natural" ? "auto" : "pixelated";
    is.visibility = "visible";
    this.#drawHat(hatRows, geo);
  }

  #drawHat(rows, geo) {
    const key = rows === null ? "" : `${rows.join()}|${geo.px}`;
    if (key === this.hatKey) return;
    this.hatKey = key;
    if (rows === null) return;
    const { width, height } = pictureSize(rows);
    this.hat.width = width * geo.px;
    this.hat.height = height * geo.px;
    this.hat.style.width = `${(width * geo.px) / this.dpr}px`;
    this.hat.style.height = `${(height * geo.px) / this.dpr}px`;
    const g = this.hat.getContext("2d");
    g.clearRect(0, 0, this.hat.width, this.hat.height);
    drawPicture(g, rows, 0, 0, geo.px);
  }

  // The canvas for v: { sheet, overlay, now, facing, bottom (lane), grip, margin, row (drawn
  // bounds), debug: {masks, cell, mirrored} or null }.
  effects(v) {
    const geo = this.geometry(v.margin, v.sheet);
    const o = v.overlay;
    const grip = v.grip === null ? "-" : `${v.grip.x},${v.grip.y}`;
    const debug = v.debug === null ? "-" : `${v.debug.cell},${v.debug.mirrored}`;
    const key = [
      v.bottom ? effectsKey(o, v.now) : "",
      v.facing,
      grip,
      debug,
      v.row.top,
      v.row.bottom,
      geo.mp,
      geo.cw,
      this.canvas.height,
    ].join("/");
    if (key === this.canvasKey) return;
    this.canvasKey = key;
    const g = this.g;
    g.clearRect(0, 0, this.canvas.width, this.canvas.height);
    g.imageSmoothingEnabled = false;
    const at = {
      cx: geo.cw / 2,
      cw: geo.cw,
      px: geo.px,
      headY: geo.mp + v.row.top * geo.sy,
      feetY: geo.mp + v.row.bottom * geo.sy,
      room: geo.cw,
    };
    if (v.bottom) this.#drawEffects(g, o, v.now, v.facing, at);
    if (v.grip !== null) this.#drawGrip(g, v.grip, v.margin);
    if (v.debug !== null) this.#drawMask(g, v.sheet, v.debug, geo);
  }

  #drawEffects(g, o, now, facing, at) {
    const { cx, cw, px, headY, feetY } = at;
    if (o.food !== null) {
      const rows = FOODS[o.food.food] ?? FOODS.snack;
      const { width, height } = pictureSize(rows);
      const p = 1.2 * px;
      const cols = foodColumns(width, biteStep(o.food, now), facing);
      drawPicture(
        g,
        rows,
        cx + facing * 0.22 * cw - (width * p) / 2,
        feetY - height * p,
        p,
        cols.from,
        cols.to,
      );
    }
    const e = o.emote;
    if (e?.kind === "sleep") this.#drawSleep(g, e, now, at);
    if (e !== null && e.kind !== "sleep") {
      g.globalAlpha = emoteOpacity(e, now);
      this.#drawBubble(g, e, now, at);
      g.globalAlpha = 1;
    }
    if (o.burst !== null) {
      const t = (now - o.burst.since) / LIFE.burst;
      const box = bubbleBox({ kind: "stash", step: o.burst.step }, at);
      const n = burstCount(o.burst.step);
      const size = pictureSize(SMALL_COIN);
      g.globalAlpha = fadeAfter(t, 0.7);
      for (let i = 0; i < n; i++) {
        const d = burstOffset(i, n, t, cw);
        const x = box.left + box.width / 2 + d.x - (size.width * px) / 2;
        const y = box.top + box.height / 2 + d.y - (size.height * px) / 2;
        drawPicture(g, SMALL_COIN, x, y, px);
      }
      g.globalAlpha = 1;
    }
    if (o.gold !== null && o.gold.amount > 0) {
      const t = (now - o.gold.since) / LIFE.gold;
      const y = headY - t * 0.35 * cw;
      g.globalAlpha = fadeAfter(t, 0.75);
      floatingText(g, `+${shortGold(o.gold.amount)}`, cx, y, 1, "#fbf236", at);
      if (o.gold.ore > 0)
        floatingText(g, `+${shortGold(o.gold.ore)} ore`, cx, y - 9 * px, 0.75, "#cbdbfc", at);
      g.globalAlpha = 1;
    }
    if (o.cheer !== null) {
      const t = (now - o.cheer.since) / LIFE.cheer;
      g.globalAlpha = fadeAfter(t, 0.75);
      floatingText(g, o.cheer.text, cx, headY - t * 0.35 * cw, t < 0.08 ? 1.5 - 6 * t : 1, "#99e550", at);
      const s = pictureSize(SPARKLE);
      const blink = Math.floor(t * 10) % 2;
      [-1, 1].forEach((side, j) => {
        if (blink !== j) return;
        const x = cx + side * 0.28 * cw - (s.width * px) / 2;
        drawPicture(g, SPARKLE, x, headY - s.height * px - t * 0.25 * cw, px);
      });
      g.globalAlpha = 1;
    }
    const hs = pictureSize(HEART);
    for (const h of o.hearts) {
      if (now < h.since) continue;
      const t = (now - h.since) / LIFE.heart;
      const p = heartAt(h, t, at, { width: hs.width * px, height: hs.height * px });
      g.globalAlpha = fadeAfter(t, 0.7);
      drawPicture(g, HEART, p.x, p.y, px);
    }
    g.globalAlpha = 1;
  }

  // The "z" marks rising from beside the head towards the upper right, growing as they rise.
  #drawSleep(g, e, now, { cx, cw, px, headY }) {
    const outline = Math.max(1, 0.9 * px);
    g.textAlign = "center";
    g.textBaseline = "bottom";
    g.lineJoin = "round";
    g.lineWidth = 2 * outline;
    g.strokeStyle = INK;
    g.fillStyle = "#c9dcff";
    for (const f of sleepMarks(e, now)) {
      const x = Math.round(cx + 0.12 * cw + f * 0.18 * cw);
      const y = Math.round(headY - f * 0.3 * cw);
      g.font = `${Math.round(5 * px + 4 * px * f)}px ${FONT}`;
      g.globalAlpha = sleepOpacity(f);
      g.strokeText("z", x, y);
      g.fillText("z", x, y);
    }
    g.globalAlpha = 1;
  }

  #drawBubble(g, e, now, at) {
    const { px } = at;
    const { left, top, width, height } = bubbleBox(e, at);
    const bottom = top + height;
    g.fillStyle = INK;
    g.fillRect(left + px, top, width - 2 * px, height);
    g.fillRect(left, top + px, width, height - 2 * px);
    g.fillStyle = "#ffffff";
    g.fillRect(left + px, top + px, width - 2 * px, height - 2 * px);
    g.fillStyle = INK;
    g.fillRect(left + 2 * px, bottom, 3 * px, px);
    g.fillRect(left + 2 * px, bottom + px, px, px);
    g.fillStyle = "#ffffff";
    g.fillRect(left + 3 * px, bottom - px, px, px);
    const pic = bubblePicture(e);
    if (pic !== null) {
      const { width: iw, height: ih } = pictureSize(pic);
      const x = Math.round(left + (width - iw * px) / 2);
      const y = Math.round(top + (height - ih * px) / 2) + bob(e, now) * px;
      drawPicture(g, pic, x, y, px);
    } else {
      const glyph = BUBBLE_GLYPH[e.kind] ?? "?";
      g.font = `${7 * px}px ${FONT}`;
      g.textAlign = "center";
      g.textBaseline = "middle";
      g.fillStyle = e.kind === "no" ? "#ff5555" : INK;
      g.fillText(glyph, Math.round(left + width / 2), Math.round(top + height / 2));
    }
    if (sparkleOn(e, now)) {
      const s = pictureSize(SPARKLE);
      drawPicture(g, SPARKLE, left + width - (s.width * px) / 2, top - (s.height * px) / 2, px);
    }
  }

  #drawGrip(g, grip, margin) {
    const d = this.dpr;
    const r = Math.max(1, Math.round(d));
    const n = Math.round((grip.size * d) / r);
    const x = Math.round(grip.x * d);
    const y = Math.round((grip.y + margin) * d);
    for (const [colour, shift] of [
      ["rgba(255,255,255,0.9)", -1],
      ["rgba(0,0,0,0.85)", 0],
    ]) {
      g.fillStyle = colour;
      for (let j = 0; j < 3; j++) {
        for (let i = 0; i <= 3 * j; i++) g.fillRect(x + (n - 1 - 3 * j + i + shift) * r, y + i * r, r, r);
      }
    }
  }

  #drawMask(g, sheet, { masks, cell, mirrored }, geo) {
    const m = masks.cells.get(cell);
    g.fillStyle = "rgba(255,0,80,0.35)";
    if (m !== undefined) {
      const { d, maskW, maskH } = masks;
      for (let y = 0; y < maskH; y++) {
        for (let x = 0; x < maskW; x++) {
          const k = y * maskW + x;
          if (!((m.bits[k >> 3] >> (k & 7)) & 1)) continue;
          const a = mirrored ? sheet.cellW - (x + 1) * d : x * d;
          const x0 = Math.round(a * geo.sx);
          const y0 = Math.round(geo.mp + y * d * geo.sy);
          g.fillRect(
            x0,
            y0,
            Math.round((a + d) * geo.sx) - x0,
            Math.round(geo.mp + (y + 1) * d * geo.sy) - y0,
          );
        }
      }
    }
    g.strokeStyle = "rgba(255,0,80,0.8)";
    g.lineWidth = 1;
    g.strokeRect(0.5, 0.5, this.canvas.width - 1, this.canvas.height - 1);
  }
}
