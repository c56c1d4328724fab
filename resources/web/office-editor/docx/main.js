// The word-processing kind's bundle, loaded by editor.js when the page opens a .docx. Like the
// other kinds it never touches the disk. docx-preview draws the document; every change is made
// on the package's XML (docx/model.js) and drawn again from the new bytes, which are what an
// export gives back.
import { renderAsync } from "docx-preview";
import { COMMANDS, el, startPackagePage } from "../package-page.js";
import { VERSION, openPackage, describe, checkEdits, applyEdits, paragraphsOf, paragraphText, partsOf } from "./model.js";

const style = `
.docx-scroll { flex: 1; min-width: 0; overflow: auto; background: var(--bar); }
.docx-scroll .docx-wrapper { background: transparent; padding: 16px 0; }
.docx-scroll .docx-wrapper > section.docx { box-shadow: 0 1px 3px rgba(0, 0, 0, .12), 0 0 0 1px var(--line); margin-bottom: 16px; }
:root[data-theme="dark"] .docx-scroll .docx-wrapper > section.docx { box-shadow: 0 1px 4px rgba(0, 0, 0, .5); }
.docx-message { margin: 48px auto; max-width: 420px; text-align: center; color: var(--muted); }
`;

let ui = null;

const page = startPackagePage({
  kind: "docx", style, scroll: "docx-scroll", quoteTitle: "把选中的段落引用到下一轮对话",
  open: openPackage, draw, check: checkEdits, apply: applyEdits, commands,
  shown: (edits) => edits.map(({ op, part, pi, text, before }) => ({ op, part, pi, before, after: op === "delete" ? null : text })),
});
ui = page.ui;
new ResizeObserver(() => fitToPane()).observe(ui.scroll);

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
