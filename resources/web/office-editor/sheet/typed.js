// What a text typed into a cell is, read as LibreOffice reads it (the agent's edits are read the
// same way): amounts with thousands separators, negatives in parentheses, percentages, currency
// signs, fractions, scientific notation, dates, times, truths. The reading is LibreOffice's
// en-US one; where that keeps the text and LibreOffice's zh-CN one reads a value (年月日 and
// year-first dates, ￥, full-width digits), that one, since Chinese offices type them and nothing
// else reads them otherwise. Each reading gives the cell the number format LibreOffice gives it
// in a General cell; a cell of a format of its own keeps it. The table of texts and LibreOffice's
// readings: tests/office/fixtures/make-typed-table.py.
import { update } from "@fortune-sheet/core";
import { isDateFormat } from "./reader.js";

// The formats LibreOffice gives a General cell by what was typed (as its xlsx writes them,
// without the escapes).
export const FORMATS = Object.freeze({
  percent: "0.00%",
  dollar: "[$$-409]#,##0.00;[RED]-[$$-409]#,##0.00",
  yuan: "[$￥-804]#,##0.00;[RED]-[$￥-804]#,##0.00",
  // LibreOffice keeps "¥" (U+00A5) as text in both locales; Chinese input gives it as often as
  // "￥", and Excel's Chinese currency format writes it.
  yen: "[$¥-804]#,##0.00;[RED]-[$¥-804]#,##0.00",
  scientific: "0.00E+00",
  fraction: "# ?/?",
  isoDate: "yyyy-mm-dd",
  isoDateTime: "yyyy-mm-dd hh:mm:ss",
  isoDateTimeT: 'yyyy-mm-dd"T"hh:mm:ss',
  shortDate: "mm/dd/yy",
  shortDateTime: "mm/dd/yy hh:mm AM/PM",
  shortDateTimeSeconds: "mm/dd/yy hh:mm:ss AM/PM",
  // zh-CN's own date is yy"年"m"月"d"日"; the year is kept at four digits, as typed.
  chineseDate: 'yyyy"年"m"月"d"日"',
  chineseDateTime: "yyyy/mm/dd hh:mm:ss",
  time: "hh:mm:ss AM/PM",
  duration: "[hh]:mm:ss",
  durationFraction: "[hh]:mm:ss.00",
});

const CURRENCY = { "$": FORMATS.dollar, "￥": FORMATS.yuan, "¥": FORMATS.yen };
// 1904-01-01 is day 1462 of the 1900 count.
const DAYS_1904 = 1462;

// The reading of `text` typed into a cell whose number format is `format` ("General" when it
// has none), in a workbook counting its days from 1904 when `date1904`: { value, type, format }
// with type "n" (a number), "d" (a day or a time, a number shown by a date format), "s" (text)
// or "b" (a truth), and the number format the cell then has; null for an empty text. A formula
// ("=...") is not read here. `year` is the year of a date typed without one (LibreOffice takes
// the current one).
export function readTyped(text, { format = "General", date1904 = false, year = new Date().getFullYear() } = {}) {
  if (text === null || text === undefined) return null;
  text = String(text);
  if (text === "") return null;
  const own = !format || /^general$/i.test(format) ? null : format;
  if (own === "@") return { value: text, type: "s", format: own };
  // LibreOffice drops a leading apostrophe only where what follows would be read as a value.
  if (text.startsWith("'")) {
    const rest = text.slice(1);
    return { value: valueOf(rest, year) ? rest : text, type: "s", format: own ?? "General" };
  }
  const read = valueOf(text, year);
  if (!read) return { value: text, type: "s", format: own ?? "General" };
  if (read.type === "b") return { value: read.value, type: "b", format: "General" };
  let value = read.value;
  if (date1904 && read.type === "d" && hasDays(read.format)) value -= DAYS_1904;
  if (own) return { value, type: isDateFormat(own) ? "d" : "n", format: own };
  return { value, type: read.type, format: read.format };
}

// The grid's cell parts of what `text` typed into a cell of `format` is ({ v, m, ct }); null for
// an empty text.
export function typedCell(text, { format = "General", date1904 = false, year } = {}) {
  const read = readTyped(text, { format, date1904, ...(year ? { year } : {}) });
  if (!read) return null;
  if (read.type === "b") return { v: read.value, m: read.value ? "TRUE" : "FALSE", ct: { fa: "General", t: "b" } };
  if (read.type === "s") return { v: read.value, m: read.value, ct: { fa: read.format, t: read.format === "@" ? "s" : "g" } };
  return { v: read.value, m: shownNumber(read.value, read.format, date1904), ct: { fa: read.format, t: read.type } };
}

