// What the Notes tab shows of a note without formatting: its plain text (for the search), title and
// snippet (for the list) and word count (for the footer). Pure: no DOM.
import { firstLines, readBlocks } from "./blocks.js";
import { inlineText, isAlnum, isPlainContent, isWhite, readInline } from "./inline.js";

export const TITLE_LENGTH = 120;
export const SNIPPET_LENGTH = 160;
const TITLE_LINES = 40;

export function plainText(text) {
  const lines = readBlocks(text).map((b) => {
    if (b.kind === "code") return b.text;
    if (b.kind === "rule") return "";
    return isPlainContent(b.content) ? b.content : inlineText(readInline(b.content));
  });
  return lines.join("\n").replace(/\u00a0/g, " ");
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
  const head = firstLines(text, TITLE_LINES);
  const lines = plainText(head)
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
  return {
    title: cutToPoints(lines[0] ?? "", TITLE_LENGTH),
    snippet: cutToPoints(lines.slice(1, 4).join(" "), SNIPPET_LENGTH),
  };
}

export function wordCount(text) {
  const plain = plainText(text);
  let words = 0;
  let counted = false; // the piece under way already holds a letter or digit
  for (const c of plain) {
    if (isWhite(c)) counted = false;
    else if (!counted && isAlnum(c)) {
      counted = true;
      words++;
    }
  }
  return words;
}
