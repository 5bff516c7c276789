// Fights, run whole from one seed before they are shown, and the odds the stage bar shows.
import { finite, num, pow_int } from "./numbers.js";
import {
  build_talents,
  gear_list,
  hero_power,
  hero_stats,
  item_effect,
  reserve_floor,
  stone_bonus,
} from "./heroes.js";
import { default_kit } from "./talents.js";

// The standard mulberry32 generator: every draw is a number in [0, 1).
export function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const TICK = 0.05;
export const TIME_LIMIT = 90;
export const EVENT_LIMIT = 300;
const CRIT = 1.6;
const VAMPIRIC = 0.25;
const RESERVE_GAUGE = 50;
const OPENER_HEAD = 30;
const MOMENTUM_MAX = 5;
const BLESS_STEPS = 3;
const ENRAGE_AFTER = 9;
const SPECIAL_MOVE = { knight: "strike", beast: "frenzy", guardian: "rally", mystic: "spark" };
export const ELEMENTS = {
  attack: "hit",
  strike: "slash",
  frenzy: "claw",
  rally: "heal",
  spark: "bolt",
  smash: "quake",
  enrage: "rage",
  burn: "burn",
  join: "join",
  flee: "flee",
};
const DEFAULT_KIT = default_kit();

// `party` (the party's average hp, atk and def) raises the reserve hero to its floor.
export function hero_fighter(id, name, build, party = null) {
  const stats = reserve_floor(hero_stats(build), party);
  const onHit = [];
  const ring = gear_list(build?.gear)[7];
  const ringEffect = item_effect(ring);
  if (ringEffect) onHit.push({ ...ringEffect, talent: false });
  const stones = stone_bonus(build?.stones);
  if (stones && stones.lifesteal > 0)
    onHit.push({ kind: "leech", chance: 1, power: stones.lifesteal, talent: false });
  const talents = build_talents(build);
  if (talents) onHit.push(...talents.onHit);
  const fighter = { id, side: "hero", name: String(name ?? ""), cls: build?.cls, stats, onHit };
  if (talents) fighter.kit = talents.kit;
  const taken = num(build?.potions?.taken, 1) * (stones ? stones.taken : 1);
  if (taken !== 1) fighter.taken = taken;
  return fighter;
}

// A foe of build_foes as a fighter.
export function foe_fighter(foe, index) {
  const f = {
    id: `f${index}`,
    side: "foe",
    name: String(foe?.name ?? ""),
    cls: foe?.boss ? "boss" : "monster",
    stats: { ...foe?.stats },
    onHit: [],
    affixes: Array.isArray(foe?.affixes) ? [...foe.affixes] : [],
    kind: foe?.kind,
  };
  if (foe?.lucky) f.lucky = true;
  if (foe?.special) f.special = foe.special;
  if (foe?.flee) f.flee = foe.flee;
  return f;
}

function copyOf(f, index, draw) {
  const kit = f.kit ?? null;
  const stats = {
    hp: finite(num(f.stats?.hp)),
    atk: finite(num(f.stats?.atk)),
    def: finite(num(f.stats?.def)),
    spd: finite(num(f.stats?.spd)),
    crit: num(f.stats?.crit),
  };
  const c = {
    id: f.id,
    side: f.side,
    f,
    kit,
    rhythm: kit ?? DEFAULT_KIT,
    stats,
    max: stats.hp,
    hp: stats.hp,
    gauge: 0,
    moves: 0,
    shield: Array.isArray(f.affixes) && f.affixes.includes("shielded"),
    vampiric: Array.isArray(f.affixes) && f.affixes.includes("vampiric"),
    ward: null,
    burn: null,
    bless: 0,
    momentum: 0,
    taunt: 0,
    endured: false,
    boss: f.cls === "boss",
    onHit: Array.isArray(f.onHit) ? f.onHit : [],
    taken: typeof f.taken === "number" && Number.isFinite(f.taken) ? f.taken : null,
    flee: typeof f.flee === "number" && f.flee > 1 ? f.flee : 0,
  };
  if (draw !== null)
    c.gauge = draw * 40 + (index % 3) * 5 + (kit ? (kit.opener ? OPENER_HEAD : 0) + num(kit.head) : 0);
  if (kit?.opener) c.moves = c.rhythm.every - 1;
  if (kit && kit.braced !== 1) c.ward = kit.braced;
  return c;
}

