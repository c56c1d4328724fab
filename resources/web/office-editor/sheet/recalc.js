// Formula results after cells changed: exactly the formula cells that depend on the changed
// ones, on whatever sheet they stand, found in the order of their dependencies (cycles among
// them take LibreOffice's error), then computed together by the formula engine (engine.js) over
// the cells they read. The grid's own recalculation follows only formulas it has run itself,
// never those of the opened file, and its formula library was patched function by function; so
// neither is used.
import { update } from "@fortune-sheet/core";
import { NOT_COMPUTED, computeFormulas, engineLoaded, formatRefused, textFormatted } from "./engine.js";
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

// The formula as the engine reads it, without its "=": LibreOffice's and Excel's
// `_xlfn.`/`_xlws.` prefixes are dropped, and each call the engine reads otherwise than
// LibreOffice is written as one it reads alike (see callText). `context.formats` takes the
// literal formats of the TEXT calls left to the engine as written; `context.now` is the moment
// NOW and TODAY read, as a day number of the local time.
export function engineText(formula, context = {}) {
  let text = String(formula).replace(/^=/, "");
  text = text.replace(/(?<![\w.])_xl(?:fn|ws)\./gi, "");
  return rewritten(text, { formats: [], ...context });
}

// The end of the quoted text (in double or single quotes) that starts at `i`.
function quotedEnd(text, i) {
  const quote = text[i];
  let j = i + 1;
  while (j < text.length && !(text[j] === quote && text[j + 1] !== quote)) j += text[j] === quote ? 2 : 1;
  return j + 1;
}

// The arguments of the call whose "(" is at `open`, and the index just past its ")".
function callArguments(text, open) {
  const args = [];
  let depth = 0, from = open + 1, i = open + 1;
  for (; i < text.length; i++) {
    const ch = text[i];
    if (ch === '"' || ch === "'") { i = quotedEnd(text, i) - 1; continue; }
    if (ch === "(" || ch === "{") depth++;
    else if ((ch === ")" || ch === "}") && depth) depth--;
    else if (ch === ")") break;
    else if (ch === "," && !depth) { args.push(text.slice(from, i)); from = i + 1; }
  }
  if (i > open + 1 || text.slice(from, i).trim()) args.push(text.slice(from, i));
  return { args, end: i + 1 };
}

