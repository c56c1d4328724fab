// Formula results after cells changed: exactly the formula cells that depend on the changed
// ones, on whatever sheet they stand, each evaluated on its own sheet in the order of their
// dependencies, with the grid's own formula engine on a context of the page's own. The grid's
// whole-workbook recalculation writes every sheet's results into the active sheet, and its
// recalculation of what is typed follows only formulas it has run itself, never those of the
// opened file; so neither is used.
import { FormulaCache, defaultContext, setCellValue } from "@fortune-sheet/core";
import { matrixOf } from "./workbook.js";

const WIDEST = 1 << 20;  // the end of a whole row's or column's reference

// References in a formula: an optional sheet ('quoted' or plain), then a cell, a range of cells,
// of columns or of rows. Text in double quotes is blanked before, so nothing in it counts.
export const REF = new RegExp(
  "(?<![\\w.$'!\\u00C0-\\uFFFF])" +
  "(?:('(?:[^']|'')+'|[\\w.\\u00C0-\\uFFFF]+)!)?" +
  "(\\$?[A-Za-z]{1,3}\\$?\\d+(?::\\$?[A-Za-z]{1,3}\\$?\\d+)?|\\$?[A-Za-z]{1,3}:\\$?[A-Za-z]{1,3}|\\$?\\d+:\\$?\\d+)" +
  "(?![\\w(!\\u00C0-\\uFFFF])", "gu");

function column(letters) {
  return [...letters.toUpperCase()].reduce((n, ch) => n * 26 + ch.charCodeAt(0) - 64, 0) - 1;
}

// One end of a reference as [row, column]; a missing part is -1.
function end(text) {
  const match = /^\$?([A-Za-z]*)\$?(\d*)$/.exec(text);
  return [match[2] ? Number(match[2]) - 1 : -1, match[1] ? column(match[1]) : -1];
}

// The areas `formula` (with its "=") reads, each with the id of its sheet; null ids are names
// no sheet has.
export function referencesOf(formula, ownSheet, sheetByName) {
  const text = String(formula).replace(/"(?:[^"]|"")*"/g, (quoted) => " ".repeat(quoted.length));
  const out = [];
  for (const match of text.matchAll(REF)) {
    let sheetId = ownSheet;
    if (match[1]) {
      const name = match[1].startsWith("'") ? match[1].slice(1, -1).replace(/''/g, "'") : match[1];
      sheetId = sheetByName(name);
    }
    const [first, second = first] = match[2].split(":");
    let [r1, c1] = end(first), [r2, c2] = end(second);
    if (r1 < 0) { r1 = 0; r2 = WIDEST; }
    if (c1 < 0) { c1 = 0; c2 = WIDEST; }
    out.push({ sheetId, r1: Math.min(r1, r2), r2: Math.max(r1, r2), c1: Math.min(c1, c2), c2: Math.max(c1, c2) });
  }
  return out;
}