const alive = (c) => c.hp > 0;

export function simulate_battle(heroes, foes, seed, reserve = null) {
  const rng = mulberry32(seed);
  const all = [];
  const input = [...(Array.isArray(heroes) ? heroes : []), ...(Array.isArray(foes) ? foes : [])].filter(
    Boolean,
  );
  input.forEach((f, i) => all.push(copyOf(f, i, rng())));
  let waiting = reserve ? reserve : null;
  const coverers = all.filter((c) => c.kit && c.kit.cover !== 1);
  const auras = all.filter((c) => c.kit && (c.kit.auraAtk !== 1 || c.kit.auraSpd !== 1));
  const events = [];
  let t = 0;
  let result = null;

  const side = (s) => all.filter((c) => c.side === s && alive(c));
  const opposing = (c) => side(c.side === "hero" ? "foe" : "hero");
  const auraProduct = (c, field) => {
    let p = 1;
    for (const a of auras) if (a.side === c.side && alive(a)) p *= a.kit[field];
    return p;
  };
  const mostHurt = (list) => {
    let best = null;
    for (const c of list) if (alive(c) && (best === null || c.hp / c.max < best.hp / best.max)) best = c;
    return best;
  };
  const hitOf = (c, amount, extra) => ({
    target: c.id,
    amount,
    crit: false,
    heal: false,
    hp: c.hp,
    ko: c.hp === 0,
    ...extra,
  });
  // Adds a heal hit when the heal is above 0 (or always, with `always`).
  const heal = (c, amount, hits, extra = {}, always = false) => {
    if (!alive(c)) return 0;
    const h = Math.min(c.max - c.hp, num(amount));
    if (h > 0) c.hp += h;
    if (h > 0 || always) hits.push({ ...hitOf(c, Math.max(0, h)), heal: true, ...extra });
    return Math.max(0, h);
  };
  const pick = (targets) => {
    const taunting = targets.find((c) => c.taunt > 0);
    if (taunting) {
      taunting.taunt--;
      return taunting;
    }
    return targets[Math.floor(rng() * targets.length)];
  };
  const enrage = (c) => (c.boss && c.moves > ENRAGE_AFTER ? 1.5 * pow_int(1.12, c.moves - 10) : 1);

  // One blow; pushes its hits and effects and answers the main hit (null when the attacker is down).
  function blow(A, T, factor, hits, effects, pierce = 0, critMult = CRIT) {
    if (!alive(A)) return null;
    if (T.shield) {
      T.shield = false;
      const h = hitOf(T, 0, { blocked: true });
      hits.push(h);
      return h;
    }
    const dodge = T.kit ? T.kit.dodge : 0;
    if (dodge > 0 && rng() < dodge) {
      const h = hitOf(T, 0, { blocked: true, dodged: true });
      hits.push(h);
      return h;
    }
    const crit = rng() < A.stats.crit;
    const spread = 0.9 + rng() * 0.2;
    let m = factor;
    let c = critMult;
    let d = A.stats.atk * enrage(A) * (1 + A.bless);
    const K = A.kit;
    if (K) {
      d *= (1 + K.momentum * A.momentum) * (1 + K.pack * (side(A.side).length - 1));
      if (K.rage !== 1 && A.hp < 0.4 * A.max) d *= K.rage;
      if (K.execute !== 1 && T.hp < 0.35 * T.max) m *= K.execute;
      if (K.boss !== 1 && T.boss) m *= K.boss;
      if (crit) c += K.critDmg;
    }
    if (auras.length > 0) d *= auraProduct(A, "auraAtk");
    const denominator = d + T.stats.def * (1 - pierce);
    let dmg = d > 0 && denominator > 0 ? ((d * d) / denominator) * m * spread * (crit ? c : 1) : 0;
    if (T.kit || coverers.length > 0) {
      if (T.kit) {
        dmg *= T.kit.taken;
        if (T.hp > T.max / 2) dmg *= T.kit.guard;
        if (T.hp < 0.4 * T.max) dmg *= T.kit.rageGuard;
      }
      for (const v of coverers) if (v !== T && v.side === T.side && alive(v)) dmg *= v.kit.cover;
    }
    if (T.taken !== null) dmg *= T.taken;
    if (T.ward !== null) {
      dmg *= T.ward;
      T.ward = null;
    }
    dmg = finite(Math.max(0, dmg));
    if (dmg >= T.hp && T.kit?.endure && !T.endured) {
      T.endured = true;
      effects.push({ target: T.id, kind: "boost" });
      dmg = Math.max(0, T.hp - 1);
    }
    T.hp = Math.max(0, T.hp - dmg);
    const main = { ...hitOf(T, dmg), crit };
    hits.push(main);
    const thorns = T.kit ? T.kit.thorns : 0;
    if (thorns > 0 && dmg > 0) {
      const loss = Math.min(A.hp, dmg * thorns);
      A.hp -= loss;
      hits.push(hitOf(A, loss, { indirect: "thorns" }));
    }
    if (A.vampiric) heal(A, dmg * VAMPIRIC, hits, { drain: true });
    for (const e of A.onHit) {
      if (e.kind === "leech") {
        heal(A, dmg * num(e.power), hits, { drain: true });
        continue;
      }
      if (!alive(T)) continue;
      const chance = num(e.chance) * Math.min(1, m) * (e.kind === "stun" && T.boss ? 0.5 : 1);
      if (!(rng() < chance)) continue;
      if (e.kind === "burn") T.burn = { amount: dmg * num(e.power), ticks: 2 };
      else if (e.kind === "chill") T.gauge -= num(e.power);
      else if (e.kind === "stun") T.gauge = Math.min(T.gauge, -num(e.power));
      else continue;
      effects.push({ target: T.id, kind: e.kind });
    }
    return main;
  }
  const landed = (h) => h !== null && !h.blocked;

  function spark(A, targets, hits, effects, echo) {
    const K = A.rhythm.spark;
    let dealt = 0;
    for (const T of targets) {
      const h = blow(A, T, K.mult, hits, effects, 0, K.crit);
      if (h) dealt += h.amount;
      if (!landed(h) || !alive(T)) continue;
      if (K.slow) {
        T.gauge -= K.slow;
        effects.push({ target: T.id, kind: "chill" });
      }
      if (K.burn) {
        T.burn = { amount: h.amount * K.burn, ticks: 2 };
        effects.push({ target: T.id, kind: "burn" });
      }
    }
    if (K.siphon) {
      const ally = mostHurt(side(A.side));
      if (ally) heal(ally, K.siphon * dealt, hits);
    }
    if (echo && K.echo && rng() < K.echo) {
      const standing = targets.filter(alive);
      if (standing.length > 0) spark(A, standing, hits, effects, false);
    }
  }

  function special(A, targets, hits, effects) {
    const K = A.rhythm;
    switch (A.f.cls) {
      case "knight": {
        const T = pick(targets);
        const h = blow(A, T, K.strike.mult, hits, effects, K.strike.pierce);
        if (K.strike.stagger && alive(T) && landed(h)) {
          T.gauge -= K.strike.stagger * (T.boss ? 0.5 : 1);
          effects.push({ target: T.id, kind: "stun" });
        }
        if (K.strike.cleave) {
          const others = targets.filter((c) => c !== T && alive(c));
          if (others.length > 0)
            blow(
              A,
              others[Math.floor(rng() * others.length)],
              K.strike.cleave,
              hits,
              effects,
              K.strike.pierce,
            );
        }
        if (K.momentum && A.momentum < MOMENTUM_MAX) {
          A.momentum++;
          effects.push({ target: A.id, kind: "boost" });
        }
        return;
      }
      case "beast": {
        const F = K.frenzy;
        for (let i = 0; i < F.hits; i++) {
          const living = opposing(A);
          if (living.length === 0) break;
          const T = i === 0 ? pick(targets) : living[Math.floor(rng() * living.length)];
          const h = blow(A, T, F.mult, hits, effects, 0, F.crit);
          if (landed(h) && alive(T) && F.slow) {
            T.gauge -= F.slow;
            effects.push({ target: T.id, kind: "chill" });
          }
          if (F.drain && h) heal(A, F.drain * h.amount, hits, { drain: true });
        }
        return;
      }
      case "mystic":
        spark(A, targets, hits, effects, true);
        return;
      case "guardian": {
        const R = K.rally;
        for (const ally of side(A.side)) {
          heal(ally, R.heal * ally.max, hits, {}, true);
          if (R.bless) {
            const next = Math.min(BLESS_STEPS * R.bless, ally.bless + R.bless);
            if (next > ally.bless) {
              ally.bless = next;
              effects.push({ target: ally.id, kind: "boost" });
            }
          }
        }
        if (R.hit > 0) {
          if (R.smite) for (const T of targets) blow(A, T, R.hit, hits, effects, R.pierce);
          else blow(A, pick(targets), R.hit, hits, effects, R.pierce);
        }
        return;
      }
      default:
        blow(A, pick(targets), 1, hits, effects);
    }
  }

  function after(A, hits, effects) {
    const K = A.kit?.after;
    if (!K || !alive(A)) return;
    const allies = side(A.side);
    if (K.surge) for (const c of allies) if (c !== A) c.gauge += K.surge;
    if (K.heal) heal(A, K.heal * A.max, hits);
    if (K.ward) {
      A.ward = K.ward;
      effects.push({ target: A.id, kind: "shield" });
    }
    if (K.aegis) {
      const c = mostHurt(allies);
      if (c) {
        c.ward = c.ward === null ? K.aegis : Math.min(c.ward, K.aegis);
        effects.push({ target: c.id, kind: "shield" });
      }
    }
    if (K.taunt) {
      A.taunt = K.taunt;
      effects.push({ target: A.id, kind: "taunt" });
    }
    if (K.mend) {
      const c = mostHurt(allies);
      if (c) heal(c, K.mend * c.max, hits);
    }
  }

  const record = (actor, move, hits, effects = []) => {
    const e = { t, actor: actor.id, move, element: ELEMENTS[move], hits };
    if (effects.length > 0) e.effects = effects;
    events.push(e);
  };
  // After every event: the reserve steps in for a fallen hero, then the fight may be decided.
  const settle = () => {
    const foesStand = side("foe").length > 0;
    if (foesStand && waiting && all.some((c) => c.side === "hero" && !alive(c))) {
      const c = copyOf(waiting, 0, null);
      waiting = null;
      c.gauge = RESERVE_GAUGE;
      all.push(c);
      if (c.kit && c.kit.cover !== 1) coverers.push(c);
      if (c.kit && (c.kit.auraAtk !== 1 || c.kit.auraSpd !== 1)) auras.push(c);
      record(c, "join", []);
    }
    if (!foesStand) result = { won: true };
    else if (side("hero").length === 0) result = { won: false };
    return result !== null;
  };

  if (side("hero").length === 0 || side("foe").length === 0) settle();
  while (result === null && t < TIME_LIMIT && events.length < EVENT_LIMIT) {
    t = Math.round((t + TICK) * 1000) / 1000;
    for (let i = 0; i < all.length && result === null; i++) {
      const A = all[i];
      if (!alive(A)) continue;
      A.gauge += A.stats.spd * 10 * TICK * (auras.length > 0 ? auraProduct(A, "auraSpd") : 1);
      if (A.gauge < 100) continue;
      A.gauge -= 100;
      const effects = [];
      const pre = [];
      if (A.burn) {
        const loss = Math.min(A.hp, A.burn.amount);
        A.hp -= loss;
        pre.push(hitOf(A, loss, { indirect: "burn" }));
        A.burn = A.burn.ticks > 1 ? { amount: A.burn.amount, ticks: A.burn.ticks - 1 } : null;
        if (!alive(A)) {
          record(A, "burn", pre);
          settle();
          continue;
        }
      }
      if (A.kit && A.kit.regen > 0) heal(A, A.kit.regen * A.max, pre);
      A.moves++;
      if (A.flee && A.moves > 1 && rng() * (A.flee - 1) < A.moves - 1) {
        record(
          A,
          "flee",
          pre.filter((h) => h.indirect === "burn"),
        );
        result = { won: false, escaped: true };
        break;
      }
      const targets = opposing(A);
      if (targets.length === 0) continue;
      const isSpecial = A.moves % A.rhythm.every === 0;
      const hits = [];
      let move = "attack";
      if (isSpecial && A.boss) {
        move = "smash";
        for (const T of targets) blow(A, T, 0.8, hits, effects);
      } else if (isSpecial && A.side === "hero" && SPECIAL_MOVE[A.f.cls]) {
        move = SPECIAL_MOVE[A.f.cls];
        special(A, targets, hits, effects);
        after(A, hits, effects);
      } else blow(A, pick(targets), 1, hits, effects);
      record(A, move, [...pre, ...hits], effects);
      if (settle()) break;
      if (A.boss && A.moves === ENRAGE_AFTER) record(A, "enrage", []);
    }
  }
  const out = { won: result?.won === true, events, duration: t };
  if (result?.escaped) out.escaped = true;
  return out;
}