const CALL = /([A-Za-z_][\w.]*)\s*\(/y;
const RANGE_END_BEFORE = /:\s*$/;
// A reference with a sheet just before a ":": the engine reads `数据!C2:OFFSET(…)` only with the
// reference as an OFFSET of its own.
const SHEET_CELL_BEFORE = /((?:'(?:[^']|'')+'|[\w.\u00C0-\uFFFF]+)!\$?[A-Za-z]{1,3}\$?\d+)(\s*:\s*)$/u;

// `text` with every call rewritten by callText, its arguments first.
function rewritten(text, context) {
  let out = "";
  for (let i = 0; i < text.length;) {
    const ch = text[i];
    if (ch === '"' || ch === "'") {
      const j = quotedEnd(text, i);
      out += text.slice(i, j);
      i = j;
      continue;
    }
    CALL.lastIndex = i;
    const call = !/[\w.$!]/.test(text[i - 1] ?? "") && CALL.exec(text);
    if (!call) {
      out += ch;
      i++;
      continue;
    }
    const { args, end } = callArguments(text, i + call[0].length - 1);
    const rangeEnd = RANGE_END_BEFORE.test(out) || /^\s*:/.test(text.slice(end));
    if (RANGE_END_BEFORE.test(out)) out = out.replace(SHEET_CELL_BEFORE, "OFFSET($1,0,0)$2");
    out += callText(call[1], args.map((arg) => rewritten(arg, context)), rangeEnd, context);
    i = end;
  }
  return out;
}

// A reference of one column or one row, with or without its sheet: "c" or "r"; null otherwise.
function lineOf(reference) {
  const match = /^(?:(?:'(?:[^']|'')+'|[\w.\u00C0-\uFFFF]+)!)?\$?([A-Za-z]{1,3})\$?(\d+)(?::\$?([A-Za-z]{1,3})\$?(\d+))?$/u.exec(reference.trim());
  if (!match) return null;
  if (!match[3] || match[1].toUpperCase() === match[3].toUpperCase()) return "c";
  return match[2] === match[4] ? "r" : null;
}

// An address of INDIRECT in R1C1 notation ("R2C3", "数据!R[1]C", "R1C1:R3C2") as the A1 address
// the engine reads: each row and column absolute, or relative to the formula's own cell.
function a1OfR1C1(text) {
  const line = (part, here) => "IF(" + part + "=\"\"," + here + ",IF(LEFT(" + part + ")=\"[\"," + here + "+VALUE(MID(" +
    part + ",2,LEN(" + part + ")-2)),VALUE(" + part + ")))";
  const cell = (part) => "LET(_rp," + part + ",_rr,TEXTBEFORE(TEXTAFTER(_rp,\"R\"),\"C\"),_rc,TEXTAFTER(_rp,\"C\")," +
    "ADDRESS(" + line("_rr", "ROW()") + "," + line("_rc", "COLUMN()") + ",4))";
  return "LET(_rt," + text + ",_rs,IFERROR(TEXTBEFORE(_rt,\"!\",-1)&\"!\",\"\"),_ra,UPPER(IFERROR(TEXTAFTER(_rt,\"!\",-1),_rt))," +
    "_rs&IF(ISNUMBER(FIND(\":\",_ra))," + cell("TEXTBEFORE(_ra,\":\")") + "&\":\"&" + cell("TEXTAFTER(_ra,\":\")") + "," + cell("_ra") + "))";
}

// One call as the engine reads it as LibreOffice computes it:
// - TEXT with a literal format, formatted as LibreOffice formats it (engine.js, textFormatted);
//   a format's characters outside ASCII quoted ("yyyy年m月d日", which the engine takes only so);
// - INDIRECT of an R1C1 address (its second argument FALSE), which the engine does not read;
// - INDEX and CHOOSE as an end of a range (`SUM(INDEX(C2:C9,3):C9)`): the engine takes only an
//   OFFSET there;
// - PERCENTRANK, rounded as LibreOffice rounds it;
// - NOW and TODAY as the page's moment in local time (the engine's model counts in UTC, and asks
//   for the time zone's offset at each call: 0.25 s for 20,000 of them);
// - SHEETS() without the page's own sheet of the batch (see engine.js).
function callText(name, args, rangeEnd, context) {
  const upper = name.toUpperCase();
  const plain = () => name + "(" + args.join(",") + ")";
  if (context.now !== undefined && !args.length && (upper === "NOW" || upper === "TODAY"))
    return "(" + (upper === "NOW" ? context.now : Math.floor(context.now)) + ")";
  if (upper === "SHEETS" && !args.length) return "(SHEETS()-1)";
  if (upper === "TEXT" && args.length === 2) {
    const format = args[1].trim();
    if (/^"(?:[^"]|"")*"$/.test(format)) {
      const written = textFormatted(args[0], format);
      if (written) return written;
      context.formats.push(quotedFormat(format));
      return "TEXT(" + args[0] + "," + quotedFormat(format) + ")";
    }
  }
  if (upper === "INDIRECT" && args.length === 2 && /^(?:FALSE(?:\(\s*\))?|0)$/i.test(args[1].trim()))
    return "INDIRECT(" + a1OfR1C1(args[0]) + ")";
  if (rangeEnd && upper === "INDEX") {
    const [area, first, second] = args;
    if (args.length === 3) return "OFFSET(" + area + ",(" + first + ")-1,(" + second + ")-1,1,1)";
    const line = args.length === 2 ? lineOf(area) : null;
    if (line === "c") return "OFFSET(" + area + ",(" + first + ")-1,0,1,1)";
    if (line === "r") return "OFFSET(" + area + ",0,(" + first + ")-1,1,1)";
  }
  if (rangeEnd && upper === "CHOOSE") return "OFFSET(" + plain() + ",0,0)";
  // LibreOffice rounds PERCENTRANK to its digits, the engine (as Excel) cuts them.
  if ((upper === "PERCENTRANK" || upper === "PERCENTRANK.INC") && (args.length === 2 || args.length === 3))
    return "ROUND(" + name + "(" + args[0] + "," + args[1] + ",15)," + (args[2] ?? "3") + ")";
  return plain();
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
  const parts = String(formula).split(/("(?:[^"]|"")*"|'(?:[^']|'')*')/);
  return parts.map((part, i) => {
    // A name given to INDIRECT as its text is the area it stands for, as the engine reads it.
    if (i % 2) {
      const named = part.startsWith('"') && /INDIRECT\(\s*$/i.test(parts[i - 1])
        ? byName.get(part.slice(1, -1).replace(/""/g, '"').trim().toLowerCase()) : undefined;
      return named === undefined ? part : '"' + String(named).replace(/^=/, "").replace(/"/g, '""') + '"';
    }
    return part.replace(/(?<![\w.$'!\u00C0-\uFFFF])([A-Za-z_\u00C0-\uFFFF][\w.\u00C0-\uFFFF]*)(?![\w.(!\u00C0-\uFFFF])/gu,
      (word) => byName.get(word.toLowerCase()) ?? word);
  }).join("");
}

// Functions whose result changes without any cell changing: computed again on every change.
// TODAY alone changes only with the day: a formula whose only volatile function it is is
// computed again on a change once a day (its cell keeps the day, `computedDay`; a column of
// 20,000 TODAY()-C2 took 1.7 s on every edit).
const VOLATILE = new Set(["NOW", "TODAY", "RAND", "RANDBETWEEN", "RANDARRAY", "CELL", "INFO"]);

// The functions `formula` calls (upper case, without `_xlfn.`), and whether a call is an end of
// a range (`INDEX(C2:C9,3):C9`, `C2:CHOOSE(…)`), judged outside quoted text and sheet names.
export function callsOf(formula) {
  const text = String(formula).replace(/"(?:[^"]|"")*"|'(?:[^']|'')*'/g, (quoted) => " ".repeat(quoted.length));
  const names = new Set();
  for (const match of text.matchAll(/(?<![\w.$!])(?:_xl(?:fn|ws)\.)?([A-Za-z_][\w.]*)\s*\(/g)) names.add(match[1].toUpperCase());
  return { names, rangeEnd: /\)\s*:|:\s*(?:_xl(?:fn|ws)\.)?[A-Za-z_][\w.]*\s*\(/.test(text) };
}

// What a formula may read beyond the references written in it, by what it calls: INDIRECT any
// cell of any sheet, OFFSET any cell of the sheets its references name (of every sheet when one
// is a name no sheet has), a range with a computed end the cells between its references on each
// sheet. { everywhere, sheets (ids whose every cell it reads), areas, volatile ("daily" for
// TODAY alone) }.
function reachOf(text, refs) {
  const { names, rangeEnd } = callsOf(text);
  const called = [...names].filter((name) => VOLATILE.has(name));
  const volatile = !called.length ? false : called.every((name) => name === "TODAY") ? "daily" : true;
  const known = refs.filter((ref) => ref.sheetId !== null);
  const everywhere = names.has("INDIRECT") || (names.has("OFFSET") && known.length < refs.length);
  const sheets = !everywhere && names.has("OFFSET") ? new Set(known.map((ref) => ref.sheetId)) : new Set();
  const areas = [];
  if (rangeEnd && !everywhere) {
    const bounds = new Map();
    for (const ref of known) {
      if (sheets.has(ref.sheetId)) continue;
      const box = bounds.get(ref.sheetId);
      bounds.set(ref.sheetId, box ? { sheetId: ref.sheetId, r1: Math.min(box.r1, ref.r1), r2: Math.max(box.r2, ref.r2),
        c1: Math.min(box.c1, ref.c1), c2: Math.max(box.c2, ref.c2) } : { ...ref });
    }
    areas.push(...bounds.values());
  }
  return { everywhere, sheets, areas, volatile };
}

// Every formula cell of `sheets` with what it reads: single cells in a lookup by cell, larger
// areas in a list that is searched; apart from these, the formulas that read every cell of a
// sheet or of the workbook, and the volatile ones.
function formulasOf(sheets, names) {
  const sheetByName = sheetLookup(sheets);
  const formulas = [], byCell = new Map(), readers = new Map(), areas = [];
  const everywhere = [], volatile = [], wholeSheet = new Map();
  for (const sheet of sheets) {
    matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
      if (!cell || typeof cell.f !== "string" || !cell.f.startsWith("=")) return;
      const text = namesWritten(cell.f, sheet.id, names);
      const refs = referencesOf(text, sheet.id, sheetByName);
      const formula = { sheetId: sheet.id, r, c, cell, text, refs, reach: reachOf(text, refs) };
      formulas.push(formula);
      byCell.set(keyOf(sheet.id, r, c), formula);
      if (formula.reach.everywhere) everywhere.push(formula);
      if (formula.reach.volatile) volatile.push(formula);
      for (const id of formula.reach.sheets) {
        if (!wholeSheet.has(id)) wholeSheet.set(id, []);
        wholeSheet.get(id).push(formula);
      }
      // A computed range's cells count only for what to compute, not as a cycle.
      for (const [ref, exact] of [...formula.refs.map((ref) => [ref, true]), ...formula.reach.areas.map((ref) => [ref, false])]) {
        if (ref.sheetId === null) continue;
        if (!exact || (ref.r2 - ref.r1 + 1) * (ref.c2 - ref.c1 + 1) > 64) { areas.push([ref, formula, exact]); continue; }
        for (let rr = ref.r1; rr <= ref.r2; rr++)
          for (let cc = ref.c1; cc <= ref.c2; cc++) {
            const key = keyOf(ref.sheetId, rr, cc);
            if (!readers.has(key)) readers.set(key, []);
            readers.get(key).push(formula);
          }
      }
    }));
  }
  // The formulas that read the cell at (sheetId, r, c) by its place: by a reference written in
  // them, and (unless `exact`) in a range with a computed end.
  const readersOf = (sheetId, r, c, exact = false) => {
    const found = [...(readers.get(keyOf(sheetId, r, c)) || [])];
    for (const [ref, formula, isExact] of areas) if ((isExact || !exact) && within(ref, sheetId, r, c)) found.push(formula);
    return found;
  };
  return { formulas, byCell, readersOf, everywhere, volatile, wholeSheet };
}

