// The page's side of the app bridge, for the kinds with a page of their own: one envelope each
// way, each awaited command answered by "<command>.result" with its request id, and "ready"
// repeated until the app first speaks (a post made while the app still counts the page as
// loading is not delivered).
export const PROTO = "ivra/local/1";

// `state()` is sent with every message; `documentKey()` names the open document, if any.
export function openBridge({ state, documentKey, handlers, events }) {
  const instanceId = crypto.randomUUID();
  let heard = false;
  const post = (type, payload, reqId) => {
    const host = window.__VELTO_OFFICE_NATIVE__;
    if (!host) return;
    const envelope = { proto: PROTO, type, instanceId, payload: { ...state(), ...payload } };
    const key = documentKey();
    if (key) envelope.documentKey = key;
    if (reqId) envelope.reqId = reqId;
    host.postMessage(envelope);
  };
  window.__VELTO_OFFICE_RECEIVE__ = async (envelope) => {
    if (!envelope || envelope.proto !== PROTO || typeof envelope.type !== "string") return;
    heard = true;
    if (!envelope.reqId) return events[envelope.type]?.(envelope.payload || {});
    try {
      const handler = handlers[envelope.type];
      if (!handler) throw new Error("不支持的命令 " + envelope.type);
      const result = await handler(envelope.payload || {});
      post(envelope.type + ".result", { ok: true, ...result }, envelope.reqId);
    } catch (error) {
      post(envelope.type + ".result", { ok: false, message: String(error.message || error) }, envelope.reqId);
    }
  };
  const announce = (declarations) => {
    if (heard) return;
    post("ready", declarations);
    setTimeout(() => announce(declarations), 1000);
  };
  return { post, announce };
}
