// The note editor's document: a note text rendered into elements, and the elements read back into
// blocks of segments for the writer. Works on any DOM (the page's, or one built in node); nodes are
// made with createElement and text nodes only, so a note's text never becomes markup.
import { readBlocks } from "./blocks.js";
import { readInline } from "./inline.js";

// ---- rendering -------------------------------------------------------------------------------------

function inlineInto(doc, parent, nodes, inLink) {
  for (const n of nodes) {
    if (n.type === "text") parent.appendChild(doc.createTextNode(n.text));
    else if (n.type === "br") parent.appendChild(doc.createElement("br"));
    else if (n.type === "code") {
      const code = doc.createElement("code");
      code.textContent = n.text;
      parent.appendChild(code);
    } else if (n.type === "link") {
      if (!n.href || inLink) {
        inlineInto(doc, parent, n.children, inLink);
        continue;
      }
      const a = doc.createElement("a");
      a.setAttribute("href", n.href);
      a.setAttribute("title", n.href);
      inlineInto(doc, a, n.children, true);
      parent.appendChild(a);
    } else {
      const tag = n.type === "strong" ? "strong" : n.type === "em" ? "em" : "s";
      const el = doc.createElement(tag);
      inlineInto(doc, el, n.children, inLink);
      parent.appendChild(el);
    }
  }
}

function contentInto(doc, el, content) {
  if (content === "") el.appendChild(doc.createElement("br"));
  else inlineInto(doc, el, readInline(content), false);
  return el;
}

// Fills `root` with the note's blocks (what was in it goes).
export function renderNote(root, text) {
  const doc = root.ownerDocument;
  root.replaceChildren();
  const lists = []; // open lists: {el, depth, list}
  let quote = null;
  for (const b of readBlocks(text)) {
    if (b.kind !== "item") lists.length = 0;
    if (b.kind !== "quote") quote = null;
    if (b.kind === "text") root.appendChild(contentInto(doc, doc.createElement("p"), b.content));
    else if (b.kind === "heading") {
      root.appendChild(contentInto(doc, doc.createElement(`h${Math.min(b.level, 3)}`), b.content));
    } else if (b.kind === "quote") {
      if (!quote) quote = root.appendChild(doc.createElement("blockquote"));
      quote.appendChild(contentInto(doc, doc.createElement("p"), b.content));
    } else if (b.kind === "code") {
      const pre = doc.createElement("pre");
      // A final line feed in a pre shows nothing and is read back as nothing: one more keeps an
      // empty last line (and gives an empty block its one line).
      pre.textContent = b.text === "" || b.text.endsWith("\n") ? b.text + "\n" : b.text;
      root.appendChild(pre);
    } else if (b.kind === "rule") {
      const hr = doc.createElement("hr");
      hr.setAttribute("contenteditable", "false");
      root.appendChild(hr);
    } else {
      while (lists.length) {
        const top = lists[lists.length - 1];
        if (top.depth > b.depth || (top.depth === b.depth && top.list !== b.list)) lists.pop();
        else break;
      }
      const top = lists[lists.length - 1];
      if (!top || top.depth < b.depth) {
        const el = doc.createElement(b.list === "number" ? "ol" : "ul");
        if (b.list === "check") el.setAttribute("data-checklist", "");
        if (top) {
          // Inside the top list's last item, where an editing surface keeps a nested list.
          (top.el.lastElementChild ?? top.el).appendChild(el);
          lists.push({ el, depth: top.depth + 1, list: b.list });
        } else {
          root.appendChild(el);
          lists.push({ el, depth: b.depth, list: b.list });
        }
      }
      const li = doc.createElement("li");
      if (b.ticked) li.setAttribute("data-checked", "");
      lists[lists.length - 1].el.appendChild(contentInto(doc, li, b.content));
    }
  }
  if (!root.firstChild) root.appendChild(doc.createElement("p")).appendChild(doc.createElement("br"));
}

// ---- reading back ----------------------------------------------------------------------------------

