// The Quest tab's news: feed entries that group and fade, banners that queue, and the words of the
// away card and the header. Pure: every time is passed in (milliseconds).
import { balance, num, short_number, whole } from "./index.js";
import { SCREENS } from "./rail.js";

export const GROUP_MS = 2500;
export const FEED_MAX = 4;
export const FEED_MS = 3500;
export const FEED_LONG_MS = 7000;
export const BANNER_MAX = 3;
export const BANNER_MS = 2600;
export const BANNER_GO_MS = 4200;

const text = (v) => (typeof v === "string" ? v : v == null ? "" : String(v));
const list = (v) => (Array.isArray(v) ? v : []);

const feedLife = (e) => (e.long ? FEED_LONG_MS : FEED_MS);
export const feed_live = (feed, now) => feed.filter((e) => now - e.at < feedLife(e));
// When the next entry leaves, or null for an empty feed.
export const feed_next_change = (feed) => (feed.length ? Math.min(...feed.map((e) => e.at + feedLife(e))) : null);

// Adds an entry {text, tone, icon, group, many, long} at `now`; a grouped one merges into a live
// entry of its group younger than GROUP_MS, its text becoming `many` with {n} the count.
export function feed_add(feed, entry, now, id) {
  const live = feed_live(feed, now);
  if (entry.group != null) {
    const i = live.findIndex((e) => e.group === entry.group && now - e.at < GROUP_MS);
    if (i >= 0) {
      const e = live[i];
      const n = e.n + 1;
      const merged = { ...e, n, text: e.many ? text(e.many).replaceAll("{n}", String(n)) : e.text };
      return [...live.slice(0, i), merged, ...live.slice(i + 1)];
    }
  }
  const added = {
    id,
    text: text(entry.text),
    tone: entry.tone ?? "plain",
    icon: entry.icon ?? null,
    group: entry.group ?? null,
    many: entry.many ?? null,
    long: entry.long === true,
    at: now,
    n: 1,
  };
  return [...live, added].slice(-FEED_MAX);
}

// A command's refusal: a long foe entry in its own words.
export const error_entry = (error) => ({
  text: text(error?.message ?? error) || "Something went wrong.",
  tone: "foe",
  long: true,
});

export const banner_ms = (b) => (b.go ? BANNER_GO_MS : BANNER_MS);
export const banner_add = (queue, banner) => (queue.length >= BANNER_MAX ? queue : [...queue, banner]);

const UNLOCK_NAMES = {
  shop: "The shopkeeper",
  bag: "More room in the bag",
  enhance: "Enhancing gear (+1 to +15) at the Blacksmith",
  merge: "Merging heroes",
  mine: "The Mine: dig for crystals, and a little ore",
  reserve: "A reserve hero",
  bounties: "The bounty board",
};
const unlockId = (u) => text(typeof u === "object" && u !== null ? (u.name ?? u.id) : u);
export function unlock_name(u) {
  const id = unlockId(u);
  if (id.startsWith("fx:")) {
    const fx = id.slice(3);
    return `${fx.charAt(0).toUpperCase()}${fx.slice(1)} hit effect`;
  }
  return UNLOCK_NAMES[id] ?? id;
}

// The account bonus as a percentage: 0.0025 → "0.25%".
export const bonus_text = (bonus) => `${Math.round(num(bonus) * 1e6) / 1e4}%`;

// Banners for a result's account level and unlocks.
export function level_banners(result, view) {
  const out = [];
  if (result?.accountUp != null) {
    out.push({
      title: `Account level ${Math.max(1, whole(view?.account?.level))}!`,
      sub: `Every hero is now +${bonus_text(view?.account?.bonus)} stronger, for good.`,
      tone: "astral",
    });
  }
  const unlocks = list(result?.unlocks);
  if (unlocks.length > 0) {
    const sub = unlocks.map(unlock_name).join(", ");
    const screen = SCREENS.find((s) => s.milestone !== null && unlocks.some((u) => unlockId(u) === s.milestone));
    out.push(
      screen
        ? { title: `${screen.label} is open!`, sub, tone: "gold", go: screen.id }
        : { title: "Unlocked!", sub, tone: "gold" },
    );
  }
  return out;
}

// "2h 5m", "45m".
export function away_time(minutes) {
  const m = Math.floor(Math.max(0, num(minutes)));
  const h = Math.floor(m / 60);
  return h > 0 ? `${h}h ${m % 60}m` : `${m}m`;
}

