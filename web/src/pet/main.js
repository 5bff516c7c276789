// The pet page at its least: takes its start state, shows the first cell of the pet's sheet at
// the window's size, and says it is ready, which shows the window.
import { Channel, invoke } from "../bridge/core.js";
import { installPageGuard } from "../bridge/platform.js";
import { placeCell } from "./page.js";
import { buildSheet } from "./sheet.js";
import "./page.css";

installPageGuard();

function log(level, message) {
  invoke("pet_log", { level, message: String(message) }).catch(() => {});
}
addEventListener("error", (e) => log("error", e.error?.stack ?? e.message));
addEventListener("unhandledrejection", (e) => log("error", e.reason?.stack ?? e.reason));

async function loadSheet(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`the sheet answered ${response.status}`);
  return createImageBitmap(await response.blob());
}

// The sheet's first cell, at the window's size.
function draw(canvas, image, sheet) {
  const ratio = devicePixelRatio || 1;
  canvas.width = Math.round(innerWidth * ratio);
  canvas.height = Math.round(innerHeight * ratio);
  const g = canvas.getContext("2d");
  g.imageSmoothingEnabled = !sheet.pixelated;
  const at = placeCell({ w: sheet.cellW, h: sheet.cellH }, canvas.width, canvas.height);
  g.drawImage(image, 0, 0, sheet.cellW, sheet.cellH, at.x, at.y, at.w, at.h);
}

async function start() {
  // The page that follows the pet's messages comes later; until then they are not needed.
  const channel = new Channel();
  const begin = await invoke("pet_init", { channel });
  try {
    draw(document.getElementById("pet"), await loadSheet(begin.pet.sheetUrl), buildSheet(begin.pet));
  } catch (e) {
    log("error", `could not draw ${begin.pet?.key}: ${e}`);
  }
  await invoke("pet_ready");
}

start().catch((e) => log("error", e));
