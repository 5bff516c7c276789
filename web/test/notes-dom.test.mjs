import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { JSDOM } from "jsdom";

import { documentReader, readDocument, renderNote } from "../src/manager/notes/dom.js";
import { normalizeNote, writeNote } from "../src/manager/notes/write.js";

const { document } = new JSDOM("<!doctype html><body></body>").window;

function rendered(text) {
  const root = document.createElement("div");
  renderNote(root, text);
  return root;
}
// The editor's document from markup, as an editing surface or a paste might leave it (tests only).
function doc(html) {
  const root = document.createElement("div");
  root.innerHTML = html;
  return root;
}
const written = (root) => writeNote(readDocument(root));

describe("rendering a note into the editor", () => {
  it("builds the elements of each block", () => {
    const cases = [
      ["", "<p><br></p>"],
      ["a\n\nb", "<p>a</p><p><br></p><p>b</p>"],
      ["#### four", "<h3>four</h3>"],
      ["# one", "<h1>one</h1>"],
      ["> a\n> b\nc", "<blockquote><p>a</p><p>b</p></blockquote><p>c</p>"],
      ["```\n```", "<pre>\n</pre>"],
      ["---", '<hr contenteditable="false">'],
      ["**b** _i_ ~~s~~ `c`", "<p><strong>b</strong> <em>i</em> <s>s</s> <code>c</code></p>"],
      [
        "[x](www.a.example) [y](ftp://no)",
        '<p><a href="http://www.a.example" title="http://www.a.example">x</a> y</p>',
      ],
      ["- [x] done\n- [ ] open", '<ul data-checklist=""><li data-checked="">done</li><li>open</li></ul>'],
      [
        "1. a\n  - b\n    - [ ] c\n2. d",
        '<ol><li>a<ul><li>b<ul data-checklist=""><li>c</li></ul></li></ul></li><li>d</li></ol>',
      ],
      ["- a\n1. b", "<ul><li>a</li></ul><ol><li>b</li></ol>"],
      ["- a\n\n- b", "<ul><li>a</li></ul><p><br></p><ul><li>b</li></ul>"],
    ];
    for (const [text, html] of cases) assert.equal(rendered(text).innerHTML, html, JSON.stringify(text));
  });

  it("puts a note's markup in as text", () => {
    const root = rendered("<img src=x onerror=alert(1)> <script>x</script> &amp;");
    assert.equal(root.querySelector("img, script"), null);
    assert.equal(root.textContent, "<img src=x onerror=alert(1)> <script>x</script> &amp;");
  });

  it("reads back to the normal form of what it shows", () => {
    const texts = [
      "plain",
      "# Big\n## Mid\n#### Deep",
      "5. five\n9. nine\npara\n3. three",
      "- [x] done\n- [ ] open\n  - [x] nested",
      "> quoted **bold**\n>\n> more",
      "```\ncode *not* marked\n\n```",
      "before\n\n---\n\nafter",
      "* [link](https://a.example/x_(y)) and www.b.example.",
      "*emph*in_word and a_b",
      "1. a\n   - b\n2. c",
      "\\- not a list\n1\\. nor this\n\\# nor this",
    ];
    for (const text of texts) {
      assert.equal(written(rendered(text)), normalizeNote(text), JSON.stringify(text));
    }
  });
});

