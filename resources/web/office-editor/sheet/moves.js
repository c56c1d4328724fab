// Formulas after rows or columns were inserted or deleted, moved as LibreOffice moves them: every
// reference into the sheet that changed, from any sheet, absolute or not, follows its cells; a
// range grows with lines inserted inside it and shrinks with lines deleted from it; a reference
// whose cells are all deleted becomes #REF!. The grid itself moves only the formulas it has run,
// never those of the opened file, so the page moves them all, from the sheets as they were.
import { REF, sheetLookup } from "./recalc.js";
import { columnName, matrixOf } from "./workbook.js";
import { movedLine, movedSpan } from "./lines.js";

// `move`: see lines.js.

// Whether move `b` is what undoes move `a`.
export function undoes(b, a) {
  return a.sheetId === b.sheetId && a.type === b.type && a.action !== b.action && a.index === b.index && a.count === b.count;
}

// How many lines (rows or columns, as `move` moves) its sheet has in `sheets`.
export function lineCount(sheets, move) {
  const data = sheets.find((sheet) => sheet.id === move.sheetId)?.data;
  if (!Array.isArray(data)) return -1;
  return move.type === "row" ? data.length : (data[0]?.length ?? 0);
}

const endPattern = /^(\$?)([A-Za-z]*)(\$?)(\d*)$/;

function columnIndex(letters) {
  return [...letters.toUpperCase()].reduce((n, ch) => n * 26 + ch.charCodeAt(0) - 64, 0) - 1;
}

// The text of `formula` (with its "=") with its references into the moved sheet moved; the
// formula stands on sheet `ownSheet`.
export function movedFormula(formula, ownSheet, move, sheetByName) {
  const text = String(formula);
  const blanked = text.replace(/"(?:[^"]|"")*"/g, (quoted) => " ".repeat(quoted.length));
  let out = "", at = 0;
  for (const match of blanked.matchAll(REF)) {
    let sheetId = ownSheet;
    if (match[1]) {
      const name = match[1].startsWith("'") ? match[1].slice(1, -1).replace(/''/g, "'") : match[1];
      sheetId = sheetByName(name);
    }
    if (sheetId !== move.sheetId) continue;
    const ends = match[2].split(":").map((end) => endPattern.exec(end));
    const rows = ends.map((end) => (end[4] ? Number(end[4]) - 1 : null));
    const columns = ends.map((end) => (end[2] ? columnIndex(end[2]) : null));
    const lines = move.type === "row" ? rows : columns;
    if (lines[0] === null) continue;  // whole columns under a row move, whole rows under a column move
    const [a, b = a] = lines;
    const span = movedSpan(Math.min(a, b), Math.max(a, b), move);
    let replacement;
    if (!span) {
      replacement = "#REF!";
    } else {
      const moved = ends.length === 1 ? [span[0]] : a <= b ? span : [span[1], span[0]];
      replacement = (match[1] ? match[1] + "!" : "") + ends.map((end, i) => {
        const row = move.type === "row" && rows[i] !== null ? moved[i] : rows[i];
        const column = move.type === "column" && columns[i] !== null ? moved[i] : columns[i];
        const columnText = column === null ? "" : end[1] + columnName(column);
        return columnText + (row === null ? "" : (column === null ? end[1] : "") + end[3] + (row + 1));
      }).join(":");
    }
    out += text.slice(at, match.index) + replacement;
    at = match.index + match[0].length;
  }
  return out + text.slice(at);
}

// The workbook's defined names ({ name, sheetId, formula } without "=") moved with `move`, as
// LibreOffice moves them; `before` are the sheets just before it.
export function movedNames(names, before, move) {
  const sheetByName = sheetLookup(before);
  return names.map((name) => ({ ...name, formula: movedFormula("=" + name.formula, name.sheetId, move, sheetByName).slice(1) }));
}

// The formula cells of `after` (the grid's sheets once the lines moved) whose text differs from
// what `before` (the sheets just before) moves to, as [{ sheetId, r, c, cell }] with the moved
// text; with no move, the texts `before` had at the same places (an undo of a move). Cells the
// move brought in (an undo's restored lines) are left as the grid has them.
export function movedFormulas(before, after, move) {
  if (!move) move = { sheetId: null, type: "row", action: "insert", index: Infinity, count: 0 };
  const sheetByName = sheetLookup(before);
  const live = new Map(after.map((sheet) => [sheet.id, matrixOf(sheet)]));
  const out = [];
  for (const sheet of before) {
    const now = live.get(sheet.id);
    if (!now) continue;
    const moving = sheet.id === move.sheetId;
    matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
      if (!cell || typeof cell.f !== "string" || !cell.f.startsWith("=")) return;
      const r2 = moving && move.type === "row" ? movedLine(r, move) : r;
      const c2 = moving && move.type === "column" ? movedLine(c, move) : c;
      if (r2 < 0 || c2 < 0) return;
      const target = now[r2]?.[c2];
      if (!target || typeof target.f !== "string") return;
      const f = move.sheetId === null ? cell.f : movedFormula(cell.f, sheet.id, move, sheetByName);
      if (target.f !== f) out.push({ sheetId: sheet.id, r: r2, c: c2, cell: { ...target, f } });
    }));
  }
  return out;
}
