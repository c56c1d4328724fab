// A workbook save that keeps the package it came from: only the cells, merges and names the
// grid changed are written into the original sheet parts, new text joins the shared strings,
// new looks join the style list, and every other entry stays as it was, byte for byte. Formula
// cells carry the grid's results and the workbook asks to be recalculated when it is opened.
import JSZip from "jszip";
import { relsPathOf, resolveTarget } from "./reader.js";
import { movedLine, movedSpan } from "./lines.js";

const MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const XML_NS = "http://www.w3.org/XML/1998/namespace";
const XLSX = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
const DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const ALIGN_BACK = { 1: "left", 0: "center", 2: "right" };

// Elements after which a worksheet's <mergeCells> and a workbook's <calcPr> may not stand.
const AFTER_MERGES = ["phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
  "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches",
  "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "picture", "oleObjects",
  "controls", "webPublishItems", "tableParts", "extLst"];
const AFTER_CALC = ["oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
  "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"];

const children = (node, name) => Array.from(node.children).filter((c) => c.localName === name);
const child = (node, name) => children(node, name)[0] || null;

function columnIndex(ref) {
  const letters = /^[A-Z]+/i.exec(ref)?.[0] || "A";
  return [...letters.toUpperCase()].reduce((n, ch) => n * 26 + ch.charCodeAt(0) - 64, 0) - 1;
}