const named = (items, one, many) =>
  items.length === 1 ? `${one} (${text(items[0]?.name ?? items[0])})` : `${items.length} ${many}`;

// What the mine found while away, worded; null when nothing.
export function away_finds(away) {
  const fossils = list(away?.mineFossils);
  const hats = list(away?.mineHats);
  const feats = list(away?.mineFeats);
  const things = [];
  if (fossils.length) things.push(named(fossils, "a new fossil", "new fossils"));
  if (hats.length) things.push(named(hats, "a new hat", "new hats"));
  const reached = feats.length ? named(feats, "an achievement", "achievements") : null;
  if (!things.length) return reached === null ? null : `They reached ${reached}.`;
  return `They found ${things.join(" and ")}${reached === null ? "" : `, and reached ${reached}`}.`;
}

// The away card of a view: {time, gold, stashed, finds, rev}, or null when there is none.
export function away_card(view) {
  const away = view?.away;
  const minutes = num(away?.minutes);
  const gold = Math.max(0, num(away?.gold)) + Math.max(0, num(away?.treasureGold));
  const stashed = Math.max(0, num(view?.stashed));
  const found = list(away?.mineFossils).length + list(away?.mineHats).length + list(away?.mineFeats).length > 0;
  if (!(minutes >= 10) || !(gold + stashed >= 1 || found)) return null;
  return { time: away_time(minutes), gold, stashed, finds: away_finds(away), rev: num(view?.rev) };
}

// The header's words.
export function account_title(view) {
  const a = view?.account ?? {};
  const left = Math.max(0, whole(a.next) - whole(a.into));
  return `Account level ${Math.max(1, whole(a.level))}: every hero +${bonus_text(a.bonus)} HP, ATK and DEF, for good. ${short_number(left)} XP to the next level. Click for what the levels open.`;
}

export const income_text = (view) => (num(view?.income) > 0 ? `+${short_number(view.income)}/min` : "No pets earning");

const STASH_SHARE = 0.25;
export function income_title(view, coinsOn) {
  const n = list(view?.earners).length;
  if (n === 0) return "Put pets on the desktop to earn gold";
  const coins = coinsOn
    ? ` ${Math.round(100 * STASH_SHARE)}% of it waits in the coins they hold up: tap one to take it, or it comes in when you open Quest.`
    : "";
  return `Gold a minute from the three happiest pets on the desktop: ${n} pet${n === 1 ? "" : "s"} earning.${coins}`;
}

// The boss meter: {text, title, fill}, or null when the rates say nothing.
export function boss_meter(view) {
  const rate = num(view?.idleRate);
  const next = num(view?.idleNext);
  if (!(rate > 0) || !(next > 0)) return null;
  const n = Math.round((next / rate - 1) * 100);
  return {
    text: `+${n}% at next boss`,
    title: `Beat the next boss and the pets earn ${n}% more`,
    fill: (whole(view?.cleared) % 5) / 5,
  };
}

export function rebirth_button(view) {
  const gain = whole(view?.starGain);
  const at = whole(view?.nextStarAt);
  return { text: gain > 0 ? `Rebirth +${gain}` : "Rebirth", fill: at > 0 ? Math.min(1, whole(view?.cleared) / at) : 0 };
}

// The ladder: each account level with what it opens.
export function account_ladder() {
  const levels = new Map();
  for (const m of balance.milestones) {
    if (!levels.has(m.level)) levels.set(m.level, new Set());
    levels.get(m.level).add(unlock_name(m.name));
  }
  return [...levels].map(([level, names]) => ({ level, names: [...names] }));
}

// Holding +1: the first repeat after 350 ms, then every max(45, round(180 × 0.82^(n − 1))) ms.
export const level_repeat_ms = (n) => (n <= 0 ? 350 : Math.max(45, Math.round(180 * 0.82 ** (n - 1))));
export const LEVEL_BATCH_MS = 120;
export const MAX_LEVELS = 4294967295;

// The Quest sound's output gain for a volume of 0..100.
export function sound_gain(volume) {
  const v = Math.min(100, Math.max(0, num(volume, 70))) / 100;
  return 0.5 * (v / 0.7) ** 2;
}
export const SOUND_GAP_S = 0.03;
const REPEATABLE = new Set(["coin", "tick", "ore"]);
// Whether a sound may start at `t` seconds, given when each last started (the map is updated).
export function sound_may_start(last, name, t) {
  if (!REPEATABLE.has(name) && last.has(name) && t - last.get(name) < SOUND_GAP_S) return false;
  last.set(name, t);
  return true;
}
