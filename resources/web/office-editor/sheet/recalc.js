// Formula results after cells changed: exactly the formula cells that depend on the changed
// ones, on whatever sheet they stand, found in the order of their dependencies (cycles among
// them take LibreOffice's error), then computed together by the formula engine (engine.js) over
// the cells they read. The grid's own recalculation follows only formulas it has run itself,
// never those of the opened file, and its formula library was patched function by function; so
// neither is used.
import { update } from "@fortune-sheet/core";
import { NOT_COMPUTED, computeFormulas, engineLoaded } from "./engine.js";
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

// The formula as the engine reads it, without its "=": a format given to TEXT keeps its
// literal characters (the engine takes "yyyy年m月d日" only with 年, 月 and 日 quoted), and
// LibreOffice's and Excel's `_xlfn.`/`_xlws.` prefixes are dropped.
export function engineText(formula) {
  let text = String(formula).replace(/^=/, "");
  text = text.replace(/(?<![\w.])_xl(?:fn|ws)\./gi, "");
  const out = [];
  const calls = [];  // per open parenthesis: [function name, argument index]
  let name = "";
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === '"') {
      let j = i + 1;
      while (j < text.length && !(text[j] === '"' && text[j + 1] !== '"')) j += text[j] === '"' ? 2 : 1;
      const literal = text.slice(i, j + 1);
      const top = calls[calls.length - 1];
      out.push(top && top[0] === "TEXT" && top[1] === 1 ? quotedFormat(literal) : literal);
      i = j;
      name = "";
      continue;
    }
    if (ch === "(") calls.push([name.toUpperCase(), 0]);
    else if (ch === ")") calls.pop();
    else if (ch === "," && calls.length) calls[calls.length - 1][1]++;
    name = /[\w.]/.test(ch) ? name + ch : "";
    out.push(ch);
  }
  return out.join("");
}

// A number format written in a formula ("yyyy年m月d日", with its quotes) with each run of
// characters outside ASCII quoted as a literal ("yyyy""年""m""月""d""日""").
function quotedFormat(literal) {
  const inner = literal.slice(1, -1);
  if (!/[^\x00-\x7f]/.test(inner) || inner.includes('""')) return literal;
  return '"' + inner.replace(/[^\x00-\x7f]+/g, (run) => '""' + run + '""') + '"';
}

const keyOf = (sheetId, r, c) => sheetId + "|" + r + "|" + c;
const within = (ref, sheetId, r, c) => ref.sheetId === sheetId && r >= ref.r1 && r <= ref.r2 && c >= ref.c1 && c <= ref.c2;

// A sheet's id by its name in a formula (names match regardless of case); null for none.
export function sheetLookup(sheets) {
  const byName = new Map(sheets.map((sheet) => [sheet.name, sheet.id]));
  const byLowerName = new Map(sheets.map((sheet) => [String(sheet.name).toLowerCase(), sheet.id]));
  return (name) => byName.get(name) ?? byLowerName.get(name.toLowerCase()) ?? null;
}

// `formula` with each defined name it uses written as what the name stands for (a name of the
// formula's own sheet before one of the workbook), so that what it reads is seen and the engine,
// which takes no name of other than Latin letters, computes it.
export function namesWritten(formula, sheetId, names) {
  if (!names.length) return formula;
  const byName = new Map();
  for (const name of names)
    if (name.sheetId === null || name.sheetId === sheetId) {
      const key = name.name.toLowerCase();
      if (!byName.has(key) || name.sheetId !== null) byName.set(key, name.formula);
    }
  return String(formula).split(/("(?:[^"]|"")*"|'(?:[^']|'')*')/).map((part, i) => (i % 2 ? part
    : part.replace(/(?<![\w.$'!\u00C0-\uFFFF])([A-Za-z_\u00C0-\uFFFF][\w.\u00C0-\uFFFF]*)(?![\w.(!\u00C0-\uFFFF])/gu,
      (word) => byName.get(word.toLowerCase()) ?? word))).join("");
}

