// The inline part of the note text format: escapes, code spans, links, emphasis and bare web
// addresses, read left to right into nodes. Pure: no DOM.
//
// Nodes: {type: "text", text} | {type: "br"} | {type: "code", text} | {type: "link", href, children} |
// {type: "strong" | "em" | "del", children}.
//
// Every search that could be repeated from many starts (closing backticks, closing emphasis, the
// end of a bare address) is answered from a table or remembered, so a long run of "*", "[" or "`"
// is read in linear time.

const PUNCT = /^[!-/:-@[-`{-~]$/;
const WHITE = /^\s$/;
const ALNUM = /^[\p{L}\p{N}]$/u;
// Where something other than plain text may start: a special character, or a web address where a
// bare one may begin.
const SPECIAL = /[\\\n`[!<*_~]|[hH](?=[tT][tT][pP])|[wW](?=[wW][wW]\.)/g;

export const isPunct = (c) => c !== undefined && PUNCT.test(c);
export function isWhite(c) {
  if (c === undefined) return false;
  const n = c.charCodeAt(0);
  if (n < 128) return n === 32 || (n >= 9 && n <= 13);
  return WHITE.test(c);
}

// The code point before index i, or at index i (undefined at the ends).
function pointBefore(s, i) {
  if (i <= 0) return undefined;
  const low = s.charCodeAt(i - 1);
  if (low >= 0xdc00 && low <= 0xdfff && i >= 2) {
    const high = s.charCodeAt(i - 2);
    if (high >= 0xd800 && high <= 0xdbff) return s.slice(i - 2, i);
  }
  return s[i - 1];
}
function pointAt(s, i) {
  if (i >= s.length) return undefined;
  return String.fromCodePoint(s.codePointAt(i));
}
export function isAlnum(c) {
  if (c === undefined) return false;
  const n = c.charCodeAt(0);
  if (n < 128) return (n >= 48 && n <= 57) || (n >= 65 && n <= 90) || (n >= 97 && n <= 122);
  return ALNUM.test(c);
}

function runLength(s, i, end) {
  let j = i;
  while (j < end && s[j] === s[i]) j++;
  return j - i;
}

// Link addresses the note keeps: web and mail addresses as they are, "www." ones as web addresses;
// anything else (other schemes, relative paths) gives null.
export function linkAddress(destination) {
  if (/^(https?:\/\/|mailto:)/i.test(destination)) return destination;
  if (/^www\./i.test(destination)) return "http://" + destination;
  return null;
}

const TRIMMED = new Set(["?", "!", ".", ",", ":", ";", "*", "_", "~", "'", '"']);

// A bare address as the reader takes it: the characters cut from its end, and whether what is left
// is still an address. Shared with the writer, which must know what a reader will take.
export function trimBareAddress(address) {
  let e = address.length;
  let open = 0;
  let close = 0;
  for (let k = 0; k < e; k++) {
    if (address[k] === "(") open++;
    else if (address[k] === ")") close++;
  }
  for (;;) {
    const last = address[e - 1];
    if (TRIMMED.has(last)) e--;
    else if (last === ")" && close > open) {
      e--;
      close--;
    } else break;
  }
  const kept = address.slice(0, e);
  return isBareAddress(kept) ? kept : null;
}

function isBareAddress(a) {
  const web = /^https?:\/\//i.exec(a);
  if (web) return isAlnum(pointAt(a, web[0].length));
  if (!/^www\./i.test(a)) return false;
  const dot = a.indexOf(".", 4);
  return dot > 4;
}

// Where a bare address may begin: at the start, or after white space, "(", "*", "_" or "~".
export function mayStartBare(prev) {
  return prev === undefined || isWhite(prev) || prev === "(" || prev === "*" || prev === "_" || prev === "~";
}

export function startsBare(s, i) {
  const head = s.slice(i, i + 8).toLowerCase();
  return head.startsWith("http://") || head.startsWith("https://") || head.startsWith("www.");
}

class Reader {
  constructor(s) {
    this.s = s;
    this.runs = null; // made when first asked for
    this.match = null;
    this.failed = null; // "<char><length>" → {from, end} of a search that found no closing run
    this.bareEnd = { from: -1, to: -1 }; // the end of the last bare-address run measured
  }

  // Maximal backtick runs: for each length, their starts in order.
  backtickRuns() {
    if (this.runs) return this.runs;
    const s = this.s;
    this.runs = new Map();
    for (let i = s.indexOf("`"); i >= 0; i = s.indexOf("`", i)) {
      const n = runLength(s, i, s.length);
      if (!this.runs.has(n)) this.runs.set(n, []);
      this.runs.get(n).push(i);
      i += n;
    }
    return this.runs;
  }

  // A code span opening at i: its text and where reading goes on, or null.
  codeSpan(i, end) {
    const n = runLength(this.s, i, end);
    const starts = this.backtickRuns().get(n);
    if (!starts) return null;
    // The first run of exactly n after the opening run.
    let lo = 0;
    let hi = starts.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (starts[mid] < i + n) lo = mid + 1;
      else hi = mid;
    }
    if (lo >= starts.length || starts[lo] + n > end) return null;
    const close = starts[lo];
    let text = this.s.slice(i + n, close).replace(/\n/g, " ");
    if (text.length > 2 && text[0] === " " && text[text.length - 1] === " " && /[^ ]/.test(text))
      text = text.slice(1, -1);
    return { text, after: close + n };
  }

  // Brackets matched in one pass that skips escaped characters and code spans.
  matchBrackets() {
    const s = this.s;
    const match = new Map();
    const open = [];
    const marks = /[\\`[\]]/g;
    for (let i = 0; ;) {
      marks.lastIndex = i;
      const hit = marks.exec(s);
      if (!hit) break;
      i = hit.index;
      const c = s[i];
      if (c === "\\") {
        i += isPunct(s[i + 1]) ? 2 : 1;
      } else if (c === "`") {
        const span = this.codeSpan(i, s.length);
        i = span ? span.after : i + runLength(s, i, s.length);
      } else {
        if (c === "[") open.push(i);
        else if (open.length) match.set(open.pop(), i);
        i++;
      }
    }
    return match;
  }

  // "[label](destination "title")" with "[" at i: the label's range, the address and the end.
  bracketLink(i, end) {
    const s = this.s;
    if (!this.match) this.match = this.matchBrackets();
    const close = this.match.get(i) ?? -1;
    if (close < 0 || close >= end || s[close + 1] !== "(") return null;
    let p = close + 2;
    while (p < end && s[p] === " ") p++;
    let destination;
    if (s[p] === "<") {
      let q = p + 1;
      while (q < end && s[q] !== ">" && s[q] !== "<" && s[q] !== "\n")
        q += s[q] === "\\" && isPunct(s[q + 1]) ? 2 : 1;
      if (q >= end || s[q] !== ">") return null;
      destination = s.slice(p + 1, q);
      p = q + 1;
    } else {
      const from = p;
      let depth = 0;
      while (p < end) {
        const c = s[p];
        if (c === "\\" && isPunct(s[p + 1])) {
          p += 2;
          continue;
        }
        if (isWhite(c) || c < " ") break;
        if (c === "(") {
          if (depth === 1) return null;
          depth++;
        } else if (c === ")") {
          if (depth === 0) break;
          depth--;
        }
        p++;
      }
      if (depth !== 0) return null;
      destination = s.slice(from, p);
    }
    // An optional title after white space.
    let q = p;
    while (q < end && (s[q] === " " || s[q] === "\t")) q++;
    if (q > p && (s[q] === '"' || s[q] === "'" || s[q] === "(")) {
      const closer = s[q] === "(" ? ")" : s[q];
      let t = q + 1;
      while (t < end && s[t] !== closer && !(closer === ")" && s[t] === "("))
        t += s[t] === "\\" && isPunct(s[t + 1]) ? 2 : 1;
      if (t >= end || s[t] !== closer) return null;
      p = t + 1;
    }
    while (p < end && (s[p] === " " || s[p] === "\t")) p++;
    if (s[p] !== ")" || p >= end) return null;
    const address = destination.replace(/\\([!-/:-@[-`{-~])/g, "$1");
    return { from: i + 1, to: close, href: linkAddress(address), after: p + 1 };
  }

  // "<http://…>", "<mailto:…>" or "<name@domain.tld>" with "<" at i.
  autolink(i, end) {
    const s = this.s;
    let j = i + 1;
    while (j < end && s[j] !== ">" && s[j] !== "<" && !isWhite(s[j])) j++;
    if (j >= end || s[j] !== ">") return null;
    const inner = s.slice(i + 1, j);
    if (/^(https?:\/\/|mailto:)/i.test(inner)) return { href: inner, text: inner, after: j + 1 };
    if (/^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$/.test(inner))
      return { href: "mailto:" + inner, text: inner, after: j + 1 };
    return null;
  }

  // A bare address starting at i: its text and where reading goes on, or null. Worked on indices,
  // never on a copy: a run of many starts, such as "(http://(http://…", shares one end.
  bare(i, end) {
    const s = this.s;
    const head = s.slice(i, i + 8).toLowerCase();
    const web = head.startsWith("https://") ? 8 : head.startsWith("http://") ? 7 : 0;
    if (!web && !head.startsWith("www.")) return null;
    if (!(this.bareEnd.from <= i && i < this.bareEnd.to)) {
      let j = i;
      while (j < s.length && s[j] !== "<" && !isWhite(s[j])) j++;
      this.bareEnd = { from: i, to: j };
    }
    let e = Math.min(this.bareEnd.to, end);
    if (web && !isAlnum(pointAt(s, i + web))) return null;
    let open = -1;
    let close = 0;
    for (;;) {
      const last = s[e - 1];
      if (TRIMMED.has(last)) {
        e--;
      } else if (last === ")") {
        if (open < 0) {
          open = 0;
          for (let k = i; k < e; k++) {
            if (s[k] === "(") open++;
            else if (s[k] === ")") close++;
          }
        }
        if (close <= open) break;
        e--;
        close--;
      } else break;
    }
    if (web ? e <= i + web : !(s.indexOf(".", i + 4) > i + 4 && s.indexOf(".", i + 4) < e)) return null;
    const address = s.slice(i, e);
    return { href: web ? address : "http://" + address, text: address, after: e };
  }

  // The closing run for an opening run of `c` that ends at `from`, wanting `want` characters.
  closer(c, want, from, end) {
    const key = c + want;
    if (!this.failed) this.failed = new Map();
    const failed = this.failed.get(key);
    if (failed && from >= failed.from && end <= failed.to) return null;
    const s = this.s;
    for (let p = from; p < end;) {
      const ch = s[p];
      if (ch === "\\" && isPunct(s[p + 1])) {
        p += 2;
      } else if (ch === "`") {
        const span = this.codeSpan(p, end);
        p = span ? span.after : p + runLength(s, p, end);
      } else if (ch === c) {
        const r = runLength(s, p, end);
        if (
          p > from &&
          !isWhite(s[p - 1]) &&
          (r === want || (c !== "~" && r >= 3)) &&
          !(c === "_" && isAlnum(pointAt(s, p + r)))
        )
          return { at: p, length: r };
        p += r;
      } else {
        p++;
      }
    }
    this.failed.set(key, { from, to: end });
    return null;
  }

  // Emphasis opening at i: the plain characters in front, the node and where reading goes on.
  emphasis(i, end) {
    const s = this.s;
    const c = s[i];
    const n = runLength(s, i, end);
    const next = i + n < end ? s[i + n] : undefined;
    if (next === undefined || isWhite(next)) return null;
    if (c === "_" && isAlnum(pointBefore(s, i))) return null;
    if (c === "~") {
      if (n !== 2) return null;
      const close = this.closer(c, 2, i + n, end);
      if (!close || close.length !== 2) return null;
      return { plain: "", node: { type: "del", children: this.read(i + n, close.at) }, after: close.at + 2 };
    }
    for (let want = Math.min(n, 3); want >= 1; want--) {
      const close = this.closer(c, want, i + n, end);
      if (!close) continue;
      const children = this.read(i + n, close.at + close.length - want);
      let node;
      if (want === 1) node = { type: "em", children };
      else if (want === 2) node = { type: "strong", children };
      else node = { type: "em", children: [{ type: "strong", children }] };
      return { plain: c.repeat(n - want), node, after: close.at + close.length };
    }
    return null;
  }

  read(start, end) {
    const s = this.s;
    const out = [];
    let text = "";
    const flush = () => {
      if (text) out.push({ type: "text", text });
      text = "";
    };
    const put = (node) => {
      flush();
      out.push(node);
    };
    let i = start;
    while (i < end) {
      // Plain characters up to the next one that may start something.
      SPECIAL.lastIndex = i;
      const hit = SPECIAL.exec(s);
      const stop = hit && hit.index < end ? hit.index : end;
      if (stop > i) {
        text += s.slice(i, stop);
        i = stop;
        if (i >= end) break;
      }
      const c = s[i];
      if (c === "\\") {
        if (isPunct(s[i + 1]) && i + 1 < end) {
          text += s[i + 1];
          i += 2;
        } else {
          text += c;
          i++;
        }
      } else if (c === "\n") {
        put({ type: "br" });
        i++;
      } else if (c === "`") {
        const span = this.codeSpan(i, end);
        if (span) {
          put({ type: "code", text: span.text });
          i = span.after;
        } else {
          const n = runLength(s, i, end);
          text += s.slice(i, i + n);
          i += n;
        }
      } else if (c === "[" || (c === "!" && s[i + 1] === "[" && i + 1 < end)) {
        const link = this.bracketLink(c === "!" ? i + 1 : i, end);
        if (!link) {
          text += c;
          i++;
          continue;
        }
        const children = this.read(link.from, link.to);
        if (link.href) {
          put({ type: "link", href: link.href, children });
        } else {
          flush();
          out.push(...children);
        }
        i = link.after;
      } else if (c === "<") {
        const auto = this.autolink(i, end);
        if (auto) {
          put({ type: "link", href: auto.href, children: [{ type: "text", text: auto.text }] });
          i = auto.after;
        } else {
          text += c;
          i++;
        }
      } else if (c === "*" || c === "_" || c === "~") {
        const em = this.emphasis(i, end);
        if (em) {
          text += em.plain;
          put(em.node);
          i = em.after;
        } else {
          const n = runLength(s, i, end);
          text += s.slice(i, i + n);
          i += n;
        }
      } else if (c === "!") {
        text += c;
        i++;
      } else {
        // "h", "H", "w" or "W": most are letters of words, told apart by the next one.
        const second = s.charCodeAt(i + 1) | 0x20;
        const link =
          (second === 0x74 || second === 0x77) && mayStartBare(pointBefore(s, i)) ? this.bare(i, end) : null;
        if (link) {
          put({ type: "link", href: link.href, children: [{ type: "text", text: link.text }] });
          i = link.after;
        } else {
          text += c;
          i++;
        }
      }
    }
    flush();
    return out;
  }
}

// Content in which nothing but plain text can start.
const ONLY_TEXT = /^[^\\\n\r`[<*_~]*$/;
const MAY_LINK = /https?:\/\/|www\./i;
export function isPlainContent(content) {
  return ONLY_TEXT.test(content) && !MAY_LINK.test(content);
}

export function readInline(content) {
  return new Reader(content).read(0, content.length);
}

// The text of inline nodes: line breaks as spaces, marks and links reduced to their text.
export function inlineText(nodes) {
  let out = "";
  for (const n of nodes) {
    if (n.type === "text" || n.type === "code") out += n.text;
    else if (n.type === "br") out += " ";
    else out += inlineText(n.children);
  }
  return out;
}
