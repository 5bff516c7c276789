// Which sheet rows of the grid serve running right and left, and which of them is drawn mirrored:
// from the entry's run facing (null when unknown) and whether the user flipped the pet's run. The
// pet page and the manager's preview both play the run rows through this.

const SIDES = new Set(["left", "right"]);
const otherSide = (s) => (s === "left" ? "right" : "left");

export function runRows(runFacing, flipped) {
  const valid =
    runFacing !== null &&
    typeof runFacing === "object" &&
    SIDES.has(runFacing.row1) &&
    SIDES.has(runFacing.row2);
  if (!valid) {
    return flipped
      ? { right: 2, left: 1, mirrorRight: false, mirrorLeft: false }
      : { right: 1, left: 2, mirrorRight: false, mirrorLeft: false };
  }
  const side = (s) => (flipped ? otherSide(s) : s);
  const s1 = side(runFacing.row1);
  const s2 = side(runFacing.row2);
  if (s1 !== s2) {
    return s1 === "right"
      ? { right: 1, left: 2, mirrorRight: false, mirrorLeft: false }
      : { right: 2, left: 1, mirrorRight: false, mirrorLeft: false };
  }
  const one = runFacing.base === 2 ? 2 : 1;
  return { right: one, left: one, mirrorRight: s1 !== "right", mirrorLeft: s1 !== "left" };
}

// A row's bounds as drawn mirrored in its cell.
export const reflectBounds = (b, cellW) => ({ ...b, left: cellW - b.right, right: cellW - b.left });
