// The pet page's pixel-art pictures: rows of palette letters ("." is clear), every row of a picture
// as long as the others. Hats are 12 art pixels wide; their two bottom rows sit over the head. The
// pictures are kept once, in resources/pet_art.json, which the program reads too.
import ART from "../../../resources/pet_art.json" with { type: "json" };

export const PALETTE = ART.palette;
export const HATS = ART.hats;
export const NUDGE_ICONS = ART.nudgeIcons;
// The coin pile beside a pet, by its size (1 to 3).
export const COINS = ART.coins;
export const SMALL_COIN = ART.smallCoin;
export const HEART = ART.heart;
export const SPARKLE = ART.sparkle;
export const FOODS = ART.foods;

export const pictureSize = (rows) => ({ width: rows.length ? rows[0].length : 0, height: rows.length });
