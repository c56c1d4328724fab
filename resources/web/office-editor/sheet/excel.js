// ExcelJS and what the page does with it, a bundle of its own that the sheet page loads at the
// first need (workbook.js, `excel()`): writing anew a workbook whose package the splice cannot
// find its way through, and the XLSX copy of a CSV file. `readXlsxWithExcelJS` is how the page read workbooks before its own
// reader (reader.js), kept beside it so that the two can be compared on any workbook (`readXlsx`,
// the page's own, from bytes).
import ExcelJS from "exceljs";
import JSZip from "jszip";
import { cellKey, matrixOf, mergesOf, parseRange, readXlsx, sheetOf, shownText } from "./workbook.js";

const ALIGN = { left: 1, center: 0, right: 2 };
const ALIGN_BACK = { 1: "left", 0: "center", 2: "right" };

function colour(argb) {
  return typeof argb === "string" && argb.length >= 6 ? "#" + argb.slice(-6).toLowerCase() : undefined;
}

function plainValue(value) {
  if (value === null || value === undefined) return null;
  if (value instanceof Date) return value;
  if (typeof value !== "object") return value;
  if (Array.isArray(value.richText)) return value.richText.map((run) => run.text).join("");
  if ("text" in value) return String(value.text);
  if ("error" in value) return String(value.error);
  if ("result" in value) return plainValue(value.result);
  return null;
}

// One ExcelJS cell as a grid cell (a date's day number counted as `date1904` says); null for an
// empty one.
function gridCell(cell, date1904) {
  const value = cell.value;
  const formula = value && typeof value === "object" && (value.formula || value.sharedFormula)
    ? cell.formula : null;
  const shown = plainValue(value);
  if (shown === null && !formula && !cell.style?.fill) return null;
  const out = {};
  if (shown instanceof Date) {
    // A date as the page's own reader gives it: its day number, shown as the date.
    out.v = shown.getTime() / 86400000 + 25569 - (date1904 ? 1462 : 0);
    out.m = shown.toISOString().slice(0, 10);
    out.ct = { fa: "yyyy-mm-dd", t: "d" };
  } else if (shown !== null) {
    out.v = shown;
    out.m = typeof shown === "boolean" ? (shown ? "TRUE" : "FALSE") : String(shown);
    out.ct = { fa: "General", t: typeof shown === "number" ? "n" : typeof shown === "boolean" ? "b" : "g" };
    // A percentage shows as one, as the page's own reader shows it.
    const percent = /^0(?:\.0+)?%$/.exec(cell.numFmt || "");
    if (percent && typeof shown === "number") {
      out.m = (shown * 100).toFixed(Math.max(0, percent[0].length - 2 - (percent[0].includes(".") ? 1 : 0))) + "%";
      out.ct = { fa: percent[0], t: "n" };
    }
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

async function readXlsxWithExcelJS(bytes) {
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes);
  const sheets = [];
  workbook.eachSheet((worksheet) => {
    const cells = [];
    worksheet.eachRow({ includeEmpty: false }, (row, rowNumber) => {
      row.eachCell({ includeEmpty: false }, (cell, columnNumber) => {
        if (cell.isMerged && cell.master !== cell) return;
        const v = gridCell(cell, !!workbook.properties?.date1904);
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

// The opened workbook written anew with the grid's sheets and changes.
async function rewriteXlsx(originalBytes, original, sheets) {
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

// A workbook of its own from the grid's one sheet: the XLSX copy of a CSV document.
async function csvAsWorkbook(sheet, name) {
  const workbook = new ExcelJS.Workbook();
  const worksheet = workbook.addWorksheet(name || "Sheet1");
  matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
    const text = shownText(cell);
    if (text !== "") worksheet.getCell(r + 1, c + 1).value = text;
  }));
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

globalThis.veltoExcel = {
  rewriteXlsx, csvAsWorkbook, readXlsxWithExcelJS,
  readXlsx: async (bytes) => readXlsx(await JSZip.loadAsync(bytes)),
};
