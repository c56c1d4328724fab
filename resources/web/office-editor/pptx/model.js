// The presentation package as the page edits it: the original zip kept whole in JSZip, the
// slides in the order of the presentation, each slide's objects and texts as its XML names them
// (`p:cNvPr` ids and names), and text edits by shape id that rewrite only the slides they change.
// A shape whose text holds what the page does not model (fields, equations) is not edited.
import JSZip from "jszip";
import { spliceRuns } from "../typing.js";

export const VERSION = "pptx-edit-1";
const P = "http://schemas.openxmlformats.org/presentationml/2006/main";
const A = "http://schemas.openxmlformats.org/drawingml/2006/main";
const R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const RUN_CHILDREN = new Set(["pPr", "r", "br", "endParaRPr"]);

const parse = async (zip, name) => {
  const file = zip.file(name);
  if (!file) return null;
  const xml = new DOMParser().parseFromString(await file.async("string"), "application/xml");
  if (xml.getElementsByTagName("parsererror").length) throw new Error("演示文稿内容无法解析：" + name);
  return xml;
};

// A relationship target resolved against the part that names it.
function resolve(from, target) {
  const parts = from.split("/").slice(0, -1);
  for (const piece of target.split("/")) {
    if (piece === "..") parts.pop();
    else if (piece && piece !== ".") parts.push(piece);
  }
  return parts.join("/");
}

async function relationships(zip, part) {
  const at = part.lastIndexOf("/");
  const xml = await parse(zip, part.slice(0, at) + "/_rels/" + part.slice(at + 1) + ".rels");
  const out = new Map();
  if (!xml) return out;
  for (const rel of xml.getElementsByTagName("Relationship"))
    if (rel.getAttribute("TargetMode") !== "External")
      out.set(rel.getAttribute("Id"), { type: rel.getAttribute("Type") || "", part: resolve(part, rel.getAttribute("Target") || "") });
  return out;
}

const ofType = (rels, suffix) => Array.from(rels.values()).find((rel) => rel.type.endsWith(suffix));

export async function openPackage(bytes) {
  const zip = await JSZip.loadAsync(bytes);
  const presentation = await parse(zip, "ppt/presentation.xml");
  if (!presentation) throw new Error("不是有效的演示文稿（缺少 presentation.xml）");
  const rels = await relationships(zip, "ppt/presentation.xml");
  // Each read waits on JSZip's own scheduling: the slides are read side by side.
  const masters = new Map();
  const masterOf = (layout) => {
    if (!masters.has(layout)) masters.set(layout, relationships(zip, layout).then((r) => ofType(r, "/slideMaster")));
    return masters.get(layout);
  };
  const read = async (sldId) => {
    const rel = rels.get(sldId.getAttributeNS(R, "id"));
    if (!rel) return null;
    const [xml, slideRels] = await Promise.all([parse(zip, rel.part), relationships(zip, rel.part)]);
    if (!xml) return null;
    const layout = ofType(slideRels, "/slideLayout");
    const master = layout ? await masterOf(layout.part) : null;
    return { slideId: sldId.getAttribute("id"), part: rel.part, xml, layout: layout ? layout.part : null,
      master: master ? master.part : null };
  };
  const slides = (await Promise.all(Array.from(presentation.getElementsByTagNameNS(P, "sldId"), read))).filter(Boolean);
  return { zip, slides, designs: new Map() };
}

export async function designXml(pkg, part) {
  if (!pkg.designs.has(part)) pkg.designs.set(part, await parse(pkg.zip, part));
  return pkg.designs.get(part);
}

export function slideOf(pkg, target) {
  const found = target && typeof target.slideId === "string" ? pkg.slides.find((s) => s.slideId === target.slideId)
    : target && Number.isInteger(target.slide) ? pkg.slides[target.slide - 1] : null;
  if (!found) throw new Error("没有这张幻灯片");
  return found;
}

// Every object of a part's shape tree: id, name and kind ("sp", "pic", "graphicFrame", ...).
export function objectsOf(xml) {
  const out = [];
  for (const props of xml.getElementsByTagNameNS(P, "cNvPr")) {
    const holder = props.parentNode && props.parentNode.parentNode;
    if (!holder) continue;
    const placeholder = holder.getElementsByTagNameNS(P, "ph")[0];
    const item = { id: props.getAttribute("id"), name: props.getAttribute("name") || "", kind: holder.localName };
    if (placeholder) item.placeholder = placeholder.getAttribute("type") || "body";
    out.push(item);
  }
  return out;
}