// The formula cells to compute again after `changed` ({sheetId, r, c}, or {sheetId} alone for a
// whole sheet) changed, in an order where each comes after those it reads.
function affected(index, changed, today) {
  const dirty = new Set();
  const queue = [];
  const take = (formula) => {
    if (dirty.has(formula)) return;
    dirty.add(formula);
    queue.push(formula);
  };
  // A change anywhere reaches the formulas that may read any cell, and the volatile ones; a
  // change on a sheet those that read all of it.
  const reachedSheets = new Set();
  const reached = (sheetId) => {
    if (reachedSheets.has(sheetId)) return;
    reachedSheets.add(sheetId);
    for (const formula of index.wholeSheet.get(sheetId) || []) take(formula);
  };
  for (const formula of index.everywhere) take(formula);
  for (const formula of index.volatile)
    if (formula.reach.volatile !== "daily" || formula.cell.computedDay !== today) take(formula);
  for (const { sheetId, r, c } of changed) {
    reached(sheetId);
    if (r === undefined) {
      // A whole sheet: its own formulas and all that read it.
      for (const formula of index.formulas)
        if (formula.sheetId === sheetId || [...formula.refs, ...formula.reach.areas].some((ref) => ref.sheetId === sheetId)) take(formula);
      continue;
    }
    const own = index.byCell.get(keyOf(sheetId, r, c));
    if (own) take(own);
    for (const formula of index.readersOf(sheetId, r, c)) take(formula);
  }
  for (let i = 0; i < queue.length; i++) {
    reached(queue[i].sheetId);
    for (const formula of index.readersOf(queue[i].sheetId, queue[i].r, queue[i].c)) take(formula);
  }

  // The formulas each one's result goes into by the references written in them, and the cycles
  // among them (a formula that reads itself, or each of a loop): those take an error instead of
  // a result, and come first, so that whatever reads them computes with that error after them.
  // A cycle through a computed reference the engine finds as it computes (#VALUE! too).
  const next = new Map();
  for (const formula of dirty)
    next.set(formula, index.readersOf(formula.sheetId, formula.r, formula.c, true).filter((f) => dirty.has(f)));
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
  // The moment NOW and TODAY read, one for the batch: a day number of the local time.
  const now = Date.now() / 86400000 - new Date().getTimezoneOffset() / 1440 + 25569;
  const today = Math.floor(now);
  const { order, cyclic } = affected(index, changed, today);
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
    if (lost) return { ...at, value: lost };
    const formats = [];
    const text = dayZeroRead(engineText(formula.text, { formats, now }), formula.sheetId, isEmpty, sheetByName, date1904);
    return { ...at, text, formats };
  });
  // Each cell the batch reads, once: every cell of the sheets it may read all of (of every sheet
  // for INDIRECT), the rest by its references and computed ranges.
  const whole = new Set(order.some((formula) => formula.reach.everywhere) ? sheets.map((sheet) => sheet.id)
    : order.flatMap((formula) => [...formula.reach.sheets]));
  const read = (add) => {
    const readArea = (ref) => {
      const i = sheetIndex.get(ref.sheetId);
      const data = matrixOf(sheets[i]);
      for (let r = ref.r1; r <= Math.min(ref.r2, data.length - 1); r++) {
        const row = data[r];
        if (!row) continue;
        for (let c = ref.c1; c <= Math.min(ref.c2, row.length - 1); c++) if (row[c]) add(i, r, c, row[c]);
      }
    };
    for (const sheetId of whole) if (sheetIndex.has(sheetId)) readArea({ sheetId, r1: 0, r2: Infinity, c1: 0, c2: Infinity });
    for (const formula of order)
      for (const ref of [...formula.refs, ...formula.reach.areas])
        if (ref.sheetId !== null && !whole.has(ref.sheetId)) readArea(ref);
  };
  const shift = date1904 ? DAYS_1904 : 0;
  const results = engineLoaded() ? computeFormulas(sheets.map((sheet) => sheet.name), batch, read, shift)
    : batch.map(() => ({ v: "#ERROR!", kind: "e" }));
  const cellAt = (sheetId, r, c) => matrixOf(sheets[sheetIndex.get(sheetId)] || {})[r]?.[c];
  const cells = [], uncomputed = [];
  order.forEach((formula, i) => {
    const { v, kind } = batch[i].value !== undefined ? { v: batch[i].value, kind: "e" } : results[i];
    const notComputed = batch[i].value === undefined && kind === "e" && notComputedResult(v, formula.cell, batch[i].formats);
    const cell = resultCell(formula.cell, v, kind, dayResultOf(formula, cellAt, sheetByName), shift, notComputed);
    if (formula.reach.volatile === "daily") cell.computedDay = today;
    if (notComputed) uncomputed.push({ sheetId: formula.sheetId, r: formula.r, c: formula.c });
    if (cell.v !== formula.cell.v || cell.m !== formula.cell.m || cell.ct?.t !== formula.cell.ct?.t ||
        !cell.uncomputed !== !formula.cell.uncomputed || cell.computedDay !== formula.cell.computedDay)
      cells.push({ sheetId: formula.sheetId, r: formula.r, c: formula.c, cell });
  });
  return { cells, uncomputed };
}