// The formula as the engine reads it: it takes a sheet's name unquoted only when the name is of
// Latin letters, digits and "_", so any other ("销售!B5") is quoted ("'销售'!B5"); and it reads a
// bare TRUE or FALSE as a cell it cannot find (#NAME?, as in `VLOOKUP(…,2,FALSE)` typed), so
// they are given as the functions it knows ("FALSE()").
export function engineText(formula) {
  return String(formula).split(/("(?:[^"]|"")*"|'(?:[^']|'')*')/).map((part, i) => (i % 2 ? part
    : part.replace(/(?<![\w.$'!\u00C0-\uFFFF])([\w.\u00C0-\uFFFF]+)!/gu,
      (whole, name) => (/^[A-Za-z0-9_\u00C0-\u02AF]+$/.test(name) ? whole : "'" + name + "'!"))
      .replace(/(?<![\w.$'!\u00C0-\uFFFF])(TRUE|FALSE)(?![\w.!\u00C0-\uFFFF]|\s*\()/giu,
        (constant) => constant.toUpperCase() + "()"))).join("");
}

const keyOf = (sheetId, r, c) => sheetId + "|" + r + "|" + c;
const within = (ref, sheetId, r, c) => ref.sheetId === sheetId && r >= ref.r1 && r <= ref.r2 && c >= ref.c1 && c <= ref.c2;

// A sheet's id by its name in a formula (names match regardless of case); null for none.
export function sheetLookup(sheets) {
  const byName = new Map(sheets.map((sheet) => [sheet.name, sheet.id]));
  const byLowerName = new Map(sheets.map((sheet) => [String(sheet.name).toLowerCase(), sheet.id]));
  return (name) => byName.get(name) ?? byLowerName.get(name.toLowerCase()) ?? null;
}

// Every formula cell of `sheets` with what it reads: single cells in a lookup by cell, larger
// areas in a list that is searched.
function formulasOf(sheets) {
  const sheetByName = sheetLookup(sheets);
  const formulas = [], byCell = new Map(), readers = new Map(), areas = [];
  for (const sheet of sheets) {
    matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
      if (!cell || typeof cell.f !== "string" || !cell.f.startsWith("=")) return;
      const formula = { sheetId: sheet.id, r, c, cell, refs: referencesOf(cell.f, sheet.id, sheetByName) };
      formulas.push(formula);
      byCell.set(keyOf(sheet.id, r, c), formula);
      for (const ref of formula.refs) {
        if (ref.sheetId === null) continue;
        if ((ref.r2 - ref.r1 + 1) * (ref.c2 - ref.c1 + 1) > 64) { areas.push([ref, formula]); continue; }
        for (let rr = ref.r1; rr <= ref.r2; rr++)
          for (let cc = ref.c1; cc <= ref.c2; cc++) {
            const key = keyOf(ref.sheetId, rr, cc);
            if (!readers.has(key)) readers.set(key, []);
            readers.get(key).push(formula);
          }
      }
    }));
  }
  // The formulas that read the cell at (sheetId, r, c).
  const readersOf = (sheetId, r, c) => {
    const found = [...(readers.get(keyOf(sheetId, r, c)) || [])];
    for (const [ref, formula] of areas) if (within(ref, sheetId, r, c)) found.push(formula);
    return found;
  };
  return { formulas, byCell, readersOf };
}

// The formula cells to compute again after `changed` ({sheetId, r, c}, or {sheetId} alone for a
// whole sheet) changed, in an order where each comes after those it reads.
function affected(index, changed) {
  const dirty = new Set();
  const queue = [];
  const take = (formula) => {
    if (dirty.has(formula)) return;
    dirty.add(formula);
    queue.push(formula);
  };
  for (const { sheetId, r, c } of changed) {
    if (r === undefined) {
      for (const formula of index.formulas)
        if (formula.refs.some((ref) => ref.sheetId === sheetId)) take(formula);
      continue;
    }
    const own = index.byCell.get(keyOf(sheetId, r, c));
    if (own) take(own);
    for (const formula of index.readersOf(sheetId, r, c)) take(formula);
  }
  for (let i = 0; i < queue.length; i++)
    for (const formula of index.readersOf(queue[i].sheetId, queue[i].r, queue[i].c)) take(formula);

  // The formulas each one's result goes into, and the cycles among them (a formula that reads
  // itself, or each of a loop): those take an error instead of a result, and come first, so
  // that whatever reads them computes with that error after them.
  const next = new Map();
  for (const formula of dirty)
    next.set(formula, index.readersOf(formula.sheetId, formula.r, formula.c).filter((f) => dirty.has(f)));
  const cyclic = cyclesOf([...dirty], next);
  const waiting = new Map([...dirty].map((formula) => [formula, 0]));
  for (const formula of dirty)
    for (const reader of next.get(formula)) if (!cyclic.has(reader)) waiting.set(reader, waiting.get(reader) + 1);
  const order = [...dirty].filter((formula) => cyclic.has(formula) || waiting.get(formula) === 0);
  for (let i = 0; i < order.length; i++)
    for (const reader of next.get(order[i])) {
      if (cyclic.has(reader)) continue;
      waiting.set(reader, waiting.get(reader) - 1);
      if (waiting.get(reader) === 0) order.push(reader);
    }
  return { order, cyclic };
}

