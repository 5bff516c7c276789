import assert from "node:assert/strict";
import { describe, it } from "node:test";

import * as quest from "../src/quest/index.js";
import * as news from "../src/quest/news.js";
import * as rail from "../src/quest/rail.js";
import * as keeper from "../src/quest/view.js";

const q = { ...quest, ...keeper, ...rail, ...news };

// Timers under the test's hand.
function fakeClock() {
  let now = 0;
  let timers = [];
  return {
    setTimeout(f, ms) {
      const t = { f, at: now + ms };
      timers.push(t);
      return t;
    },
    clearTimeout(t) {
      timers = timers.filter((x) => x !== t);
    },
    advance(ms) {
      now += ms;
      for (const t of timers.filter((x) => x.at <= now)) {
        timers = timers.filter((x) => x !== t);
        t.f();
      }
    },
  };
}

describe("the view keeper", () => {
  it("takes only newer views, and holds keep the newest pending until the last release", () => {
    const clock = fakeClock();
    const shown = [];
    const k = q.createViewKeeper((v) => shown.push(v.rev), clock);
    for (const rev of [3, 2, 3, 5, null]) k.receive({ rev });
    k.receive(null);
    k.receive({ gold: 1 }); // no rev: never newer than a shown one
    assert.deepEqual(shown, [3, 5]);
    const a = k.hold();
    const b = k.hold();
    k.receive({ rev: 8 });
    k.receive({ rev: 7 });
    a();
    a(); // a second call of the same release counts nothing
    assert.deepEqual(shown, [3, 5]);
    b();
    assert.deepEqual(shown, [3, 5, 8]);
    // A pending view no newer than the shown one stays dropped.
    const c = k.hold();
    k.receive({ rev: 4 });
    c();
    assert.deepEqual(shown, [3, 5, 8]);
  });

  it("frees a forgotten hold after 6 s", () => {
    const clock = fakeClock();
    const shown = [];
    const k = q.createViewKeeper((v) => shown.push(v.rev), clock);
    k.receive({ rev: 1 });
    const release = k.hold();
    k.receive({ rev: 2 });
    clock.advance(q.HOLD_MS - 1);
    assert.deepEqual(shown, [1]);
    clock.advance(1);
    assert.deepEqual(shown, [1, 2]);
    assert.equal(k.holds, 0);
    release();
    assert.equal(k.holds, 0);
  });
});

const view = (over = {}) => ({
  rev: 1,
  gold: 0,
  account: { level: 1, into: 0, next: 100, bonus: 0.0025 },
  heroes: {},
  party: [],
  bag: [],
  ...over,
});
const seenNone = { item: 0, ranks: 0, stones: 0, screens: [] };

