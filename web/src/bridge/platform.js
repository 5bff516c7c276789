// Platform facts, the key name of a key press, query flags, and the page guard.

export function detectPlatform(platformText, userAgent) {
  if (platformText.startsWith("Mac")) return "mac";
  if (platformText.startsWith("Win") || /\bWindows\b/.test(userAgent)) return "windows";
  if (platformText.startsWith("Linux") || /\b(X11|Linux)\b/.test(userAgent)) return "linux";
  return "mac";
}

const FACTS = {
  mac: {
    systemName: "macOS",
    systemChoice: "macOS",
    computer: "Mac",
    fileManager: "Finder",
    iconPlace: "menu bar",
    hidePetsAccelerator: "Control+Alt+Super+P",
    hidePetsHotkey: "⌃⌥⌘P",
    captureHotkey: "⌃⌥⌘N",
    captureProtection: true,
  },
  windows: {
    systemName: "Windows",
    systemChoice: "Windows",
    computer: "PC",
    fileManager: "File Explorer",
    iconPlace: "tray",
    hidePetsAccelerator: "Control+Alt+Shift+P",
    hidePetsHotkey: "Ctrl+Alt+Shift+P",
    captureHotkey: "Ctrl+Alt+Shift+N",
    captureProtection: true,
  },
  linux: {
    systemName: "Linux",
    systemChoice: "system",
    computer: "computer",
    fileManager: "file manager",
    iconPlace: "tray",
    hidePetsAccelerator: "Control+Alt+Shift+P",
    hidePetsHotkey: "Ctrl+Alt+Shift+P",
    captureHotkey: "Ctrl+Alt+Shift+N",
    // Neither X11 nor the Wayland desktops let a window keep itself out of screen captures.
    captureProtection: false,
  },
};

export function platformFacts(key) {
  return { key, ...FACTS[key] };
}

// Worked out once per page.
export const platform = platformFacts(
  detectPlatform(globalThis.navigator?.platform ?? "", globalThis.navigator?.userAgent ?? ""),
);

// The physical letter for letter keys, so shortcuts work whatever the keyboard layout types.
export function keyName({ key, code }) {
  if ([...key].length === 1 && /^Key[A-Z]$/.test(code ?? "")) return code.slice(3).toLowerCase();
  return key.toLowerCase();
}

export function hasQueryFlag(search, key) {
  return new URLSearchParams(search).has(key);
}

// Keys by which the web view would reload, print, search or step back and forth.
const GUARDED_KEYS = new Set(["F3", "F5", "F7", "BrowserBack", "BrowserForward", "BrowserRefresh"]);
const GUARDED_ALT_KEYS = new Set(["ArrowLeft", "ArrowRight"]);
const GUARDED_CTRL_KEY_CODES = new Set([82, 80, 70, 71]); // R, P, F, G

export function shouldSuppressKey(e, platformKey) {
  if (platformKey === "mac") return false;
  if (GUARDED_KEYS.has(e.key)) return true;
  if (e.altKey && !e.ctrlKey && !e.metaKey && GUARDED_ALT_KEYS.has(e.key)) return true;
  return Boolean(e.ctrlKey && !e.altKey && !e.metaKey && GUARDED_CTRL_KEY_CODES.has(e.keyCode));
}

// The pages show their own menus; the web view's menu stays where text is edited.
export function shouldSuppressContextMenu(target, platformKey) {
  if (platformKey === "mac") return false;
  const tag = target?.tagName?.toLowerCase();
  return !(tag === "input" || tag === "textarea" || target?.isContentEditable === true);
}

export function installPageGuard(win = globalThis, platformKey = platform.key) {
  if (platformKey === "mac") return;
  win.addEventListener("keydown", (e) => shouldSuppressKey(e, platformKey) && e.preventDefault(), true);
  win.addEventListener(
    "contextmenu",
    (e) => shouldSuppressContextMenu(e.target, platformKey) && e.preventDefault(),
    true,
  );
}
