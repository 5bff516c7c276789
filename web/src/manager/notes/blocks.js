// The note text format, line by line: each line is one block, except that a fenced code block
// spans lines. Pure: no DOM.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const CLOSING = /^ {0,3}(`+|~+)[ \t]*$/;
const HEADING = /^ {0,3}(#{1,6})(?:[ \t]+(.*))?$/;
const RULE = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const ITEM = /^([ \t]*)([-*+]|[0-9]{1,9}[.)])(?:[ \t]+(.*))?$/;
const BOX = /^\[([ xX])\](?:[ \t]+|$)/;
const QUOTE = /^ {0,3}>[ \t]?(.*)$/;

// The note's lines: CR LF and a lone CR read as LF.
export function noteLines(text) {
  return (text.includes("\r") ? text.replace(/\r\n?/g, "\n") : text).split("\n");
}

// The first `count` lines of a text, as they were written.
export function firstLines(text, count) {
  if (text.includes("\r")) return noteLines(text).slice(0, count).join("\n");
  let at = -1;
  for (let n = 0; n < count; n++) {
    at = text.indexOf("\n", at + 1);
    if (at < 0) return text;
  }
  return text.slice(0, at);
}

const isBlank = (c) => c === " " || c === "\t";

// Without the spaces and tabs at the end (by hand: a regular expression would backtrack over every
// run of spaces inside a long line).
export function trimEndBlank(s) {
  let e = s.length;
  while (e > 0 && isBlank(s[e - 1])) e--;
  return e === s.length ? s : s.slice(0, e);
}

function trimBlank(s) {
  let b = 0;
  while (b < s.length && isBlank(s[b])) b++;
  return trimEndBlank(s.slice(b));
}

function indentWidth(indent) {
  let w = 0;
  for (const c of indent) w += c === "\t" ? 4 : 1;
  return w;
}

// A heading's title: a closing run of "#" (after a space, or the whole title) dropped, then trimmed.
function headingTitle(rest) {
  let t = trimEndBlank(rest);
  let run = t.length;
  while (run > 0 && t[run - 1] === "#") run--;
  if (run < t.length && (run === 0 || isBlank(t[run - 1]))) t = t.slice(0, run);
  return trimBlank(t);
}

// Blocks: {kind: "text", content} | {kind: "heading", level, content} | {kind: "quote", content} |
// {kind: "item", list: "bullet" | "number" | "check", depth, ticked, content} | {kind: "code", text} |
// {kind: "rule"}. Contents are the inline source, read with readInline.
export function readBlocks(text) {
  const lines = noteLines(text);
  const blocks = [];
  let lastDepth = -1; // the depth of the item on the line before; -1 after any other line
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    // The first character after the indent says which kinds may fit; most lines fit none but text.
    let lead = 0;
    while (lead < line.length && isBlank(line[lead])) lead++;
    const first = line[lead];
    const marker = first === undefined ? "" : first;
    const spaces = lead <= 3 && !line.slice(0, lead).includes("\t");
    if (!"`~#-*_+>0123456789".includes(marker) || marker === "") {
      blocks.push({ kind: "text", content: trimEndBlank(line) });
      lastDepth = -1;
      continue;
    }
    const fence = spaces && (marker === "`" || marker === "~") ? FENCE.exec(line) : null;
    if (fence) {
      const mark = fence[1];
      const code = [];
      let j = i + 1;
      for (; j < lines.length; j++) {
        const close = CLOSING.exec(lines[j]);
        if (close && close[1][0] === mark[0] && close[1].length >= mark.length) break;
        code.push(lines[j]);
      }
      blocks.push({ kind: "code", text: code.join("\n") });
      i = j;
      lastDepth = -1;
      continue;
    }
    const heading = spaces && marker === "#" ? HEADING.exec(line) : null;
    if (heading) {
      blocks.push({ kind: "heading", level: heading[1].length, content: headingTitle(heading[2] ?? "") });
      lastDepth = -1;
      continue;
    }
    if (spaces && (marker === "-" || marker === "*" || marker === "_") && RULE.test(line)) {
      blocks.push({ kind: "rule" });
      lastDepth = -1;
      continue;
    }
    const item =
      marker === "-" || marker === "*" || marker === "+" || (marker >= "0" && marker <= "9")
        ? ITEM.exec(line)
        : null;
    if (item) {
      let content = item[3] ?? "";
      let list = /[0-9]/.test(item[2]) ? "number" : "bullet";
      let ticked = false;
      const box = BOX.exec(content);
      if (box) {
        list = "check";
        ticked = box[1] !== " ";
        content = content.slice(box[0].length);
      }
      const depth = Math.min(Math.floor(indentWidth(item[1]) / 2), lastDepth + 1);
      blocks.push({ kind: "item", list, depth, ticked, content });
      lastDepth = depth;
      continue;
    }
    lastDepth = -1;
    const quote = spaces && marker === ">" ? QUOTE.exec(line) : null;
    if (quote) {
      blocks.push({ kind: "quote", content: quote[1] });
      continue;
    }
    blocks.push({ kind: "text", content: trimEndBlank(line) });
  }
  return blocks;
}
