// Writing a note in the one normal form of the note text format, from blocks whose content is
// segments (runs of text with the flags bold, italic, strike and code and an optional link address),
// as the editor's document yields them. Pure: no DOM.
import { readBlocks, trimEndBlank } from "./blocks.js";
import {
  isAlnum,
  isPlainContent,
  isWhite,
  mayStartBare,
  readInline,
  startsBare,
  trimBareAddress,
} from "./inline.js";

// ---- segments -------------------------------------------------------------------------------------

const plainSegment = (text) => ({ text, bold: false, italic: false, strike: false, code: false, href: null });

function sameLook(a, b) {
  return (
    a.bold === b.bold &&
    a.italic === b.italic &&
    a.strike === b.strike &&
    a.code === b.code &&
    a.href === b.href
  );
}

// Segments of inline nodes, one list per line (a line break starts the next). A link inside a link
// is its children only.
export function segmentLines(nodes) {
  const lines = [[]];
  const walk = (list, bold, italic, strike, href) => {
    for (const n of list) {
      const t = n.type;
      if (t === "br") lines.push([]);
      else if (t === "text" || t === "code")
        lines[lines.length - 1].push({ text: n.text, bold, italic, strike, code: t === "code", href });
      else if (t === "link") walk(n.children, bold, italic, strike, href ?? n.href);
      else if (t === "strong") walk(n.children, true, italic, strike, href);
      else if (t === "em") walk(n.children, bold, true, strike, href);
      else if (t === "del") walk(n.children, bold, italic, true, href);
    }
  };
  walk(nodes, false, false, false, null);
  return lines;
}

function firstNonWhite(s) {
  let i = 0;
  while (i < s.length && isWhite(s[i])) i++;
  return i;
}
function lastNonWhite(s) {
  let e = s.length;
  while (e > 0 && isWhite(s[e - 1])) e--;
  return e;
}

// No-break spaces and line ends as spaces; white space at the edges of a marked or linked run given
// to its plain neighbours; neighbours that look the same merged; empty runs dropped.
export function tidySegments(segments) {
  const out = [];
  const push = (seg) => {
    if (!seg.text) return;
    const last = out[out.length - 1];
    if (last && sameLook(last, seg)) last.text += seg.text;
    else out.push(seg);
  };
  for (const s of segments) {
    const seg = {
      text: /[\u00a0\r\n]/.test(s.text) ? s.text.replace(/[\u00a0\r\n]/g, " ") : s.text,
      bold: !!s.bold,
      italic: !!s.italic,
      strike: !!s.strike,
      code: !!s.code,
      href: s.href ?? null,
    };
    const marked = !seg.code && (seg.bold || seg.italic || seg.strike || seg.href !== null);
    if (!marked) {
      push(seg);
      continue;
    }
    const a = firstNonWhite(seg.text);
    if (a === seg.text.length) {
      push(plainSegment(seg.text));
      continue;
    }
    const e = lastNonWhite(seg.text);
    push(plainSegment(seg.text.slice(0, a)));
    push({ ...seg, text: seg.text.slice(a, e) });
    push(plainSegment(seg.text.slice(e)));
  }
  return out;
}

// ---- inline content -------------------------------------------------------------------------------

const ESCAPED = new Set(["\\", "`", "*", "_", "~", "[", "<"]);
// Inside a link's label a "]" would end the label early.
const ESCAPED_IN_LABEL = new Set([...ESCAPED, "]"]);

