// Workbooks between their bytes and the grid: ExcelJS reads .xlsx (and writes a workbook whose
// sheets were added or removed), splice.js writes the grid's changes into the original package,
// PapaParse reads and writes CSV. A save starts again from the bytes the document was opened
// from and changes only the cells the grid changed, so whatever the grid does not show survives.
import ExcelJS from "exceljs";
import JSZip from "jszip";
import Papa from "papaparse";
import { spliceXlsx } from "./splice.js";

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

// What in the package the editor could not write back, as words for the page ("图表、宏").
export async function lossyContent(bytes) {
  const zip = await JSZip.loadAsync(bytes);
  const found = new Set();
  for (const name of Object.keys(zip.files))
    for (const [pattern, label] of LOSSY_PARTS) if (pattern.test(name)) found.add(label);
  return [...found];
}

// ---- cells ----------------------------------------------------------------------------------

const ALIGN = { left: 1, center: 0, right: 2 };
const ALIGN_BACK = { 1: "left", 0: "center", 2: "right" };

function colour(argb) {
  return typeof argb === "string" && argb.length >= 6 ? "#" + argb.slice(-6).toLowerCase() : undefined;
}

function plainValue(value) {
  if (value === null || value === undefined) return null;
  if (value instanceof Date) return value.toISOString().slice(0, 10);
  if (typeof value !== "object") return value;
  if (Array.isArray(value.richText)) return value.richText.map((run) => run.text).join("");
  if ("text" in value) return String(value.text);
  if ("error" in value) return String(value.error);
  if ("result" in value) return plainValue(value.result);
  return null;
}

// One ExcelJS cell as a grid cell; null for an empty one.
function gridCell(cell) {
  const value = cell.value;
  const formula = value && typeof value === "object" && (value.formula || value.sharedFormula)
    ? cell.formula : null;
  const shown = plainValue(value);
  if (shown === null && !formula && !cell.style?.fill) return null;
  const out = {};
  if (shown !== null) {
    out.v = shown;
    out.m = typeof shown === "number" ? String(shown) : String(shown);
    out.ct = { fa: "General", t: typeof shown === "number" ? "n" : typeof shown === "boolean" ? "b" : "g" };
  }
  if (formula) out.f = "=" + formula;
  const font = cell.font || {};
  if (font.bold) out.bl = 1;
  if (font.italic) out.it = 1;
  if (font.size) out.fs = font.size;
  if (colour(font.color?.argb)) out.fc = colour(font.color.argb);
  const fill = cell.fill;
  if (fill && fill.type === "pattern" && fill.pattern === "solid" && colour(fill.fgColor?.argb))
    out.bg = colour(fill.fgColor.argb);
  const align = cell.alignment?.horizontal;
  if (align in ALIGN) out.ht = ALIGN[align];
  return out;
}

