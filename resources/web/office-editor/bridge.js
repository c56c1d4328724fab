// The page's side of the app bridge, for every kind of the editor page: one envelope each
// way, each awaited command answered by "<command>.result" with its request id, and "ready"
// repeated until the app first speaks (a post made while the app still counts the page as
// loading is not delivered).
import { drafts, base64Bytes } from "./drafts.js";

export const PROTO = "ivra/local/1";

// The opening's steps on the page's own timeline ("velto-<step>"), read by the benchmark.
export const mark = (step) => performance.mark("velto-" + step);

// `state()` is sent with every message; `documentKey()` names the open document, if any. A
// bridge opened with `listen: false` only posts: the text kinds' controls stay in the page while
// another kind's bundle answers the app.
export function openBridge({ state, documentKey, handlers, events, listen = true }) {
  const instanceId = crypto.randomUUID();
  let heard = false;
  mark("bridge");
  const post = (type, payload, reqId) => {
    const host = window.__VELTO_OFFICE_NATIVE__;
    if (!host) return;
    const envelope = { proto: PROTO, type, instanceId, payload: { ...state(), ...payload } };
    const key = documentKey();
    if (key) envelope.documentKey = key;
    if (reqId) envelope.reqId = reqId;
    host.postMessage(envelope);
  };
  if (listen) window.__VELTO_OFFICE_RECEIVE__ = async (envelope) => {
    if (!envelope || envelope.proto !== PROTO || typeof envelope.type !== "string") return;
    heard = true;
    if (!envelope.reqId) return events[envelope.type]?.(envelope.payload || {});
    const opening = envelope.type === "open" || envelope.type === "reload";
    if (opening) mark(envelope.type + "-received");
    try {
      const handler = handlers[envelope.type];
      if (!handler) throw new Error("不支持的命令 " + envelope.type);
      const result = await handler(envelope.payload || {});
      if (opening) mark(envelope.type + "-done");
      post(envelope.type + ".result", { ok: true, ...result }, envelope.reqId);
    } catch (error) {
      post(envelope.type + ".result", { ok: false, message: String(error.message || error) }, envelope.reqId);
    }
  };
  const announce = (declarations) => {
    if (heard) return;
    mark("ready");
    post("ready", declarations);
    setTimeout(() => announce(declarations), 1000);
  };
  return { post, announce };
}

// The bytes at an address of the page's own origin. Not fetch(): this engine offers it to the
// web's own schemes only.
export function readOffered(url) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    const failed = () => reject(new Error("无法读取文件内容，请重试"));
    request.open("GET", url);
    request.responseType = "arraybuffer";
    request.onload = () => (request.status === 200 && request.response ? resolve(new Uint8Array(request.response)) : failed());
    request.onerror = failed;
    request.send();
  });
}