function shapeOf(xml, id) {
  for (const props of xml.getElementsByTagNameNS(P, "cNvPr"))
    if (props.getAttribute("id") === String(id)) return props.parentNode.parentNode;
  return null;
}

function bodyOf(shape) {
  return shape ? Array.from(shape.children).find((c) => c.localName === "txBody") || null : null;
}

export function shapeText(shape) {
  const body = bodyOf(shape);
  if (!body) return "";
  return Array.from(body.getElementsByTagNameNS(A, "p")).map((p) => {
    let text = "";
    for (const node of p.children) {
      if (node.localName === "r" || node.localName === "fld") text += Array.from(node.getElementsByTagNameNS(A, "t")).map((t) => t.textContent).join("");
      else if (node.localName === "br") text += "\n";
    }
    return text;
  }).join("\n");
}

// The texts of a part's shapes: id, name and text, only shapes that hold text.
export function textsOf(xml, ids) {
  const out = [];
  for (const item of objectsOf(xml)) {
    if (ids && !ids.includes(item.id)) continue;
    const shape = shapeOf(xml, item.id);
    if (!bodyOf(shape)) continue;
    out.push({ id: item.id, name: item.name, text: shapeText(shape) });
  }
  return out;
}

function lockReason(shape) {
  const body = bodyOf(shape);
  if (!body) return "此对象没有文字，不能替换文字";
  for (const p of body.getElementsByTagNameNS(A, "p"))
    for (const node of p.children) if (!RUN_CHILDREN.has(node.localName)) return "此对象的文字含域、公式或其他无法保留的内容，不能修改";
  return "";
}

// Checks text edits ({slideId | slide, id, text}); throws the refusal, changes nothing.
export function checkEdits(pkg, edits) {
  if (!Array.isArray(edits) || edits.length === 0 || edits.length > 200) throw new Error("edits 必须是 1 到 200 项的数组");
  const seen = new Set();
  return edits.map((edit, index) => {
    if (!edit || typeof edit !== "object") throw new Error("第 " + (index + 1) + " 项修改无效");
    const target = edit.target && typeof edit.target === "object" ? edit.target : edit;
    const slide = slideOf(pkg, target);
    const id = target.id === undefined ? undefined : String(target.id);
    if (!id || typeof edit.text !== "string") throw new Error("第 " + (index + 1) + " 项修改需要对象 id 和 text");
    const shape = shapeOf(slide.xml, id);
    if (!shape) throw new Error("幻灯片上没有对象 " + id);
    const reason = lockReason(shape);
    if (reason) throw new Error("对象 " + id + "：" + reason);
    if (seen.has(slide.slideId + ":" + id)) throw new Error("同一对象只能修改一次");
    seen.add(slide.slideId + ":" + id);
    return { slideId: slide.slideId, id, text: edit.text, before: shapeText(shape) };
  });
}

// Applies checked edits; the slides no edit touched keep their entries as they were.
export async function applyEdits(pkg, checked) {
  const touched = new Set();
  for (const edit of checked) {
    const slide = slideOf(pkg, { slideId: edit.slideId });
    setText(slide.xml, shapeOf(slide.xml, edit.id), edit.text);
    touched.add(slide);
  }
  return writeSlides(pkg, touched);
}

// The package with the given slides' XML written again and every other entry as it was.
function writeSlides(pkg, slides) {
  for (const slide of slides)
    pkg.zip.file(slide.part, new XMLSerializer().serializeToString(slide.xml), { createFolders: false });
  return pkg.zip.generateAsync({ type: "uint8array", compression: "DEFLATE", mimeType:
    "application/vnd.openxmlformats-officedocument.presentationml.presentation" });
}

// One paragraph per line, each with the first paragraph's properties and first run's format.
function setText(xml, shape, text) {
  const body = bodyOf(shape);
  const paragraphs = Array.from(body.children).filter((c) => c.localName === "p");
  const first = paragraphs[0];
  const pPr = first && Array.from(first.children).find((c) => c.localName === "pPr");
  const firstRun = paragraphs.map((p) => Array.from(p.children).find((c) => c.localName === "r")).find(Boolean);
  const rPr = firstRun && Array.from(firstRun.children).find((c) => c.localName === "rPr");
  const end = first && Array.from(first.children).find((c) => c.localName === "endParaRPr");
  for (const p of paragraphs) body.removeChild(p);
  for (const line of text.split("\n")) {
    const p = xml.createElementNS(A, "a:p");
    if (pPr) p.appendChild(pPr.cloneNode(true));
    if (line) {
      const run = xml.createElementNS(A, "a:r");
      if (rPr) run.appendChild(rPr.cloneNode(true));
      const t = xml.createElementNS(A, "a:t");
      t.textContent = line;
      run.appendChild(t);
      p.appendChild(run);
    }
    if (end) p.appendChild(end.cloneNode(true));
    body.appendChild(p);
  }
}