// Plain text after the character `prev`: bare web addresses copied as they are (a reader takes them
// whole), every other special character escaped. `followed`: more is written right after the text,
// with no white space between; a bare address at the end would then run on into it, so it is written
// as a link of its own.
const STOPS = /[\\`*_~[<\]hHwW]/g;
const INNER_BARE = /[\s(*_~](?:https?:\/\/|www\.)/i;

// Whether the last writePlain ended in an address copied as it is, so that a "<" right after it in the
// next run of text is written as it is too (its backslash would join the address).
let endedInAddress = false;

function writePlain(text, prev, escaped, followed = false, afterAddress = false) {
  let out = "";
  let i = 0;
  if (afterAddress && text[0] === "<") {
    out = "<";
    prev = "<";
    i = 1;
  }
  endedInAddress = false;
  for (; i < text.length;) {
    // Up to the next character that is escaped or may begin an address, in one piece.
    STOPS.lastIndex = i;
    const hit = STOPS.exec(text);
    const stop = hit ? hit.index : text.length;
    if (stop > i) {
      out += text.slice(i, stop);
      prev = text[stop - 1];
      i = stop;
      if (i >= text.length) break;
    }
    const c = text[i];
    if ((c === "h" || c === "H" || c === "w" || c === "W") && mayStartBare(prev) && startsBare(text, i)) {
      let j = i;
      while (j < text.length && text[j] !== "<" && !isWhite(text[j])) j++;
      const address = j === text.length && followed ? trimBareAddress(text.slice(i, j)) : null;
      // Written as a label, an address holding another one would nest links.
      if (address && !INNER_BARE.test(address)) {
        const href = /^www\./i.test(address) ? "http://" + address : address;
        out += "[" + writePlain(address, "[", ESCAPED_IN_LABEL) + "](" + linkDestination(href) + ")";
        out += writePlain(text.slice(i + address.length, j), ")", escaped, followed);
        return out;
      }
      out += text.slice(i, j);
      prev = text[j - 1];
      i = j;
      if (i === text.length) endedInAddress = true;
      // A "<" right after it ends the address; escaped, its backslash would join it.
      if (text[i] === "<") {
        out += "<";
        prev = "<";
        i++;
      }
      continue;
    }
    if (escaped.has(c)) out += "\\";
    out += c;
    prev = c;
    i++;
  }
  return out;
}

function longestRun(s, c) {
  let longest = 0;
  let run = 0;
  for (const ch of s) {
    run = ch === c ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  return longest;
}

function runLengths(s) {
  const lengths = new Set();
  let run = 0;
  for (const ch of s) {
    if (ch === "`") run++;
    else {
      if (run) lengths.add(run);
      run = 0;
    }
  }
  if (run) lengths.add(run);
  return lengths;
}

// A code span; `atLineStart` asks for fewer than three backticks, which would open a fenced block.
function codeSpan(code, atLineStart) {
  let n = longestRun(code, "`") + 1;
  if (atLineStart && n >= 3) {
    const used = runLengths(code);
    n = 1;
    while (used.has(n)) n++;
    if (n >= 3) return null;
  }
  const fence = "`".repeat(n);
  const pad =
    code.startsWith("`") ||
    code.endsWith("`") ||
    (code.startsWith(" ") && code.endsWith(" ") && code.trim() !== "");
  return pad ? `${fence} ${code} ${fence}` : fence + code + fence;
}

// The web address a link's text stands for, when it is one the reader would take bare.
function bareAddressOf(text) {
  if (!/^(https?:\/\/|www\.)/i.test(text) || /[\s<]/.test(text)) return null;
  return trimBareAddress(text) === text ? text : null;
}

// Tokens: {raw} is written as it is; {plain} is text escaped when written; {italic, pair} is "*" or
// "_", chosen once its neighbours are known.
function markTokens(segments, tokens, label) {
  const open = []; // marks open, outermost first
  const close = (mark) => {
    if (mark.italic) tokens.push({ italic: true, pair: mark.pair });
    else tokens.push({ raw: mark.bold ? "**" : "~~" });
  };
  let pairs = tokens.pairs ?? 0;
  for (const seg of segments) {
    const wanted = (m) => (m.bold ? seg.bold : m.italic ? seg.italic : seg.strike);
    // Close from the innermost out to the outermost mark the segment lacks.
    let keep = 0;
    while (keep < open.length && wanted(open[keep])) keep++;
    while (open.length > keep) close(open.pop());
    const has = (kind) => open.some((m) => m[kind]);
    for (const kind of ["bold", "italic", "strike"]) {
      if (!seg[kind] || has(kind)) continue;
      const mark = { [kind]: true, pair: pairs++ };
      open.push(mark);
      if (mark.italic) tokens.push({ italic: true, pair: mark.pair, opens: true });
      else tokens.push({ raw: mark.bold ? "**" : "~~" });
    }
    if (seg.code) tokens.push({ code: seg.text });
    else tokens.push({ plain: seg.text, label });
  }
  while (open.length) close(open.pop());
  tokens.pairs = pairs;
}

function linkDestination(href) {
  return href.replace(/[\\()]/g, "\\$&").replace(/\s/g, (c) => encodeURIComponent(c));
}