describe("the rail", () => {
  it("locks screens below their level and titles them", () => {
    const rail = q.rail_entries(view({ account: { level: 3 } }), seenNone);
    const merge = rail.find((e) => e.id === "merge");
    assert.equal(merge.locked, true);
    assert.equal(merge.level, 9);
    assert.equal(
      merge.title,
      "Merge: opens at account level 9. One hero passes its growth on to another.",
    );
    const quests = rail.find((e) => e.id === "quests");
    assert.equal(quests.locked, false);
    assert.equal(quests.fresh, true);
    assert.equal(rail[0].title, "Adventure (1): The world and the fight");
    assert.equal(q.rail_entries(view(), seenNone, true)[0].title, "Adventure (1): The world and the fight (a battle is running)");
    assert.equal(rail[0].fresh, false); // opens at level 1: never new
  });

  it("counts badges, 99+ above 99, and none on locked screens", () => {
    const hero = (over) => ({ level: 5, cap: 20, levelCost: 100, trainCosts: [900, 900, 900, 900], talents: [0], ...over });
    const heroes = {
      a: hero({}), // can afford a level
      b: hero({ levelCost: 1e9, trainCosts: [1e9, 1e9, 1e9, 1e9] }), // one talent point spent already: nothing
      c: hero({ levelCost: 1e9, trainCosts: [1e9], talents: [] }), // a point to spend
      d: hero({}), // affordable but on the bench
    };
    const bag = Array.from({ length: 150 }, (_, i) => ({ item: { id: i + 1 } }));
    const v = view({ gold: 500, heroes, party: ["a", "b", "c", "x"], bag, account: { level: 20 } });
    const count = (id, seen = seenNone, vv = v) => q.rail_entries(vv, seen).find((e) => e.id === id).count;
    assert.equal(count("heroes"), "2");
    assert.equal(count("shop"), "99+");
    assert.equal(count("shop", { ...seenNone, item: 140 }), "10");
    assert.equal(count("shop", seenNone, { ...v, account: { level: 1 } }), null);
  });

  it("keeps a seen record that survives junk, and opening the shop clears its badge", () => {
    for (const junk of ["{", "null", "[]", "3", undefined, '{"screens": 5}'])
      assert.ok(q.parse_seen(junk) === null || Array.isArray(q.parse_seen(junk).screens), String(junk));
    assert.equal(q.parse_seen("{"), null);
    const v = view({ bag: [{ item: { id: 4 } }], account: { level: 5 } });
    const fresh = q.fresh_seen(v);
    assert.equal(fresh.item, 4);
    assert.ok(fresh.screens.includes("shop"));
    const later = { ...v, bag: [...v.bag, { item: { id: 9 } }] };
    const shopCount = (seen) => q.rail_entries(later, seen).find((e) => e.id === "shop").count;
    assert.equal(shopCount(fresh), "1");
    const opened = q.open_screen(fresh, later, "shop", "adventure");
    assert.equal(shopCount(opened), null);
    assert.deepEqual(q.parse_seen(JSON.stringify(opened)), opened);
  });

  it("moves with the arrows, Home and End, wrapping", () => {
    const rows = [
      ["ArrowDown", 0, 1],
      ["ArrowDown", 8, 0],
      ["ArrowUp", 0, 8],
      ["Home", 5, 0],
      ["End", 2, 8],
      ["a", 2, null],
    ];
    for (const [key, at, want] of rows) assert.equal(q.rail_key(key, at), want, `${key} at ${at}`);
    assert.equal(q.stored_screen("mine"), "mine");
    assert.equal(q.stored_screen("<junk>"), "adventure");
  });
});

describe("the news", () => {
  it("groups within 2.5 s, keeps four, and lets entries go after 3.5 or 7 s", () => {
    let feed = [];
    const coin = { text: "+5 gold", many: "{n} coins", group: "coin" };
    feed = q.feed_add(feed, coin, 0, 1);
    feed = q.feed_add(feed, coin, 2000, 2);
    assert.equal(feed.length, 1);
    assert.equal(feed[0].text, "2 coins");
    feed = q.feed_add(feed, coin, 2600, 3); // the group's entry is older than 2.5 s now
    assert.equal(feed.length, 2);
    for (let i = 0; i < 4; i++) feed = q.feed_add(feed, { text: `t${i}` }, 2700, 10 + i);
    assert.deepEqual(feed.map((e) => e.text), ["t0", "t1", "t2", "t3"]);
    feed = q.feed_add(feed, q.error_entry(new Error("Not enough gold.")), 3000, 20);
    assert.deepEqual(q.feed_live(feed, 6199).map((e) => e.text), ["t1", "t2", "t3", "Not enough gold."]);
    assert.deepEqual(q.feed_live(feed, 6200).map((e) => e.text), ["Not enough gold."]);
    assert.equal(q.feed_live(feed, 9999)[0].tone, "foe");
    assert.equal(q.feed_live(feed, 10000).length, 0);
  });

  it("queues three banners, longer with a target", () => {
    let queue = [];
    for (let i = 0; i < 5; i++) queue = q.banner_add(queue, { title: `b${i}` });
    assert.equal(queue.length, 3);
    assert.equal(q.banner_ms({ title: "x" }), 2600);
    const [level, open] = q.level_banners({ accountUp: true, unlocks: ["merge", "fx:fire"] }, view({ account: { level: 9, bonus: 0.0225 } }));
    assert.equal(level.title, "Account level 9!");
    assert.equal(level.sub, "Every hero is now +2.25% stronger, for good.");
    assert.deepEqual([open.title, open.sub, open.go], ["Merge is open!", "Merging heroes, Fire hit effect", "merge"]);
    assert.equal(q.banner_ms(open), 4200);
    assert.equal(q.level_banners({ unlocks: ["reserve"] }, view())[0].title, "Unlocked!");
  });
});