// The formulas of `nodes` that stand in a cycle of `next` (Tarjan's strongly connected parts,
// without recursion): the members of a part of two or more, and any that reads itself.
function cyclesOf(nodes, next) {
  const number = new Map(), low = new Map(), stack = [], onStack = new Set(), cyclic = new Set();
  let counter = 0;
  for (const root of nodes) {
    if (number.has(root)) continue;
    const path = [[root, 0]];
    number.set(root, counter); low.set(root, counter++); stack.push(root); onStack.add(root);
    while (path.length) {
      const top = path[path.length - 1];
      const [node] = top;
      const readers = next.get(node);
      if (top[1] < readers.length) {
        const reader = readers[top[1]++];
        if (!number.has(reader)) {
          number.set(reader, counter); low.set(reader, counter++); stack.push(reader); onStack.add(reader);
          path.push([reader, 0]);
        } else if (onStack.has(reader)) {
          low.set(node, Math.min(low.get(node), number.get(reader)));
        }
        continue;
      }
      path.pop();
      if (path.length) {
        const parent = path[path.length - 1][0];
        low.set(parent, Math.min(low.get(parent), low.get(node)));
      }
      if (low.get(node) !== number.get(node)) continue;
      const part = [];
      let member;
      do { member = stack.pop(); onStack.delete(member); part.push(member); } while (member !== node);
      if (part.length > 1 || readers.includes(node)) for (const each of part) cyclic.add(each);
    }
  }
  return cyclic;
}

// A formula holding a reference whose cells were deleted computes no value: as in LibreOffice,
// that reference read as a number (in arithmetic or by a date function) gives #VALUE!, read in
// any other way #REF!. Null for a formula without such a reference.
function lostReferenceResult(formula) {
  const text = String(formula).replace(/"(?:[^"]|"")*"/g, (quoted) => " ".repeat(quoted.length));
  if (!text.includes("#REF!")) return null;
  const numeric = /(?:[-+*/^]\s*#REF!|#REF!\s*[-+*/^]|\b(?:DAY|MONTH|YEAR|WEEKDAY|HOUR|MINUTE|SECOND)\(\s*#REF!\s*\))/i;
  return numeric.test(text) ? "#VALUE!" : "#REF!";
}

// The engine's division answers its errors as a result by their bare names ("DIV/0"), which a
// workbook writes as errors.
const DIVISION_ERRORS = { "DIV/0": "#DIV/0!", VALUE: "#VALUE!" };

// The result of `formula` (with its "=") on sheet `sheetId`, as the grid's engine computes it,
// an error named as a workbook names it.
function evaluate(ctx, formula, sheetId) {
  ctx.calculateSheetId = sheetId;
  const parser = ctx.formulaCache.parser;
  parser.context = ctx;
  const { error, result } = parser.parse(formula.substring(1), { sheetId });
  if (error !== null && error !== undefined) return error;
  if (typeof result === "string" && DIVISION_ERRORS[result] && /[/]/.test(formula)) return DIVISION_ERRORS[result];
  return result instanceof Date ? result.toString() : result;
}

// What LibreOffice writes for a circular reference (its Err:522) into a workbook.
const CYCLE = "#VALUE!";

// The engine reads an empty cell as nothing, and a formula whose whole value is such a cell
// (`=A99`, a lookup that lands on an empty cell) is then answered by its grammar's own "accepted",
// TRUE. LibreOffice's value for it, and what it saves, is 0: the whole formula's nothing is 0.
function emptyResultAsZero(parser) {
  const grammar = parser?.parser;
  const perform = grammar?.performAction;
  const whole = grammar?.symbols_?.expressions;
  if (typeof perform !== "function" || whole === undefined) return;
  grammar.performAction = function (...args) {
    const value = perform.apply(this, args);
    // (yytext, yyleng, yylineno, yy, the rule reduced, ...)
    return value === undefined && grammar.productions_[args[4]]?.[0] === whole ? 0 : value;
  };
}

