// Recovery drafts of every kind of the editor page, kept in the page's own storage under the
// document key until the document is saved or the draft discarded.
export const drafts = (() => {
  let opened = null;
  const db = () => opened || (opened = new Promise((resolve, reject) => {
    const request = indexedDB.open("velto-office-drafts", 1);
    request.onupgradeneeded = () => request.result.createObjectStore("drafts");
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  }));
  // Settles once the transaction has committed, not when its request succeeds: a write answered
  // earlier could still be lost with a page closed right after it.
  const run = async (mode, step) => {
    const transaction = (await db()).transaction("drafts", mode);
    return new Promise((resolve, reject) => {
      const request = step(transaction.objectStore("drafts"));
      transaction.oncomplete = () => resolve(request.result);
      transaction.onerror = transaction.onabort = () => reject(request.error || transaction.error);
    });
  };
  return {
    get: (key) => key ? run("readonly", (s) => s.get(key)) : Promise.resolve(null),
    put: (key, value) => key ? run("readwrite", (s) => s.put(value, key)) : Promise.resolve(),
    remove: (key) => key ? run("readwrite", (s) => s.delete(key)) : Promise.resolve(),
  };
})();

// Bytes to and from the standard Base64 the bridge carries.
export function base64Bytes(base64) {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function bytesBase64(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}
