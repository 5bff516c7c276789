// The Quest tab's rail: nine screens, what opens them, their badges and titles, and the record of
// what the player has already seen.
// The Quest tab's own logic, bundled by the manager page over the shared game library.
import { balance, enhance_offer, ENHANCE_MAX, num, whole } from "./index.js";

export const SCREENS = [
  { id: "adventure", label: "Adventure", blurb: "The world and the fight", milestone: null },
  { id: "heroes", label: "Heroes", blurb: "Who fights: levels, gear, skills and looks", milestone: null },
  { id: "blacksmith", label: "Blacksmith", blurb: 'Enhance gear, a "+" at a time up to +15', milestone: "enhance" },
  { id: "merge", label: "Merge", blurb: "One hero passes its growth on to another", milestone: "merge" },
  {
    id: "quests",
    label: "Quests",
    blurb: "Bounties that pay gold, XP, and now and then an item or a stone",
    milestone: "bounties",
  },
  { id: "shop", label: "Shop", blurb: "The shopkeeper's gear and potions, and the bag", milestone: "shop" },
  { id: "alchemy", label: "Alchemy", blurb: "Alchemy stones: set them in sockets, and combine them", milestone: "alchemy" },
  {
    id: "mine",
    label: "Mine",
    blurb: "Dig for crystals with diggers of your own; geodes send ore to the Blacksmith",
    milestone: "mine",
  },
  { id: "book", label: "Book", blurb: "Every monster defeated; ranks make every hero a little stronger", milestone: null },
];
export const SCREEN_IDS = SCREENS.map((s) => s.id);
export const DEFAULT_SCREEN = "adventure";

// The account level a milestone opens at (the first of its name), 1 for none.
export function milestone_level(name) {
  if (name === null) return 1;
  const m = balance.milestones.find((x) => x.name === name);
  return m ? m.level : 1;
}

export const screen_level = (id) => milestone_level(SCREENS.find((s) => s.id === id)?.milestone ?? null);
export const account_level = (view) => Math.max(1, whole(view?.account?.level));
export const screen_open = (view, id) => account_level(view) >= screen_level(id);

export const count_text = (n) => (n > 99 ? "99+" : String(n));

const heroesOf = (view) => (view?.heroes && typeof view.heroes === "object" ? view.heroes : {});
const partyOf = (view) => (Array.isArray(view?.party) ? view.party.filter((k) => typeof k === "string") : []);
const TALENT_LEVELS = balance.heroes.talentLevels;

// Whether the hero has a level, an evolve, a training or a talent point the player can take now.
export function hero_ready(hero, gold) {
  if (!hero || typeof hero !== "object") return false;
  const level = whole(hero.level);
  if (level < whole(hero.cap) && num(hero.levelCost, Infinity) <= gold) return true;
  if (hero.evolveCost != null && num(hero.evolveCost, Infinity) <= gold) return true;
  if (Array.isArray(hero.trainCosts) && hero.trainCosts.some((c) => num(c, Infinity) <= gold)) return true;
  const talents = Array.isArray(hero.talents) ? hero.talents.length : 0;
  return Math.floor(level / TALENT_LEVELS) > talents;
}

const stonesIn = (pouch) =>
  Array.isArray(pouch)
    ? pouch.reduce((n, sizes) => n + (Array.isArray(sizes) ? sizes.reduce((m, c) => m + whole(c), 0) : 0), 0)
    : 0;
const socketed = (view) =>
  Object.values(heroesOf(view)).reduce(
    (n, h) => n + (Array.isArray(h?.stones) ? h.stones.filter((s) => whole(s) > 0).length : 0),
    0,
  );

export const bag_top_id = (view) =>
  Array.isArray(view?.bag) ? view.bag.reduce((m, b) => Math.max(m, whole(b?.item?.id)), 0) : 0;
export const stone_count = (view) => stonesIn(view?.alchemy?.pouch) + socketed(view);
export const book_ranks = (view) =>
  view?.book && typeof view.book === "object"
    ? Object.values(view.book).reduce((n, c) => n + [10, 100, 1000].filter((t) => whole(c) >= t).length, 0)
    : 0;