// What every kind does alike with its open document: the state every message carries, opening,
// the draft kept in the page's storage, the save the app confirms, closing, references and
// printing. `doc` holds key, baseline, name, revision, loaded, mode, saving, closing, draft,
// exports and references; `page` brings what differs: openDocument(p, withRecovery),
// restoreDraft(draft), dirty(), draftOf(), refresh(), showState(text), showReferences(),
// setMode(mode), saved(entry, p) to take a confirmed export in, optionally saveFailed(p), and
// draftDelay, the quiet time before a changed draft is written (none: at once).
export function documentSession(doc, page) {
  let draftTimer = null;
  let bridge = null;
  let lookup = null;  // { key, draft }: the draft of the document being opened, asked for early
  const session = {
    // Opens the bridge with the kind's commands and events; posts go through it from then on.
    connect({ handlers, events, listen }) {
      const state = () => ({ revision: doc.revision, dirty: page.dirty(), loaded: doc.loaded, saving: doc.saving,
        busy: false, ui: { mode: doc.mode }, name: doc.name });
      bridge = openBridge({ state, documentKey: () => doc.key, handlers, events, listen });
      return bridge;
    },
    post(type, payload, reqId) { bridge.post(type, payload, reqId); },
    // An "open" or "reload" checked, the document's identity taken from it: its bytes, read
    // from the address the app offers them at (or carried as Base64).
    async openedBytes(p) {
      const offered = typeof p.bytesUrl === "string";
      if ((!offered && typeof p.base64 !== "string") || typeof p.documentKey !== "string") throw new Error("打开参数无效");
      const bytes = offered ? await readOffered(p.bytesUrl) : base64Bytes(p.base64);
      mark("bytes");
      doc.key = p.documentKey;
      // The draft is looked up while the kind parses, not after it.
      lookup = { key: doc.key, draft: drafts.get(doc.key) };
      lookup.draft.catch(() => {});
      doc.baseline = p.baseline;
      doc.name = typeof p.name === "string" ? p.name : "";
      return bytes;
    },
    expectRevision(revision) {
      if (revision !== undefined && revision !== doc.revision) throw new Error("文档已变化，请重新读取状态");
    },
    reportDraft(error) {
      session.post("draft_failed", { message: "草稿保存失败：" + String(error && error.message || error) });
    },
    // The draft follows the document: kept while it differs from the file, removed once not.
    keepDraft() {
      if (!doc.key || !doc.loaded || doc.closing) return;
      (page.dirty() ? drafts.put(doc.key, page.draftOf()) : drafts.remove(doc.key)).catch(session.reportDraft);
    },
    draftChanged() {
      clearTimeout(draftTimer);
      if (!page.draftDelay) return session.keepDraft();
      draftTimer = setTimeout(session.keepDraft, page.draftDelay);
    },
    // What "open" answers about a draft left from before, unless `unusable(draft)`.
    async offerDraft(p, unusable) {
      let draft = null;
      const pending = lookup && lookup.key === doc.key ? lookup.draft : drafts.get(doc.key);
      lookup = null;
      try { draft = await pending; } catch (error) { session.reportDraft(error); }
      if (!draft || unusable(draft)) { doc.draft = null; return {}; }
      doc.draft = draft;
      return { recovery: { kind: "draft", baselineMatches: draft.baseline === p.baseline } };
    },
    requestPrint(html) {
      session.post("print_requested", { requestId: crypto.randomUUID(), html, baseUrl: location.origin + "/" });
    },
    handlers: {
      open(p) { return page.openDocument(p, true); },
      reload(p) { return page.openDocument(p, false); },
      async recover_draft() {
        const draft = doc.draft;
        if (!draft) throw new Error("没有可恢复的草稿");
        await page.restoreDraft(draft);
        return { identity: { baseline: draft.baseline } };
      },
      async discard_draft() {
        doc.draft = null;
        await drafts.remove(doc.key);
        return {};
      },
      set_mode(p) {
        page.setMode(p.mode === "view" ? "view" : "edit");
        return { ui: { mode: doc.mode } };
      },
      set_references(p) {
        session.expectRevision(p.expectedRevision);
        doc.references = Array.isArray(p.items) ? p.items.filter((item) => item && typeof item === "object") : [];
        page.showReferences();
        return {};
      },
      async confirm_save(p) {
        const entry = doc.exports.get(p.saveId);
        doc.exports.delete(p.saveId);
        doc.saving = false;
        if (p.success !== true) {
          if (page.saveFailed) page.saveFailed(p); else page.showState(p.message || "保存失败");
          return {};
        }
        page.saved(entry, p);
        const oldKey = doc.key;
        doc.baseline = p.baseline;
        doc.key = p.documentKey || doc.key;
        if (typeof p.name === "string") doc.name = p.name;
        await drafts.remove(oldKey);
        if (page.dirty()) session.draftChanged(); else await drafts.remove(doc.key);
        page.refresh();
        return {};
      },
      async request_close(p) {
        doc.closing = true;
        clearTimeout(draftTimer);
        if (p.discard === true) await drafts.remove(doc.key);
        else if (page.dirty()) await drafts.put(doc.key, page.draftOf());
        return {};
      },
    },
    // What the app tells the page without awaiting an answer.
    events: {
      print_finished(p) { page.showState(p.ok === true ? "已送去打印" : String(p.message || "打印失败")); },
    },
  };
  return session;
}
