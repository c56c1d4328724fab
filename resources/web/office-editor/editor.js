// The app's editor page for Markdown and HTML documents. It never touches the disk: the app
// hands it the bytes with "open" and writes what "export" and "save_requested" give back.
import { EditorState, Compartment } from "@codemirror/state";
import { EditorView, keymap, lineNumbers, highlightActiveLine, drawSelection } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { syntaxHighlighting, HighlightStyle } from "@codemirror/language";
import { tags } from "@lezer/highlight";
import { markdown } from "@codemirror/lang-markdown";
import { html } from "@codemirror/lang-html";
import MarkdownIt from "markdown-it";
import DOMPurify from "dompurify";
import { documentSession } from "./bridge.js";
import { bytesBase64 } from "./drafts.js";
import { windowedPreview } from "./preview.js";

// The other kinds have bundles of their own, loaded only for them; this one serves the text kinds.
const pageKind = new URLSearchParams(location.search).get("format") || "";
const otherPage = { xlsx: "sheet/main.js", csv: "sheet/main.js", pdf: "pdf/main.js",
  docx: "docx/main.js", pptx: "pptx/main.js" }[pageKind];
if (otherPage) document.body.append(Object.assign(document.createElement("script"), { src: otherPage }));

const KINDS = ["markdown", "html"];
const COMMANDS = ["configure", "open", "reload", "recover_draft", "discard_draft", "set_mode",
  "get_state", "read_context", "export", "confirm_save", "request_close", "locate",
  "preview_edit", "apply_edit", "undo_edit", "set_references", "print"];

const kind = new URLSearchParams(location.search).get("format") || "";
const doc = {
  key: null, baseline: null, name: "", saved: null, revision: 0, loaded: false,
  mode: "edit", saving: false, closing: false, exports: new Map(), edits: [], draft: null,
  references: [],
};

// ---- bridge -------------------------------------------------------------------------------

const session = documentSession(doc, {
  openDocument, dirty, draftOf, refresh, showState, showReferences, setMode, draftDelay: 300,
  restoreDraft(draft) {
    replaceAll(draft.text);
    doc.baseline = draft.baseline;
    doc.draft = null;
  },
  saved(text) { if (text !== undefined) doc.saved = text; },
});
const { expectRevision, post } = session;

const handlers = {
  ...session.handlers,
  configure(p) {
    if (p.theme === "dark" || p.theme === "light") {
      document.documentElement.dataset.theme = p.theme;
      refresh();
    }
    if (typeof p.readOnly === "boolean") setMode(p.readOnly ? "view" : "edit");
    return {};
  },
  get_state() { return { kind, length: view.state.doc.length }; },
  read_context(p) {
    expectRevision(p.expectedRevision);
    const text = view.state.doc.toString();
    if (p.query === "selection") return { selection: selectionOf() };
    if (p.query === "source") {
      const from = clampOffset(p.from, 0);
      const count = Number.isInteger(p.count) && p.count > 0 ? p.count : 0;
      return { from, source: text.slice(from, from + count) };
    }
    const from = clampOffset(p.from, 0), to = clampOffset(p.to, text.length);
    return { kind, length: text.length, from, to, text: text.slice(from, to),
      selection: selectionOf(), page: null,
      capabilities: kind === "markdown" ? ["text-1", "preview"] : ["text-1"] };
  },
  print() {
    session.requestPrint(printHTML());
    return {};
  },
  export(p) {
    expectRevision(p.expectedRevision);
    const saveId = crypto.randomUUID();
    doc.exports.set(saveId, view.state.doc);
    return { saveId, base64: encode(view.state.doc.toString()), baseline: doc.baseline, saveAs: p.saveAs === true };
  },
  locate(p) {
    const text = view.state.doc.toString();
    const query = typeof p.query === "string" ? p.query : "";
    if (!query) throw new Error("缺少要查找的文字");
    const matches = [];
    for (let at = text.indexOf(query); at >= 0 && matches.length < 20; at = text.indexOf(query, at + 1))
      matches.push({ from: at, to: at + query.length });
    // The first match is shown selected, as a search in the editor would.
    if (matches.length) view.dispatch({ selection: { anchor: matches[0].from, head: matches[0].to }, scrollIntoView: true });
    return { matches };
  },
  preview_edit(p) {
    expectRevision(p.expectedRevision);
    const edit = editOf(p);
    const text = view.state.doc.toString();
    return { from: edit.from, to: edit.to, before: text.slice(edit.from, edit.to), after: edit.text };
  },
  apply_edit(p) {
    expectRevision(p.expectedRevision);
    const edit = editOf(p);
    const before = view.state.doc.sliceString(edit.from, edit.to);
    view.dispatch({ changes: { from: edit.from, to: edit.to, insert: edit.text } });
    const editId = crypto.randomUUID();
    doc.edits.push({ editId, from: edit.from, to: edit.from + edit.text.length, before });
    return { editId };
  },
  undo_edit(p) {
    const last = doc.edits[doc.edits.length - 1];
    if (!last || (p.editId && p.editId !== last.editId)) throw new Error("没有可撤销的修改");
    doc.edits.pop();
    view.dispatch({ changes: { from: last.from, to: last.to, insert: last.before } });
    return {};
  },
};