// The paragraphs of a shape's text as typing reads them (the runs' text, one entry a paragraph),
// or null when typing cannot be written back: a field or equation, a line break; undefined for
// an object without text.
export function typedLinesOf(xml, id) {
  const shape = shapeOf(xml, id);
  return shape && bodyOf(shape) ? typedLines(shape) : undefined;
}

function typedLines(shape) {
  if (lockReason(shape)) return null;
  const paragraphs = Array.from(bodyOf(shape).children).filter((c) => c.localName === "p");
  if (paragraphs.some((p) => Array.from(p.children).some((c) => c.localName === "br"))) return null;
  return paragraphs.map(paragraphRunsText);
}

const runsOf = (p) => Array.from(p.children).filter((c) => c.localName === "r");
const runText = (run) => Array.from(run.children).filter((c) => c.localName === "t").map((t) => t.textContent).join("");
const paragraphRunsText = (p) => runsOf(p).map(runText).join("");
// The drawing writes spaces as no-break spaces: typing compares them as one.
export const sameSpace = (text) => text.replace(/\u00a0/g, " ");

// What was typed into text boxes ({slideId, id, lines}), written into their paragraphs and
// runs; only the slides typed into are written again.
export async function applyTyped(pkg, changes) {
  const touched = new Set();
  for (const { slideId, id, lines } of changes) {
    const slide = slideOf(pkg, { slideId });
    const shape = shapeOf(slide.xml, id);
    if (!shape || !typedLines(shape)) throw new Error("对象 " + id + " 的文字不能修改");
    typeIntoShape(slide.xml, shape, lines.length ? lines : [""]);
    touched.add(slide);
  }
  return writeSlides(pkg, touched);
}

// Paragraphs kept at the head and tail stay untouched; each changed line is written into the
// paragraph at its place, a line more than before into a copy of the last changed paragraph (so
// a split paragraph keeps its look), a line fewer removes a paragraph.
function typeIntoShape(xml, shape, lines) {
  const body = bodyOf(shape);
  const paragraphs = Array.from(body.children).filter((c) => c.localName === "p");
  const old = paragraphs.map((p) => sameSpace(paragraphRunsText(p)));
  const next = lines.map(sameSpace);
  let head = 0;
  while (head < old.length && head < next.length && old[head] === next[head]) head++;
  let tail = 0;
  while (tail < old.length - head && tail < next.length - head && old[old.length - 1 - tail] === next[next.length - 1 - tail]) tail++;
  const changed = paragraphs.slice(head, paragraphs.length - tail);
  const model = (changed[changed.length - 1] || paragraphs[head - 1] || paragraphs[head]).cloneNode(true);
  const before = paragraphs[paragraphs.length - tail] || null;
  lines.slice(head, lines.length - tail).forEach((line, k) => {
    let p = changed[k];
    if (!p) body.insertBefore(p = model.cloneNode(true), before);
    typeIntoParagraph(xml, p, line);
  });
  for (const p of changed.slice(lines.length - head - tail)) body.removeChild(p);
}

function typeIntoParagraph(xml, p, line) {
  const runs = runsOf(p);
  spliceRuns(runs.map(runText), line, {
    same: sameSpace,
    write(i, piece) {
      const run = runs[i];
      if (!piece) { p.removeChild(run); return; }
      const texts = Array.from(run.children).filter((c) => c.localName === "t");
      texts.slice(1).forEach((t) => run.removeChild(t));
      const t = texts[0] || run.appendChild(xml.createElementNS(A, "a:t"));
      t.textContent = piece;
    },
    create(piece) {
      const run = xml.createElementNS(A, "a:r");
      const end = Array.from(p.children).find((c) => c.localName === "endParaRPr");
      if (end) {
        const props = xml.createElementNS(A, "a:rPr");
        for (const attr of Array.from(end.attributes)) props.setAttribute(attr.name, attr.value);
        for (const child of Array.from(end.children)) props.appendChild(child.cloneNode(true));
        run.appendChild(props);
      }
      const t = xml.createElementNS(A, "a:t");
      t.textContent = piece;
      run.appendChild(t);
      p.insertBefore(run, end || null);
    },
  });
}
