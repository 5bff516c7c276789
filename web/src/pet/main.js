// The pet page: one pet in its own see-through window. The controller runs it; this wires it to
// the window shell, the document and the clock.
import { Channel, invoke, post } from "../bridge/core.js";
import { hasQueryFlag, installPageGuard } from "../bridge/platform.js";
import { PetPage } from "./controller.js";
import { makeRandom, randomSeed } from "./random.js";
import { Renderer } from "./renderer.js";
import { playCoins } from "./sound.js";
import "./page.css";

installPageGuard();

const log = (level, message) => invoke("pet_log", { level, message: String(message) }).catch(() => {});
addEventListener("error", (e) => log("error", `${e.message} at ${e.filename}:${e.lineno}`));
addEventListener("unhandledrejection", (e) => log("error", `unhandled: ${e.reason}`));

async function fetchBytes(url) {
  const response = await fetch(url);
  return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
}

// The sheet's RGBA pixels, decoded from its bytes so that no canvas is tainted by reading them.
async function decode(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`the sheet answered ${response.status}`);
  const bitmap = await createImageBitmap(await response.blob());
  const { width, height } = bitmap;
  const canvas =
    typeof OffscreenCanvas === "function"
      ? new OffscreenCanvas(width, height)
      : Object.assign(document.createElement("canvas"), { width, height });
  const g = canvas.getContext("2d", { willReadFrequently: true });
  g.drawImage(bitmap, 0, 0);
  bitmap.close();
  return { pixels: g.getImageData(0, 0, width, height).data, width, height };
}

const canvas = document.getElementById("pet");
const renderer = new Renderer(document, canvas);
const now = () => performance.now();
const page = new PetPage({
  invoke,
  post,
  channel: (onmessage) => new Channel(onmessage),
  renderer,
  now,
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (id) => clearTimeout(id),
  requestFrame: (fn) => requestAnimationFrame(fn),
  cancelFrame: (id) => cancelAnimationFrame(id),
  fetchBytes,
  decode,
  random: makeRandom(randomSeed()),
  playCoins,
  debug: hasQueryFlag(location.search, "debug"),
});

canvas.addEventListener("pointerdown", (e) => {
  if (e.button !== 0) return;
  canvas.setPointerCapture(e.pointerId);
  page.pointerDown(now(), e.screenX, e.screenY, e.clientX, e.clientY);
});
canvas.addEventListener("pointermove", (e) => page.pointerMove(now(), e.screenX, e.screenY));
canvas.addEventListener("pointerup", (e) => e.button === 0 && page.pointerUp(now()));
canvas.addEventListener("pointercancel", () => page.pointerCancel());
canvas.addEventListener("lostpointercapture", () => page.pointerCancel());
canvas.addEventListener("contextmenu", (e) => {
  e.preventDefault();
  page.contextMenu();
});
canvas.addEventListener(
  "wheel",
  (e) => {
    if (page.wheel(e.deltaY, e.altKey || e.ctrlKey)) e.preventDefault();
  },
  { passive: false },
);
canvas.addEventListener("contextrestored", () => page.redrawAll());

// Text drawn before the pixel font arrived is drawn again with it.
document.fonts
  .load("8px Aseprite")
  .then(() => page.redrawAll())
  .catch(() => {});

page.start();