describe("reading the editor's document", () => {
  it("reads what an editing surface or a paste leaves", () => {
    const cases = [
      ["", ""],
      ["<p><br></p>", ""],
      ["<p>a<br>b</p>", "a\nb"],
      ["<div>a</div><div><br></div><div>b</div>", "a\n\nb"],
      ["text\n<p>x</p>\n", "text\nx"],
      ["<h5>deep</h5><h1>top</h1>", "### deep\n# top"],
      ["<p><b>b</b><i>i</i><del>d</del><kbd>k</kbd></p>", "**b**_i_~~d~~`k`"],
      [
        '<p><span style="font-weight: 700">w</span> <b><span style="font-weight: normal">n</span></b></p>',
        "**w** n",
      ],
      ['<p><span style="font-style: italic; text-decoration: line-through">x</span></p>', "_~~x~~_"],
      [
        '<p><a href="javascript:alert(1)">label</a> <a href="https://a.example">https://a.example</a></p>',
        "label https://a.example",
      ],
      ["<p>x<img src=y><script>bad()</script><button>b</button><svg><text>t</text></svg></p>", "x"],
      ["<blockquote>one<br>two</blockquote>", "> one\n> two"],
      ["<pre>a\n<b>b</b>\n\n</pre>", "```\na\nb\n\n```"],
      ["<pre>a<br>b<div>c</div></pre>", "```\na\nb\nc\n```"],
      ["<p>a</p><hr><p>b</p>", "a\n---\nb"],
      ["<table><tr><td>a</td><td>b</td></tr></table>", "a\nb"],
      ["<p>  </p>", ""],
    ];
    for (const [html, text] of cases) assert.equal(written(doc(html)), text, html);
  });

  it("reads lists by kind and depth, the tick on an item's first line only", () => {
    const cases = [
      ["<ol><li>a</li>\n  <li>b</li></ol>", "1. a\n2. b"],
      [
        "<ul data-checklist><li data-checked>milk<br>eggs</li><li>bread</li></ul>",
        "- [x] milk\n- [ ] eggs\n- [ ] bread",
      ],
      ["<ul><li>a<ul><li>b</li></ul>c</li></ul>", "- a\n  - b\n- c"],
      ["<ul><li><ul><li>only nested</li></ul></li></ul>", "- only nested"],
      ["<ul><li>a</li><ul><li>list in list</li></ul></ul>", "- a\n  - list in list"],
      ["<ul><li><br></li></ul>", "-"],
      ["<ul><li>a<br><br></li></ul>", "- a"],
      ["<ol><li><p>a</p><p>b</p></li></ol>", "1. a\n2. b"],
      ["<ol><li>x</li></ol><p>p</p><ol><li>y</li></ol>", "1. x\np\n1. y"],
    ];
    for (const [html, text] of cases) assert.equal(written(doc(html)), text, html);
  });

  it("reads large and strange notes", () => {
    const stars = "*".repeat(10_000);
    assert.equal(written(rendered(stars)), normalizeNote(stars));
    const lines = Array.from({ length: 5000 }, (_, i) => `- item ${i}`).join("\n");
    assert.equal(written(rendered(lines)), lines);
    const odd = "a\u200fb\u0000c \u202e d";
    assert.equal(written(rendered(odd)), normalizeNote(odd));
    const nested = "> **_~~`x`~~_** [*a*](https://a.example)\n- [ ] **b** _c_\n  1. `d`";
    assert.equal(written(rendered(nested)), normalizeNote(nested));
  });
});

describe("reading the document again after a change", () => {
  it("reads only what changed and gives what a full reading gives", async () => {
    const root = rendered("# Plan\n- [ ] milk\n- [ ] eggs\n\npara **b**\n1. one");
    const reader = documentReader(root);
    const first = reader.read();
    const edits = [
      () => root.querySelector("li").firstChild.appendData(" and tea"),
      () => root.querySelector("li").setAttribute("data-checked", ""),
      () => root.querySelector("ul").removeAttribute("data-checklist"),
      () => root.querySelector("strong").replaceWith(document.createTextNode("plain")),
      () => root.insertBefore(document.createElement("hr"), root.querySelector("ol")),
      () => root.querySelector("h1").remove(),
      () => root.appendChild(document.createTextNode("loose text")),
    ];
    let before = first;
    for (const edit of edits) {
      edit();
      const again = reader.read();
      assert.deepEqual(again, readDocument(root), edit.toString());
      assert.equal(written(root), writeNote(again));
      before = again;
    }
    // Changes seen by the observer at the end of a task count as well.
    root.querySelector("li").firstChild.appendData(" later");
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(reader.read(), readDocument(root));
    // Blocks of the elements left alone are the very objects read before.
    before = reader.read();
    const last = reader.read();
    assert.equal(last[0], before[0]);
    reader.stop();
  });
});