// What a save compares: the value, the formula and the styles the grid can change.
export function cellKey(cell) {
  if (!cell) return "";
  return JSON.stringify([cell.f || "", cell.f ? "" : cell.v ?? "", cell.bl ? 1 : 0, cell.it ? 1 : 0,
    cell.fc || "", cell.bg || "", cell.ht ?? ""]);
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

function sheetOf(id, name, cells, merges, order) {
  let rows = 0, columns = 0;
  for (const { r, c } of cells) { rows = Math.max(rows, r + 1); columns = Math.max(columns, c + 1); }
  const merge = {};
  for (const m of merges) merge[m.r + "_" + m.c] = m;
  // A whole first selection: without one the grid's name box reads "A1:NaN".
  const select = [{ row: [0, 0], column: [0, 0], row_focus: 0, column_focus: 0 }];
  return { id, name, order, status: order === 0 ? 1 : 0, celldata: cells,
    row: Math.max(rows + 20, 60), column: Math.max(columns + 6, 26), config: { merge },
    luckysheet_select_save: select };
}

export async function readXlsx(bytes) {
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes);
  const sheets = [];
  workbook.eachSheet((worksheet) => {
    const cells = [];
    worksheet.eachRow({ includeEmpty: false }, (row, rowNumber) => {
      row.eachCell({ includeEmpty: false }, (cell, columnNumber) => {
        if (cell.isMerged && cell.master !== cell) return;
        const v = gridCell(cell);
        if (v) cells.push({ r: rowNumber - 1, c: columnNumber - 1, v });
      });
    });
    const merges = [];
    for (const text of worksheet.model.merges || []) {
      const range = parseRange(text);
      if (!range) continue;
      const m = { r: range.r1, c: range.c1, rs: range.r2 - range.r1 + 1, cs: range.c2 - range.c1 + 1 };
      merges.push(m);
      let master = cells.find((cell) => cell.r === m.r && cell.c === m.c);
      if (!master) cells.push(master = { r: m.r, c: m.c, v: {} });
      master.v.mc = { ...m };
      for (let r = range.r1; r <= range.r2; r++)
        for (let c = range.c1; c <= range.c2; c++)
          if (r !== m.r || c !== m.c) cells.push({ r, c, v: { mc: { r: m.r, c: m.c } } });
    }
    sheets.push(sheetOf(String(worksheet.id), worksheet.name, cells, merges, sheets.length));
  });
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

function cellValue(cell) {
  if (cell.f) return { formula: cell.f.replace(/^=/, ""), result: cell.v ?? undefined };
  if (cell.v === undefined || cell.v === null || cell.v === "") return null;
  if (cell.ct?.t === "n" || typeof cell.v === "number") {
    const number = Number(cell.v);
    return Number.isFinite(number) ? number : cell.v;
  }
  return cell.v;
}

function writeStyle(target, cell) {
  const font = { ...(target.font || {}) };
  font.bold = !!cell.bl;
  font.italic = !!cell.it;
  if (cell.fc) font.color = { argb: "FF" + cell.fc.replace("#", "").toUpperCase() };
  target.font = font;
  if (cell.bg) target.fill = { type: "pattern", pattern: "solid", fgColor: { argb: "FF" + cell.bg.replace("#", "").toUpperCase() } };
  if (cell.ht !== undefined && ALIGN_BACK[cell.ht]) target.alignment = { ...(target.alignment || {}), horizontal: ALIGN_BACK[cell.ht] };
}

function mergesOf(sheet) {
  return Object.values(sheet.config?.merge || {}).map((m) => rangeText([m.r, m.r + m.rs - 1], [m.c, m.c + m.cs - 1]));
}

// The opened bytes with the grid's changes: only cells whose value, formula or style differs
// from what was opened are written, into the original package where its sheets are the grid's.
export async function writeXlsx(originalBytes, original, sheets) {
  const spliced = await spliceXlsx(originalBytes, original, sheets, { matrixOf, cellKey, mergesOf });
  if (spliced) return spliced;
  // A sheet added or removed: the package is written anew from the opened workbook.
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(originalBytes);
  const kept = new Set();
  for (const sheet of sheets) {
    let worksheet = workbook.getWorksheet(Number(sheet.id));
    if (!worksheet || !original.has(sheet.id)) worksheet = workbook.addWorksheet(sheet.name);
    else if (worksheet.name !== sheet.name) worksheet.name = sheet.name;
    kept.add(worksheet.id);
    const before = original.get(sheet.id) || { cells: new Map(), merges: [] };
    const matrix = matrixOf(sheet);
    const seen = new Set();
    matrix.forEach((row, r) => row && row.forEach((cell, c) => {
      if (!cell || (cell.mc && !cell.mc.rs)) return;
      const key = r + "," + c;
      seen.add(key);
      if (cellKey(cell) === (before.cells.get(key) || "")) return;
      const target = worksheet.getCell(r + 1, c + 1);
      target.value = cellValue(cell);
      writeStyle(target, cell);
    }));
    for (const key of before.cells.keys()) {
      if (seen.has(key)) continue;
      const [r, c] = key.split(",").map(Number);
      worksheet.getCell(r + 1, c + 1).value = null;
    }
    const merges = mergesOf(sheet);
    for (const text of before.merges) if (!merges.includes(text)) worksheet.unMergeCells(text);
    for (const text of merges) if (!before.merges.includes(text)) worksheet.mergeCells(text);
  }
  for (const worksheet of [...workbook.worksheets]) if (!kept.has(worksheet.id)) workbook.removeWorksheet(worksheet.id);
  return new Uint8Array(await workbook.xlsx.writeBuffer());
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
  const workbook = new ExcelJS.Workbook();
  const worksheet = workbook.addWorksheet(name || "Sheet1");
  matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
    const text = shownText(cell);
    if (text !== "") worksheet.getCell(r + 1, c + 1).value = text;
  }));
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}