// Whether the engine's error `v` for the formula cell `old` says that it could not compute the
// formula (`uncomputed`, which the save writes as no result): one of its own limits
// (NOT_COMPUTED), unless the file already held that error, or a #VALUE! of a formula with a TEXT
// format the engine refuses (`formats`, which LibreOffice formats). Any other #VALUE! is the
// formula's own, as in LibreOffice (text in arithmetic).
function notComputedResult(v, old, formats = []) {
  if (NOT_COMPUTED.test(v)) return !!old.uncomputed || !NOT_COMPUTED.test(String(old.v ?? ""));
  return v === "#VALUE!" && formats.some(formatRefused);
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
// `shift` days lower; text, truths and errors are shown as LibreOffice shows them. A result the
// engine could not compute marks the cell `uncomputed`.
function resultCell(old, v, kind, typed, shift, uncomputed = false) {
  const cell = { ...old, v };
  if (uncomputed) cell.uncomputed = true;
  else delete cell.uncomputed;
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

// Whether a workbook asks to be computed anew as it opens (`fullCalcOnLoad` of its calcPr, which
// the page's own saves set, as other programs do when its cached results may be stale): its
// formulas are computed before anything reads it. `zip` is the opened package (JSZip).
export async function asksFullCalculation(zip) {
  const rels = (await zip.file("_rels/.rels")?.async("string")) || "";
  let part = "xl/workbook.xml";
  for (const [relation] of rels.matchAll(/<(?:\w+:)?Relationship\b[^>]*>/g))
    if (/Type="[^"]*\/officeDocument"/.test(relation)) part = (/Target="([^"]*)"/.exec(relation)?.[1] || part).replace(/^\//, "");
  const workbook = (await zip.file(part)?.async("string")) || "";
  return /<(?:\w+:)?calcPr\b[^>]*\bfullCalcOnLoad=["'](?:1|true)["']/.test(workbook);
}

// The changes after which every formula of `sheets` is computed again (each sheet as a whole).
export function everyFormula(sheets) {
  return sheets.map((sheet) => ({ sheetId: sheet.id }));
}
