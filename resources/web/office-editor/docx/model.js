// The word-processing package as the page edits it: the original zip kept whole in JSZip, the
// paragraphs of the body and of each header and footer numbered `pi` in document order, and
// edits that rewrite only the XML parts they change. A paragraph whose content the page does
// not model (fields, drawings, content controls, tracked changes, links, notes, comments)
// cannot be edited: such an edit is refused before anything changes.
import JSZip from "jszip";
import { spliceRuns } from "../typing.js";

export const VERSION = "docx-edit-1";
const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const BODY = "word/document.xml";
// What an editable paragraph and its runs may hold; anything else would be lost by an edit.
const PARAGRAPH_CHILDREN = new Set(["pPr", "r", "proofErr", "bookmarkStart", "bookmarkEnd"]);
const RUN_CHILDREN = new Set(["rPr", "t", "tab", "br", "lastRenderedPageBreak"]);
const LOCKED = "此段落含域、图片、内容控件、修订、链接或其他无法保留的内容，不能修改";

export async function openPackage(bytes) {
  const zip = await JSZip.loadAsync(bytes);
  if (!zip.file(BODY)) throw new Error("不是有效的 Word 文档（缺少正文）");
  const names = Object.keys(zip.files).filter((name) => /^word\/(header|footer)\d*\.xml$/.test(name)).sort();
  const parts = new Map();
  for (const name of [BODY, ...names]) {
    const xml = new DOMParser().parseFromString(await zip.file(name).async("string"), "application/xml");
    if (xml.getElementsByTagName("parsererror").length) throw new Error("文档内容无法解析：" + name);
    parts.set(partName(name), { name, xml });
  }
  // The styles are read only for what Enter at a paragraph's end gives the next paragraph.
  const stylesFile = zip.file("word/styles.xml");
  const styles = stylesFile ? new DOMParser().parseFromString(await stylesFile.async("string"), "application/xml") : null;
  return { zip, parts, styles: styles && !styles.getElementsByTagName("parsererror").length ? styles : null };
}

// "body" for the main text, the part's path for a header or footer.
function partName(name) { return name === BODY ? "body" : name; }

export function paragraphsOf(pkg, part) {
  const entry = pkg.parts.get(part || "body");
  if (!entry) throw new Error("没有这个文档部分：" + part);
  return Array.from(entry.xml.getElementsByTagNameNS(W, "p"));
}

export function paragraphText(p) {
  let text = "";
  for (const node of p.getElementsByTagNameNS(W, "*")) {
    if (nearestParagraph(node) !== p) continue;
    if (node.localName === "t") text += node.textContent;
    else if (node.localName === "tab" && node.parentNode.localName === "r") text += "\t";
    else if (node.localName === "br") text += "\n";
  }
  return text;
}

function nearestParagraph(node) {
  for (let at = node.parentNode; at; at = at.parentNode) if (at.localName === "p" && at.namespaceURI === W) return at;
  return null;
}

// Why the paragraph cannot be edited, or "" when it can.
export function lockReason(p) {
  for (let at = p.parentNode; at; at = at.parentNode)
    if (at.namespaceURI === W && ["sdtContent", "ins", "del", "moveFrom", "moveTo", "txbxContent"].includes(at.localName)) return LOCKED;
  for (const child of p.children) {
    if (!PARAGRAPH_CHILDREN.has(child.localName)) return LOCKED;
    if (child.localName === "pPr" && child.getElementsByTagNameNS(W, "rPrChange").length + child.getElementsByTagNameNS(W, "pPrChange").length) return LOCKED;
    if (child.localName !== "r") continue;
    for (const inner of child.children) {
      if (!RUN_CHILDREN.has(inner.localName)) return LOCKED;
      if (inner.localName === "br" && inner.getAttributeNS(W, "type") && inner.getAttributeNS(W, "type") !== "textWrapping") return LOCKED;
      if (inner.localName === "rPr" && inner.getElementsByTagNameNS(W, "rPrChange").length) return LOCKED;
    }
  }
  return "";
}