function columnName(index) {
  let name = "";
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

function insertBefore(parent, node, laterNames) {
  const later = Array.from(parent.children).find((c) => laterNames.includes(c.localName));
  parent.insertBefore(node, later || null);
}

// A shared string (<si>) or an inline one (<is>) holding `text` as written.
function textItem(doc, name, text) {
  const item = doc.createElementNS(MAIN, name);
  const t = doc.createElementNS(MAIN, "t");
  t.setAttributeNS(XML_NS, "xml:space", "preserve");
  t.textContent = text;
  item.append(t);
  return item;
}

// The parts the save reads and writes, each parsed once and written back only when touched.
class Package {
  constructor(zip) { this.zip = zip; this.parts = new Map(); }
  async xml(name) {
    if (this.parts.has(name)) return this.parts.get(name).doc;
    const file = this.zip.file(name);
    if (!file) return null;
    const doc = new DOMParser().parseFromString(await file.async("string"), "application/xml");
    if (doc.getElementsByTagName("parsererror").length) throw new Error("无法读取 " + name);
    this.parts.set(name, { doc, touched: false });
    return doc;
  }
  touch(name) { this.parts.get(name).touched = true; }
  // A part the package did not have, from its text, written with the others.
  create(name, text) {
    const doc = new DOMParser().parseFromString(text, "application/xml");
    this.parts.set(name, { doc, touched: true });
    return doc;
  }
  remove(name) {
    this.parts.delete(name);
    this.zip.remove(name);
  }
  write() {
    for (const [name, { doc, touched }] of this.parts) {
      if (!touched) continue;
      const text = new XMLSerializer().serializeToString(doc);
      this.zip.file(name, text.startsWith("<?xml") ? text : DECLARATION + text, { createFolders: false });
    }
  }
}

// The shared strings of the workbook: new texts are added at the end.
class SharedStrings {
  constructor(pkg, name) { this.pkg = pkg; this.name = name; }
  async add(text) {
    const doc = this.name && await this.pkg.xml(this.name);
    if (!doc) return null;
    const root = doc.documentElement;
    root.append(textItem(doc, "si", text));
    const count = children(root, "si").length;
    root.setAttribute("uniqueCount", String(count));
    root.setAttribute("count", String(Math.max(count, Number(root.getAttribute("count")) + 1 || count)));
    this.pkg.touch(this.name);
    return count - 1;
  }
}

// The cell formats: a changed look is the cell's own format with the change, added once.
class Styles {
  constructor(pkg, name) { this.pkg = pkg; this.name = name; this.made = new Map(); }
  async format(base, look) {
    const key = base + "|" + JSON.stringify(look);
    if (this.made.has(key)) return this.made.get(key);
    const doc = this.name && await this.pkg.xml(this.name);
    if (!doc) return base;
    const sheet = doc.documentElement;
    const xfs = child(sheet, "cellXfs");
    const fonts = child(sheet, "fonts");
    const fills = child(sheet, "fills");
    if (!xfs || !fonts || !fills) return base;
    const list = children(xfs, "xf");
    const xf = (list[base] || list[0]).cloneNode(true);
    const font = (children(fonts, "font")[Number(xf.getAttribute("fontId")) || 0] || doc.createElementNS(MAIN, "font")).cloneNode(true);
    for (const name of ["b", "i", "color"]) for (const old of children(font, name)) old.remove();
    const color = look.fc && doc.createElementNS(MAIN, "color");
    if (color) {
      color.setAttribute("rgb", "FF" + look.fc.replace("#", "").toUpperCase());
      insertBefore(font, color, ["name", "family", "charset", "scheme"]);
    }
    if (look.it) font.prepend(doc.createElementNS(MAIN, "i"));
    if (look.bl) font.prepend(doc.createElementNS(MAIN, "b"));
    xf.setAttribute("fontId", String(append(fonts, font, "font")));
    xf.setAttribute("applyFont", "1");
    if (look.bg) {
      const fill = doc.createElementNS(MAIN, "fill");
      const pattern = doc.createElementNS(MAIN, "patternFill");
      pattern.setAttribute("patternType", "solid");
      const fg = doc.createElementNS(MAIN, "fgColor");
      fg.setAttribute("rgb", "FF" + look.bg.replace("#", "").toUpperCase());
      const bg = doc.createElementNS(MAIN, "bgColor");
      bg.setAttribute("indexed", "64");
      pattern.append(fg, bg);
      fill.append(pattern);
      xf.setAttribute("fillId", String(append(fills, fill, "fill")));
      xf.setAttribute("applyFill", "1");
    } else if (look.bgCleared) {
      xf.setAttribute("fillId", "0");
    }
    if (ALIGN_BACK[look.ht]) {
      let alignment = child(xf, "alignment");
      if (!alignment) xf.prepend(alignment = doc.createElementNS(MAIN, "alignment"));
      alignment.setAttribute("horizontal", ALIGN_BACK[look.ht]);
      xf.setAttribute("applyAlignment", "1");
    }
    if (look.nf) {
      xf.setAttribute("numFmtId", String(numberFormatId(doc, look.nf)));
      xf.setAttribute("applyNumberFormat", "1");
    }
    const index = append(xfs, xf, "xf");
    this.pkg.touch(this.name);
    this.made.set(key, index);
    return index;
  }

  // Whether cell format `base` shows numbers as General.
  async general(base) {
    const doc = this.name && await this.pkg.xml(this.name);
    const xfs = doc && child(doc.documentElement, "cellXfs");
    const xf = xfs && (children(xfs, "xf")[base] || children(xfs, "xf")[0]);
    const id = xf ? Number(xf.getAttribute("numFmtId")) || 0 : 0;
    if (!id) return true;
    // LibreOffice writes General as a format of its own.
    const list = child(doc.documentElement, "numFmts");
    return !!list && children(list, "numFmt").some((format) =>
      Number(format.getAttribute("numFmtId")) === id && /^general$/i.test(format.getAttribute("formatCode") || ""));
  }
}

// The id of number format `code` in the style sheet `doc`, added as a format of its own when
// none has it.
function numberFormatId(doc, code) {
  const sheet = doc.documentElement;
  let list = child(sheet, "numFmts");
  if (!list) {
    list = doc.createElementNS(MAIN, "numFmts");
    sheet.insertBefore(list, sheet.firstElementChild);
  }
  let last = 163;
  for (const format of children(list, "numFmt")) {
    const id = Number(format.getAttribute("numFmtId"));
    if (format.getAttribute("formatCode") === code) return id;
    last = Math.max(last, id);
  }
  const format = doc.createElementNS(MAIN, "numFmt");
  format.setAttribute("numFmtId", String(last + 1));
  format.setAttribute("formatCode", code);
  append(list, format, "numFmt");
  return last + 1;
}

function append(list, node, name) {
  list.append(node);
  const count = children(list, name).length;
  list.setAttribute("count", String(count));
  return count - 1;
}

function lookOf(key) {
  const [, , bl, it, fc, bg, ht] = key ? JSON.parse(key) : ["", "", 0, 0, "", "", ""];
  return { bl, it, fc, bg, ht };
}

// The grid's result of a formula, or its value, as the cell's type and <v> text.
function typed(cell, formula) {
  const v = cell.v;
  if (typeof v === "boolean" || (cell.ct?.t === "b" && /^(TRUE|FALSE)$/i.test(String(v))))
    return { t: "b", text: String(v === true || /^TRUE$/i.test(String(v)) ? 1 : 0) };
  if (typeof v === "number" && Number.isFinite(v)) return { t: null, text: String(v) };
  // A formula's text result stays text ("00005" of TEXT), as the engine answers it.
  if (typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v)) &&
      (cell.ct?.t === "n" || (formula && cell.ct?.t !== "g")))
    return { t: null, text: String(Number(v)) };
  if (formula && typeof v === "string" && /^#[A-Z0-9/]+[!?]?$/.test(v)) return { t: "e", text: v };
  return { t: formula ? "str" : "s", text: v === undefined || v === null ? "" : String(v) };
}