// What the program is told of a fight: the kinds felled (without an ambush's "_" and digit), a
// flawless win, the special foe and its escape.
export function battle_report(result, fighters) {
  const byId = new Map((Array.isArray(fighters) ? fighters : []).filter(Boolean).map((f) => [f.id, f]));
  const kills = [];
  let heroFell = false;
  for (const e of Array.isArray(result?.events) ? result.events : [])
    for (const h of Array.isArray(e?.hits) ? e.hits : []) {
      if (!h?.ko) continue;
      const f = byId.get(h.target);
      if (!f) continue;
      if (f.side === "hero") heroFell = true;
      else kills.push(String(f.kind ?? "").replace(/_\d$/, ""));
    }
  const special = [...byId.values()].find((f) => f.side === "foe" && f.special)?.special ?? null;
  return { kills, flawless: result?.won === true && !heroFell, special, escaped: result?.escaped === true };
}

// A fighter's strength for the odds; `worth` is its talents' worth.
export function rated_power(fighter, worth = 0) {
  const s = fighter?.stats ?? {};
  let n = 3 * num(s.crit) + num(worth);
  for (const e of Array.isArray(fighter?.onHit) ? fighter.onHit : []) {
    if (e.talent) continue;
    n += e.kind === "leech" ? 2.3 * num(e.power) : 0.45;
  }
  if (typeof fighter?.taken === "number" && fighter.taken > 0) n -= 5.5 * Math.log(fighter.taken);
  return finite(hero_power(s) * Math.pow(1.08, n));
}

