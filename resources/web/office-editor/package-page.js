// The page shell of the kinds the page holds as a package of bytes (word-processing documents,
// presentations): the bar and its buttons, the document session, saving, references, drafts,
// export and undo. Each change is a new set of bytes, opened and drawn again; the kind brings how
// it opens and draws its bytes and its own read, locate and edit commands.
import { bytesBase64 as encode } from "./drafts.js";
import { documentSession } from "./bridge.js";
import { setTypable } from "./typing.js";

export const COMMANDS = ["configure", "open", "reload", "recover_draft", "discard_draft", "set_mode",
  "get_state", "read_context", "export", "confirm_save", "request_close", "locate",
  "preview_edit", "apply_edit", "undo_edit", "set_references"];

export const el = (tag, props = {}, ...children) => {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children);
  return node;
};

// `kind`: the format; `style`: the kind's rules; `scroll`: the class of the area it draws in;
// `quoteTitle`: the quote button's help; `open(bytes)`: the kind's model of the bytes; `draw(bytes)`:
// shows them (awaited); `check(model, edits)` and `apply(model, checked)`: the kind's edits, checked
// (throwing the refusal) and applied to a model, giving new bytes; `shown(checked)`: a preview's
// edits as the agent sees them; `commands(page)`: the kind's reads, given the page's shared parts;
// `typed`: what was typed into the drawing, `collect()` giving the changes since the last take
// (none: []), `apply(model, changes)` writing them into a model, giving new bytes, and
// `synced(changes)` told once they are the document's.
export function startPackagePage({ kind, style, scroll, quoteTitle, open, draw, check, apply, shown = (c) => c, commands, typed }) {
  const doc = {
    key: null, baseline: null, name: "", loaded: false, mode: "edit", saving: false, closing: false,
    revision: 0, current: null, savedId: null, pkg: null, edits: [], previews: new Map(),
    exports: new Map(), references: [], draft: null, typed: false,
  };
  let versions = 0;
  let taking = Promise.resolve(), takeTimer = null, stateTimer = null;

  const sheet = document.createElement("style");
  sheet.textContent = style;
  document.head.append(sheet);
  // The text kinds' bar and editor stay in the document, out of sight.
  for (const old of document.querySelectorAll("body > .bar, body > .body")) old.style.display = "none";
  const ui = {
    name: el("span", { className: "name" }), state: el("span", { className: "state" }),
    references: el("span", { className: "references", hidden: true }),
    quote: el("button", { type: "button", textContent: "引用选区", title: quoteTitle }),
    undo: el("button", { type: "button", textContent: "撤销" }),
    mode: el("button", { type: "button", textContent: "查看" }),
    saveAs: el("button", { type: "button", textContent: "另存为…" }),
    save: el("button", { type: "button", textContent: "保存", className: "primary" }),
    scroll: el("section", { className: scroll, id: kind }),
    extra: el("div", { hidden: true }),
  };
  document.body.append(
    el("header", { className: "bar" }, ui.name, ui.state, el("span", { className: "grow" }), ui.references,
      ui.quote, ui.undo, ui.mode, ui.saveAs, ui.save),
    el("main", { className: "body" }, ui.scroll, ui.extra));

  const dirty = () => doc.loaded && doc.current !== null && (doc.typed || doc.current.id !== doc.savedId);
  const session = documentSession(doc, {
    openDocument, dirty, draftOf, refresh, showState, showReferences, setMode,
    async restoreDraft(draft) {
      doc.draft = null;
      await load(new Uint8Array(draft.bytes));
      doc.baseline = draft.baseline;
      doc.revision += 1;
    },
    saved(entry) { if (entry) doc.savedId = entry.id; },
  });

  async function load(bytes, snapshot) {
    doc.pkg = await open(bytes);
    doc.current = snapshot || { id: ++versions, bytes };
    await draw(bytes);
  }

  async function openDocument(p, withRecovery) {
    const bytes = await session.openedBytes(p);
    await taking;
    clearTimeout(takeTimer);
    doc.typed = false;
    doc.loaded = false;
    doc.edits = [];
    doc.previews.clear();
    doc.references = [];
    await load(bytes);
    doc.savedId = doc.current.id;
    doc.loaded = true;
    showReferences();
    refresh();
    if (!withRecovery) return {};
    return session.offerDraft(p, (draft) => sameBytes(new Uint8Array(draft.bytes), bytes));
  }

  // A new state of the document: remembered for undo when `before` is given.
  async function change(bytes, before, snapshot) {
    await load(bytes, snapshot);
    if (before) doc.edits.push({ editId: crypto.randomUUID(), before });
    doc.revision += 1;
    doc.previews.clear();
    session.keepDraft();
    refresh();
    session.post("state_changed", {});
  }

  function refuseUnloaded() { if (!doc.loaded || !doc.pkg) throw new Error("文档尚未打开"); }
  function refuseReadOnly() {
    refuseUnloaded();
    if (doc.mode !== "edit") throw new Error("当前为查看模式");
  }

  function setMode(mode) {
    doc.mode = mode;
    refresh();
  }

  // Something was typed: the page counts as changed at once, and what was typed becomes the
  // document's bytes (a draft, an undo step) once the typing pauses.
  function typing() {
    if (!doc.loaded) return;
    doc.typed = true;
    refresh();
    clearTimeout(takeTimer);
    takeTimer = setTimeout(() => take(), 600);
    clearTimeout(stateTimer);
    stateTimer = setTimeout(() => session.post("state_changed", {}), 120);
  }

  // Writes what was typed into a fresh model of the bytes. One take runs at a time.
  function take() {
    taking = taking.then(async () => {
      clearTimeout(takeTimer);
      if (!typed || !doc.typed || !doc.loaded) return;
      doc.typed = false;
      const changes = typed.collect();
      if (!changes.length) { refresh(); session.post("state_changed", {}); return; }
      const before = doc.current;
      try {
        const fresh = await open(before.bytes);
        const bytes = await typed.apply(fresh, changes);
        if (doc.pkg && "picked" in doc.pkg) fresh.picked = doc.pkg.picked;
        doc.pkg = fresh;
        doc.current = { id: ++versions, bytes };
        doc.edits.push({ editId: crypto.randomUUID(), before });
        doc.revision += 1;
        doc.previews.clear();
        typed.synced(changes);
      } catch (error) {
        showState("输入未能写入文档：" + String(error.message || error));
        return;
      }
      session.keepDraft();
      refresh();
      session.post("state_changed", {});
    });
    return taking;
  }

  async function requestSave(saveAs) {
    if (!doc.loaded || doc.saving) return;
    await take();
    if (doc.saving) return;
    doc.saving = true;
    const saveId = crypto.randomUUID();
    doc.exports.set(saveId, doc.current);
    session.post("save_requested", { saveId, base64: encode(doc.current.bytes), baseline: doc.baseline, saveAs });
    showState("正在保存…");
  }

  function showReferences() {
    ui.references.replaceChildren(...doc.references.map((item) => {
      const text = typeof item.text === "string" ? item.text.replace(/\s+/g, " ").trim() : "";
      return el("span", { className: "chip", textContent: text.length > 24 ? text.slice(0, 24) + "…" : text, title: text.slice(0, 200) });
    }));
    ui.references.hidden = doc.references.length === 0;
  }

  function refresh() {
    ui.name.textContent = doc.name;
    ui.state.textContent = !doc.loaded ? "" : doc.saving ? "正在保存…" : dirty() ? "未保存" : "已保存";
    ui.mode.textContent = doc.mode === "edit" ? "查看" : "编辑";
    ui.undo.disabled = !doc.loaded || doc.mode !== "edit" || (doc.edits.length === 0 && !doc.typed);
    ui.save.disabled = !doc.loaded || doc.mode !== "edit";
    ui.saveAs.disabled = !doc.loaded;
    setTypable(ui.scroll, doc.loaded && doc.mode === "edit");
  }

  function showState(text) { ui.state.textContent = text; }

  function draftOf() { return { bytes: doc.current.bytes, baseline: doc.baseline, name: doc.name, time: Date.now() }; }

  const page = { doc, ui, expectRevision: session.expectRevision, refuseUnloaded, typing, take };
  const handlers = {
    ...session.handlers,
    configure(p) {
      if (p.theme === "dark" || p.theme === "light") document.documentElement.dataset.theme = p.theme;
      if (typeof p.readOnly === "boolean") setMode(p.readOnly ? "view" : "edit");
      return {};
    },
    export(p) {
      session.expectRevision(p.expectedRevision);
      refuseUnloaded();
      const saveId = crypto.randomUUID();
      doc.exports.set(saveId, doc.current);
      return { saveId, base64: encode(doc.current.bytes), baseline: doc.baseline, saveAs: p.saveAs === true };
    },
    preview_edit(p) {
      session.expectRevision(p.expectedRevision);
      refuseReadOnly();
      const edits = check(doc.pkg, p.edits);
      const previewId = crypto.randomUUID();
      doc.previews.set(previewId, { revision: doc.revision, edits });
      return { previewId, revision: doc.revision, edits: shown(edits) };
    },
    async apply_edit(p) {
      session.expectRevision(p.expectedRevision);
      refuseReadOnly();
      let edits = p.edits;
      if (typeof p.previewId === "string") {
        const preview = doc.previews.get(p.previewId);
        if (!preview || preview.revision !== doc.revision) throw new Error("预览已失效，请重新 preview_edit");
        edits = preview.edits;
      }
      // A fresh model of the bytes takes the edits: a refusal half-way leaves the document as it was.
      const before = doc.current;
      const fresh = await open(before.bytes);
      const bytes = await apply(fresh, check(fresh, edits));
      await change(bytes, before);
      return { editId: doc.edits[doc.edits.length - 1].editId, revision: doc.revision };
    },
    async undo_edit(p) {
      refuseReadOnly();
      const last = doc.edits[doc.edits.length - 1];
      if (!last || (p.editId && p.editId !== last.editId)) throw new Error("没有可撤销的修改");
      doc.edits.pop();
      await change(last.before.bytes, null, last.before);
      return { revision: doc.revision };
    },
    ...commands(page),
  };
  // Whatever reads, changes or hands over the document first takes in what was typed.
  for (const name of ["preview_edit", "apply_edit", "undo_edit", "request_close", "set_mode",
    "get_state", "read_context", "locate"]) {
    const handler = handlers[name];
    if (handler) handlers[name] = async (p) => { await take(); return handler(p); };
  }
  // An export asked for at a revision gives what is typed by now, even if typing moved it on.
  const exportNow = handlers.export;
  handlers.export = async (p) => {
    session.expectRevision(p.expectedRevision);
    await take();
    return exportNow({ ...p, expectedRevision: undefined });
  };
  const bridge = session.connect({ handlers, events: session.events });

  ui.undo.addEventListener("click", () => handlers.undo_edit({}).catch((error) => showState(error.message)));
  ui.save.addEventListener("click", () => requestSave(false));
  ui.saveAs.addEventListener("click", () => requestSave(true));
  ui.mode.addEventListener("click", () => { setMode(doc.mode === "edit" ? "view" : "edit"); session.post("state_changed", {}); });
  ui.quote.addEventListener("click", () => {
    if (doc.loaded) session.post("reference_requested", { action: "add", target: { expectedRevision: doc.revision } });
  });
  document.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key === "s") { event.preventDefault(); requestSave(false); }
  });
  refresh();

  bridge.announce({ formats: [kind], saveConfirmation: true, commands: COMMANDS,
    privateClipboardVersion: 0, copyExportVersion: 0 });
  return page;
}

function sameBytes(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