// Whether the grid's result of an unchanged formula replaces the cached one: whenever it moved.
// One the engine could not compute replaces it too, by no result (see writeCell): the cached
// one was computed from cells as they were, and a reader that does not compute would take it
// as current.
function resultMoved(now, opened) {
  return now !== opened;
}

// Each sheet's rows by number, made at its first written cell: a save that writes every row of
// a long sheet looked each one up from the first row (20,000 rows cleared took minutes).
const rowIndexes = new WeakMap();
function rowIndex(sheetData) {
  let index = rowIndexes.get(sheetData);
  if (!index) {
    index = { byNumber: new Map(), numbers: [] };
    for (const row of children(sheetData, "row")) {
      const r = Number(row.getAttribute("r"));
      if (!index.byNumber.has(r)) index.byNumber.set(r, row);
    }
    index.numbers = [...index.byNumber.keys()].sort((a, b) => a - b);
    rowIndexes.set(sheetData, index);
  }
  return index;
}

function rowOf(doc, sheetData, number) {
  const index = rowIndex(sheetData);
  const found = index.byNumber.get(number);
  if (found) return found;
  let low = 0, high = index.numbers.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (index.numbers[middle] < number) low = middle + 1; else high = middle;
  }
  const row = doc.createElementNS(MAIN, "row");
  row.setAttribute("r", String(number));
  sheetData.insertBefore(row, low < index.numbers.length ? index.byNumber.get(index.numbers[low]) : null);
  index.numbers.splice(low, 0, number);
  index.byNumber.set(number, row);
  return row;
}

function cellOf(doc, row, ref) {
  const column = columnIndex(ref);
  let before = null;
  for (const c of children(row, "c")) {
    if (c.getAttribute("r") === ref) return c;
    if (columnIndex(c.getAttribute("r") || "") > column) { before = c; break; }
  }
  const c = doc.createElementNS(MAIN, "c");
  c.setAttribute("r", ref);
  row.insertBefore(c, before);
  // A hint of the row's used columns would now be wrong.
  row.removeAttribute("spans");
  return c;
}

