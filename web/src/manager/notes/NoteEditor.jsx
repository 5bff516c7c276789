// The note editor: an editing surface that shows the note formatted and, after every change, writes
// the whole document back in normal form. One editor per open note (the tab gives each note a fresh
// one). Its nodes are made by renderNote and the editing surface's own commands; nothing here ever
// sets markup from text.
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from "react";

import { keyName } from "../../bridge/platform.js";
import { documentReader, renderNote } from "./dom.js";
import { isWhite, trimBareAddress } from "./inline.js";
import { writeNote } from "./write.js";

const HEADINGS = "h1, h2, h3";
const NO_LINK = "a, code, kbd, tt, samp, pre";

const run = (command, value) => document.execCommand(command, false, value);

function selectionNode(root) {
  const sel = document.getSelection();
  if (!sel || !sel.rangeCount) return null;
  const node = sel.anchorNode;
  return node && root.contains(node) ? node : null;
}
const elementOf = (node) => (node?.nodeType === 1 ? node : (node?.parentElement ?? null));
function closestIn(root, node, selector) {
  const el = elementOf(node)?.closest(selector) ?? null;
  return el && root.contains(el) && el !== root ? el : null;
}
const listOf = (root, node) => closestIn(root, node, "ul, ol");
const isChecklist = (list) => list?.nodeName === "UL" && list.hasAttribute("data-checklist");

function putCaret(node, offset) {
  const range = document.createRange();
  range.setStart(node, offset);
  range.collapse(true);
  const sel = document.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
}

function firstText(el) {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  return walker.nextNode();
}

// A checklist's marks off: the list a plain bulleted one, its items unticked.
function unmarkChecklist(list) {
  list.removeAttribute("data-checklist");
  for (const li of list.children) li.removeAttribute("data-checked");
}

// "- ", "1. ", "[] " or "## " typed at the start of a top-level paragraph: the block it names.
function blockShortcut(root) {
  const sel = document.getSelection();
  if (!sel?.isCollapsed) return false;
  const node = sel.anchorNode;
  if (node?.nodeType !== 3 || !root.contains(node)) return false;
  const block = node.parentNode;
  if (block === root) {
    const prev = node.previousSibling;
    if (prev && prev.nodeName !== "BR") return false;
  } else if (!(block.nodeName === "P" && block.parentNode === root && firstText(block) === node))
    return false;
  const before = node.data.slice(0, sel.anchorOffset).replace(/\u00a0/g, " ");
  let kind = null;
  if (/^[-*] $/.test(before)) kind = "bullet";
  else if (/^1[.)] $/.test(before)) kind = "number";
  else if (/^\[ ?\] $/.test(before)) kind = "check";
  else if (/^#{1,3} $/.test(before)) kind = "heading";
  if (!kind) return false;
  node.deleteData(0, sel.anchorOffset);
  if (node.data === "" && block !== root && block.textContent === "") {
    const br = document.createElement("br");
    node.replaceWith(br);
    putCaret(block, 0);
  } else putCaret(node, 0);
  if (kind === "heading") run("formatBlock", "h2");
  else if (kind === "number") run("insertOrderedList");
  else {
    run("insertUnorderedList");
    const list = listOf(root, selectionNode(root));
    if (kind === "check" && list) list.setAttribute("data-checklist", "");
  }
  return true;
}

// An address typed and then a space: a link, the caret back behind the space.
function linkShortcut(root) {
  const sel = document.getSelection();
  if (!sel?.isCollapsed) return false;
  const node = sel.anchorNode;
  if (node?.nodeType !== 3 || !root.contains(node) || closestIn(root, node, NO_LINK)) return false;
  const text = node.data;
  const end = sel.anchorOffset - 1; // the typed space
  if (end <= 0) return false;
  let from = end;
  while (from > 0 && !isWhite(text[from - 1])) from--;
  // The address starts the word or follows a "(" inside it.
  let start = -1;
  for (let p = from; p < end; p++) {
    if (p !== from && text[p - 1] !== "(") continue;
    const word = text.slice(p, end);
    if (/^(https?:\/\/|www\.)/i.test(word) && !word.includes("<")) {
      start = p;
      break;
    }
  }
  if (start < 0) return false;
  const address = trimBareAddress(text.slice(start, end));
  if (!address) return false;
  const range = document.createRange();
  range.setStart(node, start);
  range.setEnd(node, start + address.length);
  const a = document.createElement("a");
  const href = /^www\./i.test(address) ? `http://${address}` : address;
  a.setAttribute("href", href);
  a.setAttribute("title", href);
  range.surroundContents(a);
  const after = a.nextSibling;
  if (after?.nodeType === 3) putCaret(after, end - start - address.length + 1);
  return true;
}

