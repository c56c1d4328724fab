// The word-processing kind's bundle, loaded by editor.js when the page opens a .docx. Like the
// other kinds it never touches the disk. docx-preview draws the document; each drawn body
// paragraph that pairs with its XML paragraph takes typing, which is written into that
// paragraph's runs (docx/model.js). The agent's edits are made on the XML too and drawn again
// from the new bytes, which are what an export gives back.
import { renderAsync } from "docx-preview";
import { COMMANDS, el, startPackagePage } from "../package-page.js";
import { VERSION, openPackage, describe, checkEdits, applyEdits, applyTyped, paragraphsOf, paragraphText, partsOf,
  lockReason, canJoin, nextStyle } from "./model.js";
import { TYPING_STYLE, caretOffset, caretOnClick, linesOf, listenForTyping, pairParagraphs } from "../typing.js";

const style = `
.docx-scroll { flex: 1; min-width: 0; overflow: auto; background: var(--bar); }
.docx-scroll .docx-wrapper { background: transparent; padding: 16px 0; }
.docx-scroll .docx-wrapper > section.docx { box-shadow: 0 1px 3px rgba(0, 0, 0, .12), 0 0 0 1px var(--line); margin-bottom: 16px; }
:root[data-theme="dark"] .docx-scroll .docx-wrapper > section.docx { box-shadow: 0 1px 4px rgba(0, 0, 0, .5); }
.docx-message { margin: 48px auto; max-width: 420px; text-align: center; color: var(--muted); }
${TYPING_STYLE}`;

let ui = null;

const page = startPackagePage({
  kind: "docx", style, scroll: "docx-scroll", quoteTitle: "把选中的段落引用到下一轮对话",
  open: openPackage, draw, check: checkEdits, apply: applyEdits, commands,
  shown: (edits) => edits.map(({ op, part, pi, text, before }) => ({ op, part, pi, before, after: op === "delete" ? null : text })),
  typed: { collect, apply: applyTyped, synced },
});
ui = page.ui;
new ResizeObserver(() => fitToPane()).observe(ui.scroll);
listenForTyping(ui.scroll, () => page.typing());
caretOnClick(ui.scroll, "section.docx", () => page.doc.mode === "edit");
ui.scroll.addEventListener("keydown", splitOnEnter);
ui.scroll.addEventListener("keydown", joinAtEdge);
ui.scroll.addEventListener("click", (event) => {
  const locked = event.target.closest && event.target.closest(".untypable[title]");
  if (locked && page.doc.mode === "edit") ui.state.textContent = locked.title;
});

function commands({ doc, expectRevision, refuseUnloaded }) {
  return {
    get_state() {
      return { kind: "docx", parts: doc.pkg ? partsOf(doc.pkg) : [],
        paragraphs: doc.pkg ? paragraphsOf(doc.pkg, "body").length : 0, canUndo: doc.edits.length > 0 };
    },
    read_context(p) {
      expectRevision(p.expectedRevision);
      refuseUnloaded();
      if (p.query === "capabilities") return capabilities(doc);
      const count = Number.isInteger(p.count) && p.count > 0 ? Math.min(p.count, 500) : 100;
      const start = Number.isInteger(p.start) && p.start >= 0 ? p.start : 0;
      const described = describe(doc.pkg, p.part, start, count);
      if (p.query === "paragraphs" || p.part) return described;
      return { kind: "docx", parts: partsOf(doc.pkg), ...described, selection: selectionOf(doc) };
    },
    locate(p) {
      refuseUnloaded();
      const query = typeof p.query === "string" ? p.query.trim() : "";
      if (!query) throw new Error("缺少要查找的文字");
      const matches = [];
      for (const part of partsOf(doc.pkg)) {
        paragraphsOf(doc.pkg, part).forEach((node, pi) => {
          const text = paragraphText(node);
          const at = text.indexOf(query);
          if (at >= 0 && matches.length < 20) matches.push({ part, pi, from: at, to: at + query.length, text: text.slice(0, 200) });
        });
      }
      if (matches.length && matches[0].part === "body") show(matches[0].pi);
      return { matches };
    },
  };
}

