// A pet's care as the pages show it: hearts, mood, meters, what each care button changes, and the
// pet list's bubble. No DOM here.

const MOODS = {
  ok: "Content",
  happy: "Happy",
  hungry: "Hungry",
  tired: "Sleepy",
  bored: "Bored",
  sad: "Sad",
};

const number = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// The mood of an awake pet; a pet without needs is content.
export function moodOf(needs) {
  if (needs === null || typeof needs !== "object") return "ok";
  const { food, energy, fun } = needs;
  if (food < 12 || fun < 10) return "sad";
  if (energy < 25) return "tired";
  if (food < 30) return "hungry";
  if (fun < 25) return "bored";
  if (fun > 70 && food > 50 && energy > 50) return "happy";
  return "ok";
}

export function moodLabel(needs) {
  if (needs?.asleep === true) return "Sleeping";
  return MOODS[moodOf(needs)] ?? "Content";
}

export function heartsOf(bond) {
  return Math.min(5, Math.floor(number(bond) / 15) / 2);
}

// Five hearts: "full", "half" or "empty".
export function heartKinds(hearts) {
  return [0, 1, 2, 3, 4].map((i) => (hearts >= i + 1 ? "full" : hearts >= i + 0.5 ? "half" : "empty"));
}

export const heartsTitle = (hearts) => `Bond: ${hearts} of 5 hearts`;

export function meter(value) {
  const v = Math.min(100, Math.max(0, Math.round(number(value))));
  return { value: v, low: v < 30 };
}

export const NEEDS = [
  ["food", "Food"],
  ["energy", "Energy"],
  ["fun", "Fun"],
];

// What feeding and play change, as the program applies them.
const CHANGES = {
  snack: { food: 15, energy: 0, fun: 3 },
  meal: { food: 40, energy: 5, fun: 0 },
  treat: { food: 10, energy: 0, fun: 15 },
  play: { food: -3, energy: -8, fun: 20 },
};
const NONE = { food: 0, energy: 0, fun: 0 };

export const rested = (needs) => number(needs?.energy) >= 50;

// The changes a button brings: feed and play by their table, waking a pet not rested yet costs 5
// fun, a nap nothing.
export function changesOf(action, needs) {
  if (action === "wake") return rested(needs) ? NONE : { food: 0, energy: 0, fun: -5 };
  return CHANGES[action] ?? NONE;
}

export const signed = (n) => (n > 0 ? `+${n}` : `\u2212${-n}`);

// The non-zero changes as [label, "+15"] pairs, in the meters' order.
export function changeParts(changes) {
  return NEEDS.filter(([k]) => changes[k]).map(([k, label]) => [label, signed(changes[k])]);
}

// "Food +15, Fun +3"
export function changeText(changes) {
  return changeParts(changes)
    .map(([label, n]) => `${label} ${n}`)
    .join(", ");
}

// The needs as they would be after the changes, for the meters' preview.
export function previewOf(needs, changes) {
  const out = { ...needs };
  for (const [k] of NEEDS) out[k] = Math.min(100, Math.max(0, number(needs?.[k]) + (changes?.[k] ?? 0)));
  return out;
}

// The Care panel's buttons for a pet: each with its label, action, changes, tooltip and whether it
// can be pressed.
export function careButtons(needs, { out, name }) {
  const asleep = needs?.asleep === true;
  const away = `Summon ${name} first`;
  const feed = [
    ["snack", "Snack"],
    ["meal", "Meal"],
    ["treat", "Treat"],
    ["play", "Play"],
  ].map(([action, label]) => {
    const changes = changesOf(action, needs);
    return {
      action,
      label,
      changes,
      title: !out ? away : asleep ? "It's asleep" : changeText(changes),
      disabled: !out || asleep,
    };
  });
  const restAction = asleep ? "wake" : "sleep";
  const restChanges = changesOf(restAction, needs);
  const restTitle = asleep
    ? rested(needs)
      ? "It's rested enough"
      : `Not rested yet: ${changeText(restChanges)}`
    : "Energy refills while it sleeps";
  return [
    ...feed,
    {
      action: restAction,
      label: asleep ? "Wake up" : "Nap",
      changes: restChanges,
      title: out ? restTitle : away,
      disabled: !out,
    },
  ];
}

// The action object care_action and card_action take.
export const cardAction = (action) =>
  action === "snack" || action === "meal" || action === "treat" ? { type: "feed", food: action } : { type: action };

// The pet list's bubble for a pet out while care is on: "Asleep", else the lowest need below 30.
export function careBubble(needs) {
  if (needs === null || typeof needs !== "object") return null;
  if (needs.asleep === true) return "Asleep";
  let low = null;
  for (const [k, word] of [
    ["food", "Hungry"],
    ["energy", "Tired"],
    ["fun", "Bored"],
  ]) {
    const v = number(needs[k]);
    if (v < 30 && (low === null || v < low.v)) low = { v, word };
  }
  return low ? low.word : null;
}
