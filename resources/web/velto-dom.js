// The page script of the app's own pages: small DOM helpers that the app's page automation
// calls by name. It defines them once per document and touches nothing else.
(function () {
  if (window.__veltoDom) return;
  function find(selector) {
    try { return document.querySelector(selector); } catch (e) { return null; }
  }
  window.__veltoDom = Object.freeze({
    version: 1,
    text: function (selector) {
      var node = selector ? find(selector) : document.body;
      return node ? String(node.innerText || node.textContent || '') : null;
    },
    click: function (selector) {
      var node = find(selector);
      if (!node || typeof node.click !== 'function') return false;
      node.click();
      return true;
    },
    fill: function (selector, value) {
      var node = find(selector);
      if (!node || !('value' in node)) return false;
      node.value = String(value);
      node.dispatchEvent(new Event('input', { bubbles: true }));
      node.dispatchEvent(new Event('change', { bubbles: true }));
      return true;
    }
  });
})();
