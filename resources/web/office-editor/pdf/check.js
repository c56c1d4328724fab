// pdf-lib's check whether a file may be changed, in a worker of its own: it parses the whole
// file, which on the page's thread held up pdf.js reading the file and drawing its first page.
import { ParseSpeeds } from "pdf-lib";
import { loadForEditing } from "./edits.js";

self.onmessage = async ({ data }) => {
  const { protection } = await loadForEditing(data.bytes, ParseSpeeds.Fastest);
  self.postMessage({ id: data.id, protection });
};
self.postMessage({ started: true });