// One changed cell written into its sheet; whether it holds a formula before and after.
async function writeCell(ctx, r, c, cell, beforeKey) {
  const { doc, sheetData } = ctx;
  const ref = columnName(c) + (r + 1);
  const row = rowOf(doc, sheetData, r + 1);
  const target = cellOf(doc, row, ref);
  const oldFormula = child(target, "f");
  const hadFormula = !!oldFormula;
  for (const name of ["v", "is"]) for (const old of children(target, name)) old.remove();
  target.removeAttribute("t");
  const formula = cell && cell.f ? cell.f.replace(/^=/, "") : "";
  if (oldFormula && oldFormula.textContent !== formula) oldFormula.remove();
  if (formula && !(oldFormula && oldFormula.textContent === formula)) {
    const f = doc.createElementNS(MAIN, "f");
    f.textContent = formula;
    target.prepend(f);
  }
  const empty = !cell || (!formula && (cell.v === undefined || cell.v === null || cell.v === ""));
  // A formula the engine could not compute keeps no result: the workbook computes it on opening
  // (fullCalcOnLoad), and a reader that does not sees none rather than an old one.
  if (!empty && !(formula && cell.uncomputed)) {
    const { t, text } = typed(cell, !!formula);
    let valueText = text;
    let type = t;
    if (t === "s") {
      const index = await ctx.strings.add(text);
      if (index === null) {
        type = "inlineStr";
        target.append(textItem(doc, "is", text));
        valueText = null;
      } else {
        valueText = String(index);
      }
    }
    if (type) target.setAttribute("t", type);
    if (valueText !== null && !(formula && valueText === "" && type === "str")) {
      const v = doc.createElementNS(MAIN, "v");
      v.textContent = valueText;
      target.append(v);
    }
  }
  let before = lookOf(beforeKey);
  const now = cell ? { bl: cell.bl ? 1 : 0, it: cell.it ? 1 : 0, fc: cell.fc || "", bg: cell.bg || "", ht: cell.ht ?? "" }
    : before;
  // A cell that came from elsewhere in the file (rows or columns moved) takes its own format
  // with it, looks included (a look changed on it since is not told from that format).
  if (Number.isInteger(cell?.s) && String(cell.s) !== (target.getAttribute("s") ?? "0")) {
    target.setAttribute("s", String(cell.s));
    before = now;
  }
  // A formula's date in a General cell takes the date format its result was given, and a number
  // typed or pasted with a format of its own (a currency, a percentage, a date: sheet/typed.js)
  // takes that one.
  const base = Number(target.getAttribute("s")) || 0;
  const ownFormat = formula ? cell?.ct?.t === "d"
    : typeof cell?.v === "number" && (cell.ct?.t === "n" || cell.ct?.t === "d") && !/^general$/i.test(cell.ct.fa || "General");
  const nf = ownFormat && cell.ct.fa && await ctx.styles.general(base) ? cell.ct.fa : "";
  if (JSON.stringify(now) !== JSON.stringify(before) || nf)
    target.setAttribute("s", String(await ctx.styles.format(base, { ...now, bgCleared: !now.bg && !!before.bg, ...(nf ? { nf } : {}) })));
  if (empty && !target.hasAttribute("s") && !target.children.length) target.remove();
  ctx.extent(r, c);
  return { hadFormula, hasFormula: !!formula };
}

// What stands on lines of a sheet besides its cells, moved with `moves` (its rows and columns
// inserted or deleted since the package was written, in order, as lines.js has them): each row's
// height and look, each column's width, and the areas of conditional formats, validations and
// links (an area whose lines are all gone is dropped). The cells themselves the splice writes.
function moveLineLooks(doc, worksheet, sheetData, moves) {
  if (!moves.length) return;
  const line = (n, type) => moves.reduce((at, move) => (at < 0 || move.type !== type ? at : movedLine(at, move)), n);
  if (moves.some((move) => move.type === "row")) {
    const looks = [];
    for (const row of children(sheetData, "row")) {
      const attributes = [...row.attributes].filter((a) => a.name !== "r" && a.name !== "spans");
      if (!attributes.length) continue;
      looks.push([Number(row.getAttribute("r")) - 1, attributes.map((a) => [a.name, a.value])]);
      for (const [name] of looks[looks.length - 1][1]) row.removeAttribute(name);
    }
    for (const [r, attributes] of looks) {
      const to = line(r, "row");
      if (to < 0) continue;
      const row = rowOf(doc, sheetData, to + 1);
      for (const [name, value] of attributes) row.setAttribute(name, value);
    }
  }
  const span = (a, b, type) => moves.reduce((at, move) => (!at || move.type !== type ? at : movedSpan(at[0], at[1], move)), [a, b]);
  // Columns inserted take the width and look of the column they push right, as in LibreOffice.
  const columnSpan = (a, b) => moves.reduce((at, move) => (!at || move.type !== "column" ? at
    : move.action === "insert" && at[0] === move.index ? [at[0], at[1] + move.count] : movedSpan(at[0], at[1], move)), [a, b]);
  for (const col of children(child(worksheet, "cols") || doc.createElement("x"), "col")) {
    const moved = columnSpan(Number(col.getAttribute("min")) - 1, Number(col.getAttribute("max")) - 1);
    if (!moved) { col.remove(); continue; }
    col.setAttribute("min", String(moved[0] + 1));
    col.setAttribute("max", String(moved[1] + 1));
  }
  const area = (text) => {
    const match = /^\$?([A-Z]{1,3})\$?(\d+)(?::\$?([A-Z]{1,3})\$?(\d+))?$/i.exec(text);
    if (!match) return text;
    const rows = span(Number(match[2]) - 1, Number(match[4] ?? match[2]) - 1, "row");
    const columns = span(columnIndex(match[1] + "1"), columnIndex((match[3] ?? match[1]) + "1"), "column");
    if (!rows || !columns) return null;
    const first = columnName(columns[0]) + (rows[0] + 1), last = columnName(columns[1]) + (rows[1] + 1);
    return first === last ? first : first + ":" + last;
  };
  const areas = (node, attribute) => {
    const moved = String(node.getAttribute(attribute) || "").split(/\s+/).filter(Boolean).map(area).filter(Boolean);
    if (moved.length) node.setAttribute(attribute, moved.join(" "));
    else node.remove();
  };
  for (const node of children(worksheet, "conditionalFormatting")) areas(node, "sqref");
  for (const node of children(child(worksheet, "dataValidations") || doc.createElement("x"), "dataValidation")) areas(node, "sqref");
  for (const node of children(child(worksheet, "hyperlinks") || doc.createElement("x"), "hyperlink")) areas(node, "ref");
}

