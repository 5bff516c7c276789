// Where the first cell of a pet's sprite sheet goes in the window.

// The cell scaled to fit the window, standing on its bottom edge, centred across.
export function placeCell(cell, width, height) {
  const k = Math.min(width / cell.w, height / cell.h);
  const w = cell.w * k;
  const h = cell.h * k;
  return { x: (width - w) / 2, y: height - h, w, h };
}