// For another kind the page's answers come from that kind's bundle; this one only posts.
const bridge = session.connect({ handlers, events: session.events, listen: !otherPage });

// ---- document -----------------------------------------------------------------------------

// The text as last opened or saved is kept as the editor's own immutable document, compared without
// a copy of the whole text: every message the page sends asks this.
function dirty() { return doc.loaded && !!doc.saved && !view.state.doc.eq(doc.saved); }

// The preview of what opens is drawn only once "open" has answered: for a large file it is
// seconds of work that would otherwise run before the answer and hold the document back.
let opening = false;
async function openDocument(p, withRecovery) {
  opening = true;
  try {
    return await openText(p, withRecovery);
  } finally {
    opening = false;
    refresh();
  }
}

async function openText(p, withRecovery) {
  // The editor works in "\n" lines without a byte-order mark; both come back when saved.
  const decoded = new TextDecoder("utf-8", { ignoreBOM: true }).decode(await session.openedBytes(p));
  doc.bom = decoded.startsWith("\uFEFF");
  const raw = doc.bom ? decoded.slice(1) : decoded;
  doc.newline = raw.includes("\r\n") ? "\r\n" : "\n";
  const text = raw.replace(/\r\n/g, "\n");
  doc.loaded = false;
  replaceAll(text);
  doc.saved = view.state.doc;
  doc.loaded = true;
  doc.edits = [];
  doc.references = [];
  showReferences();
  refresh();
  if (!withRecovery) return {};
  return session.offerDraft(p, (draft) => draft.text === text);
}

function replaceAll(text) {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
}

function clampOffset(value, fallback) {
  const length = view.state.doc.length;
  return Number.isInteger(value) ? Math.max(0, Math.min(length, value)) : fallback;
}

function editOf(p) {
  const length = view.state.doc.length;
  if (!Number.isInteger(p.from) || !Number.isInteger(p.to) || p.from < 0 || p.to < p.from || p.to > length)
    throw new Error("修改范围无效");
  if (typeof p.text !== "string") throw new Error("缺少替换文字");
  return { from: p.from, to: p.to, text: p.text };
}

// The main selection in source offsets (UTF-16 units, as the app counts them).
function selectionOf() {
  const range = view.state.selection.main;
  return { from: range.from, to: range.to };
}