// Groups of neighbouring segments with the same link address.
function groupsOf(segments) {
  const groups = [];
  for (const seg of segments) {
    const last = groups[groups.length - 1];
    if (last && last.href === seg.href) last.segments.push(seg);
    else groups.push({ href: seg.href, segments: [seg] });
  }
  return groups;
}

const plainTextOf = (group) => group.segments.map((s) => s.text).join("");
const unmarked = (seg) => !seg.bold && !seg.italic && !seg.strike && !seg.code;

// Whether a linked group may be written as its bare address: the reader must take back exactly
// that address, so what follows it up to white space has to be cut off again.
function writesBare(group, before, next) {
  if (!group.segments.every(unmarked)) return false;
  const text = plainTextOf(group);
  if (text !== group.href && "http://" + text !== group.href) return false;
  if (!bareAddressOf(text)) return false;
  if (!(before === undefined || isWhite(before) || before === "(")) return false;
  if (!next) return true;
  if (next.href !== null) return false;
  const first = next.segments[0];
  if (!unmarked(first) || !/^[\s),.!?;:]/.test(first.text)) return false;
  const written = writePlain(first.text, text[text.length - 1], ESCAPED);
  const stop = written.search(/[\s<]/);
  if (stop < 0 && next.segments.length > 1) return false;
  const tail = stop < 0 ? written : written.slice(0, stop);
  return trimBareAddress(text + tail) === text;
}

// The last character a group's output ends with, as far as a following bare address cares.
function lastCharOf(group, bare) {
  if (group.href !== null) return bare ? group.segments.at(-1).text.at(-1) : ")";
  const last = group.segments.at(-1);
  if (!unmarked(last)) return last.code ? "`" : "*"; // a mark or a backtick, never white space
  return last.text.at(-1);
}

