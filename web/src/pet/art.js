// The pet page's pixel-art pictures: rows of palette letters ("." is clear), every row of a picture
// as long as the others. Hats are 12 art pixels wide; their two bottom rows sit over the head.

export const PALETTE = {
  k: "#1b1a20",
  w: "#ffffff",
  s: "#cbdbfc",
  S: "#9badb7",
  x: "#696a6a",
  g: "#fbf236",
  G: "#d9a020",
  o: "#df7126",
  n: "#8f563b",
  N: "#663931",
  c: "#eec39a",
  r: "#ac3232",
  R: "#d95763",
  m: "#d77bba",
  l: "#99e550",
  e: "#6abe30",
  E: "#37946e",
  b: "#5fcde4",
  B: "#639bff",
  u: "#306082",
  v: "#76428a",
  V: "#a86fc4",
};

export const HATS = {
  flower: [
    "......RR....", //
    ".....RgRR...",
    "......RR....",
    ".e..e.E..e..",
    "eEeeEeeEeeEe",
  ],
  leaf: [
    ".....eE.....", //
    "....eleE....",
    "....elEE....",
    ".....nE.....",
    "...nnnnnn...",
  ],
  miner: [
    "....kggk....", //
    "..kkogwokk..",
    ".kooooooook.",
    ".koooooooook",
    "kkkkkkkkkkkk",
  ],
  sunhat: [
    "....nnnn....", //
    "...nccccn...",
    "...nrrrrn...",
    "nnnccccccnnn",
    ".nnnnnnnnnn.",
  ],
  beanie: [
    ".....ww.....", //
    "....BBBB....",
    "...BBBBBB...",
    "..BBBBBBBB..",
    "..wwwwwwww..",
    "..wSwSwSwS..",
  ],
  lily: [
    ".....mm.....", //
    "....mwwm....",
    "...mwgwwm...",
    ".EeeeEEeeeE.",
    "EeeeeeeeeeeE",
  ],
  pumpkin: [
    ".....E......", //
    "....oEoo....",
    "..oooooooo..",
    ".oonooonooo.",
    ".oonooonooo.",
    "..oooooooo..",
  ],
  flame: [
    ".....g......", //
    "....ggo.....",
    "...gooro....",
    "...oorro....",
    "..oorrrro...",
    "..rrrrrrrr..",
  ],
  shell: [
    "....mmmm....", //
    "...mwmwmm...",
    "..mmwmwmwm..",
    "..mwmwmwmm..",
    ".mmmmmmmmmm.",
  ],
  nemes: [
    "...gggggg...", //
    "..gBgBgBgB..",
    ".gBgBgBgBgB.",
    ".BgBgBgBgBg.",
    "gB........Bg",
  ],
  cloud: [
    "....sss.....", //
    "..sswwwss...",
    ".swwwwwwwss.",
    "swwwwwwwwwws",
    ".ssssssssss.",
  ],
  star: [
    ".....g......", //
    "....ggg.....",
    "..ggggggg...",
    "...ggggg....",
    "...gg.gg....",
    "..uuuuuuuu..",
  ],
  crown: [
    ".g...gg...g.", //
    ".gg.gggg.gg.",
    ".gggggrgggg.",
    ".gGgGgGgGgG.",
  ],
  rootcap: [
    "...e..e..e..", //
    "...ee.e.ee..",
    "....eeeee...",
    "...nnnnnn...",
    "..nNnNnNnn..",
  ],
  stonehelm: [
    "....xxxx....", //
    "..xxSSSSxx..",
    ".xSSSSSSSSx.",
    ".xSxSSSSxSx.",
    "xxxxxxxxxxxx",
  ],
  crystals: [
    "..b....v....", //
    "..bb..vv.b..",
    ".bBb.vVv.bb.",
    ".bBb.vVv.bB.",
    "kkkkkkkkkkkk",
  ],
  diadem: [
    ".....RR.....", //
    "....gRRg....",
    "..ggg..ggg..",
    ".gg......gg.",
  ],
  horns: [
    "s..........s", //
    "sS........Ss",
    ".sS......Ss.",
    "..sSnnnnSs..",
    "...nnnnnn...",
  ],
  halo: [
    "...gggggg...", //
    "..g......g..",
    "...gggggg...",
    "............",
  ],
  frost: [
    ".s...s...s..", //
    ".ss.sbs.ss..",
    ".sbssbssbs..",
    ".bbbbbbbbb..",
  ],
  toadstool: [
    "....rrrr....", //
    "..rrwrrwrr..",
    ".rwrrrrrrwr.",
    "rrrrrwrrrrrr",
    "...cccccc...",
  ],
  coral: [
    "..m..m...m..", //
    "..mm.m..mm..",
    "...mmmmmm...",
    "....mmmm....",
    "...RRRRRR...",
  ],
  goggles: [
    "............", //
    "..kkk..kkk..",
    ".kbbbkkbbbk.",
    ".kbwbkkbwbk.",
    "nnkkknnkkknn",
  ],
  prism: [
    ".....w......", //
    "....wbw.....",
    "...wbbmw....",
    "..wbbmmgw...",
    ".wwwwwwwww..",
  ],
  corona: [
    ".g..g..g..g.", //
    "..g.g..g.g..",
    "...gggggg...",
    "..goooooog..",
    "..gggggggg..",
  ],
};