function toolbarState(root) {
  const node = selectionNode(root);
  if (!node) return null;
  const heading = Boolean(closestIn(root, node, HEADINGS));
  const list = listOf(root, node);
  return {
    bold: !heading && document.queryCommandState("bold"),
    italic: document.queryCommandState("italic"),
    strike: document.queryCommandState("strikeThrough"),
    heading,
    list: list ? (list.nodeName === "OL" ? "number" : isChecklist(list) ? "check" : "bullet") : null,
  };
}

const NO_STATE = { bold: false, italic: false, strike: false, heading: false, list: null };

const BUTTONS = [
  [
    { command: "bold", label: "Bold (Ctrl+B)", glyph: "B" },
    { command: "italic", label: "Italic (Ctrl+I)", glyph: "I" },
    { command: "strike", label: "Strikethrough (Ctrl+Shift+X)", glyph: "S" },
  ],
  [{ command: "heading", label: "Heading", glyph: "H" }],
  [
    { command: "bullet", label: "Bulleted list", glyph: "•" },
    { command: "number", label: "Numbered list", glyph: "1." },
    { command: "check", label: "Checklist (Ctrl+Shift+L)", glyph: "☑" },
  ],
];

function pressed(state, command) {
  if (command === "bullet" || command === "number" || command === "check") return state.list === command;
  return Boolean(state[command]);
}

