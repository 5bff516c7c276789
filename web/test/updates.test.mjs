import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, it } from "node:test";

const { aboutUpdateLine, changelogSections, compareVersions, newsSections, releaseNoteBlocks, releasedSections } =
  await import("../src/manager/updates.js");
const { initialState, reducer, updateDot } = await import("../src/manager/store.js");

describe("About's update line", () => {
  it("says each state with its action", () => {
    const cases = [
      [{ state: "idle" }, "", "Check for Updates", "button"],
      [{ state: "checking" }, "Checking for updates…", null],
      [{ state: "downloading", version: "9.9.9", percent: null }, "Downloading Tumbleden 9.9.9…", null],
      [{ state: "downloading", version: "9.9.9", percent: 0 }, "Downloading Tumbleden 9.9.9… 0%", null],
      [{ state: "downloading", version: "9.9.9", percent: 42 }, "Downloading Tumbleden 9.9.9… 42%", null],
      [{ state: "installing", version: "9.9.9" }, "Installing Tumbleden 9.9.9…", null],
      [{ state: "ready", version: "9.9.9", notes: null }, "Tumbleden 9.9.9 is ready.", "Restart to Update", "button"],
      [{ state: "upToDate" }, "Tumbleden is up to date.", "Check again", "link"],
      [{ state: "failed", error: "There's no update for this system yet." }, "There's no update for this system yet.",
        "Try again", "link"],
      [null, "", "Check for Updates", "button"],
    ];
    for (const [update, text, label, kind] of cases) {
      const line = aboutUpdateLine(update, null);
      assert.equal(line.text, text, JSON.stringify(update));
      assert.equal(line.action?.label ?? null, label, JSON.stringify(update));
      if (label) assert.equal(line.action.kind, kind);
    }
    assert.equal(aboutUpdateLine({ state: "ready", version: "9.9.9", notes: "- Faster" }, null).notes, "- Faster");
    assert.equal(aboutUpdateLine({ state: "ready", version: "9.9.9", notes: " " }, null).notes, null);
    assert.equal(aboutUpdateLine({ state: "ready", version: "9.9.9" }, null).action.command, "update_install");
  });

  it("gives only the store sentence when a store updates the program", () => {
    const line = aboutUpdateLine({ state: "ready", version: "9.9.9", notes: "- x" }, "Flathub");
    assert.deepEqual(line, { text: "Tumbleden gets its updates from Flathub.", action: null, notes: null });
  });
});

describe("the ready version seen in About", () => {
  it("takes the tab's dot away", () => {
    const ready = reducer(initialState, { type: "update-changed", payload: { state: "ready", version: "9.9.9" } });
    assert.equal(updateDot(ready), true);
    const seen = reducer(ready, { type: "mark-update-seen", version: "9.9.9" });
    assert.equal(updateDot(seen), false);
    assert.equal(reducer(seen, { type: "mark-update-seen", version: "9.9.9" }), seen);
  });
});

describe("release notes", () => {
  it("reads headings, lists with continuation lines and paragraphs", () => {
    const notes = "Fixes\n- One\n  more of one\n* Two\n\n- Three\nA paragraph\nthat goes on.\n\nAnother.";
    assert.deepEqual(releaseNoteBlocks(notes), [
      { kind: "heading", text: "Fixes" },
      { kind: "list", items: ["One more of one", "Two"] },
      { kind: "list", items: ["Three"] },
      { kind: "paragraph", text: "A paragraph that goes on." },
      { kind: "paragraph", text: "Another." },
    ]);
    assert.deepEqual(releaseNoteBlocks(null), []);
  });

  it("keeps markup as text and copes with long and random notes", () => {
    const evil = "<img src=x onerror=alert(1)>";
    assert.deepEqual(releaseNoteBlocks(evil), [{ kind: "paragraph", text: evil }]);
    const many = Array.from({ length: 10000 }, (_, i) => `- item ${i}`).join("\n");
    assert.equal(releaseNoteBlocks(many)[0].items.length, 10000);
    const alphabet = ["-", "*", " ", "\n", "\r\n", "\t", "#", "a", "<", ">", "&", "é"];
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
    for (let n = 0; n < 300; n++) {
      let text = "";
      for (let k = next() % 80; k > 0; k--) text += alphabet[next() % alphabet.length];
      const blocks = releaseNoteBlocks(text);
      for (const b of blocks) {
        assert.ok(["heading", "paragraph", "list"].includes(b.kind));
        for (const t of b.kind === "list" ? b.items : [b.text]) assert.equal(typeof t, "string");
      }
    }
  });
});

