// The formula engine: IronCalc's WebAssembly build, shipped with the page (its module beside this
// bundle, read from the page's own origin, never from the network) and compiled once,
// asynchronously, when the page starts. `computeFormulas` hands it one batch of
// formulas with the cells they read and answers each formula's result as a workbook stores it.
import init, { Model, columnNameFromNumber } from "@ironcalc/wasm";
import wasm from "@ironcalc/wasm/wasm_bg.wasm";
import { mark, readOffered } from "../bridge.js";
import { hasDays } from "./typed.js";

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
// Results by which the engine says it could not compute a formula, not that the formula fails:
// a function or text it does not know, and an array it cannot put into one cell (#SPILL!, #CALC!;
// LibreOffice gives such a formula its first value).
export const NOT_COMPUTED = /^#(?:NAME\?|ERROR!|N\/IMPL!|SPILL!|CALC!)$/;
// The engine's circular reference, which LibreOffice writes as #VALUE! (its Err:522): a cycle
// through a computed reference (INDIRECT, OFFSET) is found by the engine, not by the page.
const CIRCULAR = "#CIRC!";

// What a grid cell holds, as the engine takes it typed in; null for an empty cell. The engine
// counts days as the 1900 system does: a date of a 1904 workbook is given `shift` days more.
function inputOf(cell, isFormulaResult, shift) {
  if (!cell) return null;
  let v = cell.v;
  if (v !== null && typeof v === "object") v = cell.m;
  if (v === undefined || v === null || v === "") return null;
  if (typeof v === "boolean") return v ? "TRUE" : "FALSE";
  // A time of day counts no days, so it is given as it is (`=D8*24` of 9:30 is 9.5).
  if (typeof v === "number") return Number.isFinite(v) ? String(cell.ct?.t === "d" && hasDays(cell.ct.fa) ? v + shift : v) : null;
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

const quoted = (name) => "'" + String(name).replace(/'/g, "''") + "'";
// The page's own sheet in each batch's model (see computeFormulas); SHEETS() counts it, so the
// page hands the engine SHEETS()-1.
const NUMBERS_SHEET = "__numbers__";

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
  // A sheet of the page's own after the workbook's: each result joined to "" there is written
  // with the fewest digits that read back as the same number ("8.571428571428571",
  // "1395.0527999999997"), whatever format its cell has, computed with the batch (read through
  // the cells' formats, two style changes for each result, 20,000 results took 14 s, most of it
  // collecting garbage; computed on a sheet added after, the batch was computed twice).
  const spare = names.length;
  model.newSheet();
  try { model.renameSheet(spare, NUMBERS_SHEET); } catch { /* the engine's own name */ }
  const sheetNames = model.getWorksheetsProperties().map((sheet) => sheet.name);
  const placed = new Set();
  const key = (sheet, r, c) => sheet + "|" + r + "|" + c;
  model.pauseEvaluation();
  formulas.forEach((f, i) => {
    placed.add(key(f.sheet, f.r, f.c));
    const text = f.value !== undefined ? f.value : "=" + f.text;
    try {
      model.setUserInput(f.sheet, f.r + 1, f.c + 1, text);
      model.setUserInput(spare, i + 1, 1, "=" + quoted(sheetNames[f.sheet]) + "!" + columnNameFromNumber(f.c + 1) + (f.r + 1) + "&\"\"");
    } catch {
      f.refused = true;
    }
  });
  cells((sheet, r, c, cell) => {
    const at = key(sheet, r, c);
    if (placed.has(at)) return;
    placed.add(at);
    const input = inputOf(cell, typeof cell?.f === "string", shift);
    if (input !== null) model.setUserInput(sheet, r + 1, c + 1, input);
  });
  model.resumeEvaluation();
  model.evaluate();
  const out = formulas.map((f, i) => {
    if (f.refused) return { v: "#ERROR!", kind: "e" };
    const row = f.r + 1, column = f.c + 1;
    const type = model.getCellType(f.sheet, row, column);
    if (type === 1) {
      const exact = Number(model.getFormattedCellValue(spare, i + 1, 1));
      const v = Number.isFinite(exact) ? exact : numberIn(model, f.sheet, row, column);
      return Number.isFinite(v) ? { v, kind: "n" } : { v: "#NUM!", kind: "e" };
    }
    const shown = model.getFormattedCellValue(f.sheet, row, column);
    if (type === 4) return { v: shown === "TRUE", kind: "b" };
    if (type === 16 || ERROR.test(shown)) return { v: shown === CIRCULAR ? "#VALUE!" : shown, kind: "e" };
    return { v: shown, kind: "s" };
  });
  model.free();
  return out;
}

// Whether the engine refuses the number format `format` (a literal with its quotes): its TEXT of
// a number is #VALUE!. Asked once a format.
const refusals = new Map();
export function formatRefused(format) {
  if (!refusals.has(format)) {
    const model = new Model("formats", "en", "UTC", "en");
    model.setUserInput(0, 1, 1, "=TEXT(0," + format + ")");
    model.evaluate();
    refusals.set(format, model.getFormattedCellValue(0, 1, 1) === "#VALUE!");
    model.free();
  }
  return refusals.get(format);
}

// ---- TEXT's formats as LibreOffice formats them ---------------------------------------------
// The engine knows Excel's format codes in English. What LibreOffice formats besides, the page
// writes as the engine's own functions: a locale prefix (`[$-804]`, `[$-409]`) the engine refuses,
// the weekday names of `aaaa`/`aaa` and the Chinese and Japanese names of days and months, Chinese
// numerals (`[DBNum1]`–`[DBNum3]` under a Chinese locale), `@` of a number (LibreOffice writes it
// with 15 significant digits, the engine rounds it to a whole number) and a number rounded half
// away from zero (the engine rounds a half to even: 12.5 as "0" gave "12", LibreOffice "13").

// A format's parts: text (quoted, escaped or a currency symbol), brackets, and code characters,
// with the runs of letters that name days, months and the half of the day kept whole.
function formatTokens(format) {
  const tokens = [];
  for (let i = 0; i < format.length;) {
    const ch = format[i];
    if (ch === '"') {
      const j = format.indexOf('"', i + 1);
      const end = j < 0 ? format.length : j;
      tokens.push({ text: format.slice(i + 1, end) });
      i = end + 1;
    } else if (ch === "\\") {
      tokens.push({ text: format[i + 1] ?? "" });
      i += 2;
    } else if (ch === "[") {
      const j = format.indexOf("]", i);
      if (j < 0) return null;
      tokens.push({ bracket: format.slice(i + 1, j) });
      i = j + 1;
    } else if (ch === "_" || ch === "*") {
      tokens.push({ code: format.slice(i, i + 2) });
      i += 2;
    } else {
      const run = /^(?:AM\/PM|A\/P|a+|d+|m+|y+)/i.exec(format.slice(i));
      const code = run ? run[0] : ch;
      tokens.push({ code });
      i += code.length;
    }
  }
  return tokens;
}

// The language of a locale id in hexadecimal ("804", "409"): "zh", "ja", "en-US", "en" (English
// elsewhere) or null.
function languageOf(lcid) {
  const id = parseInt(lcid, 16);
  const primary = id & 0x3ff;
  return primary === 0x04 ? "zh" : primary === 0x11 ? "ja" : id === 0x409 ? "en-US" : primary === 0x09 ? "en" : null;
}

const literal = (text) => '"' + String(text).replace(/"/g, '""') + '"';
const choose = (index, names) => "CHOOSE(" + index + "," + names.map(literal).join(",") + ")";

const ZH_DIGITS = { 1: "〇一二三四五六七八九", 2: "零壹贰叁肆伍陆柒捌玖", 3: "０１２３４５６７８９" };
const ZH_SMALL = { 1: ["", "十", "百", "千"], 2: ["", "拾", "佰", "仟"] };
const ZH_BIG = ["", "万", "亿", "兆"];
// What a number's decimal point becomes in Chinese numerals.
const ZH_POINT = { 1: "．", 2: "点", 3: "．" };

// A month's or a day's number in Chinese numerals as a date shows it (十二, 二十五; no 一 before
// 十, as LibreOffice writes dates).
function chineseDatePart(n, style) {
  const digits = ZH_DIGITS[style];
  if (style === 3) return String(n).replace(/\d/g, (d) => digits[d]);
  const tens = Math.floor(n / 10), ones = n % 10;
  return (tens > 1 ? digits[tens] : "") + (tens ? ZH_SMALL[style][1] : "") + (ones ? digits[ones] : "");
}

// Names by language: weekdays from Sunday (long, short) and months (long).
const NAMES = {
  // LibreOffice's US English names a Saturday of `aaaa` so (its `dddd` "Saturday").
  "en-US": { days: ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Shabbat"] },
  zh: {
    days: ["星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"],
    shortDays: ["日", "一", "二", "三", "四", "五", "六"],
    months: ["一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月", "十二月"],
  },
  ja: {
    days: ["日曜日", "月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日"],
    shortDays: ["日", "月", "火", "水", "木", "金", "土"],
  },
};

// The engine expression of a name token of `language` for the value `_tv`, or null when the
// engine writes it itself (undefined when the page knows no such name).
function nameOf(code, language) {
  const lower = code.toLowerCase();
  const isName = /^(?:a{3,}|d{3,}|m{3,})$/.test(lower) || lower === "am/pm" || lower === "a/p";
  if (!isName) return null;
  if (language === "en-US" && /^a{4,}$/.test(lower)) return choose("WEEKDAY(_tv)", NAMES["en-US"].days);
  if (language === "en" || language === "en-US") return null;
  const names = NAMES[language];
  // The half of the day in another language changes the hours too (12 for 0): not written here.
  if (!names || lower.includes("/")) return undefined;
  if (lower[0] === "a" || lower[0] === "d")
    return choose("WEEKDAY(_tv)", lower.length >= 4 ? names.days : names.shortDays);
  if (lower[0] === "m" && names.months) {
    if (lower.length === 3) return "MONTH(_tv)&" + literal("月");
    return choose("MONTH(_tv)", lower.length === 4 ? names.months : names.months.map((name) => name[0]));
  }
  return undefined;
}

// A format written back from its tokens for the engine, with characters outside ASCII quoted.
function formatText(tokens) {
  return tokens.map((t) => (t.text !== undefined ? '"' + t.text + '"' : t.bracket !== undefined ? "[" + t.bracket + "]"
    : /[^\x00-\x7f]/.test(t.code) ? '"' + t.code + '"' : t.code)).join("");
}

const PLACEHOLDER = /[0#?@]|^[ymdhs]+$|^e[+-]?$|%|^AM\/PM$|^A\/P$/i;

// One stretch of a format as engine text: TEXT of the value with it, or its text when it holds
// nothing the value fills in.
function segmentText(tokens) {
  if (!tokens.length) return null;
  if (!tokens.some((t) => t.code !== undefined && PLACEHOLDER.test(t.code)) && !tokens.some((t) => t.bracket !== undefined))
    return literal(tokens.map((t) => t.text ?? t.code.replace(/^[_*]/, (c) => (c === "_" ? " " : ""))).join(""));
  return "TEXT(_tv," + literal(formatText(tokens)) + ")";
}

// The decimals a plain number format shows (a percent two more); null for any other format.
function decimalsOf(tokens) {
  const code = tokens.filter((t) => t.code !== undefined).map((t) => t.code).join("");
  if (!/[0#?]/.test(code) || /[ymdhs/]|e[+-]|@/i.test(code) || tokens.some((t) => t.bracket !== undefined)) return null;
  // A comma after the last digit scales by thousands.
  if (/[0#?],+(?:[^0#?,]|$)/.test(code.replace(/\..*$/, (rest) => rest.replace(/,/g, "")))) return null;
  const decimals = (/\.([0#?]*)/.exec(code)?.[1].length) ?? 0;
  return decimals + 2 * (code.match(/%/g) || []).length;
}

// A number rounded half away from zero to `d` decimals, as LibreOffice formats it: to 9 places
// first, so that 1.005 (stored a little below) reaches 1.01 as there.
const roundedHalfUp = (d) => "ROUND(ROUND(_tv*1E" + d + ",9),0)/1E" + d;

// A number written as LibreOffice writes it for `@` (and General) in TEXT: 15 significant digits
// without trailing zeros, from 1E15 on in scientific notation.
const GENERAL = "IF(_tn=0,\"0\",IF(ABS(_tn)>=1E15,TEXT(_tn,\"0.00000000000000E+00\"),ROUND(_tn,14-INT(LOG10(ABS(_tn))))&\"\"))";

// A whole number `n` (an engine expression, at most 16 digits) in Chinese numerals of `style`
// with their units (一万〇一十), as LibreOffice writes numbers.
function chineseNumber(n, style) {
  const digits = ZH_DIGITS[style];
  if (style === 3) return "SUBSTITUTE(" + fullWidth("TEXT(" + n + ",\"0\")") + ",\"-\",\"\")";
  const digit = (p) => "MOD(INT(_cn/1E" + p + "),10)";
  const terms = [];
  for (let p = 15; p >= 0; p--) {
    const unit = ZH_SMALL[style][p % 4];
    let term = "IF(" + digit(p) + "=0,\"\",MID(" + literal(digits) + "," + digit(p) + "+1,1)" + (unit ? "&" + literal(unit) : "") + ")";
    if (p && p % 4 === 0) term += "&IF(MOD(INT(_cn/1E" + p + "),10000)=0,\"\"," + literal(ZH_BIG[p / 4]) + ")";
    if (p) term += "&IF(AND(" + digit(p) + "=0," + digit(p - 1) + "<>0)," + literal(digits[0]) + ",\"\")";
    terms.push(p ? "IF(_cn<1E" + p + ",\"\"," + term + ")" : term);
  }
  return "LET(_cn," + n + ",IF(_cn=0," + literal(digits[0]) + "," + terms.join("&") + "))";
}

// Each digit of `text` (an engine expression) in Chinese numerals of `style`, one by one.
function chineseDigits(text, style) {
  let out = text;
  for (let d = 0; d <= 9; d++) out = "SUBSTITUTE(" + out + ",\"" + d + "\"," + literal(ZH_DIGITS[style][d]) + ")";
  return out;
}
const fullWidth = (text) => chineseDigits("SUBSTITUTE(" + text + ",\".\",\"．\")", 3);

// TEXT with Chinese numerals (`[DBNumN]` under a Chinese locale) of the plain number formats and
// of dates of years, months, days and weekday names; null for any other format.
function chineseNumerals(tokens, style) {
  if (style < 1 || style > 3) return null;
  const codes = tokens.filter((t) => t.code !== undefined).map((t) => t.code).join("");
  if (tokens.every((t) => t.code !== undefined) && /^(?:general|[#0,]*(?:\.[0#]*)?)$/i.test(codes) && /^general$|0/i.test(codes)) {
    const general = /^general$/i.test(codes);
    const decimals = general ? 0 : decimalsOf(tokens) ?? 0;
    const shown = general ? "LET(_tn,ABS(_tn)," + GENERAL + ")"
      : "TEXT(ROUND(ROUND(ABS(_tn)*1E" + decimals + ",9),0)/1E" + decimals + "," + literal(codes.replace(/,/g, "")) + ")";
    const sign = general ? "-" : "－";
    const whole = chineseNumber("VALUE(TEXTBEFORE(_cs&\".\",\".\"))", style);
    const fraction = style === 3 ? fullWidth("TEXTAFTER(_cs,\".\",1,0,0,\"\")") : chineseDigits("TEXTAFTER(_cs,\".\",1,0,0,\"\")", style);
    return "IF(ISTEXT(_tv),_tv,LET(_tn,_tv+0,_cs," + shown + ",IF(_tn<0," + literal(sign) + ",\"\")&" + whole +
      "&IF(ISNUMBER(FIND(\".\",_cs))," + literal(ZH_POINT[style]) + "&" + fraction + ",\"\")))";
  }
  const parts = [];
  for (const t of tokens) {
    if (t.text !== undefined) { parts.push(literal(t.text)); continue; }
    if (t.bracket !== undefined) return null;
    const lower = t.code.toLowerCase();
    if (/^y+$/.test(lower)) parts.push((style === 3 ? fullWidth : (x) => chineseDigits(x, style))("TEXT(_tv," + literal(lower.length > 2 ? "yyyy" : "yy") + ")"));
    else if (/^[md]{1,2}$/.test(lower)) {
      const forms = Array.from({ length: lower[0] === "m" ? 12 : 31 }, (_, i) => chineseDatePart(i + 1, style));
      parts.push(choose(lower[0] === "m" ? "MONTH(_tv)" : "DAY(_tv)", forms));
    } else {
      const name = nameOf(t.code, "zh");
      if (name) parts.push(name);
      else if (name === null && !PLACEHOLDER.test(t.code)) parts.push(literal(t.code));
      else return null;
    }
  }
  return parts.length ? parts.join("&") : null;
}

// The engine text of TEXT(`value`, `format`) with `format` a literal as written in the formula
// ("…" with its quotes), formatted as LibreOffice formats it; null when the engine is left to
// format it as it does.
export function textFormatted(value, format) {
  const tokens = formatTokens(format.slice(1, -1).replace(/""/g, '"'));
  if (!tokens) return null;
  // Formats of several sections are the engine's, but for a locale prefix it refuses.
  if (tokens.some((t) => t.code === ";")) {
    const kept = tokens.filter((t) => !(t.bracket !== undefined && /^\$-[0-9a-f]+$/i.test(t.bracket)));
    return kept.length === tokens.length ? null : "TEXT(" + value + "," + literal(formatText(kept)) + ")";
  }
  let language = "en-US", numerals = 0;
  const rest = [];
  for (const t of tokens) {
    const locale = t.bracket !== undefined && /^\$([^-]*)-([0-9a-f]+)$/i.exec(t.bracket);
    const dbnum = t.bracket !== undefined && /^DBNum(\d)$/i.exec(t.bracket);
    if (locale) {
      language = languageOf(locale[2]);
      if (locale[1]) rest.push({ text: locale[1] });
    } else if (dbnum) numerals = Number(dbnum[1]);
    else rest.push(t);
  }
  const code = rest.map((t) => t.code ?? (t.text !== undefined ? "\u0000" : "[")).join("");
  let body;
  if (!rest.length) body = "LEFT(_tv&\"\",0)";  // no code at all: LibreOffice writes nothing
  else if (numerals && language === "zh") body = chineseNumerals(rest, numerals);
  else if (/^(?:@|general)$/i.test(code)) body = "IF(ISTEXT(_tv),_tv,LET(_tn,_tv+0," + GENERAL + "))";
  else {
    // Names the engine lacks are written by the page, the rest stays in TEXT's hands in
    // stretches between them.
    const parts = [], stretch = [];
    let named = false;
    for (const t of rest) {
      const name = t.code !== undefined ? nameOf(t.code, language) : null;
      if (name === undefined) return null;
      // LibreOffice's US English dates of a format with `aaaa` are of a calendar of their own
      // (2026-12-25 as "yyyy/m/d aaaa" read 2026/10/15): such a format is left to the engine.
      if (language === "en-US" && t.code !== undefined && /^a{4,}$/i.test(t.code) &&
          rest.some((other) => other.code !== undefined && /^(?:y+|m{1,2}|d{1,2})$/i.test(other.code))) return null;
      if (name === null && /^en/.test(language ?? "") && t.code !== undefined && /^a{3,}$/i.test(t.code)) {
        stretch.push({ code: "d".repeat(Math.min(t.code.length, 4)) });
        named = true;
        continue;
      }
      if (name === null) { stretch.push(t); continue; }
      if (stretch.length) parts.push(segmentText(stretch.splice(0)));
      parts.push(name);
      named = true;
    }
    if (stretch.length) parts.push(segmentText(stretch));
    const decimals = decimalsOf(rest);
    if (decimals !== null && parts.length === 1) {
      body = "TEXT(IF(ISNUMBER(_tv)," + roundedHalfUp(decimals) + ",_tv)," + literal(formatText(rest)) + ")";
    } else if (!named && rest.length === tokens.length) return null;
    else body = parts.join("&");
  }
  return body === null ? null : "LET(_tv," + value + "," + body + ")";
}
