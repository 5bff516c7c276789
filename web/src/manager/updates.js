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

// A line that starts a change-log section: "## 1.2.3" or "## v1.2.3-rc.1", trailing spaces allowed.
const SECTION = /^## v?(\d+\.\d+\.\d+(?:-[A-Za-z0-9_.]+)?) *$/;
const OTHER_HEADING = /^##? /;

// The change log's sections in its own order: [{version, notes}]. Any other "# " or "## " line ends
// a section; lines before the first section belong to none.
export function changelogSections(text) {
  const lines = typeof text === "string" ? text.split(/\r?\n/) : [];
  const sections = [];
  let current = null;
  const close = () => {
    if (current) sections.push({ version: current.version, notes: current.lines.join("\n").trim() });
    current = null;
  };
  for (const line of lines) {
    const start = SECTION.exec(line);
    if (start) {
      close();
      current = { version: start[1], lines: [] };
    } else if (OTHER_HEADING.test(line)) {
      close();
    } else if (current) {
      current.lines.push(line);
    }
  }
  close();
  return sections;
}

const numberPart = (s) => (/^\d+$/.test(s) ? Number(s) : 0);

// The page's version order: numbers one by one (a part that is missing or not a number counts as
// 0), then a version with a suffix below one without, two suffixes as text.
export function compareVersions(a, b) {
  const split = (v) => {
    const s = String(v ?? "").replace(/^v/, "");
    const dash = s.indexOf("-");
    return dash < 0 ? [s, null] : [s.slice(0, dash), s.slice(dash + 1)];
  };
  const [an, as] = split(a);
  const [bn, bs] = split(b);
  const ap = an.split(".");
  const bp = bn.split(".");
  for (let i = 0; i < Math.max(ap.length, bp.length); i++) {
    const d = numberPart(ap[i] ?? "") - numberPart(bp[i] ?? "");
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  if (as === bs) return 0;
  if (as === null) return 1;
  if (bs === null) return -1;
  return as < bs ? -1 : 1;
}

// The sections a news dialog lists: after an update from `news`, those above it up to the running
// version, newest first; with news "" only the running version's own.
export function newsSections(sections, news, running) {
  if (news === "") return sections.filter((s) => s.version === running);
  return sections
    .filter((s) => compareVersions(s.version, news) > 0 && compareVersions(s.version, running) <= 0)
    .sort((x, y) => compareVersions(y.version, x.version));
}

// The full "What's New": every section up to the running version, in the change log's order.
export function releasedSections(sections, running) {
  return sections.filter((s) => compareVersions(s.version, running) <= 0);
}