// One self-contained document for printing: the rendered text with its own style, nothing
// that loads from elsewhere.
function printHTML() {
  const text = view.state.doc.toString();
  const body = DOMPurify.sanitize(kind === "html" ? text : markdownIt.render(text),
    { FORBID_TAGS: ["style", "form", "script", "iframe", "link"], ALLOWED_URI_REGEXP: /^(?:data:image\/|#)/i });
  const title = doc.name.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
  return "<!doctype html><html lang=zh-CN><meta charset=utf-8><title>" + title + "</title>" +
    "<style>" + sheetStyle(false) + "@page{margin:18mm}</style><body>" + body + "</body></html>";
}

function showReferences() {
  const list = $("references");
  list.replaceChildren(...doc.references.map((item) => {
    const chip = document.createElement("span");
    chip.className = "chip";
    const text = typeof item.text === "string" ? item.text.replace(/\s+/g, " ").trim() : "";
    chip.textContent = text.length > 24 ? text.slice(0, 24) + "…" : text;
    chip.title = text.slice(0, 200);
    return chip;
  }));
  list.hidden = doc.references.length === 0;
}

function setMode(mode) {
  doc.mode = mode;
  view.dispatch({ effects: editable.reconfigure(EditorView.editable.of(mode === "edit")) });
  refresh();
}

// ---- drafts: kept in the page's own storage until saved or discarded ----------------------


function draftOf() {
  return { text: view.state.doc.toString(), baseline: doc.baseline, name: doc.name, time: Date.now() };
}

// ---- bytes --------------------------------------------------------------------------------

// The text as the file had it: its line separator and, when it began with one, the mark.
function encode(text) {
  const lines = doc.newline === "\r\n" ? text.replace(/\n/g, "\r\n") : text;
  return bytesBase64(new TextEncoder().encode((doc.bom ? "\uFEFF" : "") + lines));
}

// ---- view ---------------------------------------------------------------------------------

const editable = new Compartment();
// CodeMirror's default colours, rule for rule, each read from a variable of the page's theme
// (editor.css): its own were made for a white page, and on the dark one the Markdown marks
// ("#", "-", "*", ">") and rules in #404740 and #219 all but vanished. A variable follows the
// theme as it changes, with nothing to rebuild.
const highlightStyle = HighlightStyle.define([
  { tag: tags.meta, color: "var(--syntax-mark)" },
  { tag: tags.link, textDecoration: "underline" },
  { tag: tags.heading, textDecoration: "underline", fontWeight: "bold" },
  { tag: tags.emphasis, fontStyle: "italic" },
  { tag: tags.strong, fontWeight: "bold" },
  { tag: tags.strikethrough, textDecoration: "line-through" },
  { tag: tags.keyword, color: "var(--syntax-keyword)" },
  { tag: [tags.atom, tags.bool, tags.url, tags.contentSeparator, tags.labelName], color: "var(--syntax-atom)" },
  { tag: [tags.literal, tags.inserted], color: "var(--syntax-literal)" },
  { tag: [tags.string, tags.deleted], color: "var(--syntax-string)" },
  { tag: [tags.regexp, tags.escape, tags.special(tags.string)], color: "var(--syntax-escape)" },
  { tag: tags.definition(tags.variableName), color: "var(--syntax-definition)" },
  { tag: tags.local(tags.variableName), color: "var(--syntax-local)" },
  { tag: [tags.typeName, tags.namespace], color: "var(--syntax-type)" },
  { tag: tags.className, color: "var(--syntax-class)" },
  { tag: [tags.special(tags.variableName), tags.macroName], color: "var(--syntax-macro)" },
  { tag: tags.definition(tags.propertyName), color: "var(--syntax-property)" },
  { tag: tags.comment, color: "var(--syntax-comment)" },
  { tag: tags.invalid, color: "var(--syntax-invalid)" },
]);
const $ = (id) => document.getElementById(id);
let stateTimer = null;

const view = new EditorView({
  parent: $("editor"),
  state: EditorState.create({
    doc: "",
    extensions: [
      lineNumbers(), highlightActiveLine(), drawSelection(), history(),
      EditorView.lineWrapping,
      syntaxHighlighting(highlightStyle),
      kind === "html" ? html() : markdown(),
      editable.of(EditorView.editable.of(true)),
      keymap.of([{ key: "Mod-s", run: () => { requestSave(false); return true; } },
        ...defaultKeymap, ...historyKeymap, indentWithTab]),
      EditorView.updateListener.of((update) => {
        if (!update.docChanged || !doc.loaded) return;
        doc.revision += 1;
        session.draftChanged();
        clearTimeout(stateTimer);
        stateTimer = setTimeout(() => post("state_changed", {}), 120);
        refresh();
      }),
    ],
  }),
});

const markdownIt = new MarkdownIt({ html: true, linkify: true });

// The user's own HTML and Markdown preview in a sandboxed frame: no script, nothing remote.
const SANITIZE = { FORBID_TAGS: ["style", "form", "meta", "base", "link"], FORBID_ATTR: ["autofocus"],
  ALLOWED_URI_REGEXP: /^(?:data:image\/|#)/i };
// A Markdown file's preview holds only the blocks near its view, so a large file's stays small.
const markdownPreview = kind === "markdown"
  ? windowedPreview($("sheet"), markdownIt, (source, env) => DOMPurify.sanitize(markdownIt.render(source, env), SANITIZE))
  : null;
let previewTheme = null;
function renderPreview() {
  const sheet = $("sheet");
  if (sheet.hidden) return;
  const dark = document.documentElement.dataset.theme === "dark";
  if (markdownPreview) {
    if (previewTheme !== dark) markdownPreview.setStyle(sheetStyle(dark));
    previewTheme = dark;
    markdownPreview.show(view.state.doc);
    return;
  }
  const body = DOMPurify.sanitize(view.state.doc.toString(), SANITIZE);
  sheet.srcdoc = "<!doctype html><meta charset=utf-8>" +
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'\">" +
    "<style>" + sheetStyle(dark) + "</style>" + body;
}

function sheetStyle(dark) {
  const [bg, fg, muted, line, code] = dark
    ? ["#1e1f22", "#e6e7ea", "#9aa0a8", "#35373c", "#2a2c30"]
    : ["#ffffff", "#1f2329", "#646a73", "#e5e6eb", "#f5f6f7"];
  return `body{font:14px/1.7 -apple-system,"Noto Sans CJK SC",sans-serif;margin:16px 20px;` +
    `background:${bg};color:${fg}}img{max-width:100%}a{color:#3370ff}` +
    `h1,h2,h3{line-height:1.3}h1{font-size:26px}h2{font-size:20px}` +
    `blockquote{margin:0;padding:2px 12px;border-left:3px solid ${line};color:${muted}}` +
    `code,pre{background:${code};border-radius:4px}code{padding:1px 4px}pre{padding:8px 12px;overflow:auto}` +
    `table{border-collapse:collapse}td,th{border:1px solid ${line};padding:4px 8px}` +
    `hr{border:0;border-top:1px solid ${line}}`;
}

let previewTimer = null;
function refresh() {
  $("name").textContent = doc.name;
  $("state").textContent = !doc.loaded ? "" : dirty() ? "未保存" : "已保存";
  $("mode").textContent = doc.mode === "edit" ? "查看" : "编辑";
  $("save").disabled = !doc.loaded || doc.mode !== "edit";
  $("saveAs").disabled = !doc.loaded;
  clearTimeout(previewTimer);
  if (!opening) previewTimer = setTimeout(renderPreview, 200);
}

function showState(text) { $("state").textContent = text; }

function requestSave(saveAs) {
  if (!doc.loaded || doc.saving) return;
  doc.saving = true;
  const saveId = crypto.randomUUID();
  doc.exports.set(saveId, view.state.doc);
  post("save_requested", { saveId, base64: encode(view.state.doc.toString()), baseline: doc.baseline, saveAs });
  showState("正在保存…");
}

$("save").addEventListener("click", () => requestSave(false));
$("saveAs").addEventListener("click", () => requestSave(true));
$("mode").addEventListener("click", () => { setMode(doc.mode === "edit" ? "view" : "edit"); post("state_changed", {}); });
$("quote").addEventListener("click", () => {
  if (doc.loaded) post("reference_requested", { action: "add", target: { expectedRevision: doc.revision } });
});
$("preview").addEventListener("click", () => { $("sheet").hidden = !$("sheet").hidden; renderPreview(); });
if (kind === "markdown") $("sheet").hidden = false;

if (!otherPage) bridge.announce({ formats: KINDS, saveConfirmation: true, commands: COMMANDS,
  privateClipboardVersion: 0, copyExportVersion: 0 });
