import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  battle_report,
  build_foes,
  default_kit,
  foe_fighter,
  hero_fighter,
  mulberry32,
  estimate_odds,
  odds_estimator,
  odds_key,
  odds_seed,
  odds_word_of_power,
  odds_word_of_rate,
  rated_power,
  run_odds,
  simulate_battle,
} from "../src/quest/index.js";

const stats = (hp, atk, def = 0, spd = 10, crit = 0) => ({ hp, atk, def, spd, crit });
const hero = (id, cls, s, extra = {}) => ({ id, side: "hero", name: id, cls, stats: s, onHit: [], ...extra });
const foe = (id, s, extra = {}) => ({
  id,
  side: "foe",
  name: id,
  cls: "monster",
  stats: s,
  onHit: [],
  kind: "goblin",
  ...extra,
});
const seeds = (n) => Array.from({ length: n }, (_, i) => i * 7 + 1);
const hitsOf = (r, pred = () => true) => r.events.filter(pred).flatMap((e) => e.hits);
const party = ["knight", "beast", "mystic"].map((cls, i) =>
  hero_fighter(`h${i}`, cls, { cls, level: 15, talents: [8, 3, 7], frontier: 14 }),
);

describe("the generator", () => {
  it("is the standard mulberry32", () => {
    const r = mulberry32(1);
    assert.equal(r(), 0.6270739405881613);
    assert.equal(odds_seed(0), 2654435761);
    assert.equal(odds_seed(1), (2654435761 ^ 7919) >>> 0);
  });
});