function capabilities(doc) {
  return { version: VERSION, kind: "docx", readOnly: doc.mode !== "edit", commands: COMMANDS, parts: partsOf(doc.pkg),
    queries: ["capabilities", "paragraphs", "selection"],
    edits: { replace: { pi: "段落编号", text: "新文字（沿用首个文字块格式）", part: "可选，默认 body" },
      insert: { after: "段落编号，-1 为开头", text: "新段落文字", part: "可选" }, delete: { pi: "段落编号", part: "可选" } },
    limits: "含域、图片、内容控件、修订、链接的段落不可修改" };
}

async function draw(bytes) {
  const top = ui.scroll.scrollTop;
  ui.scroll.replaceChildren();
  try {
    await renderAsync(bytes, ui.scroll, ui.extra, { inWrapper: true, ignoreFonts: true, useBase64URL: true,
      renderHeaders: true, renderFooters: true, breakPages: true, experimental: false });
    mapSymbolBullets();
    fitToPane();
    markTypable();
  } catch (error) {
    ui.scroll.replaceChildren(el("p", { className: "docx-message", textContent: "文档预览失败：" + (error.message || error) }));
  }
  ui.scroll.scrollTop = top;
}

// Bullets of the Symbol and Wingdings fonts are characters of their private range, which no font
// here draws: each becomes the like glyph of an ordinary font.
const SYMBOL_GLYPHS = {
  "\uF0B7": "•", "\uF0A7": "▪", "\uF0A8": "◆", "\uF06C": "●", "\uF06E": "■", "\uF06F": "□",
  "\uF071": "❑", "\uF075": "◆", "\uF076": "❖", "\uF0D8": "➢", "\uF0E0": "➔", "\uF0FC": "✓",
  "\uF0FE": "☑", "\uF0A1": "○", "\uF0B2": "◦",
};

function mapSymbolText(css) {
  if (!/[\uF000-\uF0FF]/.test(css)) return css;
  return css.replace(/([^{}]*\{)([^}]*)\}/g, (rule, head, body) => {
    if (!/[\uF000-\uF0FF]/.test(body)) return rule;
    const glyphs = body.replace(/[\uF000-\uF0FF]/g, (ch) => SYMBOL_GLYPHS[ch] || "•");
    return head + glyphs.replace(/font-family:\s*[^;]*(symbol|wingdings|webdings)[^;]*;?/gi, "") + "}";
  });
}

function mapSymbolBullets() {
  for (const sheet of ui.extra.querySelectorAll("style")) {
    const mapped = mapSymbolText(sheet.textContent);
    if (mapped !== sheet.textContent) sheet.textContent = mapped;
  }
}

// A page wider than the pane is drawn smaller so that all of it shows, never cut at a side.
function fitToPane() {
  const wrapper = ui.scroll.querySelector(".docx-wrapper");
  const page = wrapper && wrapper.querySelector("section.docx");
  if (!page) return;
  wrapper.style.zoom = "";
  const room = ui.scroll.clientWidth - 32;
  const scale = page.offsetWidth > 0 && room > 0 ? Math.min(1, room / page.offsetWidth) : 1;
  if (scale < 1) wrapper.style.zoom = String(scale);
}

const HINT_LOCKED = "此段落含域、图片、内容控件、修订或链接，不能直接输入；可在对话中让 AI 修改";
const HINT_UNPAIRED = "此段落的显示与文档内容对不上，不能直接输入；可在对话中让 AI 修改";
const HINT_MARGIN = "页眉页脚不能直接输入；可在对话中让 AI 修改";

// A drawn paragraph's text as the document holds it: the drawing's tab is an em space.
const drawnText = (p) => linesOf(p, (text) => text.replace(/\u2003/g, "\t")).join("\n");