describe("the away card", () => {
  const away = (over) => ({ minutes: 30, gold: 0, treasureGold: 0, mineFossils: [], mineHats: [], mineFeats: [], ...over });
  it("shows for 10 minutes or more with something gained", () => {
    const rows = [
      [away({ minutes: 9.9, gold: 100 }), 0, false],
      [away({ gold: 0.5 }), 0, false],
      [away({ gold: 0.5 }), 0.5, true],
      [away({ mineHats: ["Crown"] }), 0, true],
      [away({ minutes: null, gold: 100 }), 0, false],
      [undefined, 50, false],
    ];
    for (const [a, stashed, shows] of rows) assert.equal(q.away_card(view({ away: a, stashed })) !== null, shows, JSON.stringify(a));
    const card = q.away_card(view({ away: away({ minutes: 125, gold: 10, treasureGold: 2 }), stashed: 3, rev: 7 }));
    assert.deepEqual(card, { time: "2h 5m", gold: 12, stashed: 3, finds: null, rev: 7 });
  });

  it("words the mine's finds", () => {
    const rows = [
      [{ mineFossils: [{ name: "Trilobite" }] }, "They found a new fossil (Trilobite)."],
      [{ mineFossils: [1, 2], mineHats: ["<img onerror=x>"] }, "They found 2 new fossils and a new hat (<img onerror=x>)."],
      [{ mineHats: ["a", "b"], mineFeats: [{ name: "Deep" }] }, "They found 2 new hats, and reached an achievement (Deep)."],
      [{ mineFeats: [1, 2, 3] }, "They reached 3 achievements."],
      [{}, null],
    ];
    for (const [a, text] of rows) assert.equal(q.away_finds(away(a)), text);
    assert.equal(q.away_time(45.9), "45m");
  });
});

describe("the header and the controls", () => {
  it("words the account, income, boss meter and rebirth", () => {
    const v = view({
      account: { level: 4, into: 20, next: 1500, bonus: 0.01 },
      income: 12345,
      earners: ["a"],
      idleRate: 100,
      idleNext: 141.9,
      cleared: 13,
      starGain: 2,
      nextStarAt: 26,
      gold: 1.7e308,
    });
    assert.equal(
      q.account_title(v),
      "Account level 4: every hero +1% HP, ATK and DEF, for good. 1.48K XP to the next level. Click for what the levels open.",
    );
    assert.equal(q.income_text(v), "+12.3K/min");
    assert.equal(q.income_text(view({ income: null })), "No pets earning");
    assert.equal(q.income_title(v, false), "Gold a minute from the three happiest pets on the desktop: 1 pet earning.");
    assert.match(q.income_title(v, true), / 25% of it waits in the coins/);
    assert.equal(q.income_title(view(), true), "Put pets on the desktop to earn gold");
    assert.deepEqual(q.boss_meter(v), { text: "+42% at next boss", title: "Beat the next boss and the pets earn 42% more", fill: 0.6 });
    assert.equal(q.boss_meter(view()), null);
    assert.deepEqual(q.rebirth_button(v), { text: "Rebirth +2", fill: 0.5 });
    assert.match(q.short_number(v.gold), /^\d+(\.\d+)?[a-z]{2}$/);
  });

  it("repeats a held +1 faster and faster, never under 45 ms", () => {
    const rows = [
      [0, 350],
      [1, 180],
      [2, 148],
      [5, 81],
      [10, 45],
    ];
    for (const [n, ms] of rows) assert.equal(q.level_repeat_ms(n), ms, `step ${n}`);
  });

  it("sets the sound's gain and keeps a sound from starting twice within 0.03 s", () => {
    for (const [volume, gain] of [[70, 0.5], [0, 0], [100, 0.5 * (1 / 0.7) ** 2], [null, 0.5], [500, 0.5 * (1 / 0.7) ** 2]])
      assert.ok(Math.abs(q.sound_gain(volume) - gain) < 1e-12, String(volume));
    const last = new Map();
    assert.equal(q.sound_may_start(last, "hit", 1), true);
    assert.equal(q.sound_may_start(last, "hit", 1.02), false);
    assert.equal(q.sound_may_start(last, "hit", 1.031), true);
    assert.equal(q.sound_may_start(last, "coin", 2), true);
    assert.equal(q.sound_may_start(last, "coin", 2.001), true);
  });
});