// Every formula cell of `sheets` with what it reads: single cells in a lookup by cell, larger
// areas in a list that is searched.
function formulasOf(sheets, names) {
  const sheetByName = sheetLookup(sheets);
  const formulas = [], byCell = new Map(), readers = new Map(), areas = [];
  for (const sheet of sheets) {
    matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
      if (!cell || typeof cell.f !== "string" || !cell.f.startsWith("=")) return;
      const text = namesWritten(cell.f, sheet.id, names);
      const formula = { sheetId: sheet.id, r, c, cell, text, refs: referencesOf(text, sheet.id, sheetByName) };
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

// What LibreOffice writes for a circular reference (its Err:522) into a workbook.
const CYCLE = "#VALUE!";

// The formulas that depend on `changed`, computed in one batch by the engine: `cells`, the new
// cells ([{sheetId, r, c, cell}]) of those whose result or shown text moved, and `uncomputed`,
// those the engine could not compute. `sheets` are the grid's sheets as they are now; a workbook
// of the 1904 date system (`date1904`) counts its days from 1904-01-01.
export function recalculate(sheets, changed, names = [], date1904 = false) {
  const none = { cells: [], uncomputed: [] };
  if (!changed.length) return none;
  const index = formulasOf(sheets, names);
  if (!index.formulas.length) return none;
  const { order, cyclic } = affected(index, changed);
  if (!order.length) return none;
  const sheetIndex = new Map(sheets.map((sheet, i) => [sheet.id, i]));
  const sheetByName = sheetLookup(sheets);
  const isEmpty = (sheetId, r, c) => {
    const cell = matrixOf(sheets[sheetIndex.get(sheetId)] || {})[r]?.[c];
    return !cell || (!cell.f && (cell.v === undefined || cell.v === null || cell.v === ""));
  };
  const batch = order.map((formula) => {
    const at = { sheet: sheetIndex.get(formula.sheetId), r: formula.r, c: formula.c };
    if (cyclic.has(formula)) return { ...at, value: CYCLE };
    const lost = lostReferenceResult(formula.text);
    return lost ? { ...at, value: lost } : { ...at, text: dayZeroRead(engineText(formula.text), formula.sheetId, isEmpty, sheetByName, date1904) };
  });
  // Each cell the batch reads, once.
  const read = (add) => {
    for (const formula of order)
      for (const ref of formula.refs) {
        if (ref.sheetId === null) continue;
        const i = sheetIndex.get(ref.sheetId);
        const data = matrixOf(sheets[i]);
        for (let r = ref.r1; r <= Math.min(ref.r2, data.length - 1); r++) {
          const row = data[r];
          if (!row) continue;
          for (let c = ref.c1; c <= Math.min(ref.c2, row.length - 1); c++) if (row[c]) add(i, r, c, row[c]);
        }
      }
  };
  const shift = date1904 ? DAYS_1904 : 0;
  const results = engineLoaded() ? computeFormulas(sheets.map((sheet) => sheet.name), batch, read, shift)
    : batch.map(() => ({ v: "#ERROR!", kind: "e" }));
  const cellAt = (sheetId, r, c) => matrixOf(sheets[sheetIndex.get(sheetId)] || {})[r]?.[c];
  const cells = [], uncomputed = [];
  order.forEach((formula, i) => {
    const { v, kind } = batch[i].value !== undefined ? { v: batch[i].value, kind: "e" } : results[i];
    const cell = resultCell(formula.cell, v, kind, dayResultOf(formula, cellAt, sheetByName), shift);
    if (kind === "e" && NOT_COMPUTED.test(v) && !NOT_COMPUTED.test(String(formula.cell.v ?? "")))
      uncomputed.push({ sheetId: formula.sheetId, r: formula.r, c: formula.c });
    if (cell.v !== formula.cell.v || cell.m !== formula.cell.m || cell.ct?.t !== formula.cell.ct?.t)
      cells.push({ sheetId: formula.sheetId, r: formula.r, c: formula.c, cell });
  });
  return { cells, uncomputed };
}

// The engine refuses day 0 in its date functions (#NUM!); LibreOffice reads it, and an empty cell
// given to them, as 1899-12-30 (1904-01-01 in a 1904 workbook). A date function of one empty cell
// is given that day.
const DAY_ZERO = new RegExp("\\b(DAY|MONTH|YEAR|WEEKDAY|EDATE|EOMONTH)\\(\\s*" +
  "((?:'(?:[^']|'')+'|[\\w.\\u00C0-\\uFFFF]+)!)?(\\$?[A-Za-z]{1,3}\\$?\\d+)\\s*(?:,\\s*([^,()]+?)\\s*)?\\)", "giu");
function dayZeroRead(text, ownSheet, isEmpty, sheetByName, date1904) {
  return text.replace(DAY_ZERO, (whole, name, prefix, ref, second) => {
    let sheetId = ownSheet;
    if (prefix) {
      const sheet = prefix.slice(0, -1);
      sheetId = sheetByName(sheet.startsWith("'") ? sheet.slice(1, -1).replace(/''/g, "'") : sheet);
    }
    const [r, c] = end(ref);
    if (sheetId === null || !isEmpty(sheetId, r, c)) return whole;
    const rest = second === undefined ? ")" : "," + second + ")";
    // 1904-01-01 is the engine's day 1462.
    if (date1904) return name + "(" + DAYS_1904 + rest;
    switch (name.toUpperCase()) {
      case "DAY": return "30";
      case "MONTH": return "12";
      case "YEAR": return "1899";
      // The engine's day 7 is a Saturday, as 1899-12-30 is.
      case "WEEKDAY": return "WEEKDAY(7" + rest;
      // 1899-12-31 is day 1: its month's day 31 is one past 1899-12-30's day 30.
      case "EDATE": return "(EDATE(1," + second + ")-(DAY(EDATE(1," + second + "))=31))";
      default: return "EOMONTH(1," + second + ")";
    }
  });
}

// The days between 1899-12-30 and 1904-01-01: a 1904 workbook's day numbers are that much lower.
const DAYS_1904 = 1462;

// What LibreOffice makes of a formula's result type, for a cell of no number format of its own:
// { format } when it gives the cell a format (a date of DATE or TODAY, a date cell plus or minus
// days, the latest or earliest of date cells in their format, a time of TIME), and { day } when the
// result is a day number (so EDATE, EOMONTH, WORKDAY and DATEVALUE too, which it leaves General).
// Null for anything else.
const SHORT_DATE = Object.freeze({ fa: "mm/dd/yy", t: "d" });
const TIME_FORMAT = Object.freeze({ fa: "hh:mm:ss AM/PM", t: "d" });
const CELL = "((?:'(?:[^']|'')+'|[\\w.\\u00C0-\\uFFFF]+)!)?(\\$?[A-Za-z]{1,3}\\$?\\d+)";
const PLUS_DAYS = new RegExp("^=\\s*" + CELL + "\\s*([-+])\\s*(\\d+(?:\\.\\d+)?)\\s*$", "u");
const DAYS_PLUS = new RegExp("^=\\s*(\\d+(?:\\.\\d+)?)\\s*\\+\\s*" + CELL + "\\s*$", "u");
const LATEST = new RegExp("^=\\s*(?:MAX|MIN)\\(\\s*" + CELL + ":(\\$?[A-Za-z]{1,3}\\$?\\d+)\\s*\\)\\s*$", "iu");
function dayResultOf(formula, cellAt, sheetByName) {
  const text = String(formula.text);
  if (/^=\s*(?:DATE|TODAY)\s*\(/i.test(text)) return { day: true, format: SHORT_DATE };
  if (/^=\s*TIME\s*\(/i.test(text)) return { day: false, format: TIME_FORMAT };
  if (/^=\s*(?:EDATE|EOMONTH|WORKDAY|WORKDAY\.INTL|DATEVALUE)\s*\(/i.test(text)) return { day: true, format: null };
  const isDate = (prefix, ref) => {
    const sheetId = prefix ? sheetByName(prefix.slice(0, -1).replace(/^'(.*)'$/, "$1").replace(/''/g, "'")) : formula.sheetId;
    const [r, c] = end(ref);
    const cell = sheetId === null ? null : cellAt(sheetId, r, c);
    return cell?.ct?.t === "d" && typeof cell.v === "number" ? cell : null;
  };
  let match = PLUS_DAYS.exec(text) || DAYS_PLUS.exec(text);
  if (match) {
    const [prefix, ref] = match[1] !== undefined && /^\d/.test(match[1]) ? [match[2], match[3]] : [match[1], match[2]];
    return isDate(prefix, ref) ? { day: true, format: SHORT_DATE } : null;
  }
  match = LATEST.exec(text);
  if (match) {
    const first = isDate(match[1], match[2]);
    return first ? { day: true, format: { fa: first.ct.fa, t: "d" } } : null;
  }
  return null;
}
const NUMBER = { fa: "General", t: "n" };

// The grid cell of a formula holding `v`: a number keeps the cell's own number or date format
// (or takes the one LibreOffice gives its result, `typed`), a day of a 1904 workbook comes back
// `shift` days lower; text, truths and errors are shown as LibreOffice shows them.
function resultCell(old, v, kind, typed, shift) {
  const cell = { ...old, v };
  if (kind === "n") {
    const own = old.ct && (old.ct.t === "n" || old.ct.t === "d") ? old.ct : null;
    cell.ct = { ...(own && own.fa !== "General" ? own : typed?.format || own || NUMBER) };
    if (shift && (typed?.day || (own && own.t === "d"))) cell.v = v - shift;
    cell.m = shownNumber(cell.v, cell.ct, shift);
    return cell;
  }
  cell.m = kind === "b" ? (v ? "TRUE" : "FALSE") : String(v);
  cell.ct = { fa: "General", t: kind === "b" ? "b" : kind === "e" ? "e" : "g" };
  return cell;
}

// A number as its cell shows it under format `ct`, by the grid's own formatter (which counts
// days as the 1900 system does).
function shownNumber(v, ct, shift) {
  const fa = ct.fa;
  if (!fa || fa === "General") return String(Number(v.toPrecision(15)));
  try {
    return String(update(fa, ct.t === "d" ? v + shift : v));
  } catch {
    return String(v);
  }
}
