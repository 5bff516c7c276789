import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { readBlocks } from "../src/manager/notes/blocks.js";
import { linkAddress, readInline } from "../src/manager/notes/inline.js";
import { plainText, titleAndSnippet, wordCount } from "../src/manager/notes/plain.js";
import { normalizeNote, writeNote } from "../src/manager/notes/write.js";

const text = (t) => ({ type: "text", text: t });
const seg = (t, look = {}) => ({
  text: t,
  bold: false,
  italic: false,
  strike: false,
  code: false,
  href: null,
  ...look,
});

describe("note blocks", () => {
  it("reads each line as the first kind that fits", () => {
    const cases = [
      ["# Title ##", [{ kind: "heading", level: 1, content: "Title" }]],
      ["###### six", [{ kind: "heading", level: 6, content: "six" }]],
      ["####### seven", [{ kind: "text", content: "####### seven" }]],
      ["#tag", [{ kind: "text", content: "#tag" }]],
      ["## C# ", [{ kind: "heading", level: 2, content: "C#" }]],
      ["- - -", [{ kind: "rule" }]],
      ["***", [{ kind: "rule" }]],
      [" _ _ _ ", [{ kind: "rule" }]],
      ["    ---", [{ kind: "text", content: "    ---" }]],
      ["- --", [{ kind: "rule" }]],
      ["> said ", [{ kind: "quote", content: "said " }]],
      ["text  \t", [{ kind: "text", content: "text" }]],
      ["2) two", [{ kind: "item", list: "number", depth: 0, ticked: false, content: "two" }]],
      ["1234567890. no", [{ kind: "text", content: "1234567890. no" }]],
      ["* [X] done", [{ kind: "item", list: "check", depth: 0, ticked: true, content: "done" }]],
      ["- [ ]", [{ kind: "item", list: "check", depth: 0, ticked: false, content: "" }]],
      ["- [x]done", [{ kind: "item", list: "bullet", depth: 0, ticked: false, content: "[x]done" }]],
      ["-no", [{ kind: "text", content: "-no" }]],
    ];
    for (const [input, blocks] of cases) assert.deepEqual(readBlocks(input), blocks, input);
  });

  it("reads fences, line ends and list depth", () => {
    assert.deepEqual(
      readBlocks("a\r\nb\rc").map((b) => b.content),
      ["a", "b", "c"],
    );
    assert.deepEqual(readBlocks("```js\n# not\n  ````\nafter"), [
      { kind: "code", text: "# not" },
      { kind: "text", content: "after" },
    ]);
    assert.deepEqual(readBlocks("~~~\n```\nrest"), [{ kind: "code", text: "```\nrest" }]);
    // Half the indent (a tab as 4), at most one deeper than the item before, 0 after other lines.
    const depths = readBlocks("- a\n\t\t- b\n\t- c\n      - d\n   - e\ntext\n    - f").map((b) => b.depth);
    assert.deepEqual(depths, [0, 1, 2, 3, 1, undefined, 0]);
  });
});