function setMerges(doc, worksheet, merges) {
  for (const old of children(worksheet, "mergeCells")) old.remove();
  if (!merges.length) return;
  const list = doc.createElementNS(MAIN, "mergeCells");
  list.setAttribute("count", String(merges.length));
  for (const ref of merges) {
    const m = doc.createElementNS(MAIN, "mergeCell");
    m.setAttribute("ref", ref);
    list.append(m);
  }
  insertBefore(worksheet, list, AFTER_MERGES);
}

function widenDimension(worksheet, rows, columns) {
  const dimension = child(worksheet, "dimension");
  if (!dimension || rows < 0) return;
  const [start, end = start] = (dimension.getAttribute("ref") || "A1").split(":");
  const endRow = Math.max(Number(/\d+$/.exec(end)?.[0]) || 1, rows + 1);
  const endColumn = Math.max(columnIndex(end), columns);
  dimension.setAttribute("ref", start + ":" + columnName(endColumn) + endRow);
}

async function dropCalcChain(pkg, workbookPart) {
  const rels = await pkg.xml(relsPathOf(workbookPart));
  const entry = rels && children(rels.documentElement, "Relationship").find((r) => /\/calcChain$/.test(r.getAttribute("Type") || ""));
  if (!entry) return;
  const part = resolveTarget(workbookPart, entry.getAttribute("Target") || "");
  entry.remove();
  pkg.touch(relsPathOf(workbookPart));
  pkg.zip.remove(part);
  const types = await pkg.xml("[Content_Types].xml");
  for (const override of children(types.documentElement, "Override"))
    if (override.getAttribute("PartName") === "/" + part) override.remove();
  pkg.touch("[Content_Types].xml");
}

const WORKSHEET = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
const EMPTY_SHEET = DECLARATION + '<worksheet xmlns="' + MAIN + '" xmlns:r="' + REL + '"><dimension ref="A1"/><sheetData/></worksheet>';

// A sheet the grid added, as a part of its own with its relationship, its content type and its
// entry after the workbook's others; the new entry's sheetId.
async function addSheetPart(pkg, workbook, workbookPart, rels, name) {
  let n = 1;
  while (pkg.parts.has("xl/worksheets/sheet" + n + ".xml") || pkg.zip.file("xl/worksheets/sheet" + n + ".xml")) n++;
  const part = "xl/worksheets/sheet" + n + ".xml";
  pkg.create(part, EMPTY_SHEET);
  const folder = workbookPart.slice(0, workbookPart.lastIndexOf("/") + 1);
  const relRoot = rels.documentElement;
  const ids = new Set(children(relRoot, "Relationship").map((r) => r.getAttribute("Id")));
  let k = ids.size + 1;
  while (ids.has("rId" + k)) k++;
  const rel = rels.createElementNS(relRoot.namespaceURI, "Relationship");
  rel.setAttribute("Id", "rId" + k);
  rel.setAttribute("Type", REL + "/worksheet");
  rel.setAttribute("Target", part.startsWith(folder) ? part.slice(folder.length) : "/" + part);
  relRoot.append(rel);
  pkg.touch(relsPathOf(workbookPart));
  const types = await pkg.xml("[Content_Types].xml");
  if (types) {
    const override = types.createElementNS(types.documentElement.namespaceURI, "Override");
    override.setAttribute("PartName", "/" + part);
    override.setAttribute("ContentType", WORKSHEET);
    types.documentElement.append(override);
    pkg.touch("[Content_Types].xml");
  }
  let sheetsNode = child(workbook.documentElement, "sheets");
  if (!sheetsNode) workbook.documentElement.append(sheetsNode = workbook.createElementNS(MAIN, "sheets"));
  const entries = children(sheetsNode, "sheet");
  const sheetId = Math.max(0, ...entries.map((e) => Number(e.getAttribute("sheetId")) || 0)) + 1;
  const entry = workbook.createElementNS(MAIN, "sheet");
  entry.setAttribute("name", name);
  entry.setAttribute("sheetId", String(sheetId));
  entry.setAttributeNS(REL, "r:id", "rId" + k);
  sheetsNode.append(entry);
  pkg.touch(workbookPart);
  return String(sheetId);
}