// The engine reads an empty cell as nothing too, which its arithmetic takes as no number
// (#VALUE!), its & cannot join (#ERROR!), its comparisons find equal to neither "" nor 0, and its
// ISBLANK does not take for blank (its blank is null). LibreOffice reads an empty cell by what
// reads it: 0 in arithmetic, "" joined with &, in a comparison the empty value of the other
// side's kind ("" against text, FALSE against a truth, else 0), and blank to ISBLANK; one value
// for all would break the others. Other functions are handed the cell as before.
const ARITHMETIC = new Set(["+", "-", "*", "/", "^"]);
const COMPARISON = new Set(["=", "<>", "<", ">", "<=", ">="]);
const isEmpty = (value) => value === undefined || value === null;
const emptyBeside = (value, other) => (!isEmpty(value) ? value
  : typeof other === "string" ? "" : typeof other === "boolean" ? false : 0);

function emptyOperandsAsLibreOffice(parser) {
  const yy = parser?.parser?.yy;
  const operate = yy?.evaluateByOperator, call = yy?.callFunction;
  if (typeof operate !== "function" || typeof call !== "function") return;
  yy.evaluateByOperator = (operator, operands = []) => {
    if (!operands.some(isEmpty)) return operate(operator, operands);
    if (ARITHMETIC.has(operator)) return operate(operator, operands.map((v) => (isEmpty(v) ? 0 : v)));
    if (operator === "&") return operate(operator, operands.map((v) => (isEmpty(v) ? "" : v)));
    if (COMPARISON.has(operator) && operands.length === 2) {
      const [first, second] = operands;
      return operate(operator, [emptyBeside(first, second), emptyBeside(second, first)]);
    }
    return operate(operator, operands);
  };
  yy.callFunction = (name, params) => call(name,
    String(name).toUpperCase() === "ISBLANK" && Array.isArray(params)
      ? params.map((v) => (v === undefined ? null : v)) : params);
}

// The new cells of the formulas that depend on `changed`, as [{sheetId, r, c, cell}], only those
// whose result or shown text moved. `sheets` are the grid's sheets as they are now.
export function recalculate(sheets, changed) {
  if (!changed.length) return [];
  const index = formulasOf(sheets);
  if (!index.formulas.length) return [];
  const { order, cyclic } = affected(index, changed);
  if (!order.length) return [];
  const ctx = {
    ...defaultContext({}),
    luckysheetfile: sheets.map((sheet) => ({ id: sheet.id, name: sheet.name, data: matrixOf(sheet) })),
    formulaCache: new FormulaCache(),
    currentSheetId: sheets[0].id,
  };
  emptyResultAsZero(ctx.formulaCache.parser);
  emptyOperandsAsLibreOffice(ctx.formulaCache.parser);
  // Results computed here are read by the formulas after them (the engine looks there first).
  const computed = ctx.formulaCache.execFunctionGlobalData;
  const out = [];
  for (const formula of order) {
    let value = cyclic.has(formula) ? CYCLE : lostReferenceResult(formula.cell.f);
    if (value === null) {
      try {
        value = evaluate(ctx, engineText(formula.cell.f), formula.sheetId);
      } catch {
        value = "#ERROR!";
      }
    }
    const box = [[{ ...formula.cell, ct: formula.cell.ct ? { ...formula.cell.ct } : undefined }]];
    if (!box[0][0].ct) delete box[0][0].ct;
    setCellValue(ctx, 0, 0, box, value ?? "");
    const cell = box[0][0];
    cell.f = formula.cell.f;
    computed[formula.r + "_" + formula.c + "_" + formula.sheetId] = cell;
    if (cell.v !== formula.cell.v || cell.m !== formula.cell.m)
      out.push({ sheetId: formula.sheetId, r: formula.r, c: formula.c, cell });
  }
  return out;
}