export const NUDGE_ICONS = {
  bell: [
    "...gg...", //
    "..gggg..",
    ".gggwgg.",
    ".gggggg.",
    ".gggggg.",
    "gggggggg",
    "GGGGGGGG",
    "...GG...",
  ],
  drop: [
    "...b....", //
    "...b....",
    "..bbb...",
    ".bbwbb..",
    ".bwbbB..",
    ".bbbbB..",
    "..BBB...",
    "........",
  ],
  sun: [
    "g..g..g.", //
    ".g.g.g..",
    "..ggg...",
    "ggggggg.",
    "..ggg...",
    ".g.g.g..",
    "g..g..g.",
    "........",
  ],
  moon: [
    "..ggg...", //
    ".gg.....",
    "gg......",
    "gg......",
    "gg......",
    ".gg...g.",
    "..ggggg.",
    "........",
  ],
  tomato: [
    "...e....", //
    "..eEe...",
    ".rrrrrr.",
    "rrwrrrrr",
    "rwrrrrrr",
    "rrrrrrrr",
    ".rrrrrr.",
    "..rrrr..",
  ],
  hourglass: [
    "nnnnnnnn", //
    ".s....s.",
    "..sggs..",
    "...gs...",
    "...sg...",
    "..sggs..",
    ".sggggs.",
    "nnnnnnnn",
  ],
  coffee: [
    ".s..s...", //
    "..s..s..",
    "........",
    "wwwwww..",
    "wnnnnwww",
    "wnnnnw.w",
    "wwwwwwww",
    ".wwwww..",
  ],
  bead: [
    "........", //
    "..vvvv..",
    ".vVVvvv.",
    "vVwVvvvv",
    "vVVvvvvv",
    "vvvvvvvv",
    ".vvvvvv.",
    "..vvvv..",
  ],
};

// The coin pile beside a pet, by its size (1 to 3).
export const COINS = [
  null,
  [
    "..GGGG..", //
    ".GggggG.",
    ".GggwgG.",
    ".GggggG.",
    "..GGGG..",
  ],
  [
    "...GGGG.", //
    "..GggggG",
    "GGGGwgGG",
    "GgggGGGG",
    "GGGGgggG",
    ".GGGGGG.",
  ],
  [
    "...GGG..", //
    "..GgggG.",
    "..GGGGG.",
    ".GGggGGG",
    "GgggGggG",
    "GGGGGGGG",
    "GgggggwG",
    ".GGGGGG.",
  ],
];

export const SMALL_COIN = [
  ".GG.", //
  "GgwG",
  "GggG",
  ".GG.",
];

export const HEART = [
  ".RR.RR.", //
  "RwRRRRR",
  "RRRRRRR",
  ".RRRRR.",
  "..RRR..",
  "...R...",
];

export const SPARKLE = [
  "..g..", //
  "..g..",
  "ggwgg",
  "..g..",
  "..g..",
];

export const FOODS = {
  meal: [
    "..s..s..", //
    "...s..s.",
    ".nlnoln.",
    "wwwwwwww",
    "wsssssSw",
    ".wsssSw.",
    "..wwww..",
  ],
  snack: [
    ".nnnn.", //
    "nnNnnn",
    "nnnnNn",
    "nNnnnn",
    "nnnNnn",
    ".nnnn.",
  ],
  treat: [
    "...R...", //
    "..wRw..",
    ".mmmmm.",
    ".mwmwm.",
    "ccccccc",
    "cnncnnc",
    "ccccccc",
  ],
};

export const pictureSize = (rows) => ({ width: rows.length ? rows[0].length : 0, height: rows.length });