export function NoteEditor({ text, onEdit, onOpenLink, handle, label = "Note text" }) {
  const root = useRef(null);
  const reader = useRef(null);
  const last = useRef(text);
  const editRef = useRef(onEdit);
  editRef.current = onEdit;
  const [empty, setEmpty] = useState(() => text.trim() === "");
  const [tools, setTools] = useState(NO_STATE);

  const write = () => {
    if (!reader.current) return;
    const next = writeNote(reader.current.read());
    setEmpty(next === "");
    if (next === last.current) return;
    last.current = next;
    editRef.current(next);
  };
  const renew = () => setTools(toolbarState(root.current) ?? NO_STATE);

  useLayoutEffect(() => {
    run("defaultParagraphSeparator", "p");
    run("styleWithCSS", false);
    renderNote(root.current, text);
    last.current = text;
    reader.current = documentReader(root.current);
    setEmpty(writeNote(reader.current.read()) === "");
    return () => reader.current.stop();
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // A text from elsewhere (another window saved this note while it had no edits here).
  useEffect(() => {
    if (text === last.current) return;
    renderNote(root.current, text);
    last.current = text;
    reader.current.reset();
    setEmpty(writeNote(reader.current.read()) === "");
  }, [text]);

  useEffect(() => {
    const onSelection = () => {
      if (selectionNode(root.current)) renew();
    };
    document.addEventListener("selectionchange", onSelection);
    return () => document.removeEventListener("selectionchange", onSelection);
  }, []);

  useImperativeHandle(handle, () => ({
    focus() {
      const el = root.current;
      if (!el) return;
      el.focus();
      if (!selectionNode(el)) {
        const range = document.createRange();
        range.selectNodeContents(el);
        range.collapse(false);
        const sel = document.getSelection();
        sel.removeAllRanges();
        sel.addRange(range);
      }
    },
  }));

  const command = (name) => {
    const el = root.current;
    const node = selectionNode(el);
    const list = listOf(el, node);
    if (name === "bold") run("bold");
    else if (name === "italic") run("italic");
    else if (name === "strike") run("strikeThrough");
    else if (name === "heading") {
      if (list) return;
      run("formatBlock", closestIn(el, node, HEADINGS) ? "p" : "h2");
    } else if (name === "bullet") {
      if (isChecklist(list)) unmarkChecklist(list);
      else run("insertUnorderedList");
    } else if (name === "number") {
      if (isChecklist(list)) unmarkChecklist(list);
      run("insertOrderedList");
    } else if (name === "check") {
      if (isChecklist(list)) run("insertUnorderedList");
      else {
        if (!list || list.nodeName === "OL") run("insertUnorderedList");
        listOf(el, selectionNode(el))?.setAttribute("data-checklist", "");
      }
    } else if (name === "tick") {
      const li = closestIn(el, node, "li");
      if (!li || !isChecklist(li.parentElement)) return;
      li.toggleAttribute("data-checked");
    } else if (name === "indent" || name === "outdent") {
      run(name);
      if (name === "indent" && isChecklist(list)) {
        const inner = listOf(el, selectionNode(el));
        if (inner && inner !== list) inner.setAttribute("data-checklist", "");
      }
    }
    write();
    renew();
  };

  const onInput = (e) => {
    const el = root.current;
    const { inputType, data } = e.nativeEvent;
    if (inputType === "insertParagraph") {
      const list = listOf(el, selectionNode(el));
      if (isChecklist(list)) {
        for (const li of list.querySelectorAll("li[data-checked]")) {
          if (li.textContent.trim() === "") li.removeAttribute("data-checked");
        }
      }
    }
    if (data === " " || data === "\u00a0") blockShortcut(el) || linkShortcut(el);
    if (!el.firstChild) {
      const p = el.appendChild(document.createElement("p"));
      p.appendChild(document.createElement("br"));
      putCaret(p, 0);
    }
    write();
  };

  const onKeyDown = (e) => {
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    const key = keyName(e.nativeEvent);
    const el = root.current;
    const inItem = Boolean(closestIn(el, selectionNode(el), "li"));
    let done = true;
    if (e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey) {
      if (key === "b") command("bold");
      else if (key === "i") command("italic");
      else if (key === "enter") command("tick");
      else if (key === "u") {
        // nothing: underline is not part of a note
      } else done = false;
    } else if (e.ctrlKey && e.shiftKey && !e.altKey && !e.metaKey) {
      if (key === "x") command("strike");
      else if (key === "l") command("check");
      else done = false;
    } else if (!e.ctrlKey && !e.altKey && !e.metaKey && key === "tab" && inItem) {
      command(e.shiftKey ? "outdent" : "indent");
    } else if (!e.ctrlKey && !e.altKey && !e.metaKey && e.shiftKey && key === "enter" && inItem) {
      run("insertParagraph");
    } else if (key === "escape" && !e.ctrlKey && !e.altKey && !e.shiftKey) {
      el.blur();
    } else done = false;
    if (!done) return;
    e.preventDefault();
    e.stopPropagation();
  };

  const insertPlain = (plain) => {
    if (plain) run("insertText", plain.replace(/\r\n?/g, "\n"));
  };

  const onPaste = (e) => {
    e.preventDefault();
    insertPlain(e.clipboardData?.getData("text/plain") ?? "");
  };
  const onDrop = (e) => {
    e.preventDefault();
    const plain = e.dataTransfer?.getData("text/plain") ?? "";
    const range = document.caretRangeFromPoint?.(e.clientX, e.clientY);
    if (range && root.current.contains(range.startContainer)) {
      const sel = document.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    }
    insertPlain(plain);
  };

  // A press in a checklist item's box (left of its text) ticks it; the caret stays where it was.
  const onMouseDown = (e) => {
    if (e.button !== 0) return;
    const li = e.target.closest?.("li");
    if (!li || !root.current.contains(li) || !isChecklist(li.parentElement)) return;
    const box = li.getBoundingClientRect().left + parseFloat(getComputedStyle(li).paddingLeft || "0");
    if (e.clientX >= box) return;
    e.preventDefault();
    li.toggleAttribute("data-checked");
    write();
  };

  const onClick = (e) => {
    const a = e.target.closest?.("a[href]");
    if (!a || !root.current.contains(a)) return;
    e.preventDefault();
    if (e.button === 0) onOpenLink(a.getAttribute("href"));
  };

  return (
    <div className="note-editor">
      <div className="note-tools" role="toolbar" aria-label="Formatting">
        {BUTTONS.map((group, g) => (
          <div className="note-tool-group" key={g}>
            {group.map((b) => (
              <button
                key={b.command}
                type="button"
                className={`note-tool tool-${b.command}`}
                aria-label={b.label}
                title={b.label}
                aria-pressed={pressed(tools, b.command)}
                disabled={b.command === "heading" && tools.list !== null}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => {
                  if (document.activeElement !== root.current) root.current.focus();
                  command(b.command);
                }}
              >
                {b.glyph}
              </button>
            ))}
          </div>
        ))}
      </div>
      <div className="note-surface">
        {empty ? (
          <div className="note-placeholder" aria-hidden="true">
            Start typing…
          </div>
        ) : null}
        <div
          ref={root}
          className="note-doc"
          contentEditable
          suppressContentEditableWarning
          role="textbox"
          aria-multiline="true"
          aria-label={label}
          spellCheck="true"
          onInput={onInput}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          onDrop={onDrop}
          onMouseDown={onMouseDown}
          onClick={onClick}
          onAuxClick={(e) => e.preventDefault()}
          onKeyUp={renew}
          onMouseUp={renew}
        />
      </div>
    </div>
  );
}