describe("fights", () => {
  it("replays draw for draw from the same seed and leaves its fighters alone", () => {
    const foes = build_foes(14).map(foe_fighter);
    const before = JSON.stringify([party, foes]);
    const a = simulate_battle(party, foes, 99);
    assert.deepEqual(simulate_battle(party, foes, 99), a);
    assert.notDeepEqual(simulate_battle(party, foes, 100).events, a.events);
    assert.equal(JSON.stringify([party, foes]), before);
  });

  it("enrages a boss after its ninth move, ×1.5 then ×1.68", () => {
    const ratios = { 8: [], 10: [], 11: [] };
    for (const seed of seeds(40)) {
      const boss = foe("f0", stats(1e9, 100, 0, 10), { cls: "boss" });
      const r = simulate_battle([hero("h0", "knight", stats(1e12, 0, 0, 1))], [boss], seed);
      const moves = r.events.filter((e) => e.actor === "f0" && e.move !== "enrage");
      assert.equal(r.events[r.events.indexOf(moves[8]) + 1].move, "enrage");
      for (const n of [8, 10, 11]) ratios[n].push(moves[n - 1].hits[0].amount / 100);
    }
    const mean = (l) => l.reduce((a, b) => a + b) / l.length;
    near(mean(ratios[8]), 1, 0.03);
    near(mean(ratios[10]), 1.5, 0.05);
    near(mean(ratios[11]), 1.68, 0.05);
  });

  it("lets the ferret flee from its second move, always by its tenth", () => {
    const fled = new Array(11).fill(0);
    for (const seed of seeds(300)) {
      const ferret = foe("f0", stats(1e9, 0, 0, 10), {
        kind: "treasure_goblin",
        special: "treasure_goblin",
        flee: 10,
      });
      const h = hero("h0", "knight", stats(1e9, 1, 0, 1));
      const r = simulate_battle([h], [ferret], seed);
      assert.equal(r.won, false);
      assert.equal(r.escaped, true);
      assert.deepEqual(battle_report(r, [h, ferret]), {
        kills: [],
        flawless: false,
        special: "treasure_goblin",
        escaped: true,
      });
      fled[r.events.filter((e) => e.actor === "f0").length]++;
    }
    assert.equal(fled[1], 0);
    assert.ok(fled[2] > 300 / 9 / 2 && fled[2] < (300 / 9) * 2, `${fled[2]} fled at the second move`);
    assert.equal(
      fled.reduce((a, b) => a + b),
      300,
    );
  });

  it("blocks the first blow on a shielded foe, in a spark too", () => {
    const mystic = hero("h0", "mystic", stats(1e6, 50, 0, 30));
    const foes = [0, 1, 2].map((i) => foe(`f${i}`, stats(1e6, 1, 0, 1), { affixes: ["shielded"] }));
    const r = simulate_battle([mystic], foes, 5);
    assert.ok(r.events.some((e) => e.move === "spark"));
    for (const f of foes) {
      const [first, second] = hitsOf(r).filter((h) => h.target === f.id && !h.heal);
      assert.deepEqual([first.amount, first.blocked], [0, true]);
      assert.ok(second.amount > 0 && !second.blocked);
    }
  });

  it("records a Rally of zeros for a party at full health", () => {
    const team = [hero("h0", "guardian", stats(100, 1)), hero("h1", "knight", stats(100, 1, 0, 1))];
    const r = simulate_battle(team, [foe("f0", stats(1e6, 0, 0, 1))], 3);
    const rally = r.events.find((e) => e.move === "rally");
    assert.deepEqual(
      rally.hits.filter((h) => h.heal).map((h) => [h.target, h.amount]),
      [
        ["h0", 0],
        ["h1", 0],
      ],
    );
  });

  it("brings the reserve in once, before the last hero's fall is a loss", () => {
    const reserve = hero("h3", "knight", stats(1e6, 1e4, 0, 10));
    const r = simulate_battle([hero("h0", "knight", stats(1, 1))], [foe("f0", stats(1e5, 50))], 8, reserve);
    const fall = r.events.findIndex((e) => e.hits.some((h) => h.target === "h0" && h.ko));
    assert.equal(r.events[fall + 1].move, "join");
    assert.equal(r.events.filter((e) => e.move === "join").length, 1);
    assert.ok(r.won);
    assert.equal(battle_report(r, [reserve]).flawless, true, "h0 is unknown to this report");
  });

  it("scales on-hit chances by the blow's factor and halves stuns on bosses", () => {
    const share = (r, move, kind) => {
      const events = r.events.filter((e) => e.actor === "h0" && e.move === move);
      return events.filter((e) => e.effects?.some((x) => x.kind === kind)).length / events.length;
    };
    const chiller = hero("h0", "mystic", stats(1e9, 1, 0, 10), {
      onHit: [{ kind: "chill", chance: 1, power: 1 }],
    });
    const r = simulate_battle([chiller], [foe("f0", stats(1e12, 0, 0, 1))], 4);
    assert.equal(share(r, "attack", "chill"), 1);
    near(share(r, "spark", "chill"), 0.6, 0.12);
    const stunner = hero("h0", "knight", stats(1e9, 1, 0, 10), {
      onHit: [{ kind: "stun", chance: 1, power: 1 }],
    });
    const onBoss = simulate_battle([stunner], [foe("f0", stats(1e12, 0, 0, 1), { cls: "boss" })], 4);
    near(share(onBoss, "attack", "stun"), 0.5, 0.12);
  });

  it("ends won on a burn tick and lost on thorns", () => {
    // One huge burn, then the foe's own move finishes it.
    const burner = hero("h0", "knight", stats(1e9, 10, 0, 10), {
      onHit: [{ kind: "burn", chance: 1, power: 100 }],
    });
    const r = simulate_battle([burner], [foe("f0", stats(2000, 0, 0, 10))], 2);
    assert.equal(r.events.at(-1).move, "burn");
    assert.equal(r.won, true);
    const thorny = foe("f0", stats(1e9, 0, 0, 1), { kit: { ...default_kit(), thorns: 1000 } });
    const brave = hero("h0", "knight", stats(10, 100));
    const t = simulate_battle([brave], [thorny], 2);
    assert.equal(t.won, false);
    assert.ok(t.events.at(-1).hits.some((h) => h.indirect === "thorns" && h.ko));
    assert.equal(battle_report({ ...t, won: true }, [brave, thorny]).flawless, false);
  });

  it("loses a stalemate at 90 s", () => {
    const r = simulate_battle([hero("h0", "knight", stats(10, 0, 0, 1))], [foe("f0", stats(10, 0, 0, 1))], 1);
    assert.deepEqual([r.won, r.duration], [false, 90]);
    assert.equal(battle_report(r, []).flawless, false);
  });

  it("always ends within its limits, whatever the builds", () => {
    const rnd = mulberry32(2024);
    const classes = ["knight", "beast", "guardian", "mystic"];
    for (let n = 0; n < 150; n++) {
      const heroes = Array.from({ length: Math.floor(rnd() * 4) }, (_, i) => {
        const cls = classes[Math.floor(rnd() * 4)];
        const talents = Array.from({ length: 12 }, () => Math.floor(rnd() * 36));
        const stones = Array.from({ length: 7 }, () => Math.floor(rnd() * 6));
        return hero_fighter(`h${i}`, cls, {
          cls,
          level: 1 + Math.floor(rnd() * 80),
          talents,
          stones,
          frontier: n,
        });
      });
      const stage = Math.floor(rnd() * 400);
      const special = [null, "treasure_goblin", "alchemist", "angel"][Math.floor(rnd() * 4)];
      const foes = build_foes(stage, rnd() < 0.2, undefined, special).map(foe_fighter);
      const r = simulate_battle(
        heroes,
        foes,
        Math.floor(rnd() * 2 ** 32),
        heroes[0] ? { ...heroes[0], id: "h3" } : null,
      );
      assert.ok(
        r.duration <= 90 && r.events.length <= 300 + 2 * (heroes.length + foes.length + 1),
        `fight ${n}`,
      );
      for (const h of hitsOf(r)) assert.ok(Number.isFinite(h.amount) && Number.isFinite(h.hp), `fight ${n}`);
    }
    assert.equal(simulate_battle([], build_foes(0).map(foe_fighter), 1).won, false);
  });
});

