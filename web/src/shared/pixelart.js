// Pixel-art sprites: rows of palette letters ("." is clear) with a palette from letter to colour,
// and their drawing as runs of pixels.
import { ICONS } from "./icons.js";

export { ICONS };

// The sprite's size in pixels; every row has the same length.
export function spriteSize(rows) {
  return { width: rows.length ? rows[0].length : 0, height: rows.length };
}

// One SVG path per colour, each pixel run of a row one rectangle: crisp at any whole scale.
export function spritePaths(rows, palette) {
  const byColour = new Map();
  rows.forEach((row, y) => {
    let x = 0;
    while (x < row.length) {
      const letter = row[x];
      let end = x + 1;
      while (end < row.length && row[end] === letter) end++;
      const fill = palette[letter];
      if (letter !== "." && fill) {
        if (!byColour.has(fill)) byColour.set(fill, []);
        byColour.get(fill).push(`M${x} ${y}h${end - x}v1h${x - end}z`);
      }
      x = end;
    }
  });
  return [...byColour].map(([fill, parts]) => ({ fill, d: parts.join("") }));
}

// Letters every icon may use: ink follows the text colour, the others the theme.
export const ICON_PALETTE = {
  "#": "currentColor",
  o: "var(--px-accent)",
  w: "var(--px-shine)",
  d: "var(--px-shade)",
};
