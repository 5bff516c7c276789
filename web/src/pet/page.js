// Where the first cell of a pet's sprite sheet lies and where it goes in the window.

// The fixed grid of 192 × 208 cells, or the cell size of an animation strip.
export function firstCell(pet) {
  const layout = pet?.layout;
  if (layout?.kind === "animation" && layout.cellW > 0 && layout.cellH > 0)
    return { w: layout.cellW, h: layout.cellH, pixelated: layout.pixelated !== false };
  return { w: 192, h: 208, pixelated: true };
}

// The cell scaled to fit the window, standing on its bottom edge, centred across.
export function placeCell(cell, width, height) {
  const k = Math.min(width / cell.w, height / cell.h);
  const w = cell.w * k;
  const h = cell.h * k;
  return { x: (width - w) / 2, y: height - h, w, h };
}