// A sheet the grid removed: its entry, relationship, part, the part's own relationships and
// content type go; names scoped to sheets after it move down by one, those scoped to it go.
async function removeSheetPart(pkg, workbook, workbookPart, rels, entry) {
  const sheetsNode = entry.parentNode;
  const position = children(sheetsNode, "sheet").indexOf(entry);
  const relId = entry.getAttributeNS(REL, "id");
  entry.remove();
  const rel = children(rels.documentElement, "Relationship").find((r) => r.getAttribute("Id") === relId);
  if (rel) {
    const part = resolveTarget(workbookPart, rel.getAttribute("Target") || "");
    rel.remove();
    pkg.touch(relsPathOf(workbookPart));
    pkg.remove(part);
    pkg.remove(relsPathOf(part));
    const types = await pkg.xml("[Content_Types].xml");
    for (const override of types ? children(types.documentElement, "Override") : [])
      if (override.getAttribute("PartName") === "/" + part) {
        override.remove();
        pkg.touch("[Content_Types].xml");
      }
  }
  for (const name of children(child(workbook.documentElement, "definedNames") || workbook.createElement("x"), "definedName")) {
    const local = name.getAttribute("localSheetId");
    if (local === null) continue;
    if (Number(local) === position) name.remove();
    else if (Number(local) > position) name.setAttribute("localSheetId", String(Number(local) - 1));
  }
  const count = children(sheetsNode, "sheet").length;
  for (const view of children(child(workbook.documentElement, "bookViews") || workbook.createElement("x"), "workbookView"))
    for (const attribute of ["activeTab", "firstSheet"])
      if (Number(view.getAttribute(attribute)) >= count) view.setAttribute(attribute, String(Math.max(0, count - 1)));
  pkg.touch(workbookPart);
}

// The defined names of `workbook` given the formulas of `names` (by name and scope: the sheet of
// `entries`, the workbook's <sheet>s, at its localSheetId); whether any changed.
function writeNames(workbook, entries, names, ids) {
  let changed = false;
  for (const element of children(child(workbook.documentElement, "definedNames") || workbook.createElement("x"), "definedName")) {
    const local = element.getAttribute("localSheetId");
    const sheetId = local === null ? null : entries[Number(local)]?.getAttribute("sheetId") ?? "";
    const name = names.find((each) => each.name === element.getAttribute("name") &&
      (each.sheetId === null ? null : String(ids.get(each.sheetId) ?? each.sheetId)) === sheetId);
    if (name && element.textContent !== name.formula) {
      element.textContent = name.formula;
      changed = true;
    }
  }
  return changed;
}