describe("the change log", () => {
  it("starts sections only at a version heading and ends them at any other", () => {
    const text = [
      "# Changes",
      "intro, in no section",
      "## 1.2.4  ",
      "- Fixed",
      "",
      "## v1.2.3-rc.1",
      "Release candidate",
      "### 1.2.2",
      "## Notes for packagers",
      "lost",
      "## v1.2",
      "also lost",
      "## 1.2.0",
      "<img src=x onerror=alert(1)>",
    ].join("\n");
    assert.deepEqual(changelogSections(text), [
      { version: "1.2.4", notes: "- Fixed" },
      { version: "1.2.3-rc.1", notes: "Release candidate\n### 1.2.2" },
      { version: "1.2.0", notes: "<img src=x onerror=alert(1)>" },
    ]);
    assert.deepEqual(changelogSections(null), []);
  });

  it("orders versions with a leading v, suffixes and missing parts", () => {
    for (const [a, b, order] of [
      ["1.2.3", "v1.2.3", 0],
      ["1.2", "1.2.0", 0],
      ["1.10.0", "1.9.9", 1],
      ["1.2.3-rc.1", "1.2.3", -1],
      ["1.2.3-beta", "1.2.3-alpha", 1],
      ["1.2.x", "1.2.0", 0],
      ["0.6.2", "0.7.1", -1],
    ]) {
      assert.equal(compareVersions(a, b), order, `${a} vs ${b}`);
      assert.equal(compareVersions(b, a), order === 0 ? 0 : -order, `${b} vs ${a}`);
    }
  });

  it("lists the sections of a news dialog and of the full What's New", () => {
    const sections = ["0.8.0", "0.7.1", "0.7.0", "0.6.2", "0.6.1"].map((version) => ({ version, notes: "x" }));
    const versions = (list) => list.map((s) => s.version);
    assert.deepEqual(versions(newsSections(sections, "0.6.2", "0.7.1")), ["0.7.1", "0.7.0"]);
    assert.deepEqual(versions(newsSections(sections, "", "0.7.1")), ["0.7.1"]);
    assert.deepEqual(versions(newsSections(sections, "", "0.7.2")), []);
    assert.deepEqual(versions(releasedSections(sections, "0.7.1")), ["0.7.1", "0.7.0", "0.6.2", "0.6.1"]);
    // The shipped change log has the running version's notes.
    const shipped = changelogSections(readFileSync(new URL("../../CHANGELOG.md", import.meta.url), "utf8"));
    const project = readFileSync(new URL("../../CMakeLists.txt", import.meta.url), "utf8");
    const running = /project\(tumbleden VERSION (\S+)/.exec(project)[1];
    assert.equal(versions(newsSections(shipped, "", running)).length, 1);
  });

  it("copes with large and random text, never giving markup", () => {
    const big = "## 1.0.0\n" + "- item\n".repeat(10000) + "x".repeat(1 << 20);
    const [section] = changelogSections(big);
    assert.equal(releaseNoteBlocks(section.notes)[0].items.length, 10000);
    const many = Array.from({ length: 200 }, (_, i) => `## 1.${i}.0\n- change ${i}\n`).join("\n");
    const started = performance.now();
    assert.equal(changelogSections(many).length, 200);
    assert.ok(performance.now() - started < 1000);
    const alphabet = ["#", "## ", "## 1.2.3", "v", "-", ".", " ", "\n", "\r\n", "1", "<b>", "&"];
    let seed = 11;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
    for (let n = 0; n < 300; n++) {
      let text = "";
      for (let k = next() % 60; k > 0; k--) text += alphabet[next() % alphabet.length];
      for (const s of changelogSections(text)) {
        assert.match(s.version, /^\d+\.\d+\.\d+(-[A-Za-z0-9_.]+)?$/);
        assert.equal(typeof s.notes, "string");
      }
    }
  });
});