// Each drawn body paragraph that pairs with its XML paragraph, and whose content an edit keeps,
// takes typing; the others say why not.
function markTypable() {
  const model = paragraphsOf(page.doc.pkg, "body");
  const rendered = renderedParagraphs();
  const pairs = pairParagraphs(model.map(paragraphText), rendered.map(drawnText));
  rendered.forEach((p, i) => {
    const pi = pairs[i];
    const reason = pi < 0 ? HINT_UNPAIRED : lockReason(model[pi]) ? HINT_LOCKED : "";
    if (reason) {
      p.classList.add("untypable");
      p.title = reason;
      return;
    }
    p.classList.add("typable");
    p.dataset.pi = String(pi);
    p.dataset.text = paragraphText(model[pi]);
    p.spellcheck = false;
    p.contentEditable = page.doc.mode === "edit" ? "true" : "false";
    // An empty paragraph is drawn with no height: the break holds its line open for the caret.
    if (!p.firstChild) p.append(document.createElement("br"));
  });
  for (const margin of ui.scroll.querySelectorAll("section.docx > header p, section.docx > footer p")) {
    margin.classList.add("untypable");
    margin.title = HINT_MARGIN;
  }
}

function collect() {
  const changes = [];
  for (const host of ui.scroll.querySelectorAll(".typable[data-typed][data-pi]")) {
    delete host.dataset.typed;
    const text = drawnText(host);
    // A split paragraph's text is both halves, split where the first now ends.
    const after = host.dataset.split === undefined ? null : splitting.get(host);
    delete host.dataset.split;
    const split = after ? text.length : undefined;
    const whole = after ? text + drawnText(after) : text;
    if (after) delete after.dataset.typed;
    const join = host.dataset.join !== undefined || undefined;
    const restyle = after ? host.dataset.restyle : undefined;
    delete host.dataset.join;
    delete host.dataset.restyle;
    if (whole !== host.dataset.text || split !== undefined || join)
      changes.push({ pi: Number(host.dataset.pi), text: whole, split, join, restyle, host });
  }
  return changes;
}

function synced(changes) {
  const numbered = () => Array.from(ui.scroll.querySelectorAll(".typable[data-pi]"));
  const shift = (above, by) => {
    for (const other of numbered()) if (Number(other.dataset.pi) > above) other.dataset.pi = String(Number(other.dataset.pi) + by);
  };
  for (const { host, text, split, join } of changes.slice().sort((a, b) => b.pi - a.pi)) {
    host.dataset.text = split === undefined ? text : text.slice(0, split);
    const pi = Number(host.dataset.pi);
    if (join) shift(pi + 1, -1);
    const after = splitting.get(host);
    splitting.delete(host);
    if (split === undefined || !after) continue;
    shift(pi, 1);
    after.dataset.pi = String(pi + 1);
    after.dataset.text = text.slice(split);
  }
}

