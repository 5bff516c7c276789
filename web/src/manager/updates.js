// The update views' words and the release-notes blocks, kept apart from React so they can be tested.

const LIST_ITEM = /^\s*[-*]\s+(.*)$/;
const isBlank = (line) => line.trim() === "";

// Release notes as blocks: {kind: "heading" | "paragraph", text} and {kind: "list", items}. Blank
// lines separate; "-" or "*" items join a list, an indented line continues its last item; a line
// followed directly by an item is the list's heading; other lines make paragraphs.
export function releaseNoteBlocks(notes) {
  const lines = typeof notes === "string" ? notes.split(/\r?\n/) : [];
  const blocks = [];
  const last = () => blocks[blocks.length - 1];
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (isBlank(line)) continue;
    const prevBlank = i === 0 || isBlank(lines[i - 1]);
    const item = LIST_ITEM.exec(line);
    if (item) {
      if (last()?.kind === "list" && !prevBlank) last().items.push(item[1].trim());
      else blocks.push({ kind: "list", items: [item[1].trim()] });
      continue;
    }
    if (/^\s/.test(line) && !prevBlank && last()?.kind === "list") {
      const items = last().items;
      items[items.length - 1] = `${items[items.length - 1]} ${line.trim()}`;
      continue;
    }
    if (i + 1 < lines.length && LIST_ITEM.test(lines[i + 1])) {
      blocks.push({ kind: "heading", text: line.trim() });
      continue;
    }
    if (!prevBlank && last()?.kind === "paragraph") last().text = `${last().text} ${line.trim()}`;
    else blocks.push({ kind: "paragraph", text: line.trim() });
  }
  return blocks;
}

// About's update line: {text, action: null | {label, command, kind: "button" | "link"}, notes}.
export function aboutUpdateLine(update, updatesFrom) {
  if (updatesFrom != null) return { text: `Tumbleden gets its updates from ${updatesFrom}.`, action: null, notes: null };
  const u = update && typeof update.state === "string" ? update : { state: "idle" };
  const check = (label, kind) => ({ label, command: "update_check", kind });
  switch (u.state) {
    case "checking":
      return { text: "Checking for updates…", action: null, notes: null };
    case "downloading": {
      const percent = typeof u.percent === "number" ? ` ${u.percent}%` : "";
      return { text: `Downloading Tumbleden ${u.version}…${percent}`, action: null, notes: null };
    }
    case "installing":
      return { text: `Installing Tumbleden ${u.version}…`, action: null, notes: null };
    case "ready":
      return {
        text: `Tumbleden ${u.version} is ready.`,
        action: { label: "Restart to Update", command: "update_install", kind: "button" },
        notes: typeof u.notes === "string" && u.notes.trim() !== "" ? u.notes : null,
      };
    case "upToDate":
      return { text: "Tumbleden is up to date.", action: check("Check again", "link"), notes: null };
    case "failed":
      return { text: String(u.error ?? ""), action: check("Try again", "link"), notes: null };
    default:
      return { text: "", action: check("Check for Updates", "button"), notes: null };
  }
}
