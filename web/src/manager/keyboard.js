// Whether the keyboard or the pointer was used last, as the attribute data-keys on the root. WebKit
// leaves :focus-visible off when the arrows move through a radio group and when a control that had
// the focus goes away; the focus ring follows this mark as well.
export function markKeyboardUse(win = globalThis) {
  const root = win.document.documentElement;
  // Only a change touches the root, so typing restyles nothing.
  win.addEventListener("keydown", () => "keys" in root.dataset || (root.dataset.keys = ""), true);
  win.addEventListener("pointerdown", () => "keys" in root.dataset && delete root.dataset.keys, true);
}