const BLOCKS = new Set(
  (
    "p div section article aside header footer nav main address figure figcaption details summary " +
    "dl dt dd center li h1 h2 h3 h4 h5 h6 ul ol menu blockquote pre hr table thead tbody tfoot tr td " +
    "th caption colgroup col form fieldset legend"
  ).split(" "),
);
const IGNORED = new Set(
  "input img script style button select textarea svg video audio iframe frame frameset object embed canvas template noscript picture source track math".split(
    " ",
  ),
);
const WEB = /^(https?:\/\/|mailto:)/i;

const nameOf = (el) => el.nodeName.toLowerCase();

function lookOf(el, look) {
  const name = nameOf(el);
  let { bold, italic, strike, code, href } = look;
  if (name === "b" || name === "strong") bold = true;
  else if (name === "i" || name === "em") italic = true;
  else if (name === "s" || name === "strike" || name === "del") strike = true;
  else if (name === "code" || name === "kbd" || name === "tt" || name === "samp") code = true;
  else if (name === "a") {
    const address = el.getAttribute("href") ?? "";
    if (WEB.test(address)) href = address;
  }
  const style = el.style;
  if (style) {
    const weight = style.fontWeight;
    if (weight === "bold" || weight === "bolder" || (+weight >= 600 && +weight <= 900)) bold = true;
    else if (weight === "normal" || weight === "lighter" || (+weight >= 100 && +weight <= 500)) bold = false;
    if (style.fontStyle === "italic" || style.fontStyle === "oblique") italic = true;
    const line = `${style.textDecorationLine ?? ""} ${style.textDecoration ?? ""}`;
    if (line.includes("line-through")) strike = true;
  }
  return { bold, italic, strike, code, href };
}

const PLAIN = { bold: false, italic: false, strike: false, code: false, href: null };

// A line sink: where the lines of one block go, with the kind they take.
function sink(out, make) {
  return { out, make, segments: [], open: false, lines: 0 };
}

function endLine(s, force) {
  if (!s.open && !force) return;
  s.out.push(s.make(s.segments, s.lines));
  s.lines++;
  s.segments = [];
  s.open = false;
}

function preText(el) {
  let text = "";
  const walk = (node) => {
    for (const c of node.childNodes) {
      if (c.nodeType === 3) text += c.data;
      else if (c.nodeType !== 1) continue;
      else if (nameOf(c) === "br") text += "\n";
      else if (IGNORED.has(nameOf(c))) continue;
      else if (BLOCKS.has(nameOf(c))) {
        if (text !== "" && !text.endsWith("\n")) text += "\n";
        walk(c);
        if (!text.endsWith("\n")) text += "\n";
      } else walk(c);
    }
  };
  walk(el);
  return text.endsWith("\n") ? text.slice(0, -1) : text;
}

const isList = (name) => name === "ul" || name === "ol" || name === "menu";

function listKind(el) {
  if (nameOf(el) === "ol") return "number";
  return el.hasAttribute("data-checklist") ? "check" : "bullet";
}

// Reads a block's children into `s`; nested blocks go to `out` in document order.
function readChildren(node, look, s, depth) {
  for (const c of node.childNodes) {
    if (c.nodeType === 3) {
      const data = c.data;
      if (!s.open && data.includes("\n") && data.trim() === "") continue;
      if (data === "") continue;
      s.segments.push({ text: data, ...look });
      s.open = true;
      continue;
    }
    if (c.nodeType !== 1) continue;
    const name = nameOf(c);
    if (IGNORED.has(name)) continue;
    if (name === "br") {
      endLine(s, true);
      continue;
    }
    if (!BLOCKS.has(name)) {
      readChildren(c, lookOf(c, look), s, depth);
      continue;
    }
    endLine(s, false);
    readBlock(c, look, s, depth);
  }
}

