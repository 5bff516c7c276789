// What the Notes tab shows of a note without formatting: its plain text (for the search), title and
// snippet (for the list) and word count (for the footer). Pure: no DOM.
import { firstLines, readBlocks } from "./blocks.js";
import { inlineText, isAlnum, isPlainContent, isWhite, readInline } from "./inline.js";

export const TITLE_LENGTH = 120;
export const SNIPPET_LENGTH = 160;
const TITLE_LINES = 40;

// The last text asked for and its plain text: the list asks for a note's title and snippet and the
// footer for its word count, one after the other.
let lastText = null;
let lastPlain = "";

export function plainText(text) {
  if (text === lastText) return lastPlain;
  const lines = readBlocks(text).map((b) => {
    if (b.kind === "code") return b.text;
    if (b.kind === "rule") return "";
    return isPlainContent(b.content) ? b.content : inlineText(readInline(b.content));
  });
  const plain = lines.join("\n").replace(/\u00a0/g, " ");
  lastText = text;
  lastPlain = plain;
  return plain;
}

// At most `limit` characters (code points, so no surrogate pair is cut in two).
export function cutToPoints(s, limit) {
  let points = 0;
  for (let i = 0; i < s.length; i++) {
    if (points === limit) return s.slice(0, i);
    const c = s.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) i++;
    points++;
  }
  return s;
}

export function titleAndSnippet(text) {
  const plain = plainText(firstLines(text, TITLE_LINES));
  // The first four lines that are not blank: the title and the snippet's three.
  const kept = [];
  for (let from = 0; from <= plain.length && kept.length < 4;) {
    let to = plain.indexOf("\n", from);
    if (to < 0) to = plain.length;
    const line = plain.slice(from, to).trim();
    if (line) kept.push(line);
    from = to + 1;
  }
  return {
    title: cutToPoints(kept[0] ?? "", TITLE_LENGTH),
    snippet: cutToPoints(kept.slice(1).join(" "), SNIPPET_LENGTH),
  };
}

export function wordCount(text) {
  const plain = plainText(text);
  let words = 0;
  let counted = false; // the piece under way already holds a letter or digit
  for (let i = 0; i < plain.length; i++) {
    const n = plain.charCodeAt(i);
    let c;
    if (n < 128) {
      if (n === 32 || (n >= 9 && n <= 13)) {
        counted = false;
        continue;
      }
      if (counted || !((n >= 48 && n <= 57) || (n >= 65 && n <= 90) || (n >= 97 && n <= 122))) continue;
      counted = true;
      words++;
      continue;
    }
    if (n >= 0xd800 && n <= 0xdbff && i + 1 < plain.length) {
      c = plain.slice(i, i + 2);
      i++;
    } else c = plain[i];
    if (isWhite(c)) counted = false;
    else if (!counted && isAlnum(c)) {
      counted = true;
      words++;
    }
  }
  return words;
}