// Whether number format `code` shows a day (a date, not only a time of day): a day number of a
// workbook is counted its own way; a time is not.
export function hasDays(code) {
  if (!code || !isDateFormat(code)) return false;
  return /[yd]/i.test(String(code).replace(/"[^"]*"|\[[^\]]*\]|\\./g, ""));
}

// The day number `value` of a workbook counting from `from1904` as a day of one counting from
// `to1904`: the same date.
export function sameDay(value, from1904, to1904) {
  if (from1904 === to1904) return value;
  return to1904 ? value - DAYS_1904 : value + DAYS_1904;
}

// A number as a cell of format `code` shows it. The grid's formatter counts days the 1900 way
// and shows no time below one day (it answers "#####"): times of day and durations are written
// here.
export function shownNumber(value, code, date1904 = false) {
  if (!code || /^general$/i.test(code)) return String(Number(value.toPrecision(15)));
  if (code === FORMATS.time || code === FORMATS.duration || code === FORMATS.durationFraction) return clock(value, code);
  try {
    return String(update(code, hasDays(code) && date1904 ? value + DAYS_1904 : value));
  } catch {
    return String(value);
  }
}

function clock(value, code) {
  const hundredths = Math.round(Math.abs(value) * 8640000);
  const seconds = Math.floor(hundredths / 100);
  const hours = Math.floor(seconds / 3600);
  const two = (n) => String(n).padStart(2, "0");
  const rest = two(Math.floor(seconds / 60) % 60) + ":" + two(seconds % 60);
  if (code === FORMATS.time) {
    const hour = hours % 24;
    return two(hour % 12 || 12) + ":" + rest + (hour < 12 ? " AM" : " PM");
  }
  return (value < 0 ? "-" : "") + two(hours) + ":" + rest + (code === FORMATS.durationFraction ? "." + two(hundredths % 100) : "");
}

// Full-width forms (U+FF01–FF5E, the ideographic space) as their ASCII ones, as LibreOffice's
// zh-CN reading takes full-width digits. "％", "：" and "（）", which it keeps as text, are read too:
// the same keys of a Chinese input method in its full-width mode.
function folded(text) {
  return text.replace(/[\uFF01-\uFF5E\u3000]/g, (ch) => (ch === "\u3000" ? " " : String.fromCharCode(ch.charCodeAt(0) - 0xfee0)));
}

// The value a text reads as, or null for text: { value, type, format } (the format a General
// cell takes).
function valueOf(raw, year) {
  const text = folded(raw).trim();
  if (!text) return null;
  if (/^(true|false)$/i.test(text)) return { value: /^t/i.test(text), type: "b", format: "General" };
  return numberOf(text) || dateOf(text, year);
}

// An amount: an optional sign (or parentheses around all of it), a currency sign before or
// after, digits with thousands separators in groups of three, decimals, an exponent; or a
// percentage; or a whole number and a fraction.
const AMOUNT = new RegExp(
  "^(\\()?\\s*([-+])?\\s*([$￥¥])?\\s*([-+])?\\s*" +
  "(\\d{1,3}(?:,\\d{3})+|\\d+)?(?:\\.(\\d*))?(?:[eE]([-+]?\\d+))?" +
  "\\s*([$￥¥])?\\s*(\\))?\\s*(%)?$", "u");
const FRACTION = /^([-+])?\s*(\d+)\s+(\d+)\/(\d+)$/;

function numberOf(text) {
  const fraction = FRACTION.exec(text);
  if (fraction) {
    const [, sign, whole, over, under] = fraction;
    if (Number(under) === 0) return null;
    const value = Number(whole) + Number(over) / Number(under);
    return { value: sign === "-" ? -value : value, type: "n", format: FORMATS.fraction };
  }
  const m = AMOUNT.exec(text);
  if (!m) return null;
  const [, open, sign1, before, sign2, whole, decimals, exponent, after, close, percent] = m;
  if (!whole && !decimals) return null;
  if (!!open !== !!close || (open && (sign1 || sign2))) return null;
  if (sign1 && sign2) return null;
  if (before && after) return null;
  const currency = before || after;
  if (currency && (percent || exponent !== undefined)) return null;
  if (percent && exponent !== undefined) return null;
  const digits = (whole || "0").replace(/,/g, "") + "." + (decimals || "0") + "e" + (Number(exponent || 0) - (percent ? 2 : 0));
  let value = Number(digits);
  if (!Number.isFinite(value)) return null;
  if (open || (sign1 || sign2) === "-") value = -value;
  if (value === 0) value = 0;
  const format = percent ? FORMATS.percent : currency ? CURRENCY[currency] : exponent !== undefined ? FORMATS.scientific : "General";
  return { value, type: "n", format };
}

const MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"];
const MONTH_NAMES = ["january", "february", "march", "april", "may", "june", "july", "august",
  "september", "october", "november", "december"];
const MONTH = "([a-z]{3,9})\\.?";
const TIME = /^(-)?(\d+):(\d{1,2})(?::(\d{1,2})(\.\d+)?)?\s*(am|pm)?$/i;
// Dates: each form, the order of its parts and the format a General cell takes.
const DATES = [
  // ISO, in every locale
  { pattern: /^(\d{4}|\d{2})-(\d{1,2})-(\d{1,2})$/, parts: "ymd", format: FORMATS.isoDate, withTime: FORMATS.isoDateTime },
  // en-US: month, day, year
  { pattern: /^(\d{1,2})\/(\d{1,2})\/(\d{4}|\d{2})$/, parts: "mdy", format: FORMATS.shortDate, withTime: FORMATS.shortDateTime },
  { pattern: /^(\d{1,2})\/(\d{1,2})$/, parts: "md", format: FORMATS.shortDate, withTime: FORMATS.shortDateTime },
  { pattern: new RegExp("^" + MONTH + "\\s+(\\d{1,2}),?\\s+(\\d{4}|\\d{2})$", "i"), parts: "Mdy", format: FORMATS.shortDate },
  { pattern: new RegExp("^(\\d{1,2})-" + MONTH + "-(\\d{4}|\\d{2})$", "i"), parts: "dMy", format: FORMATS.shortDate },
  { pattern: new RegExp("^" + MONTH + "[-\\s](\\d{4})$", "i"), parts: "My", format: FORMATS.shortDate },
  // zh-CN: year first, with slashes, dots or 年月日 (en-US keeps these as text)
  { pattern: /^(\d{4})\/(\d{1,2})\/(\d{1,2})$/, parts: "ymd", format: FORMATS.chineseDate, withTime: FORMATS.chineseDateTime },
  { pattern: /^(\d{4})\.(\d{1,2})\.(\d{1,2})$/, parts: "ymd", format: FORMATS.chineseDate },
  { pattern: /^(\d{4})\s*年\s*(\d{1,2})\s*月\s*(\d{1,2})\s*日$/, parts: "ymd", format: FORMATS.chineseDate, withTime: FORMATS.chineseDateTime },
  { pattern: /^(\d{1,2})\s*月\s*(\d{1,2})\s*日$/, parts: "md", format: FORMATS.chineseDate },
];

function dateOf(text, year) {
  const time = timeOf(text);
  if (time) return time;
  for (const form of DATES) {
    const day = dayOf(text, form, year);
    if (day !== null) return { value: day, type: "d", format: form.format };
  }
  // A date and a time of day after it (ISO also with "T" between).
  const split = /^(\S+(?:\s+\S+)??)(\s+|T)(\d+:\S*(?:\s*[ap]m)?)$/i.exec(text);
  if (!split) return null;
  const [, datePart, between, timePart] = split;
  const clockTime = timeOf(timePart);
  if (!clockTime || timePart.startsWith("-")) return null;
  for (const form of DATES) {
    if (!form.withTime || (between === "T" && form.format !== FORMATS.isoDate)) continue;
    const day = dayOf(datePart, form, year);
    if (day === null) continue;
    let format = between === "T" ? FORMATS.isoDateTimeT : form.withTime;
    if (format === FORMATS.shortDateTime && /:\d+:/.test(timePart)) format = FORMATS.shortDateTimeSeconds;
    return { value: day + clockTime.value, type: "d", format };
  }
  return null;
}

// A time of day or a duration ("9:30", "21:30:15", "9:30 PM", "25:30"), as a fraction of days.
function timeOf(text) {
  const m = TIME.exec(text);
  if (!m) return null;
  const [, minus, h, min, s, fraction, half] = m;
  let hours = Number(h);
  const minutes = Number(min), seconds = Number(s || 0) + Number(fraction || 0);
  if (minutes > 59 || seconds >= 60) return null;
  if (half) {
    if (minus || hours < 1 || hours > 12) return null;
    hours = (hours % 12) + (/^p/i.test(half) ? 12 : 0);
  }
  const value = (hours * 3600 + minutes * 60 + seconds) / 86400;
  const format = fraction ? FORMATS.durationFraction : minus || hours >= 24 ? FORMATS.duration : FORMATS.time;
  return { value: minus ? -value : value, type: "d", format };
}

// The day number (1900 count, from 1899-12-30) of `text` in date form `form`, or null.
function dayOf(text, form, year) {
  const m = form.pattern.exec(text);
  if (!m) return null;
  let y = year, month = 1, d = 1;
  [...form.parts].forEach((part, i) => {
    const token = m[i + 1];
    if (part === "y") y = token.length <= 2 ? twoDigitYear(Number(token)) : Number(token);
    else if (part === "m") month = Number(token);
    else if (part === "d") d = Number(token);
    else if (part === "M") month = monthOf(token);
  });
  if (!(month >= 1 && month <= 12) || d < 1 || d > new Date(Date.UTC(y, month, 0)).getUTCDate()) return null;
  const time = Date.UTC(y, month - 1, d);
  // Date.UTC takes years 0–99 as 1900–1999.
  const at = y < 100 ? new Date(time).setUTCFullYear(y) : time;
  return Math.round(at / 86400000) + 25569;
}

// A month's name or its first three letters (May, Sept too), or NaN.
function monthOf(token) {
  const name = token.toLowerCase();
  const full = MONTH_NAMES.indexOf(name);
  if (full >= 0) return full + 1;
  const short = MONTHS.indexOf(name === "sept" ? "sep" : name);
  return short >= 0 ? short + 1 : NaN;
}

// LibreOffice's two-digit years: 1930 to 2029.
function twoDigitYear(n) {
  return n < 30 ? 2000 + n : 1900 + n;
}