// `party`: [{fighter, worth}]; the reserve counts a third and a bit.
export function party_power(party, reserve = null) {
  let sum = 0;
  for (const p of Array.isArray(party) ? party : []) sum += rated_power(p?.fighter, p?.worth);
  if (reserve) sum += 0.35 * rated_power(reserve.fighter, reserve.worth);
  return finite(sum);
}

export function foe_power(foes) {
  let sum = 0;
  for (const f of Array.isArray(foes) ? foes : []) sum += hero_power(f?.stats) * num(f?.threat, 1);
  return finite(sum);
}

export function odds_word_of_rate(rate) {
  if (rate >= 0.95) return "Easy";
  if (rate >= 0.7) return "Likely win";
  if (rate >= 0.35) return "Close fight";
  if (rate >= 0.08) return "Tough";
  return "Deadly";
}

export function odds_word_of_power(partyPower, foePower) {
  const ratio = foePower > 0 ? partyPower / foePower : partyPower > 0 ? Infinity : 0;
  if (ratio >= 2) return "Easy";
  if (ratio >= 1.3) return "Likely win";
  if (ratio >= 0.85) return "Close fight";
  if (ratio >= 0.55) return "Tough";
  return "Deadly";
}

export const ODDS_RUNS = 16;
export const ODDS_MIN_RUNS = 6;
export const ODDS_SLICE_MS = 8;
export const odds_seed = (s) => (2654435761 ^ Math.imul(s, 7919)) >>> 0;