// Per screen {count} or {ready} (or nothing), from the view and the seen record.
function badge(view, id, seen) {
  const gold = num(view?.gold);
  const heroes = heroesOf(view);
  const party = partyOf(view);
  switch (id) {
    case "heroes":
      return { count: party.filter((k) => hero_ready(heroes[k], gold)).length };
    case "blacksmith": {
      const ready = party.some((k) =>
        Object.values(heroes[k]?.gear ?? {}).some((item) => {
          if (!item || whole(item.plus) >= ENHANCE_MAX) return false;
          const o = enhance_offer(item, whole(view?.record), whole(view?.stars));
          return o !== null && o.chance >= 1 && o.gold <= gold;
        }),
      );
      return { ready };
    }
    case "quests": {
      const slots = Array.isArray(view?.board?.slots) ? view.board.slots : [];
      return { count: slots.filter((s) => s?.done === true).length + whole(view?.board?.chests) };
    }
    case "shop":
      return {
        count: Array.isArray(view?.bag) ? view.bag.filter((b) => whole(b?.item?.id) > seen.item).length : 0,
      };
    case "alchemy":
      return { count: Math.max(0, stone_count(view) - seen.stones) };
    case "book":
      return { count: Math.max(0, book_ranks(view) - seen.ranks) };
    case "mine":
      return { ready: whole(view?.mine?.oreCrate) > 0 };
    default:
      return {};
  }
}

// The seen record as stored, or null when there is none (or it cannot be read).
export function parse_seen(text) {
  if (typeof text !== "string") return null;
  let v;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  return {
    item: whole(v.item),
    ranks: whole(v.ranks),
    stones: whole(v.stones),
    screens: Array.isArray(v.screens) ? v.screens.filter((s) => SCREEN_IDS.includes(s)) : [],
  };
}

// With nothing stored, what there is now counts as seen and every open screen as visited.
export function fresh_seen(view) {
  return {
    item: bag_top_id(view),
    ranks: book_ranks(view),
    stones: stone_count(view),
    screens: SCREEN_IDS.filter((id) => screen_open(view, id)),
  };
}

// Opening a screen marks it and the one left as visited and records what it shows.
export function open_screen(seen, view, id, left) {
  const screens = [...new Set([...seen.screens, id, ...(left ? [left] : [])])];
  const next = { ...seen, screens };
  if (id === "shop") next.item = Math.max(seen.item, bag_top_id(view));
  if (id === "book") next.ranks = book_ranks(view);
  if (id === "alchemy") next.stones = stone_count(view);
  return next;
}

export function screen_title(screen, index, { locked, level, fighting }) {
  if (locked) return `${screen.label}: opens at account level ${level}. ${screen.blurb}.`;
  const fight = screen.id === "adventure" && fighting ? " (a battle is running)" : "";
  return `${screen.label} (${index + 1}): ${screen.blurb}${fight}`;
}

// The rail's entries: {id, label, title, locked, level, count (text or null), dot, fresh, running}.
export function rail_entries(view, seen, fighting = false) {
  return SCREENS.map((screen, index) => {
    const level = screen_level(screen.id);
    const locked = account_level(view) < level;
    const b = locked ? {} : badge(view, screen.id, seen);
    const count = whole(b.count) > 0 ? count_text(whole(b.count)) : null;
    return {
      id: screen.id,
      label: screen.label,
      title: screen_title(screen, index, { locked, level, fighting }),
      locked,
      level,
      count,
      dot: count === null && b.ready === true,
      fresh: !locked && level > 1 && !seen.screens.includes(screen.id),
      running: screen.id === "adventure" && fighting,
    };
  });
}

// Arrow keys, Home and End in the rail, wrapping around; null for other keys.
export function rail_key(key, at) {
  const n = SCREENS.length;
  if (key === "ArrowDown") return (at + 1) % n;
  if (key === "ArrowUp") return (at + n - 1) % n;
  if (key === "Home") return 0;
  if (key === "End") return n - 1;
  return null;
}

export const stored_screen = (text) => (SCREEN_IDS.includes(text) ? text : DEFAULT_SCREEN);
