// The editor page for PDF documents. Like the text kinds it never touches the disk: the app
// hands it the bytes with "open" and writes what "export" and "save_requested" give back.
// pdf.js shows the pages; pdf-lib makes the changes ("pdf-edit-1"), each one a new set of
// bytes that is shown at once and can be undone.
import { bytesBase64 as encode } from "../drafts.js";
import { documentSession } from "../bridge.js";
import { PdfViewer } from "./viewer.js";
import { pdfStyle } from "./style.js";
import {
  VERSION, OPERATIONS, OPERATION_EXAMPLES, PROTECTION_TEXT, loadForEditing, checkOperations,
  applyOperations, saveBytes,
} from "./edits.js";

const COMMANDS = ["configure", "open", "reload", "recover_draft", "discard_draft", "set_mode",
  "get_state", "read_context", "export", "confirm_save", "request_close", "locate",
  "preview_edit", "apply_edit", "undo_edit", "set_references", "print"];
const EDIT_COMMANDS = ["preview_edit", "apply_edit", "undo_edit"];

export function startPdfEditor() {
  const doc = {
    key: null, baseline: null, name: "", loaded: false, mode: "edit", saving: false, closing: false,
    revision: 0, current: null, savedId: null, pdf: null, protection: null, edits: [],
    previews: new Map(), exports: new Map(), references: [], draft: null,
    saveState: { status: "idle" },
  };
  let versions = 0;

  // ---- view ---------------------------------------------------------------------------------

  const style = document.createElement("style");
  style.textContent = pdfStyle;
  document.head.append(style);
  // The text kinds' bar and editor stay in the document, out of sight.
  for (const old of document.querySelectorAll("body > .bar, body > .body")) old.style.display = "none";
  const el = (tag, props = {}, ...children) => {
    const node = Object.assign(document.createElement(tag), props);
    node.append(...children);
    return node;
  };
  const ui = {
    name: el("span", { className: "name" }), state: el("span", { className: "state" }),
    lock: el("span", { className: "lock", hidden: true }), references: el("span", { className: "references", hidden: true }),
    quote: el("button", { type: "button", textContent: "引用选区", title: "把选中的文字引用到下一轮对话" }),
    highlight: el("button", { type: "button", textContent: "高亮" }),
    note: el("button", { type: "button", textContent: "批注" }),
    undo: el("button", { type: "button", textContent: "撤销" }),
    mode: el("button", { type: "button", textContent: "查看" }),
    saveAs: el("button", { type: "button", textContent: "另存为…" }),
    save: el("button", { type: "button", textContent: "保存", className: "primary" }),
    scroll: el("section", { className: "pdf-scroll", id: "pdf" }),
  };
  document.body.append(
    el("header", { className: "bar" }, ui.name, ui.state, ui.lock, el("span", { className: "grow" }), ui.references,
      ui.quote, ui.highlight, ui.note, ui.undo, ui.mode, ui.saveAs, ui.save),
    el("main", { className: "body" }, ui.scroll));
  const viewer = new PdfViewer(ui.scroll);

  // Whether a file may be changed is checked off the page's thread, by a worker started with the
  // page: pdf-lib parses the whole file, which here held up pdf.js reading and drawing it. The
  // worker checks the first file only and goes (its heap held some 15 MB); later openings in the
  // page, and every opening should the worker fail, are checked here.
  let checker = null;
  const pending = new Map();  // check number → { bytes, resolve }
  let checks = 0;
  let checkerReady;
  const checkerStarted = new Promise((resolve) => { checkerReady = resolve; });
  const checkHere = (bytes) => loadForEditing(bytes).then((model) => model.protection);
  try { checker = new Worker(new URL("pdf/check.js", location.href).href); } catch { checkerReady(); }
  if (checker) checker.onmessage = ({ data }) => {
    if (data.started) return checkerReady();
    pending.get(data.id)?.resolve(data.protection);
    pending.delete(data.id);
    if (pending.size === 0) {
      checker.terminate();
      checker = null;
    }
  };
  if (checker) checker.onerror = () => {
    checker = null;
    checkerReady();
    for (const { bytes, resolve } of pending.values()) checkHere(bytes).then(resolve);
    pending.clear();
  };
  function protectionOf(bytes) {
    if (!checker) return checkHere(bytes);
    return new Promise((resolve) => {
      pending.set(++checks, { bytes, resolve });
      checker.postMessage({ id: checks, bytes });
    });
  }

  // ---- bridge -------------------------------------------------------------------------------

  const dirty = () => doc.loaded && doc.current !== null && doc.current.id !== doc.savedId;
  const editable = () => doc.loaded && !doc.protection && doc.mode === "edit";

  const session = documentSession(doc, {
    openDocument, dirty, draftOf, refresh, showState, showReferences, setMode,
    async restoreDraft(draft) {
      doc.draft = null;
      await change(new Uint8Array(draft.bytes), null);
      doc.baseline = draft.baseline;
    },
    saved(entry, p) {
      if (entry) doc.savedId = entry.id;
      doc.saveState = { status: "saved", saveId: p.saveId, name: typeof p.name === "string" ? p.name : doc.name, time: Date.now() };
    },
    saveFailed(p) {
      doc.saveState = { status: "failed", saveId: p.saveId, message: String(p.message || "保存失败") };
      showState(doc.saveState.message);
    },
  });
  const { expectRevision, post } = session;

  const handlers = {
    ...session.handlers,
    configure(p) {
      if (p.theme === "dark" || p.theme === "light") document.documentElement.dataset.theme = p.theme;
      if (typeof p.readOnly === "boolean") setMode(p.readOnly ? "view" : "edit");
      return {};
    },
    get_state() {
      return { kind: "pdf", pages: viewer.pageCount, page: viewer.currentPage(), readOnlyContent: !!doc.protection,
        protection: doc.protection, saveState: doc.saveState, canUndo: doc.edits.length > 0 };
    },
    async read_context(p) {
      expectRevision(p.expectedRevision);
      const pageOf = () => Number.isInteger(p.page) && p.page >= 1 && p.page <= viewer.pageCount ? p.page : viewer.currentPage() || 1;
      switch (p.query) {
        case "capabilities": return capabilities();
        case "operation_examples": return { version: VERSION, coordinates: "PDF 磅，左下原点；页码从 1 起", examples: doc.protection ? [] : OPERATION_EXAMPLES };
        case "text_items": {
          const page = pageOf();
          const items = await viewer.items(page);
          const count = Number.isInteger(p.count) && p.count > 0 ? Math.min(p.count, 2000) : 500;
          return { page, total: items.length, items: items.slice(0, count) };
        }
        case "annotations": { const annotations = await viewer.annotations(); return { count: annotations.length, annotations }; }
        case "fields": return { fields: await viewer.fields() };
        case "export_info": return { saveState: doc.saveState, dirty: dirty(), revision: doc.revision };
        default: {
          const picked = viewer.selection();
          const page = picked ? picked.page : pageOf();
          const text = (await viewer.lines(page)).join("\n");
          return { kind: "pdf", pages: viewer.pageCount, page: picked ? picked.page : null,
            selection: picked ? picked.text : "", rects: picked ? picked.rects : [], text: text.slice(0, 16000),
            readOnlyContent: true };
        }
      }
    },
    async print() {
      session.requestPrint(await printHTML());
      return {};
    },
    export(p) {
      expectRevision(p.expectedRevision);
      refuseProtected();
      const saveId = crypto.randomUUID();
      doc.exports.set(saveId, doc.current);
      return { saveId, base64: encode(doc.current.bytes), baseline: doc.baseline, saveAs: p.saveAs === true };
    },
    async locate(p) {
      const query = typeof p.query === "string" ? p.query.trim() : "";
      if (!query) throw new Error("缺少要查找的文字");
      const matches = [];
      for (let page = 1; page <= viewer.pageCount && matches.length < 20; page++) {
        for (const item of await viewer.items(page)) {
          if (item.str.includes(query)) matches.push({ page, text: item.str, rect: [item.x, item.y, item.x + item.width, item.y + item.height] });
          if (matches.length >= 20) break;
        }
      }
      if (matches.length) viewer.showPage(matches[0].page);
      return { matches };
    },
    preview_edit(p) {
      expectRevision(p.expectedRevision);
      refuseProtected();
      const operations = checkOperations(p.operations, viewer.pageCount);
      const previewId = crypto.randomUUID();
      doc.previews.set(previewId, { revision: doc.revision, operations });
      return { previewId, revision: doc.revision, operations };
    },
    async apply_edit(p) {
      expectRevision(p.expectedRevision);
      refuseProtected();
      const preview = doc.previews.get(p.previewId);
      if (!preview || preview.revision !== doc.revision) throw new Error("预览已失效，请重新 preview_edit");
      doc.previews.delete(p.previewId);
      if (preview.operations[0].type === "save") {
        if (doc.saving) throw new Error("正在保存");
        requestSave(preview.operations[0].saveAs);
        return { saving: true, saveState: doc.saveState };
      }
      if (doc.mode !== "edit") throw new Error("当前为查看模式");
      const before = doc.current;
      const pdf = await editingModel();
      await applyOperations(pdf, preview.operations);
      await change(await saveBytes(pdf), before);
      return { editId: doc.edits[doc.edits.length - 1].editId, revision: doc.revision };
    },
    async undo_edit(p) {
      const last = doc.edits[doc.edits.length - 1];
      if (!last || (p.editId && p.editId !== last.editId)) throw new Error("没有可撤销的修改");
      doc.edits.pop();
      await change(last.before.bytes, null, last.before);
      return { revision: doc.revision };
    },
  };

  const bridge = session.connect({ handlers, events: session.events });

  // ---- document -----------------------------------------------------------------------------

  function capabilities() {
    const base = { version: VERSION, kind: "pdf", pages: viewer.pageCount, ocr: false,
      coordinates: "PDF 磅，左下原点；页码从 1 起" };
    // A protected file declares nothing that would change it.
    if (doc.protection) return { ...base, readOnly: true, protection: doc.protection, reason: PROTECTION_TEXT[doc.protection],
      commands: COMMANDS.filter((c) => !EDIT_COMMANDS.includes(c) && c !== "export") };
    return { ...base, readOnly: false, commands: COMMANDS, operations: OPERATIONS,
      queries: ["capabilities", "operation_examples", "text_items", "annotations", "fields", "selection", "export_info"] };
  }

  async function openDocument(p, withRecovery) {
    const bytes = await session.openedBytes(p);
    doc.loaded = false;
    doc.edits = [];
    doc.previews.clear();
    doc.references = [];
    doc.saveState = { status: "idle" };
    await load(bytes);
    doc.savedId = doc.current.id;
    doc.loaded = true;
    if (doc.protection) setMode("view");
    showReferences();
    refresh();
    if (!withRecovery || doc.protection) return {};
    return session.offerDraft(p, (draft) => sameBytes(draft.bytes, bytes));
  }

  // Makes `bytes` what the page holds and shows them. pdf-lib's model holds a copy of every
  // stream in the file, so an opened file keeps it only once it is edited: until then the model
  // only tells whether the file may be changed, and goes.
  async function load(bytes, snapshot, editing) {
    // pdf.js reads the file in its worker while pdf-lib checks it in another (or, for an edit's
    // result, here, as the next edit changes that model).
    const [model] = await Promise.all([
      editing ? loadForEditing(bytes) : protectionOf(bytes).then((protection) => ({ pdf: null, protection })),
      viewer.show(bytes)]);
    doc.pdf = editing ? model.pdf : null;
    doc.protection = model.protection;
    doc.current = snapshot || { id: ++versions, bytes };
  }

  // pdf-lib's model of what the page holds, read again from its bytes after an opening.
  async function editingModel() {
    if (!doc.pdf) doc.pdf = (await loadForEditing(doc.current.bytes)).pdf;
    return doc.pdf;
  }

  // A new state of the document: remembered for undo when `before` is given.
  async function change(bytes, before, snapshot) {
    await load(bytes, snapshot, true);
    if (before) doc.edits.push({ editId: crypto.randomUUID(), before });
    doc.revision += 1;
    doc.previews.clear();
    session.keepDraft();
    refresh();
    post("state_changed", {});
  }

  function refuseProtected() {
    if (!doc.loaded) throw new Error("文档尚未打开");
    if (doc.protection) throw new Error(PROTECTION_TEXT[doc.protection]);
  }

  function setMode(mode) {
    doc.mode = doc.protection ? "view" : mode;
    refresh();
  }

  function requestSave(saveAs) {
    if (!doc.loaded || doc.saving || doc.protection) return;
    doc.saving = true;
    const saveId = crypto.randomUUID();
    doc.exports.set(saveId, doc.current);
    doc.saveState = { status: "saving", saveId, saveAs };
    post("save_requested", { saveId, base64: encode(doc.current.bytes), baseline: doc.baseline, saveAs });
    showState("正在保存…");
  }

  // One self-contained document for printing: the text of every page, nothing loaded from elsewhere.
  async function printHTML() {
    const escape = (text) => text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
    const pages = [];
    for (let page = 1; page <= viewer.pageCount; page++) {
      const lines = await viewer.lines(page);
      pages.push("<section>" + lines.map((line) => "<p>" + escape(line) + "</p>").join("") + "</section>");
    }
    return "<!doctype html><html lang=zh-CN><meta charset=utf-8><title>" + escape(doc.name) + "</title>" +
      "<style>@page{margin:18mm}body{font:12pt/1.6 \"Noto Sans CJK SC\",sans-serif;color:#000}" +
      "section{page-break-after:always}section:last-child{page-break-after:auto}p{margin:0 0 4pt}</style>" +
      "<body>" + pages.join("") + "</body></html>";
  }

  function showReferences() {
    ui.references.replaceChildren(...doc.references.map((item) => {
      const text = typeof item.text === "string" ? item.text.replace(/\s+/g, " ").trim() : "";
      return el("span", { className: "chip", textContent: (item.page ? "第 " + item.page + " 页 " : "") +
        (text.length > 20 ? text.slice(0, 20) + "…" : text), title: text.slice(0, 200) });
    }));
    ui.references.hidden = doc.references.length === 0;
  }

  function refresh() {
    ui.name.textContent = doc.name;
    ui.state.textContent = !doc.loaded ? "" : doc.saving ? "正在保存…" : dirty() ? "未保存" : "已保存";
    ui.lock.hidden = !doc.protection;
    ui.lock.textContent = doc.protection ? PROTECTION_TEXT[doc.protection] : "";
    ui.mode.textContent = doc.mode === "edit" ? "查看" : "编辑";
    ui.mode.disabled = !!doc.protection;
    for (const button of [ui.highlight, ui.note, ui.save]) button.disabled = !editable();
    ui.undo.disabled = !editable() || doc.edits.length === 0;
    ui.saveAs.disabled = !doc.loaded || !!doc.protection;
  }

  function showState(text) { ui.state.textContent = text; }

  // ---- drafts: the changed bytes, kept until saved or discarded ----------------------------

  function draftOf() { return { bytes: doc.current.bytes, baseline: doc.baseline, name: doc.name, time: Date.now() }; }

  // ---- the user's own edits -----------------------------------------------------------------

  async function edit(operations) {
    try {
      const before = doc.current;
      const checked = checkOperations(operations, viewer.pageCount);
      const pdf = await editingModel();
      await applyOperations(pdf, checked);
      await change(await saveBytes(pdf), before);
    } catch (error) {
      showState(String(error.message || error));
    }
  }

  ui.highlight.addEventListener("click", () => {
    const picked = viewer.selection();
    if (!picked || !picked.rects.length) return showState("请先选择文字");
    edit([{ type: "highlight", page: picked.page, rects: picked.rects }]);
  });
  ui.note.addEventListener("click", () => {
    const picked = viewer.selection();
    const page = picked ? picked.page : viewer.currentPage();
    if (!page) return;
    const text = window.prompt("批注内容", "");
    if (!text) return;
    const [x, y] = picked && picked.rects.length ? [picked.rects[0][2], picked.rects[0][3]] : [36, 36];
    edit([{ type: "note", page, x, y, text }]);
  });
  ui.undo.addEventListener("click", () => handlers.undo_edit({}).catch((error) => showState(error.message)));
  ui.save.addEventListener("click", () => requestSave(false));
  ui.saveAs.addEventListener("click", () => requestSave(true));
  ui.mode.addEventListener("click", () => { setMode(doc.mode === "edit" ? "view" : "edit"); post("state_changed", {}); });
  ui.quote.addEventListener("click", () => {
    if (doc.loaded) post("reference_requested", { action: "add", target: { expectedRevision: doc.revision } });
  });
  document.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key === "s") { event.preventDefault(); requestSave(false); }
  });
  refresh();

  // Ready once both workers are: a page kept spare is then wholly warm when a file comes.
  Promise.all([viewer.started, checkerStarted]).then(() => bridge.announce({ formats: ["pdf"],
    saveConfirmation: true, commands: COMMANDS, privateClipboardVersion: 0, copyExportVersion: 0 }));
}

// ---- bytes ----------------------------------------------------------------------------------

function sameBytes(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