describe("note inline", () => {
  it("reads marks, escapes, code and links", () => {
    const cases = [
      [
        "**bold** *it*",
        [{ type: "strong", children: [text("bold")] }, text(" "), { type: "em", children: [text("it")] }],
      ],
      ["***both***", [{ type: "em", children: [{ type: "strong", children: [text("both")] }] }]],
      ["a **b **c", [text("a **b **c")]],
      ["snake_case_word", [text("snake_case_word")]],
      ["_x_y", [text("_x_y")]],
      ["~~del~~ ~one~", [{ type: "del", children: [text("del")] }, text(" ~one~")]],
      ["**a*", [text("*"), { type: "em", children: [text("a")] }]],
      ["\\*no\\* \\a", [text("*no* \\a")]],
      ["`a*b*` ``x`y``", [{ type: "code", text: "a*b*" }, text(" "), { type: "code", text: "x`y" }]],
      ["` a ` `  `", [{ type: "code", text: "a" }, text(" "), { type: "code", text: "  " }]],
      ["``open", [text("``open")]],
      ["[site](www.a.com)", [{ type: "link", href: "http://www.a.com", children: [text("site")] }]],
      ["[file](ftp://x) [rel](a/b)", [text("file"), text(" "), text("rel")]],
      ['![alt](http://i.png "t")', [{ type: "link", href: "http://i.png", children: [text("alt")] }]],
      ["[a [b] c](<http://x y>)", [{ type: "link", href: "http://x y", children: [text("a [b] c")] }]],
      ["[a](http://x/(1)\\))", [{ type: "link", href: "http://x/(1))", children: [text("a")] }]],
      ["[`]`](http://x)", [{ type: "link", href: "http://x", children: [{ type: "code", text: "]" }] }]],
      [
        "<https://x.org/a> <me@mail.example.com> <no way>",
        [
          { type: "link", href: "https://x.org/a", children: [text("https://x.org/a")] },
          text(" "),
          { type: "link", href: "mailto:me@mail.example.com", children: [text("me@mail.example.com")] },
          text(" <no way>"),
        ],
      ],
      [
        "see (http://a.com/(x))). or www.b.org, end",
        [
          text("see ("),
          { type: "link", href: "http://a.com/(x)", children: [text("http://a.com/(x)")] },
          text(")). or "),
          { type: "link", href: "http://www.b.org", children: [text("www.b.org")] },
          text(", end"),
        ],
      ],
      ["xhttp://a.com www.nodot http://", [text("xhttp://a.com www.nodot http://")]],
      [
        "*http://a.com*",
        [
          {
            type: "em",
            children: [{ type: "link", href: "http://a.com", children: [text("http://a.com")] }],
          },
        ],
      ],
    ];
    for (const [input, nodes] of cases) assert.deepEqual(readInline(input), nodes, input);
  });

  it("keeps web and mail addresses and drops the rest", () => {
    const cases = [
      ["HTTPS://A.COM", "HTTPS://A.COM"],
      ["mailto:a@b.c", "mailto:a@b.c"],
      ["www.a.com", "http://www.a.com"],
      ["javascript:alert(1)", null],
      ["file:///etc/passwd", null],
      ["/relative", null],
    ];
    for (const [destination, href] of cases) assert.equal(linkAddress(destination), href, destination);
  });

  it("reads long runs of openers in linear time", () => {
    // A reader that searched again from every start would not finish these.
    for (const c of ["*", "[", "`", "_", "~~", "*a ", "[a](", "(http://", "<", "`` `"]) {
      const long = c.repeat(200000 / c.length);
      const nodes = readInline(long);
      assert.ok(nodes.length >= 1, c);
      assert.equal(normalizeNote(normalizeNote(long)), normalizeNote(long), c);
    }
  });
});

describe("note plain text", () => {
  it("gives titles, snippets and word counts", () => {
    const long = "x".repeat(130);
    const cases = [
      ["  \n\t\n ", { title: "", snippet: "" }],
      [
        "\n\n# Hello *world*\n\n- one\n> two\n```\nthree\n```\nfour\nfive",
        { title: "Hello world", snippet: "one two three" },
      ],
      [long + "\n" + "y".repeat(200), { title: "x".repeat(120), snippet: "y".repeat(160) }],
      ["🐈".repeat(130), { title: "🐈".repeat(120), snippet: "" }],
      ["a\n".repeat(39) + "b\n" + "c", { title: "a", snippet: "a a a" }],
      ["line\n".repeat(40) + "hidden", { title: "line", snippet: "line line line" }],
      ["[link](http://x) and `code`\u00a0\n---\nrest", { title: "link and code", snippet: "rest" }],
    ];
    for (const [input, expected] of cases) assert.deepEqual(titleAndSnippet(input), expected, input);
    assert.equal(titleAndSnippet("a\n".repeat(40) + "after").snippet.includes("after"), false);
    assert.equal(plainText("**a**\n---\n`b`\u00a0c"), "a\n\nb c");
  });

  it("counts pieces with a letter or digit in any script", () => {
    const cases = [
      ["The quick brown fox", 4],
      ["Съешь же ещё этих булок", 5],
      ["我们 今天 学习", 3],
      ["مرحبا بالعالم", 2],
      ["- [x] 42 — ok !", 2],
      ["**bold**  _it_\n\n---", 2],
      ["", 0],
    ];
    for (const [input, n] of cases) assert.equal(wordCount(input), n, input);
  });
});