// Runs the odds fights for one slice: up to 16, stopping once the clock passes the slice. The rate
// is null when fewer than 6 ran.
export function run_odds(heroes, foes, reserve, now, sliceMs = ODDS_SLICE_MS) {
  const start = now();
  let runs = 0;
  let won = 0;
  while (runs < ODDS_RUNS && (runs === 0 || now() - start < sliceMs)) {
    if (simulate_battle(heroes, foes, odds_seed(runs), reserve).won) won++;
    runs++;
  }
  return { runs, won, rate: runs >= ODDS_MIN_RUNS ? won / runs : null };
}

// The odds of the shown fight, cached per line-up key for the page's life. `schedule(fn)` runs fn in
// an idle callback (or a 200 ms timer) and answers a cancel function; `now` is the clock in ms.
export function odds_estimator({ schedule, now }) {
  const cache = new Map();
  let pending = null;
  return {
    // Answers the cached rate at once, or null and starts one slice; `done(rate)` follows it.
    estimate(key, heroes, foes, reserve, done) {
      if (cache.has(key)) return cache.get(key);
      pending?.cancel();
      pending = null;
      const heroList = Array.isArray(heroes) ? heroes : [];
      const foeList = Array.isArray(foes) ? foes : [];
      if (heroList.length === 0 || foeList.length === 0) return null;
      const job = { key, cancel: () => {} };
      pending = job;
      job.cancel =
        schedule(() => {
          if (pending !== job) return;
          pending = null;
          const { rate } = run_odds(heroList, foeList, reserve, now);
          if (rate === null) return;
          cache.set(key, rate);
          done?.(rate);
        }) ?? (() => {});
      return null;
    },
    cached: (key) => (cache.has(key) ? cache.get(key) : null),
  };
}

