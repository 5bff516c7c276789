import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  detectPlatform,
  hasQueryFlag,
  installPageGuard,
  keyName,
  platformFacts,
  shouldSuppressContextMenu,
  shouldSuppressKey,
} from "../src/bridge/platform.js";

const WEBKITGTK_UA =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";

describe("platform facts", () => {
  for (const [platformText, userAgent, expected] of [
    ["Linux x86_64", WEBKITGTK_UA, "linux"],
    ["", WEBKITGTK_UA, "linux"],
    ["", "Mozilla/5.0 (X11; FreeBSD amd64)", "linux"],
    ["Linux aarch64", "", "linux"],
    ["MacIntel", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "mac"],
    ["Win32", "", "windows"],
    ["", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["", "NotWindowsLike", "mac"],
    ["", "", "mac"],
  ]) {
    it(`"${platformText}" with "${userAgent}" is ${expected}`, () => {
      assert.equal(detectPlatform(platformText, userAgent), expected);
    });
  }

  it("on Linux name the computer, the file manager, the tray and the hotkeys", () => {
    const facts = platformFacts(detectPlatform("Linux x86_64", WEBKITGTK_UA));
    assert.deepEqual(
      [facts.key, facts.systemName, facts.systemChoice, facts.computer, facts.fileManager, facts.iconPlace],
      ["linux", "Linux", "system", "computer", "file manager", "tray"],
    );
    assert.deepEqual(
      [facts.hidePetsAccelerator, facts.hidePetsHotkey, facts.captureHotkey],
      ["Control+Alt+Shift+P", "Ctrl+Alt+Shift+P", "Ctrl+Alt+Shift+N"],
    );
  });
});

describe("key name", () => {
  for (const [key, code, expected] of [
    ["r", "KeyR", "r"],
    ["R", "KeyR", "r"],
    ["к", "KeyR", "r"], // another layout: the physical letter counts
    ["ß", "Minus", "ß"],
    ["1", "Digit1", "1"],
    ["Enter", "Enter", "enter"],
    ["ArrowLeft", "ArrowLeft", "arrowleft"],
    ["Dead", "KeyE", "dead"],
  ]) {
    it(`${key} on ${code} is "${expected}"`, () => assert.equal(keyName({ key, code }), expected));
  }
});

describe("query flags", () => {
  for (const [search, present] of [
    ["?debug=1", true],
    ["?debug", true],
    ["?debug=", true],
    ["?debug=0", true],
    ["?x=1&debug=false", true],
    ["debug", true],
    ["", false],
    ["?x=debug", false],
    ["?debugger=1", false],
    ["?Debug=1", false],
  ]) {
    it(`"${search}" ${present ? "has" : "lacks"} debug`, () =>
      assert.equal(hasQueryFlag(search, "debug"), present));
  }
});

describe("page guard", () => {
  const press = (key, keyCode, mods = "") => ({
    key,
    keyCode,
    ctrlKey: mods.includes("ctrl"),
    altKey: mods.includes("alt"),
    metaKey: mods.includes("meta"),
    shiftKey: mods.includes("shift"),
  });
  const KEYS = [
    [press("F3", 114), true],
    [press("F5", 116), true],
    [press("F5", 116, "ctrl"), true],
    [press("F7", 118), true],
    [press("BrowserBack", 166), true],
    [press("BrowserForward", 167), true],
    [press("BrowserRefresh", 168), true],
    [press("ArrowLeft", 37, "alt"), true],
    [press("ArrowRight", 39, "alt"), true],
    [press("ArrowLeft", 37, "alt shift"), true],
    [press("ArrowLeft", 37, "alt ctrl"), false],
    [press("ArrowLeft", 37, "alt meta"), false],
    [press("ArrowLeft", 37), false],
    [press("ArrowUp", 38, "alt"), false],
    [press("r", 82, "ctrl"), true],
    [press("p", 80, "ctrl"), true],
    [press("f", 70, "ctrl"), true],
    [press("g", 71, "ctrl"), true],
    [press("R", 82, "ctrl shift"), true],
    [press("к", 82, "ctrl"), true], // by key code, whatever the layout types
    [press("r", 82, "ctrl alt"), false],
    [press("r", 82, "ctrl meta"), false],
    [press("r", 82), false],
    [press("c", 67, "ctrl"), false],
    [press("a", 65, "ctrl"), false],
    [press("F4", 115), false],
    [press("F12", 123), false],
  ];
  for (const platformKey of ["linux", "windows"]) {
    for (const [e, suppressed] of KEYS) {
      const mods = ["ctrlKey", "altKey", "metaKey", "shiftKey"]
        .filter((m) => e[m])
        .map((m) => m.slice(0, -3));
      it(`${platformKey}: ${[...mods, e.key].join("+")} ${suppressed ? "is" : "is not"} suppressed`, () => {
        assert.equal(shouldSuppressKey(e, platformKey), suppressed);
      });
    }
  }
  it("mac: no key is suppressed", () => {
    assert.deepEqual(
      KEYS.filter(([e]) => shouldSuppressKey(e, "mac")),
      [],
    );
  });

  const TARGETS = [
    ["an input", { tagName: "INPUT", isContentEditable: false }, false],
    ["a text area", { tagName: "TEXTAREA", isContentEditable: false }, false],
    ["an editable element", { tagName: "DIV", isContentEditable: true }, false],
    ["a child of an editable element", { tagName: "B", isContentEditable: true }, false],
    ["a plain element", { tagName: "DIV", isContentEditable: false }, true],
    ["a button", { tagName: "BUTTON", isContentEditable: false }, true],
    ["a canvas", { tagName: "CANVAS", isContentEditable: false }, true],
    ["no element", null, true],
  ];
  for (const [name, target, suppressed] of TARGETS) {
    it(`linux: the context menu over ${name} is ${suppressed ? "suppressed" : "allowed"}`, () => {
      assert.equal(shouldSuppressContextMenu(target, "linux"), suppressed);
    });
  }
  it("mac: the context menu is never suppressed", () => {
    assert.deepEqual(
      TARGETS.filter(([, t]) => shouldSuppressContextMenu(t, "mac")),
      [],
    );
  });

  it("installPageGuard prevents the default of guarded events only, and installs nothing on mac", () => {
    const fakeWindow = () => {
      const listeners = {};
      return { listeners, addEventListener: (type, fn) => (listeners[type] = fn) };
    };
    const dispatch = (win, type, e) => {
      let prevented = false;
      win.listeners[type]({ ...e, preventDefault: () => (prevented = true) });
      return prevented;
    };
    const win = fakeWindow();
    installPageGuard(win, "linux");
    assert.equal(dispatch(win, "keydown", press("F5", 116)), true);
    assert.equal(dispatch(win, "keydown", press("a", 65)), false);
    assert.equal(dispatch(win, "contextmenu", { target: { tagName: "DIV" } }), true);
    assert.equal(dispatch(win, "contextmenu", { target: { tagName: "INPUT" } }), false);

    const mac = fakeWindow();
    installPageGuard(mac, "mac");
    assert.deepEqual(mac.listeners, {});
  });
});