describe("reports and odds", () => {
  it("reports kinds without an ambush's suffix", () => {
    const fighters = [
      foe("f0", stats(1, 1), { kind: "batilisk_2" }),
      foe("f1", stats(1, 1), { kind: "mimic" }),
    ];
    const result = {
      won: true,
      events: [
        { hits: [{ target: "f0", ko: true }] },
        {
          hits: [
            { target: "f1", ko: true },
            { target: "zz", ko: true },
          ],
        },
      ],
    };
    assert.deepEqual(battle_report(result, fighters), {
      kills: ["batilisk", "mimic"],
      flawless: true,
      special: null,
      escaped: false,
    });
    assert.deepEqual(battle_report(null, null), {
      kills: [],
      flawless: false,
      special: null,
      escaped: false,
    });
  });

  it("rates fighters and words the odds", () => {
    const plain = hero("h0", "knight", stats(100, 10, 0, 10, 0));
    const base = Math.sqrt(1000);
    near(rated_power(plain), base, 1e-9);
    near(rated_power({ ...plain, taken: 0.9 }), base * 1.08 ** (-5.5 * Math.log(0.9)), 1e-9);
    near(
      rated_power({
        ...plain,
        onHit: [
          { kind: "leech", power: 0.1 },
          { kind: "stun", chance: 1, power: 40, talent: true },
        ],
      }),
      base * 1.08 ** 0.23,
      1e-9,
    );
    const rates = [
      [0.95, "Easy"],
      [0.7, "Likely win"],
      [0.69, "Close fight"],
      [0.08, "Tough"],
      [0.07, "Deadly"],
    ];
    for (const [rate, word] of rates) assert.equal(odds_word_of_rate(rate), word);
    const powers = [
      [2, "Easy"],
      [1.3, "Likely win"],
      [0.85, "Close fight"],
      [0.55, "Tough"],
      [0.5, "Deadly"],
    ];
    for (const [ratio, word] of powers) assert.equal(odds_word_of_power(ratio * 10, 10), word);
    assert.equal(odds_word_of_power(0, 0), "Deadly");
  });

  it("runs up to 16 odds fights in a slice and keeps a rate only from six", () => {
    const foes = build_foes(0).map(foe_fighter);
    let clock = 0;
    const slowClock = () => (clock += 3); // every look at the clock moves it 3 ms
    assert.deepEqual(run_odds(party, foes, null, slowClock), { runs: 3, won: 3, rate: null });
    assert.deepEqual(
      run_odds(party, foes, null, () => 0),
      { runs: 16, won: 16, rate: 1 },
    );
    const jobs = [];
    const odds = odds_estimator({ schedule: (fn) => (jobs.push(fn), () => {}), now: () => 0 });
    const seen = [];
    assert.equal(
      odds.estimate("k", party, foes, null, (r) => seen.push(r)),
      null,
    );
    assert.equal(odds.estimate("other", [], foes, null), null);
    jobs.forEach((fn) => fn());
    assert.deepEqual(seen, []);
    odds.estimate("k", party, foes, null, (r) => seen.push(r));
    jobs.at(-1)();
    assert.deepEqual(seen, [1]);
    assert.equal(odds.estimate("k", party, foes, null), 1);
    // The bar's word: powers first, the rate's once known.
    const fight = { key: "s0", heroes: party, foes, partyPower: 10, foePower: 10 };
    const heard = [];
    assert.deepEqual(
      estimate_odds(odds, fight, (x) => heard.push(x)),
      { rate: null, word: "Close fight" },
    );
    jobs.at(-1)();
    assert.deepEqual(heard, [{ rate: 1, word: "Easy" }]);
    assert.deepEqual(estimate_odds(odds, fight), { rate: 1, word: "Easy" });
  });

  it("keys an estimate by what changes the fight", () => {
    const lineup = {
      heroes: [{ key: "a", level: 3, gear: { ring: { id: 4, plus: 1, quality: 9 } } }],
      stars: 1,
    };
    const key = odds_key(lineup, 5, false, null);
    assert.equal(odds_key(structuredClone(lineup), 5, false, null), key);
    const changed = [
      odds_key({ ...lineup, stars: 2 }, 5, false, null),
      odds_key(lineup, 6, false, null),
      odds_key(lineup, 5, true, null),
      odds_key(lineup, 5, false, "angel"),
      odds_key(
        { heroes: [{ key: "a", level: 3, gear: { ring: { id: 4, plus: 2, quality: 9 } } }], stars: 1 },
        5,
        false,
        null,
      ),
    ];
    for (const other of changed) assert.notEqual(other, key);
  });
});

function near(got, want, eps) {
  assert.ok(Math.abs(got - want) <= eps, `${got} ≠ ${want}`);
}
