// Runs the LibreOffice-made function table (tests/office/fixtures/libreoffice-functions.*) against
// a formula engine and counts the formula cells whose result is LibreOffice's, opened and after
// each edit. Bundled and run by measure.sh; `--engine page` is the sheet page's own recalculation
// (its dependency order over whatever engine it uses) of every formula, `--engine edited` the
// page's as a user meets it (after an edit only what its order takes again, the rest keeps what
// the file cached), `--engine ironcalc` IronCalc's WebAssembly engine fed the same cells and
// left to its own order. `--list` prints each difference.
import fs from "node:fs";
import path from "node:path";
import JSZip from "jszip";
import { Model } from "@ironcalc/wasm";
import { engineReady } from "../../resources/web/office-editor/sheet/engine.js";
import { readWorkbook } from "../../resources/web/office-editor/sheet/reader.js";
import { sheetOf, matrixOf } from "../../resources/web/office-editor/sheet/workbook.js";
import { recalculate } from "../../resources/web/office-editor/sheet/recalc.js";

const args = process.argv.slice(2);
const option = (name) => { const i = args.indexOf(name); return i < 0 ? null : args[i + 1]; };
const fixtures = option("--fixtures");
const engine = option("--engine") || "page";
const label = option("--label") || engine;
const list = args.includes("--list");

const expected = JSON.parse(fs.readFileSync(path.join(fixtures, "libreoffice-functions.expected.json"), "utf8"));
const bytes = fs.readFileSync(path.join(fixtures, "libreoffice-functions.xlsx"));

const column = (letters) => [...letters].reduce((n, ch) => n * 26 + ch.charCodeAt(0) - 64, 0) - 1;
const at = (ref) => { const m = /^([A-Z]+)(\d+)$/.exec(ref); return { r: Number(m[2]) - 1, c: column(m[1]) }; };
const letters = (c) => { let s = ""; for (let n = c + 1; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s; return s; };
const serial = (iso) => Date.UTC(...iso.split("-").map((x, i) => Number(x) - (i === 1 ? 1 : 0))) / 86400000 + 25569;

// A result as a workbook stores it: [kind, value].
function stored(v) {
  if (v && typeof v === "object") return ["s", v.text];
  if (typeof v === "boolean") return ["b", v];
  if (typeof v === "number") return ["n", v];
  if (typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v))) return ["n", Number(v)];
  if (typeof v === "string" && /^#[A-Z0-9/]+[!?]?$/.test(v)) return ["e", v];
  return ["s", v ?? ""];
}
function same([t1, v1], cell) {
  if (!cell) return false;
  if (t1 !== cell.t) return false;
  if (t1 === "n") return Math.abs(v1 - cell.v) <= 1e-9 * Math.max(1, Math.abs(cell.v));
  return String(v1) === String(cell.v);
}

// The page's recalculation: the grid's sheets as the page reads the file, the edit written into
// them, then every formula computed in the page's order (with `onlyEdited`, an edit's cells
// alone changed, as the page computes them after the edit).
async function byPage(edit, onlyEdited = false) {
  const sheets = await readWorkbook(await JSZip.loadAsync(bytes), sheetOf);
  const changed = [];
  for (const sheet of sheets) {
    sheet.data = [];
    for (const { r, c, v } of sheet.celldata) (sheet.data[r] ||= [])[c] = v;
    const writes = edit[sheet.name] || {};
    for (const [ref, value] of Object.entries(writes)) {
      const { r, c } = at(ref);
      const old = sheet.data[r]?.[c] || {};
      const date = typeof value === "string" && /^\d{4}-\d\d-\d\d$/.test(value);
      (sheet.data[r] ||= [])[c] = date ? { ...old, v: serial(value), m: value, ct: { fa: "yyyy-mm-dd", t: "d" } }
        : { ...old, v: value, m: String(value), ct: typeof value === "number" ? { fa: "General", t: "n" } : { fa: "General", t: "g" } };
      changed.push({ sheetId: sheet.id, r, c });
    }
  }
  if (!onlyEdited || !changed.length)
    for (const sheet of sheets)
      matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => cell?.f && changed.push({ sheetId: sheet.id, r, c })));
  const results = new Map();
  for (const sheet of sheets)
    matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => cell?.f && results.set(sheet.name + "!" + letters(c) + (r + 1),
      typeof cell.v === "string" && cell.ct?.t === "g" ? { text: cell.v } : cell.v)));
  // A formula the edit does not reach is saved with the result the file cached.
  if (onlyEdited)
    for (const [sheet, cells] of Object.entries(expected.opened))
      for (const [ref, cell] of Object.entries(cells))
        if (cell.f) results.set(sheet + "!" + ref, cell.t === "s" ? { text: cell.v } : cell.v);
  // A text result stays text in the saved file (see splice.js).
  for (const { sheetId, r, c, cell } of recalculate(sheets, changed, sheets.names || []).cells)
    results.set(sheets.find((s) => s.id === sheetId).name + "!" + letters(c) + (r + 1),
      typeof cell.v === "string" && cell.ct?.t === "g" ? { text: cell.v } : cell.v);
  return results;
}