// Whether a label holds text a reader would take as a bare address running over a bracket, a
// backtick or a backslash: copied as it is, that would end the label or open a code span early.
// An address may start after white space, "(" and the marks; a later run of the label always
// follows a mark or a code span, and the first one when it opens a mark.
const BARE_INSIDE = /[\s(*_~](?:https?:\/\/|www\.)[^\s<]*[[\]`\\]/i;
const BARE_AT_START = /^(?:https?:\/\/|www\.)[^\s<]*[[\]`\\]/i;
function labelBreaks(group) {
  return group.segments.some(
    (seg, i) =>
      !seg.code &&
      (BARE_INSIDE.test(seg.text) || ((i > 0 || !unmarked(seg)) && BARE_AT_START.test(seg.text))),
  );
}

function tokensOf(segments) {
  const tokens = [];
  const groups = groupsOf(segments);
  let before;
  for (let g = 0; g < groups.length; g++) {
    const group = groups[g];
    if (group.href === null) {
      markTokens(group.segments, tokens, false);
      before = lastCharOf(group, false);
      continue;
    }
    const bare = writesBare(group, before, groups[g + 1]);
    if (bare) {
      tokens.push({ raw: plainTextOf(group) });
    } else if (labelBreaks(group)) {
      // Rare enough to keep the text and let the address go.
      markTokens(group.segments, tokens, false);
    } else {
      tokens.push({ raw: "[" });
      markTokens(group.segments, tokens, true);
      tokens.push({ raw: "](" + linkDestination(group.href) + ")" });
    }
    before = lastCharOf(group, bare);
  }
  return tokens;
}

function firstCharOf(token) {
  if (!token) return undefined;
  if (token.italic) return "_";
  if (token.raw !== undefined) return token.raw[0];
  if (token.code !== undefined) return "`";
  const c = token.plain[0];
  return c !== undefined && (token.label ? ESCAPED_IN_LABEL : ESCAPED).has(c) ? "\\" : c;
}

// The first character written after token k (undefined at the end).
function firstFollowing(tokens, k) {
  for (let j = k + 1; j < tokens.length; j++) {
    if (tokens[j].plain === "") continue;
    return firstCharOf(tokens[j]);
  }
  return undefined;
}

function writeTokens(tokens, atLineStart) {
  // Pieces joined at the end, and the last character kept aside: asking a long string that was
  // built by appending for its last character would flatten it every time.
  const pieces = [];
  let last;
  let blank = true; // nothing but white space written yet
  const put = (piece) => {
    if (!piece) return;
    pieces.push(piece);
    last = piece[piece.length - 1];
    if (blank && /\S/.test(piece)) blank = false;
  };
  const italics = new Map(); // pair → "*" or "_"
  const closers = new Map(); // pair → index of its closing token
  let afterAddress = false; // the last piece ended in an address copied as it is
  tokens.forEach((t, k) => {
    if (t.italic && !t.opens) closers.set(t.pair, k);
  });
  for (let k = 0; k < tokens.length; k++) {
    const t = tokens[k];
    if (t.raw !== undefined) put(t.raw);
    else if (t.code !== undefined)
      // A line that would start with three backticks opens a fenced block: such a span is written with
      // fewer, or, when its code holds runs of one and of two, as text.
      put(codeSpan(t.code, atLineStart && blank) ?? writePlain(t.code, last, ESCAPED));
    else if (t.plain !== undefined) {
      if (t.plain === "") continue;
      const next = firstFollowing(tokens, k);
      const followed = !t.label && next !== undefined && !isWhite(next);
      put(writePlain(t.plain, last, t.label ? ESCAPED_IN_LABEL : ESCAPED, followed, afterAddress));
      afterAddress = endedInAddress;
      continue;
    } else if (t.opens) {
      // "*" where a letter or digit touches the mark on either side, else "_".
      const after = firstFollowing(tokens, closers.get(t.pair) ?? tokens.length);
      const mark = isAlnum(last) || isAlnum(after) ? "*" : "_";
      italics.set(t.pair, mark);
      put(mark);
    } else {
      put(italics.get(t.pair));
    }
    afterAddress = false;
  }
  return pieces.join("");
}

export function writeSegments(segments, { atLineStart = false } = {}) {
  // Most lines are plain text with nothing to escape.
  if (segments.length === 1) {
    const only = segments[0];
    if (!only.bold && !only.italic && !only.strike && !only.code && !only.href && isPlainContent(only.text))
      return only.text.replace(/\u00a0/g, " ");
  }
  if (segments.length === 0) return "";
  const tidy = tidySegments(segments);
  return writeTokens(tokensOf(tidy), atLineStart);
}

// ---- blocks ---------------------------------------------------------------------------------------

const LEADING_MARKER = /^([ \t]*)(?:([#>])|([-+])(?=[ \t-]|$)|([0-9]{1,9})([.)])(?=[ \t]|$))/;

// A text line that would read as another kind of block gets its marker escaped.
function escapeLineStart(line) {
  const m = LEADING_MARKER.exec(line);
  if (!m) return line;
  const rest = line.slice(m[0].length);
  if (m[2] || m[3]) return m[1] + "\\" + (m[2] ?? m[3]) + rest;
  return m[1] + m[4] + "\\" + m[5] + rest;
}

function trimStartBlank(s) {
  let b = 0;
  while (b < s.length && (s[b] === " " || s[b] === "\t")) b++;
  return s.slice(b);
}

function writeLine(block, depth, number) {
  switch (block.kind) {
    case "text":
      return escapeLineStart(trimEndBlank(writeSegments(block.segments, { atLineStart: true })));
    case "heading": {
      const level = Math.min(Math.max(block.level | 0, 1), 6);
      let content = trimEndBlank(trimStartBlank(writeSegments(block.segments)));
      let run = content.length;
      while (run > 0 && content[run - 1] === "#") run--;
      if (run < content.length) content = content.slice(0, run) + "\\" + content.slice(run);
      return "#".repeat(level) + (content ? " " + content : "");
    }
    case "quote": {
      const content = writeSegments(block.segments);
      return content ? "> " + content : ">";
    }
    case "item": {
      let content = trimStartBlank(writeSegments(block.segments));
      // "- --" would read as a rule.
      if (
        block.list !== "number" &&
        block.list !== "check" &&
        /^-[-\t ]*$/.test(content) &&
        /-.*-/.test(content)
      )
        content = "\\" + content;
      const marker = block.list === "number" ? `${number}.` : "-";
      const box = block.list === "check" ? (block.ticked ? " [x]" : " [ ]") : "";
      return "  ".repeat(depth) + marker + box + (content ? " " + content : "");
    }
    default:
      return "";
  }
}

function sameLine(a, b) {
  if (a.kind !== b.kind) return false;
  if (a.kind === "heading" && a.level !== b.level) return false;
  if (a.kind === "item" && (a.list !== b.list || !!a.ticked !== !!b.ticked)) return false;
  const x = tidySegments(a.segments);
  const y = tidySegments(b.segments);
  return x.length === y.length && x.every((s, i) => sameLook(s, y[i]) && s.text === y[i].text);
}

// One line written so that reading it gives back what it says: where the plain rules would be read
// as something else (marks that touch, an address the reader takes further), the line is written
// again as it will be read.
function writeStableLine(block, depth, number) {
  let line = writeLine(block, depth, number);
  const first = line;
  // Text alone, with nothing in it a reader could take for a mark or a link, reads back as it is.
  if (
    block.segments.every(
      (seg) => !seg.bold && !seg.italic && !seg.strike && !seg.code && !seg.href && isPlainContent(seg.text),
    )
  )
    return line;
  for (let round = 0; round < 4; round++) {
    const back = readBlocks(line);
    if (back.length !== 1 || back[0].kind === "code" || back[0].kind === "rule") return line;
    const read = { ...back[0], segments: segmentLines(readInline(back[0].content))[0] };
    if (sameLine(read, block)) return line;
    if (read.kind !== block.kind) return line;
    block = { ...block, segments: read.segments };
    const again = writeLine(block, depth, number);
    if (again === line) return line;
    // A line that only grows is left as first written.
    if (again.length > 2 * first.length + 32) return first;
    line = again;
  }
  return line;
}

// The fence of a code block: backticks, one more than the longest run that starts a line of it.
function codeFence(lines) {
  let longest = 0;
  for (const l of lines) {
    const m = /^ {0,3}(`+)/.exec(l);
    if (m) longest = Math.max(longest, m[1].length);
  }
  return "`".repeat(Math.max(3, longest + 1));
}

// What each block was written as, at its depth and number: the editor hands the blocks it did not
// change back as the same objects, so a keystroke in a long note writes one line anew. Blocks are
// never changed once made.
const writtenLines = new WeakMap();
function stableLine(block, depth, number) {
  const hit = writtenLines.get(block);
  if (hit && hit.depth === depth && hit.number === number) return hit.line;
  const line = writeStableLine(block, depth, number);
  writtenLines.set(block, { depth, number, line });
  return line;
}

export function writeNote(blocks) {
  const lines = [];
  const counters = []; // per depth: {list, n}
  let lastDepth = -1;
  for (const block of blocks) {
    if (block.kind !== "item") {
      counters.length = 0;
      lastDepth = -1;
    }
    if (block.kind === "code") {
      const text = block.text.replace(/\r\n?/g, "\n");
      const code = text === "" ? [] : text.split("\n");
      const fence = codeFence(code);
      lines.push(fence, ...code, fence);
    } else if (block.kind === "rule") {
      lines.push("---");
    } else if (block.kind === "item") {
      // As deep as a reader allows: one level below the item before at most.
      const depth = Math.max(0, Math.min(block.depth | 0, lastDepth + 1));
      lastDepth = depth;
      counters.length = Math.min(counters.length, depth + 1);
      const prev = counters[depth];
      const n = prev && prev.list === block.list ? prev.n + 1 : 1;
      counters[depth] = { list: block.list, n };
      lines.push(stableLine(block, depth, n));
    } else {
      lines.push(stableLine(block, 0, 0));
    }
  }
  while (lines.length && lines[lines.length - 1] === "") lines.pop();
  return lines.join("\n");
}

// ---- the text as the editor holds it --------------------------------------------------------------

// Read blocks as the editor shows them and reads them back: contents as segments, a line break
// splitting a block in two, headings of level 4 to 6 shown as level 3.
export function editorBlocks(blocks) {
  const out = [];
  for (const b of blocks) {
    if (b.kind === "code" || b.kind === "rule") {
      out.push(b);
      continue;
    }
    const lines = isPlainContent(b.content)
      ? [[plainSegment(b.content)]]
      : segmentLines(readInline(b.content));
    lines.forEach((segments, i) => {
      if (b.kind === "heading") out.push({ kind: "heading", level: Math.min(b.level, 3), segments });
      else if (b.kind === "item")
        out.push({ kind: "item", list: b.list, depth: b.depth, ticked: i === 0 && b.ticked, segments });
      else out.push({ kind: b.kind, segments });
    });
  }
  return out;
}

// A text in normal form: what the editor writes back after an edit that changed nothing else.
export function normalizeNote(text) {
  return writeNote(editorBlocks(readBlocks(text)));
}