describe("note normal form", () => {
  it("writes the edge cases back in one form", () => {
    const cases = [
      ["5. a\n9. b", "1. a\n2. b"],
      ["1. a\npara\n7. b", "1. a\npara\n1. b"],
      ["1. a\n- b\n1. c\n  1. d\n  2. e\n3. f", "1. a\n- b\n1. c\n  1. d\n  2. e\n2. f"],
      ["#### four", "### four"],
      ["# Title #\n##\n", "# Title\n##"],
      ["* * *\n___", "---\n---"],
      ["\\---\n\\- a\n1\\. x\n3\\) y\n\\# h\n\\> q", "\\---\n\\- a\n1\\. x\n3\\) y\n\\# h\n\\> q"],
      ["\\* and \\_ and \\` and \\[", "\\* and \\_ and \\` and \\["],
      ["**bold** *it* __b__", "**bold** _it_ **b**"],
      ["x *y*z and _w_", "x *y*z and _w_"],
      ["snake_case", "snake\\_case"],
      ["[x](www.a.com) [y](ftp://z)", "[x](http://www.a.com) y"],
      ["![alt](http://i/p.png)", "[alt](http://i/p.png)"],
      ["see http://a.com/(x)). ok", "see http://a.com/(x)). ok"],
      ["a [https://a.com](https://a.com) b", "a https://a.com b"],
      ["[https://a.com](https://a.com)x", "[https://a.com](https://a.com)x"],
      ["[site](https://a.com)", "[site](https://a.com)"],
      ["[a b](<http://x/a b(c)>)", "[a b](http://x/a%20b\\(c\\))"],
      ["- [X] done\n    * [ ] sub\n- \\--\n- --", "- [x] done\n  - [ ] sub\n- \\--\n---"],
      ["text   \n\n\n", "text"],
      ["``a`b`` `` ` ``", "``a`b`` `` ` ``"],
      ["````\n```\n````", "````\n```\n````"],
      ["~~~\ncode", "```\ncode\n```"],
      ["<http://x.org>", "http://x.org"],
      ["a\u00a0b", "a b"],
    ];
    for (const [input, out] of cases) assert.equal(normalizeNote(input), out, input);
  });

  it("writes segments as the editor hands them over", () => {
    const cases = [
      [[seg(" bold ", { bold: true }), seg("x")], " **bold** x"],
      [[seg("  ", { italic: true })], ""],
      [[seg("a"), seg("b", { italic: true }), seg("c")], "a*b*c"],
      [[seg("b", { italic: true }), seg(" c")], "_b_ c"],
      [
        [seg("a", { bold: true }), seg("b", { bold: true, italic: true }), seg("c", { bold: true })],
        "**a*b*c**",
      ],
      [[seg("`x", { code: true })], "`` `x ``"],
      [[seg("---")], "\\---"],
      [[seg("1. no")], "1\\. no"],
      [[seg("https://a.com", { href: "https://a.com" }), seg(" next")], "https://a.com next"],
      [[seg("www.a.com", { href: "http://www.a.com" }), seg(".")], "www.a.com."],
      [[seg("https://a.com", { href: "https://a.com" }), seg("x")], "[https://a.com](https://a.com)x"],
      [[seg("https://a.com", { href: "https://a.com", bold: true })], "[**https://a.com**](https://a.com)"],
      [[seg("a]b", { href: "http://x" })], "[a\\]b](http://x)"],
      [[seg("line\nbreak")], "line break"],
    ];
    for (const [segments, out] of cases)
      assert.equal(writeNote([{ kind: "text", segments }]), out, JSON.stringify(segments));
    assert.equal(
      writeNote([
        { kind: "heading", level: 9, segments: [seg("ends #")] },
        { kind: "quote", segments: [] },
        { kind: "item", list: "check", depth: 3, ticked: true, segments: [seg("deep")] },
        { kind: "code", text: "```x\n ````" },
        { kind: "rule" },
        { kind: "text", segments: [] },
      ]),
      "###### ends \\#\n>\n- [x] deep\n`````\n```x\n ````\n`````\n---",
    );
  });

  it("is a fixed point for every example and for random texts", () => {
    const examples = [
      "# Groceries\n\n- [x] milk\n- [ ] eggs\n  - free range\n1. first\n2. second\n\n> quoted *well*\n\n```\ncode\n```\n---\n" +
        "See https://example.org/a_(b) and [docs](https://d.example/x), **bold**, ~~gone~~, `tick`.",
    ];
    const alphabet = [
      "*",
      "_",
      "~",
      "`",
      "[",
      "]",
      "(",
      ")",
      "<",
      ">",
      "!",
      "\\",
      "#",
      "-",
      "+",
      "1",
      ".",
      " ",
      "\t",
      "\n",
      "\r",
      "a",
      "b",
      "é",
      "猫",
      "\u00a0",
      "http://",
      "www.",
      "x.co",
      "@",
      ":",
      "'",
      '"',
      "|",
      "=",
      "&",
    ];
    // A small fixed generator, so a failure can be replayed.
    let seed = 12345;
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const texts = [...examples];
    for (let i = 0; i < 3000; i++) {
      let t = "";
      const length = random(40);
      for (let k = 0; k < length; k++) t += alphabet[random(alphabet.length)];
      texts.push(t);
    }
    // Mutations of the example: a character dropped, doubled or swapped.
    for (let i = 0; i < 500; i++) {
      const e = examples[0];
      const at = random(e.length);
      const kind = random(3);
      texts.push(
        kind === 0
          ? e.slice(0, at) + e.slice(at + 1)
          : kind === 1
            ? e.slice(0, at) + e[at] + e.slice(at)
            : e.slice(0, at) + alphabet[random(alphabet.length)] + e.slice(at + 1),
      );
    }
    for (const t of texts) {
      const once = normalizeNote(t);
      assert.equal(normalizeNote(once), once, JSON.stringify(t));
      titleAndSnippet(t);
      wordCount(t);
    }
  });
});
