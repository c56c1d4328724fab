// Workbooks between their bytes and the grid: reader.js reads .xlsx, splice.js writes the grid's
// changes into the original package, PapaParse reads and writes CSV, and ExcelJS (excel.js,
// loaded at the first need) writes the XLSX copy of a CSV file and a workbook whose package the
// splice cannot find its way through. A save starts again from the bytes the document was opened from and
// changes only the cells the grid changed, so whatever the grid does not show survives.
import Papa from "papaparse";
import { spliceXlsx } from "./splice.js";
import { readWorkbook } from "./reader.js";

// Parts ExcelJS drops when it writes a package back: such a workbook is only shown.
const LOSSY_PARTS = [
  [/^xl\/charts\//i, "图表"], [/^xl\/chartsheets\//i, "图表"],
  [/^xl\/pivotTables\//i, "数据透视表"], [/^xl\/pivotCache\//i, "数据透视表"],
  [/^xl\/slicers\//i, "切片器"], [/^xl\/slicerCaches\//i, "切片器"],
  [/^xl\/vbaProject\.bin$/i, "宏"], [/^xl\/externalLinks\//i, "外部链接"],
];

export class SheetError extends Error {}

// An OLE compound file in place of a zip package: a workbook saved with a password.
export function isEncrypted(bytes) {
  const head = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
  return bytes.length >= 8 && head.every((b, i) => bytes[i] === b);
}

// What in the package (a JSZip) the editor could not write back, as words for the page ("图表、宏").
export function lossyContent(zip) {
  const found = new Set();
  for (const name of Object.keys(zip.files))
    for (const [pattern, label] of LOSSY_PARTS) if (pattern.test(name)) found.add(label);
  return [...found];
}

// ---- cells ----------------------------------------------------------------------------------

// What a save compares: the value, the formula, the styles the grid can change and the file's
// own format of the cell (which moves with it when rows or columns do).
export function cellKey(cell) {
  if (!cell) return "";
  return JSON.stringify([cell.f || "", cell.f ? "" : cell.v ?? "", cell.bl ? 1 : 0, cell.it ? 1 : 0,
    cell.fc || "", cell.bg || "", cell.ht ?? "", cell.s ?? ""]);
}

export function columnName(index) {
  let name = "";
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

export function a1(r, c) { return columnName(c) + (r + 1); }

export function rangeText(rows, columns) {
  const start = a1(rows[0], columns[0]), end = a1(rows[1], columns[1]);
  return start === end ? start : start + ":" + end;
}

// "B2" or "B2:C4" as zero-based bounds; null when malformed.
export function parseRange(text) {
  const match = /^\$?([A-Z]{1,3})\$?(\d{1,7})(?::\$?([A-Z]{1,3})\$?(\d{1,7}))?$/i.exec(String(text || "").trim());
  if (!match) return null;
  const column = (letters) => [...letters.toUpperCase()].reduce((n, ch) => n * 26 + ch.charCodeAt(0) - 64, 0) - 1;
  const r1 = Number(match[2]) - 1, c1 = column(match[1]);
  const r2 = match[4] ? Number(match[4]) - 1 : r1, c2 = match[3] ? column(match[3]) : c1;
  if (r1 < 0 || r2 < 0) return null;
  return { r1: Math.min(r1, r2), c1: Math.min(c1, c2), r2: Math.max(r1, r2), c2: Math.max(c1, c2) };
}

// ---- reading ----------------------------------------------------------------------------------

// `heights`: the rows of a height of their own, in the grid's pixels by zero-based row.
export function sheetOf(id, name, cells, merges, order, heights = null) {
  let rows = 0, columns = 0;
  for (const { r, c } of cells) { rows = Math.max(rows, r + 1); columns = Math.max(columns, c + 1); }
  const merge = {};
  for (const m of merges) merge[m.r + "_" + m.c] = m;
  const config = { merge };
  if (heights && Object.keys(heights).length) config.rowlen = heights;
  return { id, name, order, status: order === 0 ? 1 : 0, celldata: cells,
    row: Math.max(rows + 20, 60), column: Math.max(columns + 6, 26), config,
    luckysheet_select_save: firstSelection() };
}

// A sheet's first cell as its selection, whole: a sheet without one gets the grid's own
// `{ row: [0], column: [0] }`, whose name box reads "A1:NaN".
export function firstSelection() {
  return [{ row: [0, 0], column: [0, 0], row_focus: 0, column_focus: 0 }];
}

// The workbook in `zip` (a JSZip package) as the grid's sheets; `early` shows a long one's first
// rows before the rest is read (see readWorkbook).
export async function readXlsx(zip, early = null) {
  const sheets = await readWorkbook(zip, sheetOf, early);
  if (!sheets.length) sheets.push(sheetOf("1", "Sheet1", [], [], 0));
  return sheets;
}

export function decodeCsv(bytes) {
  const bom = bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
  const text = new TextDecoder("utf-8").decode(bom ? bytes.subarray(3) : bytes);
  const newline = text.includes("\r\n") ? "\r\n" : "\n";
  const parsed = Papa.parse(text, { skipEmptyLines: false });
  const rows = parsed.data;
  if (rows.length && rows[rows.length - 1].length === 1 && rows[rows.length - 1][0] === "") rows.pop();
  return { rows, bom, newline };
}

// CSV cells stay text: "007" is not the number 7.
export function csvSheet(rows) {
  const cells = [];
  rows.forEach((row, r) => row.forEach((text, c) => {
    if (text !== "") cells.push({ r, c, v: { v: text, m: text, ct: { fa: "@", t: "s" } } });
  }));
  return sheetOf("1", "Sheet1", cells, [], 0);
}

// ---- writing ----------------------------------------------------------------------------------

// The grid's sheet as a matrix of cells (the grid keeps `data` once shown, `celldata` before).
export function matrixOf(sheet) {
  if (Array.isArray(sheet.data)) return sheet.data;
  const data = [];
  for (const { r, c, v } of sheet.celldata || []) (data[r] ||= [])[c] = v;
  return data;
}

export function mergesOf(sheet) {
  return Object.values(sheet.config?.merge || {}).map((m) => rangeText([m.r, m.r + m.rs - 1], [m.c, m.c + m.cs - 1]));
}

// The opened bytes with the grid's changes: only cells whose value, formula or style differs
// from what was opened are written, into the original package, with the sheets added, renamed
// or removed; `ids` is the splice's map of added sheets (see spliceXlsx).
export async function writeXlsx(originalBytes, original, sheets, ids = new Map(), names = [], moves = []) {
  const spliced = await spliceXlsx(originalBytes, original, sheets, { matrixOf, cellKey, mergesOf }, ids, names, moves);
  if (spliced) return spliced;
  // A package without the parts a workbook names: written anew from the opened workbook.
  return (await excel()).rewriteXlsx(originalBytes, original, sheets);
}

// What a save compares against, per sheet id.
export function snapshot(sheets) {
  const out = new Map();
  for (const sheet of sheets) {
    const cells = new Map();
    // Formula results too: a recalculated result is written back with its cell.
    const results = new Map();
    matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
      if (!cell || (cell.mc && !cell.mc.rs)) return;
      cells.set(r + "," + c, cellKey(cell));
      if (cell.f) results.set(r + "," + c, String(cell.v ?? ""));
    }));
    out.set(sheet.id, { cells, results, merges: mergesOf(sheet) });
  }
  return out;
}

export function shownText(cell) {
  if (!cell) return "";
  const value = cell.m ?? cell.v;
  return value === undefined || value === null ? "" : String(value);
}

export function writeCsv(sheet, format) {
  const rows = matrixOf(sheet).map((row) => (row || []).map(shownText));
  let last = rows.length;
  while (last > 0 && rows[last - 1].every((text) => text === "")) last--;
  const trimmed = rows.slice(0, last).map((row) => {
    let end = row.length;
    while (end > 0 && row[end - 1] === "") end--;
    return row.slice(0, end);
  });
  const width = Math.max(0, ...trimmed.map((row) => row.length));
  const text = Papa.unparse(trimmed.map((row) => Array.from({ length: width }, (_, i) => row[i] ?? "")),
    { newline: format.newline }) + (trimmed.length ? format.newline : "");
  const body = new TextEncoder().encode(text);
  if (!format.bom) return body;
  const out = new Uint8Array(body.length + 3);
  out.set([0xef, 0xbb, 0xbf]);
  out.set(body, 3);
  return out;
}

// A workbook of its own from the grid's one sheet: the XLSX copy of a CSV document.
export async function csvAsWorkbook(sheet, name) {
  return (await excel()).csvAsWorkbook(sheet, name);
}

// ExcelJS and what the page does with it (excel.js, a bundle of its own): loaded once, at the
// first save or copy that needs it, never at opening.
let excelLoading = null;
export function excel() {
  excelLoading ||= new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = "sheet/excel.js";
    script.onload = () => (globalThis.veltoExcel ? resolve(globalThis.veltoExcel)
      : reject(new SheetError("无法加载工作簿写入组件")));
    script.onerror = () => { excelLoading = null; reject(new SheetError("无法加载工作簿写入组件")); };
    document.head.append(script);
  });
  return excelLoading;
}
