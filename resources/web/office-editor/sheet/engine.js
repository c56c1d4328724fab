// The formula engine: IronCalc's WebAssembly build, shipped with the page (its module beside this
// bundle, read from the page's own origin, never from the network) and compiled once,
// asynchronously, when the page starts. `computeFormulas` hands it one batch of
// formulas with the cells they read and answers each formula's result as a workbook stores it.
import init, { Model, columnNameFromNumber } from "@ironcalc/wasm";
import wasm from "@ironcalc/wasm/wasm_bg.wasm";
import { mark, readOffered } from "../bridge.js";

// The module's address beside this script in the page (the bundle names it relative to itself);
// a bundle for Node has its bytes.
const script = typeof document !== "undefined" ? document.currentScript?.src : undefined;
const moduleBytes = () => (typeof wasm !== "string" ? Promise.resolve(wasm) : readOffered(new URL(wasm, script).href));

let ready = null;
let loaded = false;

// Resolves once the engine can compute; started by the first call.
export function engineReady() {
  if (!ready) {
    mark("engine-start");
    ready = moduleBytes().then((bytes) => init({ module_or_path: bytes })).then(() => {
      loaded = true;
      mark("engine-compiled");
    });
  }
  return ready;
}

export function engineLoaded() { return loaded; }

const ERROR = /^#(?:DIV\/0!|N\/A|NAME\?|NULL!|NUM!|REF!|VALUE!|SPILL!|CALC!|CIRC!|ERROR!|N\/IMPL!)$/;
// Results by which the engine says it could not compute a formula, not that the formula fails.
export const NOT_COMPUTED = /^#(?:NAME\?|ERROR!|N\/IMPL!)$/;

// What a grid cell holds, as the engine takes it typed in; null for an empty cell. The engine
// counts days as the 1900 system does: a date of a 1904 workbook is given `shift` days more.
function inputOf(cell, isFormulaResult, shift) {
  if (!cell) return null;
  let v = cell.v;
  if (v !== null && typeof v === "object") v = cell.m;
  if (v === undefined || v === null || v === "") return null;
  if (typeof v === "boolean") return v ? "TRUE" : "FALSE";
  if (typeof v === "number") return Number.isFinite(v) ? String(cell.ct?.t === "d" ? v + shift : v) : null;
  v = String(v);
  if (isFormulaResult && ERROR.test(v)) return v;
  if (cell.ct?.t === "n" && v.trim() !== "" && Number.isFinite(Number(v))) return String(Number(v));
  // Text stays text, whatever it looks like ("001", "TRUE", "2026-01-31").
  return "'" + v;
}

// The engine formats a number with at most 15 significant digits, cut rather than rounded
// (60/7 reads 8.57142857142856); its scientific format breaks past E+99, where its general
// format does not.
const DIGITS = "0.000000000000000E+00";
function numberIn(model, sheet, row, column) {
  const area = { sheet, row, column, width: 1, height: 1 };
  // A date function's result has a date format of the engine's own.
  model.updateRangeStyle(area, "num_fmt", "General");
  const general = Number(model.getFormattedCellValue(sheet, row, column));
  model.updateRangeStyle(area, "num_fmt", DIGITS);
  const digits = Number(model.getFormattedCellValue(sheet, row, column));
  return Number.isFinite(digits) && Math.abs(digits - general) <= 1e-6 * Math.max(1, Math.abs(general)) ? digits : general;
}

// Each number of `out` made exact: the engine computes what it lacks of the number it was read
// as (a difference of two close numbers, which loses nothing) on a sheet of its own, and the
// page adds it back.
function exactNumbers(model, names, formulas, out) {
  const numbers = out.map((result, i) => [result, formulas[i]]).filter(([result]) => result.kind === "n" && result.v !== 0 && Number.isFinite(result.v));
  if (!numbers.length) return;
  const spare = names.length;
  model.newSheet();
  const sheetNames = model.getWorksheetsProperties().map((sheet) => sheet.name);
  model.pauseEvaluation();
  numbers.forEach(([result, f], i) => model.setUserInput(spare, i + 1, 1,
    "=" + quoted(sheetNames[f.sheet]) + "!" + columnNameFromNumber(f.c + 1) + (f.r + 1) + "-" + String(result.v)));
  model.resumeEvaluation();
  model.evaluate();
  numbers.forEach(([result], i) => {
    if (model.getCellType(spare, i + 1, 1) !== 1) return;
    const rest = numberIn(model, spare, i + 1, 1);
    if (Number.isFinite(rest) && Math.abs(rest) <= 1e-9 * Math.abs(result.v)) result.v += rest;
  });
}

const quoted = (name) => "'" + String(name).replace(/'/g, "''") + "'";

// A workbook's sheets in one engine model, by name in the grid's order.
function modelOf(names) {
  const model = new Model("workbook", "en", "UTC", "en");
  names.forEach((name, i) => {
    if (i) model.newSheet();
    try { model.renameSheet(i, name); } catch { /* a name the engine refuses keeps its own */ }
  });
  return model;
}

// The results of `formulas` ([{ sheet, r, c, text }], `text` without "=" as the engine reads it,
// or `value` for a cell whose result is already decided) on sheets named `names`, reading
// `cells(add)`, which calls add(sheet, r, c, gridCell) for each cell they read, a date cell
// `shift` days later. Each result is { v, kind } with kind "n", "s", "b" or "e".
export function computeFormulas(names, formulas, cells, shift = 0) {
  const model = modelOf(names);
  const placed = new Set();
  const key = (sheet, r, c) => sheet + "|" + r + "|" + c;
  model.pauseEvaluation();
  for (const f of formulas) {
    placed.add(key(f.sheet, f.r, f.c));
    const text = f.value !== undefined ? f.value : "=" + f.text;
    try {
      model.setUserInput(f.sheet, f.r + 1, f.c + 1, text);
    } catch {
      f.refused = true;
    }
  }
  cells((sheet, r, c, cell) => {
    const at = key(sheet, r, c);
    if (placed.has(at)) return;
    placed.add(at);
    const input = inputOf(cell, typeof cell?.f === "string", shift);
    if (input !== null) model.setUserInput(sheet, r + 1, c + 1, input);
  });
  model.resumeEvaluation();
  model.evaluate();
  const out = formulas.map((f) => {
    if (f.refused) return { v: "#ERROR!", kind: "e" };
    const row = f.r + 1, column = f.c + 1;
    const type = model.getCellType(f.sheet, row, column);
    if (type === 1) return { v: numberIn(model, f.sheet, row, column), kind: "n" };
    const shown = model.getFormattedCellValue(f.sheet, row, column);
    if (type === 4) return { v: shown === "TRUE", kind: "b" };
    if (type === 16 || ERROR.test(shown)) return { v: shown, kind: "e" };
    return { v: shown, kind: "s" };
  });
  exactNumbers(model, names, formulas, out);
  model.free();
  return out;
}