// IronCalc alone: every cell of LibreOffice's opened workbook, the edit, one evaluation.
function byIronCalc(edit) {
  const model = new Model("table", "en", "UTC", "en");
  const names = Object.keys(expected.opened);
  names.forEach((name, i) => { if (i) model.newSheet(); model.renameSheet(i, name); });
  model.pauseEvaluation();
  const input = (cell) => cell.f ? "=" + cell.f : cell.t === "s" ? "'" + cell.v : cell.t === "b" ? (cell.v ? "TRUE" : "FALSE") : String(cell.v);
  names.forEach((name, i) => {
    for (const [ref, cell] of Object.entries(expected.opened[name])) {
      const { r, c } = at(ref);
      model.setUserInput(i, r + 1, c + 1, input(cell));
    }
    for (const [ref, value] of Object.entries(edit[name] || {})) {
      const { r, c } = at(ref);
      const date = typeof value === "string" && /^\d{4}-\d\d-\d\d$/.test(value);
      model.setUserInput(i, r + 1, c + 1, date ? String(serial(value)) : typeof value === "number" ? String(value) : "'" + value);
    }
  });
  model.resumeEvaluation();
  model.evaluate();
  const results = new Map();
  names.forEach((name, i) => {
    for (const [ref, cell] of Object.entries(expected.opened[name])) {
      if (!cell.f) continue;
      const { r, c } = at(ref);
      const type = model.getCellType(i, r + 1, c + 1);
      let value;
      if (type === 2) value = { text: model.getFormattedCellValue(i, r + 1, c + 1) };
      else if (type === 1) {
        model.updateRangeStyle({ sheet: i, row: r + 1, column: c + 1, width: 1, height: 1 }, "num_fmt", "0.000000000000000E+00");
        value = Number(model.getFormattedCellValue(i, r + 1, c + 1));
      } else {
        value = model.getFormattedCellValue(i, r + 1, c + 1);
        if (type === 4) value = value === "TRUE";
      }
      results.set(name + "!" + ref, value);
    }
  });
  return results;
}

await engineReady();
const cases = ["opened", ...Object.keys(expected.edits)];
let equal = 0, total = 0;
const lines = [];
for (const name of cases) {
  const edit = expected.edits[name] || {};
  const results = engine === "ironcalc" ? byIronCalc(edit) : await byPage(edit, engine === "edited");
  let caseEqual = 0, caseTotal = 0;
  for (const [sheet, cells] of Object.entries(expected[name]))
    for (const [ref, cell] of Object.entries(cells)) {
      if (!cell.f) continue;
      caseTotal++;
      const mine = stored(results.get(sheet + "!" + ref));
      if (same(mine, cell)) caseEqual++;
      else if (list) lines.push(`  ${name} ${sheet}!${ref} =${cell.f}: ${mine[0]} ${JSON.stringify(mine[1])}, LibreOffice ${cell.t} ${JSON.stringify(cell.v)}`);
    }
  lines.unshift(`${label} ${name}: ${caseEqual} of ${caseTotal} equal`);
  equal += caseEqual; total += caseTotal;
}
console.log(`${label}: ${equal} of ${total} formula results equal to LibreOffice's (${total - equal} differ)`);
console.log(lines.filter((l) => !l.startsWith(" ")).reverse().join("\n"));
if (list) console.log(lines.filter((l) => l.startsWith(" ")).join("\n"));