// One block element: its own lines (as `parent` makes them, unless its kind says otherwise) and the
// blocks nested in it.
function readBlock(el, look, parent, depth) {
  const out = parent.out;
  const name = nameOf(el);
  const inner = lookOf(el, look);
  if (name === "hr") {
    out.push({ kind: "rule" });
    return;
  }
  if (name === "pre") {
    out.push({ kind: "code", text: preText(el) });
    return;
  }
  if (isList(name)) {
    readList(el, inner, out, depth);
    return;
  }
  let s;
  if (/^h[1-6]$/.test(name)) {
    const level = Math.min(+name[1], 3);
    s = sink(out, (segments) => ({ kind: "heading", level, segments }));
  } else if (name === "blockquote") {
    s = sink(out, (segments) => ({ kind: "quote", segments }));
  } else if (name === "li") {
    readItem(el, inner, out, depth, "bullet", false);
    return;
  } else {
    s = sink(out, parent.make);
    s.lines = parent.lines;
  }
  const before = out.length;
  readChildren(el, inner, s, depth);
  endLine(s, false);
  if (out.length === before) endLine(s, true);
  parent.lines = Math.max(parent.lines, s.lines);
}

function readList(el, look, out, depth) {
  const list = listKind(el);
  for (const c of el.childNodes) {
    if (c.nodeType !== 1) continue; // white space between items
    const name = nameOf(c);
    if (IGNORED.has(name)) continue;
    if (isList(name)) readList(c, lookOf(c, look), out, depth + 1);
    else readItem(c, lookOf(c, look), out, depth, list, c.hasAttribute("data-checked"));
  }
}

function readItem(li, look, out, depth, list, ticked) {
  const own = [];
  const local = [];
  const s = sink(local, (segments, n) => {
    const item = { kind: "item", list, depth, ticked: n === 0 && ticked, segments };
    own.push(item);
    return item;
  });
  for (const c of li.childNodes) {
    if (c.nodeType === 1 && isList(nameOf(c))) {
      endLine(s, false);
      readList(c, lookOf(c, look), local, depth + 1);
    } else {
      // One child at a time, so a nested list keeps its place between the item's lines.
      const one = { childNodes: [c] };
      readChildren(one, look, s, depth);
    }
  }
  endLine(s, false);
  // Trailing empty lines of the item's own go.
  while (local.length && own.includes(local[local.length - 1]) && isEmptyLine(local[local.length - 1])) {
    own.splice(own.indexOf(local.pop()), 1);
  }
  const nested = local.length > own.length;
  if (!own.length && !nested) local.push({ kind: "item", list, depth, ticked, segments: [] });
  out.push(...local);
}

const isEmptyLine = (b) => b.segments.every((g) => g.text === "");

// The editor's document as blocks of segments, ready for writeNote. With a cache (block element at
// the top → its blocks), the top-level blocks found there are taken as they are, the same objects,
// so the writer can reuse what it wrote for them.
export function readDocument(root, cache = null) {
  const out = [];
  const s = sink(out, (segments) => ({ kind: "text", segments }));
  for (const c of root.childNodes) {
    if (cache && c.nodeType === 1 && BLOCKS.has(nameOf(c))) {
      endLine(s, false);
      let blocks = cache.get(c);
      if (!blocks) {
        blocks = [];
        readBlock(c, PLAIN, sink(blocks, s.make), 0);
        cache.set(c, blocks);
      }
      for (const b of blocks) out.push(b);
      continue;
    }
    readChildren({ childNodes: [c] }, PLAIN, s, 0);
  }
  endLine(s, false);
  return out;
}

// Reads the editor's document again after each change, reading only the top-level blocks that
// changed since the last reading (a keystroke in a long note touches one).
export function documentReader(root) {
  let cache = new WeakMap();
  const forget = (records) => {
    for (const r of records) {
      let n = r.target;
      while (n && n.parentNode !== root) n = n.parentNode;
      if (n) cache.delete(n);
    }
  };
  // Changes come to the callback at the end of a task, or are taken at once by a reading.
  const observer = new root.ownerDocument.defaultView.MutationObserver(forget);
  observer.observe(root, { childList: true, subtree: true, characterData: true, attributes: true });
  const forgetChanged = () => forget(observer.takeRecords());
  return {
    read() {
      forgetChanged();
      return readDocument(root, cache);
    },
    // After the document was filled anew.
    reset() {
      observer.takeRecords();
      cache = new WeakMap();
    },
    stop() {
      observer.disconnect();
    },
  };
}