export function describe(pkg, part, start, count) {
  const list = paragraphsOf(pkg, part);
  const from = Math.max(0, Math.min(list.length, start));
  return { part: part || "body", total: list.length, start: from,
    paragraphs: list.slice(from, from + count).map((p, i) => {
      const item = { pi: from + i, text: paragraphText(p), editable: lockReason(p) === "" };
      const style = p.getElementsByTagNameNS(W, "pStyle")[0];
      if (style) item.style = style.getAttributeNS(W, "val");
      if (nearestTable(p)) item.inTable = true;
      return item;
    }) };
}

function nearestTable(p) {
  for (let at = p.parentNode; at; at = at.parentNode) if (at.localName === "tbl") return at;
  return null;
}

// Checks a list of edits against the package as it stands: each names its part (body when
// missing) and its paragraph. Throws the refusal; nothing changes here.
export function checkEdits(pkg, edits) {
  if (!Array.isArray(edits) || edits.length === 0 || edits.length > 200) throw new Error("edits 必须是 1 到 200 项的数组");
  const seen = new Set();
  const deleted = new Set(edits.filter((e) => e && e.op === "delete").map((e) => (e.part || "body") + ":" + e.pi));
  return edits.map((edit, index) => {
    if (!edit || typeof edit !== "object") throw new Error("第 " + (index + 1) + " 项修改无效");
    const op = edit.op || "replace";
    const part = typeof edit.part === "string" && edit.part ? edit.part : "body";
    const list = paragraphsOf(pkg, part);
    const pi = op === "insert" ? edit.after : edit.pi;
    if (!Number.isInteger(pi) || pi < (op === "insert" ? -1 : 0) || pi >= list.length)
      throw new Error("第 " + (index + 1) + " 项修改的段落编号无效");
    if (!["replace", "insert", "delete"].includes(op)) throw new Error("不支持的修改类型 " + op);
    if (op !== "delete" && typeof edit.text !== "string") throw new Error("第 " + (index + 1) + " 项修改缺少 text");
    const key = part + ":" + pi + ":" + op;
    if (op !== "insert" && seen.has(part + ":" + pi)) throw new Error("同一段落只能修改一次");
    seen.add(op === "insert" ? key : part + ":" + pi);
    if (op === "insert" && deleted.has(part + ":" + pi)) throw new Error("不能在同一次修改中删除的段落后插入");
    const anchor = pi >= 0 ? list[pi] : list[0];
    if (op !== "insert") {
      const reason = lockReason(anchor);
      if (reason) throw new Error("段落 " + pi + "：" + reason);
    }
    if (op === "delete") {
      const container = anchor.parentNode;
      const siblings = Array.from(container.children).filter((c) => c.localName === "p");
      if (siblings.length <= 1) throw new Error("段落 " + pi + " 是所在位置唯一的段落，不能删除");
      const props = anchor.getElementsByTagNameNS(W, "sectPr");
      if (props.length) throw new Error("段落 " + pi + " 带有分节设置，不能删除");
    }
    return { op, part, pi, after: op === "insert" ? pi : undefined, text: edit.text,
      before: anchor && op !== "insert" ? paragraphText(anchor) : "" };
  });
}

// Applies checked edits and gives the new package bytes; the parts no edit touched keep their
// entries as they were.
export async function applyEdits(pkg, checked) {
  const touched = new Set();
  const targets = checked.map((edit) => {
    const list = paragraphsOf(pkg, edit.part);
    return { ...edit, node: edit.pi >= 0 ? list[edit.pi] : list[0] };
  });
  for (const edit of targets) {
    const xml = pkg.parts.get(edit.part).xml;
    if (edit.op === "replace") setText(xml, edit.node, edit.text);
    else if (edit.op === "delete") edit.node.parentNode.removeChild(edit.node);
    else {
      const fresh = xml.createElementNS(W, "w:p");
      const pPr = Array.from(edit.node.children).find((c) => c.localName === "pPr");
      if (pPr) {
        const copy = pPr.cloneNode(true);
        for (const sect of Array.from(copy.getElementsByTagNameNS(W, "sectPr"))) sect.parentNode.removeChild(sect);
        fresh.appendChild(copy);
      }
      const run = Array.from(edit.node.children).find((c) => c.localName === "r");
      const rPr = run && Array.from(run.children).find((c) => c.localName === "rPr");
      appendRun(xml, fresh, rPr, edit.text);
      if (edit.pi < 0) edit.node.parentNode.insertBefore(fresh, edit.node);
      else edit.node.parentNode.insertBefore(fresh, edit.node.nextSibling);
    }
    touched.add(edit.part);
  }
  return writeParts(pkg, touched);
}