// Idle callbacks where the web view has them, else a 200 ms timer.
export function idle_schedule(fn) {
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback(fn);
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(fn, 200);
  return () => clearTimeout(id);
}

// The key an estimate is cached under: everything about the line-up and the fight that changes it.
export function odds_key(
  { heroes, reserve, stars, level, cleared, potions, bookBonus } = {},
  stage,
  lucky,
  special,
) {
  const hero = (h) =>
    h && [
      h.key,
      h.level,
      h.tier,
      h.train,
      h.hat,
      gear_list(h.gear).map((i) => i && [i.id, i.plus, i.quality]),
      h.talents,
      h.fx,
      h.stones,
      h.careBonus,
    ];
  return JSON.stringify([
    (Array.isArray(heroes) ? heroes : []).map(hero),
    hero(reserve),
    stars,
    level,
    cleared,
    potions,
    bookBonus,
    stage,
    lucky === true,
    special ?? null,
  ]);
}

// What the stage bar shows before a fight: the cached rate's word, else the powers' word while one
// slice of odds fights is scheduled; `done` hears the rate's word once it is known.
export function estimate_odds(odds, { key, heroes, foes, reserve = null, partyPower, foePower }, done) {
  const rate = odds.estimate(
    key,
    heroes,
    foes,
    reserve,
    done && ((r) => done({ rate: r, word: odds_word_of_rate(r) })),
  );
  return rate === null
    ? { rate: null, word: odds_word_of_power(num(partyPower), num(foePower)) }
    : { rate, word: odds_word_of_rate(rate) };
}