// The original package with the grid's changes: cells, merges and names, and sheets the grid
// added or removed; null when the package is not one it can find its way through (the whole
// workbook is then written anew). `ids` maps a sheet the grid made to the sheetId a save gave
// it; a sheet added now joins it.
export async function spliceXlsx(originalBytes, original, sheets, { matrixOf, cellKey, mergesOf }, ids = new Map(), names = [], moves = []) {
  const pkg = new Package(await JSZip.loadAsync(originalBytes));
  const rootRels = await pkg.xml("_rels/.rels");
  const officeDocument = rootRels && children(rootRels.documentElement, "Relationship")
    .find((r) => /\/officeDocument$/.test(r.getAttribute("Type") || ""));
  if (!officeDocument) return null;
  const workbookPart = resolveTarget("", officeDocument.getAttribute("Target") || "");
  const workbook = await pkg.xml(workbookPart);
  const rels = await pkg.xml(relsPathOf(workbookPart));
  if (!workbook || !rels) return null;
  const relList = children(rels.documentElement, "Relationship");
  const targetOf = (type) => {
    const entry = relList.find((r) => (r.getAttribute("Type") || "").endsWith("/" + type));
    return entry ? resolveTarget(workbookPart, entry.getAttribute("Target") || "") : null;
  };
  const sheetsNode = child(workbook.documentElement, "sheets");
  const entries = sheetsNode ? children(sheetsNode, "sheet") : [];
  const entryOf = (sheet) => entries.find((e) => e.getAttribute("sheetId") === String(ids.get(sheet.id) ?? sheet.id));
  const strings = new SharedStrings(pkg, targetOf("sharedStrings"));
  const styles = new Styles(pkg, targetOf("styles"));
  let changedCells = false;
  let formulasMoved = false;
  // Only a sheet the grid had and has no more goes: entries it never showed (macro or dialog
  // sheets, a sheet without its part) stay as they are.
  const kept = new Set(sheets.map(entryOf).filter(Boolean));
  const known = new Set([...original.keys()].map((id) => String(ids.get(id) ?? id)));
  for (const entry of entries) {
    if (kept.has(entry) || !known.has(entry.getAttribute("sheetId"))) continue;
    await removeSheetPart(pkg, workbook, workbookPart, rels, entry);
    changedCells = formulasMoved = true;
  }
  for (const sheet of sheets) {
    if (entryOf(sheet)) continue;
    ids.set(sheet.id, await addSheetPart(pkg, workbook, workbookPart, rels, sheet.name));
    changedCells = true;
  }
  entries.splice(0, entries.length, ...children(child(workbook.documentElement, "sheets"), "sheet"));
  relList.splice(0, relList.length, ...children(rels.documentElement, "Relationship"));
  for (const sheet of sheets) {
    const entry = entryOf(sheet);
    const before = original.get(sheet.id) || { cells: new Map(), results: new Map(), merges: [] };
    if (!entry) return null;
    if (entry.getAttribute("name") !== sheet.name) {
      entry.setAttribute("name", sheet.name);
      pkg.touch(workbookPart);
    }
    const rel = relList.find((r) => r.getAttribute("Id") === entry.getAttributeNS(REL, "id"));
    if (!rel) return null;
    const part = resolveTarget(workbookPart, rel.getAttribute("Target") || "");

    const changes = [];
    const seen = new Set();
    matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
      if (!cell || (cell.mc && !cell.mc.rs)) return;
      const key = r + "," + c;
      seen.add(key);
      const was = before.cells.get(key) || "";
      if (cellKey(cell) !== was || (cell.f && resultMoved(String(cell.v ?? ""), before.results?.get(key))))
        changes.push([r, c, cell, was]);
    }));
    for (const [key, was] of before.cells) if (!seen.has(key)) changes.push([...key.split(",").map(Number), null, was]);
    const merges = mergesOf(sheet);
    const mergesChanged = JSON.stringify([...merges].sort()) !== JSON.stringify([...before.merges].sort());
    if (!changes.length && !mergesChanged) continue;

    const doc = await pkg.xml(part);
    const worksheet = doc.documentElement;
    const sheetData = child(worksheet, "sheetData");
    if (!sheetData) return null;
    moveLineLooks(doc, worksheet, sheetData, moves.filter((move) => move.sheetId === sheet.id));
    let rows = -1, columns = -1;
    const ctx = { doc, sheetData, strings, styles, extent(r, c) { rows = Math.max(rows, r); columns = Math.max(columns, c); } };
    for (const [r, c, cell, was] of changes) {
      const { hadFormula, hasFormula } = await writeCell(ctx, r, c, cell, was);
      if (hadFormula !== hasFormula) formulasMoved = true;
    }
    if (mergesChanged) setMerges(doc, worksheet, merges);
    widenDimension(worksheet, rows, columns);
    pkg.touch(part);
    changedCells = true;
  }
  if (writeNames(workbook, entries, names, ids)) {
    pkg.touch(workbookPart);
    changedCells = true;
  }
  if (changedCells) {
    // Other readers take the cached results: the workbook asks for a full recalculation.
    let calc = child(workbook.documentElement, "calcPr");
    if (!calc) insertBefore(workbook.documentElement, calc = workbook.createElementNS(MAIN, "calcPr"), AFTER_CALC);
    calc.setAttribute("fullCalcOnLoad", "1");
    pkg.touch(workbookPart);
    if (formulasMoved) await dropCalcChain(pkg, workbookPart);
  }
  pkg.write();
  return new Uint8Array(await pkg.zip.generateAsync({ type: "uint8array", compression: "DEFLATE", mimeType: XLSX }));
}