// The package with the given parts' XML written again and every other entry as it was.
function writeParts(pkg, parts) {
  for (const part of parts) {
    const entry = pkg.parts.get(part);
    pkg.zip.file(entry.name, new XMLSerializer().serializeToString(entry.xml), { createFolders: false });
  }
  return pkg.zip.generateAsync({ type: "uint8array", compression: "DEFLATE", mimeType:
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document" });
}

// The paragraph's runs give way to one run with the first run's properties.
function setText(xml, p, text) {
  const first = Array.from(p.children).find((c) => c.localName === "r");
  const rPr = first && Array.from(first.children).find((c) => c.localName === "rPr");
  for (const child of Array.from(p.children))
    if (child.localName === "r" || child.localName === "proofErr") p.removeChild(child);
  appendRun(xml, p, rPr, text);
}

function appendRun(xml, p, rPr, text) {
  const run = xml.createElementNS(W, "w:r");
  if (rPr) run.appendChild(rPr.cloneNode(true));
  fillRun(xml, run, text);
  const bookmarkEnd = Array.from(p.children).reverse().find((c) => c.localName === "bookmarkEnd");
  if (bookmarkEnd) p.insertBefore(run, bookmarkEnd);
  else p.appendChild(run);
}

// A run's text as its pieces: text, tabs and line breaks.
function fillRun(xml, run, text) {
  const pieces = text.split(/(\t|\n)/);
  for (const piece of pieces) {
    if (!piece) continue;
    if (piece === "\t") { run.appendChild(xml.createElementNS(W, "w:tab")); continue; }
    if (piece === "\n") { run.appendChild(xml.createElementNS(W, "w:br")); continue; }
    const t = xml.createElementNS(W, "w:t");
    t.setAttributeNS("http://www.w3.org/XML/1998/namespace", "xml:space", "preserve");
    t.textContent = piece;
    run.appendChild(t);
  }
}

export function partsOf(pkg) { return Array.from(pkg.parts.keys()); }

// What was typed into body paragraphs ({pi, text, split, join}: the paragraph's new text, where
// Enter split it, and whether the next paragraph was joined to it first), written into their
// runs; only the body part is written again.
export async function applyTyped(pkg, changes) {
  const list = paragraphsOf(pkg, "body");
  const xml = pkg.parts.get("body").xml;
  const targets = changes.map((change) => {
    const p = list[change.pi];
    if (!p || lockReason(p)) throw new Error("段落 " + change.pi + " 不能修改");
    const next = change.join ? list[change.pi + 1] : null;
    if (change.join && !canJoin(pkg, change.pi)) throw new Error("段落 " + change.pi + " 不能与下一段合并");
    return { ...change, p, next };
  });
  for (const { p, next, text, split, restyle } of targets) {
    if (next) joinInto(xml, p, next);
    if (split === undefined) { typeInto(xml, p, text); continue; }
    const after = p.cloneNode(true);
    // Bookmarks and the paragraph's own ids stay with the first half only.
    for (const mark of Array.from(after.children)) if (mark.localName.startsWith("bookmark")) after.removeChild(mark);
    for (const attr of Array.from(after.attributes)) if (/^(paraId|textId|rsidR|rsidRDefault|rsidP)$/.test(attr.localName)) after.removeAttributeNode(attr);
    // The section's settings go with the paragraph that now ends it.
    for (const sect of Array.from(p.getElementsByTagNameNS(W, "sectPr"))) sect.parentNode.removeChild(sect);
    p.parentNode.insertBefore(after, p.nextSibling);
    typeInto(xml, p, text.slice(0, split));
    typeInto(xml, after, text.slice(split));
    if (restyle) setStyle(xml, after, restyle);
  }
  return writeParts(pkg, ["body"]);
}

// The style a paragraph begun by Enter at the end of `p` takes (a heading's "next" style), or
// null when it keeps p's: the same style, direct numbering, or a next style that numbers.
export function nextStyle(pkg, p) {
  if (!pkg.styles) return null;
  const pPr = Array.from(p.children).find((c) => c.localName === "pPr");
  if (pPr && pPr.getElementsByTagNameNS(W, "numPr").length) return null;
  const styles = Array.from(pkg.styles.getElementsByTagNameNS(W, "style")).filter((st) => st.getAttributeNS(W, "type") === "paragraph");
  const byId = (id) => styles.find((st) => st.getAttributeNS(W, "styleId") === id);
  const own = pPr && Array.from(pPr.children).find((c) => c.localName === "pStyle");
  const style = own ? byId(own.getAttributeNS(W, "val")) : styles.find((st) => ["1", "true"].includes(st.getAttributeNS(W, "default")));
  const next = style && Array.from(style.children).find((c) => c.localName === "next");
  const id = next && next.getAttributeNS(W, "val");
  if (!id || id === style.getAttributeNS(W, "styleId") || !byId(id)) return null;
  for (let at = byId(id), depth = 0; at && depth < 20; depth++) {
    if (at.getElementsByTagNameNS(W, "numPr").length) return null;
    const based = Array.from(at.children).find((c) => c.localName === "basedOn");
    at = based ? byId(based.getAttributeNS(W, "val")) : null;
  }
  return id;
}

function setStyle(xml, p, id) {
  let pPr = Array.from(p.children).find((c) => c.localName === "pPr");
  if (!pPr) p.insertBefore(pPr = xml.createElementNS(W, "w:pPr"), p.firstChild);
  let pStyle = Array.from(pPr.children).find((c) => c.localName === "pStyle");
  if (!pStyle) pPr.insertBefore(pStyle = xml.createElementNS(W, "w:pStyle"), pPr.firstChild);
  pStyle.setAttributeNS(W, "w:val", id);
}

// Whether body paragraph `pi` and the next stand side by side in one section, both editable.
export function canJoin(pkg, pi) {
  const list = paragraphsOf(pkg, "body");
  const p = list[pi], next = list[pi + 1];
  return !!p && !!next && p.nextElementSibling === next && !lockReason(p) && !lockReason(next) &&
    p.getElementsByTagNameNS(W, "sectPr").length === 0;
}

// The next paragraph's content moves into `p`; a section it ended now ends with `p`.
function joinInto(xml, p, next) {
  for (const child of Array.from(next.children)) if (child.localName !== "pPr") p.appendChild(child);
  const sect = next.getElementsByTagNameNS(W, "sectPr")[0];
  if (sect) {
    let pPr = Array.from(p.children).find((c) => c.localName === "pPr");
    if (!pPr) p.insertBefore(pPr = xml.createElementNS(W, "w:pPr"), p.firstChild);
    pPr.appendChild(sect);
  }
  next.parentNode.removeChild(next);
}

function runText(run) {
  let text = "";
  for (const node of run.children) {
    if (node.localName === "t") text += node.textContent;
    else if (node.localName === "tab") text += "\t";
    else if (node.localName === "br") text += "\n";
  }
  return text;
}

function typeInto(xml, p, text) {
  const runs = Array.from(p.children).filter((c) => c.localName === "r");
  spliceRuns(runs.map(runText), text, {
    write(i, piece) {
      const run = runs[i];
      if (!piece) { p.removeChild(run); return; }
      for (const child of Array.from(run.children)) if (child.localName !== "rPr") run.removeChild(child);
      fillRun(xml, run, piece);
    },
    create(piece) {
      const pPr = Array.from(p.children).find((c) => c.localName === "pPr");
      const mark = pPr && Array.from(pPr.children).find((c) => c.localName === "rPr");
      appendRun(xml, p, mark, piece);
    },
  });
}