// Enter splits the paragraph at the caret, in the drawing at once (so the next keys land in the
// new paragraph) and in the XML with the next take: both halves keep the paragraph's look and
// their runs. The paragraphs after it move one number on once the split is the document's.
async function splitOnEnter(event) {
  let host = event.target.closest && event.target.closest(".typable");
  if (!host || event.key !== "Enter" || event.shiftKey || event.isComposing || event.keyCode === 229) return;
  event.preventDefault();
  if (page.doc.mode !== "edit") return;
  // A paragraph split a moment ago has its number once that split is taken.
  if (host.dataset.pi === undefined || host.dataset.split !== undefined) await page.take();
  host = document.activeElement && document.activeElement.closest && document.activeElement.closest(".typable");
  const picked = window.getSelection();
  if (!host || host.dataset.pi === undefined || !picked.rangeCount) return;
  const range = picked.getRangeAt(0);
  if (!range.collapsed) range.deleteContents();
  const at = caretOffset(host);
  if (at < 0) return;
  const rest = document.createRange();
  rest.setStart(range.startContainer, range.startOffset);
  rest.setEnd(host, host.childNodes.length);
  const after = host.cloneNode(false);
  after.removeAttribute("id");
  for (const key of ["pi", "text", "typed", "split"]) delete after.dataset[key];
  after.append(rest.extractContents());
  // Enter at a heading's end begins a paragraph of the heading's next style, drawn as such.
  const next = drawnText(after) === "" ? nextStyle(page.doc.pkg, paragraphsOf(page.doc.pkg, "body")[Number(host.dataset.pi)]) : null;
  if (next) {
    for (const name of Array.from(after.classList)) if (/^docx[_-]/.test(name)) after.classList.remove(name);
    after.classList.add("docx_" + next.replace(/[ .]+/g, "-").replace(/[&]+/g, "and").toLowerCase());
    host.dataset.restyle = next;
  }
  host.after(after);
  host.dataset.split = "1";
  host.dataset.typed = "1";
  splitting.set(host, after);
  after.focus();
  const caret = document.createRange();
  caret.setStart(after, 0);
  caret.collapse(true);
  picked.removeAllRanges();
  picked.addRange(caret);
  page.typing();
}
const splitting = new Map();

// Backspace at a paragraph's start joins it to the one before, Delete at its end joins the next
// to it, when both take typing and stand side by side: the second's runs move into the first.
async function joinAtEdge(event) {
  const host = event.target.closest && event.target.closest(".typable");
  if (!host || (event.key !== "Backspace" && event.key !== "Delete") || event.isComposing || page.doc.mode !== "edit") return;
  const picked = window.getSelection();
  if (!picked.rangeCount || !picked.getRangeAt(0).collapsed) return;
  const at = caretOffset(host);
  const back = event.key === "Backspace";
  if (back ? at !== 0 : at !== drawnText(host).length) return;
  event.preventDefault();
  await page.take();
  const first = back ? host.previousElementSibling : host;
  const second = back ? host : host.nextElementSibling;
  if (!first || !second || !first.classList.contains("typable") || !second.classList.contains("typable") ||
    first.dataset.pi === undefined || Number(second.dataset.pi) !== Number(first.dataset.pi) + 1 ||
    !canJoin(page.doc.pkg, Number(first.dataset.pi))) return;
  for (const end of [first.lastChild, second.lastChild]) if (end && end.nodeName === "BR") end.remove();
  const junction = first.childNodes.length;
  first.append(...Array.from(second.childNodes));
  second.remove();
  first.dataset.join = "1";
  first.dataset.typed = "1";
  first.focus();
  const caret = document.createRange();
  caret.setStart(first, junction);
  caret.collapse(true);
  picked.removeAllRanges();
  picked.addRange(caret);
  page.typing();
}

// The rendered body paragraphs in document order; they stand for `pi` when their count matches.
function renderedParagraphs() {
  return Array.from(ui.scroll.querySelectorAll("section.docx article p"));
}

function show(pi) {
  const rendered = renderedParagraphs();
  if (rendered[pi]) rendered[pi].scrollIntoView({ block: "center" });
}

function selectionOf(doc) {
  const picked = window.getSelection();
  if (!picked || picked.isCollapsed || !picked.rangeCount) return null;
  const rendered = renderedParagraphs();
  if (rendered.length !== paragraphsOf(doc.pkg, "body").length) return null;
  const range = picked.getRangeAt(0);
  const indexOf = (node) => rendered.findIndex((p) => p.contains(node));
  const pi = indexOf(range.startContainer), endPi = indexOf(range.endContainer);
  if (pi < 0 || endPi < 0) return null;
  const offset = (p, node, at) => {
    const before = document.createRange();
    before.selectNodeContents(p);
    before.setEnd(node, at);
    return before.toString().length;
  };
  return { part: "body", pi, endPi, from: offset(rendered[pi], range.startContainer, range.startOffset),
    to: offset(rendered[endPi], range.endContainer, range.endOffset) };
}
