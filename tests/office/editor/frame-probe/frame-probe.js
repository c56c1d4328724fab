// A document of the editor page's own origin that, loaded in a frame of the page, speaks to
// the app through the page's bridge object with the identity the query gives it.
const asked = new URLSearchParams(location.search);
parent.__VELTO_OFFICE_NATIVE__.postMessage({
  proto: "ivra/local/1", type: "relay_error", instanceId: asked.get("instance"),
  documentKey: asked.get("key"), payload: { message: "来自子框架" } });
