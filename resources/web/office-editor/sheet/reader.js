// The page's own reader of .xlsx packages: the workbook, its relationships, shared strings, the
// cell formats the grid shows and each worksheet, read straight from the XML into the grid's
// sheets. It yields what the grid got from ExcelJS's model (the same values, formulas, looks and
// merges; see docs/decisions-office.md for the few places where it reads a file more soundly)
// at a fraction of the time and memory. Work is bounded: parts are read at most once, every scan
// is linear, and a part's unpacked size and a sheet's merged area have ceilings. The worksheets
// and the shared strings are unpacked and read a piece at a time, the strings only as far as the
// cells read so far use them, and what the reading keeps has a ceiling: a workbook past it is
// read up to there, and the sheets say what was left out.
import { attribute, prefixedAttribute, scanXml, xmlScanner } from "./xml.js";

const LARGEST_PARTS = 256 * 1024 * 1024;    // unpacked bytes of the parts one reading takes whole
const LARGEST_STREAMED = 2 * 1024 ** 3;      // unpacked bytes of those it reads a piece at a time
// What the cells and strings one reading keeps may take, by a rough count of their bytes: each
// cell's objects, each character of its texts.
const LARGEST_HELD = 320 * 1024 * 1024;
const CELL_BYTES = 100, CHAR_BYTES = 2;
// Characters of a part read at a time, and of its first piece: the first rows are read from it.
const PIECE = 1024 * 1024, FIRST_PIECE = 64 * 1024;
const LARGEST_MERGED = 2_000_000;        // cells inside merges, per sheet
const LAST_COLUMN = 16384, LAST_ROW = 1048576;

// Excel's built-in number formats that the grid reads as dates (ids 14-22 and 45-47); the
// others, and the regional ones ExcelJS left without a code (27-36), are not dates.
const BUILT_IN_FORMATS = {
  9: "0%", 10: "0.00%", 14: "mm-dd-yy", 15: "d-mmm-yy", 16: "d-mmm", 17: "mmm-yy", 18: "h:mm AM/PM", 19: "h:mm:ss AM/PM",
  20: "h:mm", 21: "h:mm:ss", 22: 'm/d/yy "h":mm', 45: "mm:ss", 46: "[h]:mm:ss", 47: "mmss.0", 49: "@",
};

// Percentages ("0%", "0.00%"): a number of such a cell shows as a percentage.
const PERCENT = /^0(?:\.0+)?%$/;

const ALIGN = { left: 1, center: 0, right: 2 };
const OTHER_SHEETS = /\/(chartsheet|dialogsheet|macrosheet|xlMacrosheet|xlIntlMacrosheet)$/;

// A cell's type as the grid keeps it, one object for all cells of a type: the grid never writes
// into its cells (it makes changed copies), so they can share it.
const NUMBER = Object.freeze({ fa: "General", t: "n" });
const TRUTH = Object.freeze({ fa: "General", t: "b" });
const TEXT = Object.freeze({ fa: "General", t: "g" });
const AS_TEXT = Object.freeze({ fa: "@", t: "s" });
// A date keeps its day number as its value, so that formulas compute with it, and shows as a date.
const DATE = Object.freeze({ fa: "yyyy-mm-dd", t: "d" });

// A format is a date's when, without its [..] and "..." parts, it has a date or time letter.
export function isDateFormat(code) {
  if (!code) return false;
  let plain = "";
  for (let i = 0; i < code.length && i < 1024; i++) {
    const ch = code[i];
    if (ch === "[" || ch === '"') {
      const end = code.indexOf(ch === "[" ? "]" : '"', i + 1);
      if (end >= 0) { i = end; continue; }
    }
    plain += ch;
  }
  return /[ymdhMsb]/.test(plain);
}

// Excel's day number as the date the grid shows ("2024-01-05"), or null past the calendar.
function dateText(days, date1904) {
  const time = Math.round((days - 25569 + (date1904 ? 1462 : 0)) * 86400000);
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? null : date.toISOString().slice(0, 10);
}

// "_x000D_" and the like: characters a shared string escapes.
function unescapeText(text) {
  return text.indexOf("_x") < 0 ? text
    : text.replace(/_x([0-9A-F]{4})_/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
}

function colour(argb) {
  return typeof argb === "string" && argb.length >= 6 ? "#" + argb.slice(-6).toLowerCase() : undefined;
}

// "AB12" as a zero-based column and a one-based row; null when it is not a cell reference.
function cellRef(ref) {
  if (typeof ref !== "string") return null;
  let i = 0, column = 0;
  while (i < ref.length && i < 4) {
    const code = ref.charCodeAt(i) & ~32;
    if (code < 65 || code > 90) break;
    column = column * 26 + code - 64;
    i++;
  }
  let row = 0, digits = 0;
  for (; i < ref.length && digits < 8; i++, digits++) {
    const code = ref.charCodeAt(i);
    if (code < 48 || code > 57) return null;
    row = row * 10 + code - 48;
  }
  if (!column || !digits || i < ref.length) return null;
  return { c: column - 1, r: row };
}

function columnName(index) {
  let name = "";
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

const isWord = (c) => (c >= 48 && c <= 57) || ((c | 32) >= 97 && (c | 32) <= 122) || c === 95;

// A shared formula as its master wrote it, moved from the master's cell to another: relative
// references shift, $-fixed parts stay, names and function calls are left alone. Tokens are
// found as ExcelJS finds them (an optional "sheet!" then a word of two or more characters),
// with run lengths counted once from the right so the scan stays linear.
export function slideFormula(formula, from, to) {
  const n = formula.length;
  const sheetRun = new Int32Array(n + 1), wordRun = new Int32Array(n + 1);
  for (let i = n - 1; i >= 0; i--) {
    const c = formula.charCodeAt(i);
    sheetRun[i] = isWord(c) || c === 45 ? sheetRun[i + 1] + 1 : 0;
    wordRun[i] = isWord(c) || c === 36 ? wordRun[i + 1] + 1 : 0;
  }
  let out = "";
  let i = 0;
  while (i < n) {
    let sheet = "", start = i;
    const run = sheetRun[i];
    if (formula.charCodeAt(i + run) === 33 && wordRun[i + run + 1] >= 2) {
      sheet = formula.slice(i, i + run + 1);
      start = i + run + 1;
    }
    const length = wordRun[start];
    if (length < 2) { out += formula[i]; i++; continue; }
    const word = formula.slice(start, start + length);
    let end = start + length;
    if (formula.charCodeAt(end) === 40) { out += formula.slice(i, end + 1); i = end + 1; continue; }
    out += sheet + moved(word, from, to);
    i = end;
  }
  return out;
}

function moved(word, from, to) {
  const match = /^(\$?)([a-z]{1,3})(\$?)([1-9][0-9]{0,6})$/i.exec(word);
  if (!match) return word;
  const letters = match[2].toUpperCase();
  if (letters.length === 3 && letters > "XFD") return word;
  let column = [...letters].reduce((n, ch) => n * 26 + ch.charCodeAt(0) - 64, 0) - 1;
  let row = Number(match[4]);
  if (!match[1]) column += to.c - from.c;
  if (!match[3]) row += to.r - from.r;
  if (column < 0 || column >= LAST_COLUMN || row < 1) return word;
  return match[1] + columnName(column) + match[3] + row;
}

// A relationship's target resolved against the part it belongs to ("" for the package).
export function resolveTarget(base, target) {
  if (target.startsWith("/")) return target.slice(1);
  const parts = base.split("/").slice(0, -1);
  for (const piece of target.split("/")) {
    if (piece === "..") parts.pop();
    else if (piece && piece !== ".") parts.push(piece);
  }
  return parts.join("/");
}

// Where the relationships of `part` are kept.
export function relsPathOf(part) {
  const slash = part.lastIndexOf("/");
  return part.slice(0, slash + 1) + "_rels/" + part.slice(slash + 1) + ".rels";
}


// A zip entry's deflated bytes unpacked by the engine's own inflater, a chunk at a time: fed to
// it as a gzip member, whose trailer (the CRC-32 and size) the zip's directory already holds, so
// the engine also checks them. Several times faster than inflating in script, which a fresh page
// runs cold. The deflated bytes go in as views a slice at a time, so that the unpacked ones
// come out only as fast as they are read.
const GZIP_HEAD = new Uint8Array([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff]);
const FEED = 64 * 1024;
function inflating(deflated, crc32, size) {
  const tail = new Uint8Array(8);
  const view = new DataView(tail.buffer);
  view.setUint32(0, crc32 >>> 0, true);
  view.setUint32(4, size >>> 0, true);
  let at = -1;
  const source = new ReadableStream({
    pull(controller) {
      if (at < 0) {
        controller.enqueue(GZIP_HEAD);
        at = 0;
      } else if (at < deflated.length) {
        controller.enqueue(deflated.subarray(at, at += FEED));
      } else {
        controller.enqueue(tail);
        controller.close();
      }
    },
  }, { highWaterMark: 0 });
  return source.pipeThrough(new DecompressionStream("gzip")).getReader();
}

// The unpacked bytes of a JSZip entry as chunks: deflated ones by the engine where it can, else
// all at once by JSZip (which checks them).
async function* entryChunks(file) {
  const data = file._data;
  if (typeof DecompressionStream === "function" && data && data.compression?.magic === "\x08\x00" &&
      data.compressedContent instanceof Uint8Array && Number.isInteger(data.crc32)) {
    const reader = inflating(data.compressedContent, data.crc32, data.uncompressedSize);
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        yield value;
      }
    } finally {
      reader.cancel().catch(() => {});
    }
  }
  yield await file.async("uint8array");
}

// A part's text a piece at a time, each about PIECE characters (the first FIRST_PIECE): a big
// part is never held whole. The unpacked bytes may not pass the size the package's directory
// gives.
async function* textPieces(file, name, size) {
  const decoder = new TextDecoder("utf-8");
  let texts = [], length = 0, unpacked = 0, piece = FIRST_PIECE;
  const chunks = entryChunks(file);
  for (;;) {
    let next;
    try {
      next = await chunks.next();
    } catch {
      throw new Error(name + " 无法解压，工作簿可能已损坏");
    }
    if (next.done) break;
    unpacked += next.value.length;
    if (unpacked > LARGEST_STREAMED) throw new Error("工作簿解压后过大");
    if (size && unpacked > size) throw new Error(name + " 解压后比目录所记的大，工作簿可能已损坏");
    for (let at = 0; at < next.value.length;) {
      // Bytes and characters are one to one in the markup, near enough to cut pieces by.
      const end = at + Math.max(piece - length, 1);
      const text = decoder.decode(next.value.subarray(at, end), { stream: true });
      at = end;
      texts.push(text);
      if ((length += text.length) >= piece) {
        yield texts.join("");
        texts = [];
        length = 0;
        piece = PIECE;
      }
    }
  }
  texts.push(decoder.decode());
  yield texts.join("");
}

// The bytes of a JSZip entry, whole.
async function entryBytes(file) {
  const chunks = [];
  let length = 0;
  for await (const chunk of entryChunks(file)) {
    chunks.push(chunk);
    length += chunk.length;
  }
  if (chunks.length === 1) return chunks[0];
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

// A text the reading keeps, as a string of its own: a piece of a part's text (a slice of it, or
// made of slices) would keep the whole piece alive as long as it lives.
function own(text) {
  return text.length < 13 ? text : (text + " ").slice(0, -1);
}

// A start tag's attributes as an object, for parts with few elements.
function named(list) {
  const out = {};
  for (let i = 0; i < list.length; i += 2) out[list[i]] = list[i + 1];
  return out;
}

class Parts {
  constructor(zip) { this.zip = zip; this.taken = 0; this.unpacked = 0; }
  file(name) {
    return this.zip.file(name) || this.zip.file("/" + name);
  }
  // A part's unpacked size as the package's directory gives it.
  size(name) {
    return this.file(name)?._data?.uncompressedSize || 0;
  }
  async text(name) {
    const file = name && this.file(name);
    if (!file) return null;
    this.taken += this.size(name);
    if (this.taken > LARGEST_PARTS) throw new Error("工作簿解压后过大");
    let bytes;
    try {
      bytes = await entryBytes(file);
    } catch {
      throw new Error(name + " 无法解压，工作簿可能已损坏");
    }
    if (bytes.length > LARGEST_PARTS) throw new Error("工作簿解压后过大");
    return new TextDecoder("utf-8").decode(bytes);
  }
  async scan(name, on) {
    const text = await this.text(name);
    if (text === null) return false;
    scanXml(text, name, on);
    return true;
  }
  // A streamed scan of a part (see xmlScanner): step() reads its next piece and says whether the
  // part is done. Null when the package has no such part.
  streamed(name, on) {
    const file = name && this.file(name);
    if (!file) return null;
    const size = this.size(name);
    if ((this.unpacked += size) > LARGEST_STREAMED) throw new Error("工作簿解压后过大");
    const pieces = textPieces(file, name, size);
    const scanner = xmlScanner("", name, on, true);
    return {
      async step() {
        const { done, value } = await pieces.next();
        if (done) scanner.end();
        else scanner.feed(value);
        return scanner.run() && done;
      },
    };
  }
}

// Relationships of a part: id -> { type, target } with the target resolved against the part.
async function relationships(parts, part) {
  const out = new Map();
  await parts.scan(relsPathOf(part), {
    open(name, list) {
      const a = named(list);
      if (name === "Relationship" && a.Id !== undefined)
        out.set(a.Id, { type: a.Type || "", target: a.TargetMode === "External" ? a.Target || ""
          : resolveTarget(part, a.Target || ""), external: a.TargetMode === "External" });
    },
    text() {}, close() {},
  });
  return out;
}

function byType(rels, type) {
  for (const rel of rels.values()) if (rel.type.endsWith("/" + type)) return rel.target;
  return null;
}

// Shared strings: each item's text (a rich item's runs joined), null for an item with none, in
// `items`, read on by upTo() only as far as the cells need them.
class SharedStrings {
  constructor(parts, name, held) {
    this.items = [];
    this.held = held;
    const items = this.items;
    let depth = 0, inItem = false, runs = null, plain = null, text = null, skip = 0;
    this.scan = parts.streamed(name, {
      open(tag) {
        depth++;
        if (skip) { skip++; return; }
        if (tag === "si" && depth === 2) { inItem = true; runs = null; plain = null; }
        else if (!inItem) return;
        else if (tag === "rPh" || tag === "phoneticPr") skip = 1;
        else if (tag === "r") (runs ||= []).push("");
        else if (tag === "t") text = "";
      },
      text(value) { if (text !== null && !skip) text += value; },
      close(tag) {
        depth--;
        if (skip) { skip--; return; }
        if (tag === "t" && text !== null) {
          if (runs) runs[runs.length - 1] += unescapeText(text);
          else plain = unescapeText(text);
          text = null;
        } else if (tag === "si" && inItem && depth === 1) {
          let item = null;
          // Runs joined are a string of their own already.
          if (runs) item = runs.length > 1 ? runs.join("") : own(runs[0]);
          else if (plain !== null) item = own(plain);
          items.push(item);
          held.bytes += CELL_BYTES / 4 + CHAR_BYTES * (item?.length ?? 0);
          inItem = false;
        }
      },
    });
    this.done = !this.scan;
  }
  // Reads on until item `index` is read, the part ends or what the reading keeps is at its
  // ceiling; whether the item is read.
  async upTo(index) {
    while (!this.done && this.items.length <= index && !isFull(this.held)) this.done = await this.scan.step();
    return index < this.items.length;
  }
  // Whether item `index` is left out: not read, though the part goes on.
  leftOut(index) {
    return index >= this.items.length && !this.done;
  }
}

const isFull = (held) => held.bytes > LARGEST_HELD;

// The cell formats as the grid shows them: per format index its date-ness and looks.
async function cellFormats(parts, name) {
  const numberFormats = new Map(), fonts = [], fills = [], formats = [];
  const path = [];
  let font = null, fill = null, format = null;
  await parts.scan(name, {
    open(tag, list) {
      const a = named(list);
      path.push(tag);
      const parent = path[path.length - 2], section = path[1];
      if (path.length === 3 && tag === "numFmt" && section === "numFmts") {
        numberFormats.set(parseInt(a.numFmtId, 10), String(a.formatCode ?? "").replace(/\\(.)/g, "$1"));
      } else if (path.length === 3 && tag === "font" && section === "fonts") {
        fonts.push(font = {});
      } else if (font && path.length === 4) {
        if (tag === "b") font.bold = true;
        else if (tag === "i") font.italic = true;
        else if (tag === "sz") font.size = parseInt(a.val, 10);
        else if (tag === "color" && a.rgb) font.color = a.rgb;
      } else if (path.length === 3 && tag === "fill" && section === "fills") {
        fills.push(fill = { present: false });
      } else if (fill && path.length === 4 && (tag === "patternFill" || tag === "gradientFill")) {
        fill.present = true;
        fill.solid = tag === "patternFill" && a.patternType === "solid";
      } else if (fill && path.length === 5 && parent === "patternFill" && tag === "fgColor" && a.rgb) {
        fill.fg = a.rgb;
      } else if (path.length === 3 && tag === "xf" && section === "cellXfs") {
        formats.push(format = { numFmtId: parseInt(a.numFmtId, 10), fontId: parseInt(a.fontId, 10),
          fillId: parseInt(a.fillId, 10) });
      } else if (format && path.length === 4 && tag === "alignment" && a.horizontal) {
        format.horizontal = a.horizontal;
      }
    },
    text() {},
    close(tag) {
      path.pop();
      if (path.length === 2) font = fill = format = null;
    },
  });
  return formats.map((xf) => {
    const look = { date: false, hasFill: false };
    if (xf.numFmtId) {
      const code = numberFormats.get(xf.numFmtId) || BUILT_IN_FORMATS[xf.numFmtId];
      look.date = isDateFormat(code);
      if (PERCENT.test(code || "")) look.percent = code;
      // A cell of the text format keeps what is typed into it as text, an empty one too.
      if (code === "@") look.text = true;
    }
    const font = Number.isNaN(xf.fontId) ? null : fonts[xf.fontId];
    if (font) {
      if (font.bold) look.bl = 1;
      if (font.italic) look.it = 1;
      if (font.size) look.fs = font.size;
      if (colour(font.color)) look.fc = colour(font.color);
    }
    const fill = Number.isNaN(xf.fillId) ? null : fills[xf.fillId];
    if (fill?.present) {
      look.hasFill = true;
      if (fill.solid && colour(fill.fg)) look.bg = colour(fill.fg);
    }
    if (xf.horizontal in ALIGN) look.ht = ALIGN[xf.horizontal];
    return look;
  });
}

// One worksheet's scan: step() reads its part's next piece (see Parts.streamed) into `parsed`,
// the cells in the order the file has them (with their rows' writings),
// its merges and links; `rows` counts the rows read. A cell whose shared string is not read yet
// waits for the strings to be read on after the piece. Null when the part is missing. Each cell
// is made into the grid's form as its end tag passes, so nothing of the file's form is kept.
// Once what the reading keeps is at its ceiling, cut() ends the sheet at the last row whole.
function worksheetScan(parts, name, context) {
  context.masters = new Map();
  const { strings, held } = context;
  context.strings = strings.items;
  const parsed = { cells: [], writings: [], inOrder: true, merges: [], links: [], rows: 0,
    declared: 0, kept: undefined, heights: {} };
  const { cells, merges, links, writings } = parsed;
  let inRow = false, rowNumber = 0, occurrence = 0, cell = null, into = null, runs = null;
  let skip = 0, depth = 0, lastKey = -1;
  // Cells waiting for their shared strings: { at, cell, r, c }, and the highest string they need.
  let waiting = [], wanted = -1, holes = 0;
  const scratch = { c: 0, t: undefined, s: 0, v: undefined, f: undefined, fType: undefined,
    si: undefined, fRef: undefined, inline: false, rich: undefined };
  const add = (r, c, v) => {
    const key = r * LAST_COLUMN + c;
    if (key <= lastKey) parsed.inOrder = false;
    lastKey = key;
    cells.push(v && { r, c, v });
    writings.push(occurrence);
  };
  const scan = parts.streamed(name, {
    open(tag, a) {
      depth++;
      if (skip) { skip++; return; }
      if (cell) {
        if (tag === "f") {
          cell.f = "";
          cell.fType = attribute(a, "t");
          cell.si = attribute(a, "si");
          cell.fRef = attribute(a, "ref");
          into = "f";
        } else if (tag === "v") {
          into = "v";
        } else if (tag === "is") {
          cell.inline = true;
        } else if (tag === "r" && cell.inline) {
          (runs ||= []).push("");
        } else if (tag === "t" && cell.inline) {
          into = runs ? "run" : "t";
        } else if (tag === "rPh") {
          skip = 1;
        }
      } else if (tag === "c" && inRow) {
        const r = attribute(a, "r");
        const ref = r !== undefined ? cellRef(r) : null;
        // A cell without its reference follows the one before it.
        const c = ref ? ref.c : context.nextColumn;
        if (c >= LAST_COLUMN) throw new Error(name + " 有超出范围的单元格 " + r);
        const s = attribute(a, "s");
        // One record for every cell in turn: only its grid form is kept.
        cell = scratch;
        cell.c = c; cell.t = attribute(a, "t"); cell.s = s ? parseInt(s, 10) : 0;
        cell.v = cell.f = cell.fType = cell.si = cell.fRef = cell.rich = undefined;
        cell.inline = false;
        runs = null;
      } else if (tag === "row" && depth === 3) {
        const r = attribute(a, "r");
        const number = r === undefined ? rowNumber + 1 : parseInt(r, 10);
        if (!Number.isInteger(number) || number < 1 || number > LAST_ROW) throw new Error(name + " 有无效的行号 " + r);
        rowNumber = number;
        // A height of the row's own, in points, as the grid's pixels (96 to the inch).
        const custom = attribute(a, "customHeight"), height = parseFloat(attribute(a, "ht") ?? "");
        if ((custom === "1" || custom === "true") && height >= 0 && height <= 409.5)
          parsed.heights[number - 1] = Math.round(height * 4 / 3);
        occurrence++;
        inRow = true;
        context.nextColumn = 0;
      } else if (tag === "dimension" && depth === 2) {
        const bounds = mergeBounds(attribute(a, "ref") ?? "");
        if (bounds) parsed.declared = bounds.r2 + 1;
      } else {
        listed(tag, a, merges, links);
      }
    },
    text(value) {
      if (!into || skip) return;
      if (into === "f") cell.f += value;
      else if (into === "run") runs[runs.length - 1] += value;
      else cell.v = cell.v === undefined ? value : cell.v + value;
    },
    close(tag) {
      depth--;
      if (skip) { skip--; return; }
      if (tag === "c" && cell) {
        if (runs) cell.rich = own(runs.map(unescapeText).join(""));
        if (cell.f) cell.f = own(cell.f);
        if (typeof cell.v === "string") cell.v = own(cell.v);
        held.bytes += CELL_BYTES + CHAR_BYTES * ((cell.f?.length ?? 0) + (cell.rich?.length ?? 0) +
          (cell.t === "s" ? 0 : cell.v?.length ?? 0));
        const r = rowNumber - 1, c = cell.c;
        context.nextColumn = c + 1;
        const string = cell.t === "s" && cell.v !== undefined && !cell.f && !cell.fType && cell.rich === undefined
          ? parseInt(cell.v, 10) : -1;
        if (string >= context.strings.length && !strings.done) {
          waiting.push({ at: cells.length, cell: { ...cell }, r, c });
          wanted = Math.max(wanted, string);
          add(r, c, null);
        } else {
          const v = gridCellOf(cell, context, r, c);
          if (v) add(r, c, v);
        }
        cell = null;
        into = null;
      } else if (tag === "row") {
        inRow = false;
        parsed.rows++;
      } else if (tag === "f" || tag === "v" || tag === "t") {
        into = null;
      }
    },
  });
  if (!scan) return null;
  // The cells that waited, with the strings read on as far as they need: a string left out
  // (the reading at its ceiling) cuts the sheet before its row.
  const settle = async () => {
    if (!waiting.length) return;
    const list = waiting;
    waiting = [];
    await strings.upTo(wanted);
    for (const { at, cell: waited, r, c } of list) {
      if (strings.leftOut(parseInt(waited.v, 10))) {
        holes++;
        parsed.kept = Math.min(parsed.kept ?? r, r);
        continue;
      }
      const v = gridCellOf(waited, context, r, c);
      if (v) cells[at] = { r, c, v };
      else holes++;
    }
  };
  return {
    parsed,
    async step() {
      const done = await scan.step();
      await settle();
      return done;
    },
    // The sheet ends before the row being read (or one a left-out string cut it at).
    cut() {
      const row = inRow ? rowNumber - 1 : rowNumber;
      parsed.kept = Math.min(parsed.kept ?? row, row);
    },
    // The cells read so far, whole rows only when cut, as `parsed` holds them; with `rows`, only
    // those of the rows before it.
    read(rows = Infinity) {
      const kept = Math.min(parsed.kept ?? Infinity, rows);
      if (!holes && kept === Infinity) return { ...parsed, cells: cells.slice(), writings: writings.slice() };
      const out = { ...parsed, cells: [], writings: [] };
      cells.forEach((one, i) => {
        if (!one || one.r >= kept) return;
        out.cells.push(one);
        out.writings.push(writings[i]);
      });
      return out;
    },
  };
}

// A merge's range or a link's cell and relationship, as a worksheet lists them after its rows.
function listed(tag, a, merges, links) {
  if (tag === "mergeCell") {
    const ref = attribute(a, "ref");
    if (ref) merges.push(ref);
  } else if (tag === "hyperlink") {
    const ref = attribute(a, "ref"), id = prefixedAttribute(a, "id");
    if (ref && id !== undefined) links.push([ref, id]);
  }
}

// Cells in row and column order where the file had them otherwise: a row written twice keeps
// only its last writing, a cell written twice its last value.
function reordered(cells, writings) {
  const lastWriting = new Map();
  cells.forEach((cell, i) => lastWriting.set(cell.r, writings[i]));
  const byKey = new Map();
  cells.forEach((cell, i) => { if (lastWriting.get(cell.r) === writings[i]) byKey.set(cell.r * LAST_COLUMN + cell.c, cell); });
  return [...byKey.values()].sort((a, b) => a.r - b.r || a.c - b.c);
}

// "B2:C4" as bounds; null when malformed.
function mergeBounds(text) {
  const [from, to = from] = String(text).replace(/\$/g, "").split(":");
  const a = cellRef(from), b = cellRef(to);
  if (!a || !b || a.r < 1 || b.r < 1) return null;
  return { r1: Math.min(a.r, b.r) - 1, c1: Math.min(a.c, b.c), r2: Math.max(a.r, b.r) - 1, c2: Math.max(a.c, b.c) };
}

// The merges of a sheet laid over its cells: covered cells leave, each merge's master gets its
// extent and every covered cell a pointer to it. Merges that overlap an earlier one are left out.
function merged(cells, texts) {
  const covered = new Set();
  const accepted = [];
  let area = 0;
  for (const text of texts) {
    const m = mergeBounds(text);
    if (!m) continue;
    const size = (m.r2 - m.r1 + 1) * (m.c2 - m.c1 + 1);
    if (size === 1) { accepted.push(m); continue; }
    if ((area += size) > LARGEST_MERGED) throw new Error("合并的单元格过多");
    let free = true;
    for (let r = m.r1; r <= m.r2 && free; r++)
      for (let c = m.c1; c <= m.c2 && free; c++) if (covered.has(r * LAST_COLUMN + c)) free = false;
    if (!free) continue;
    for (let r = m.r1; r <= m.r2; r++)
      for (let c = m.c1; c <= m.c2; c++) covered.add(r * LAST_COLUMN + c);
    accepted.push(m);
  }
  if (!accepted.length) return { cells, merges: [] };
  const masterKeys = new Set(accepted.map((m) => m.r1 * LAST_COLUMN + m.c1));
  const at = new Map();
  const out = [];
  for (const cell of cells) {
    const key = cell.r * LAST_COLUMN + cell.c;
    if (masterKeys.has(key)) {
      // Its own copy: the cell read may also be shown before the sheet is read to its end.
      const master = { r: cell.r, c: cell.c, v: { ...cell.v } };
      at.set(key, master);
      out.push(master);
      continue;
    }
    if (covered.has(key)) continue;
    out.push(cell);
  }
  const merges = [];
  for (const bounds of accepted) {
    const m = { r: bounds.r1, c: bounds.c1, rs: bounds.r2 - bounds.r1 + 1, cs: bounds.c2 - bounds.c1 + 1 };
    merges.push(m);
    const key = m.r * LAST_COLUMN + m.c;
    let master = at.get(key);
    if (!master) { out.push(master = { r: m.r, c: m.c, v: {} }); at.set(key, master); }
    master.v.mc = { ...m };
    for (let r = bounds.r1; r <= bounds.r2; r++)
      for (let c = bounds.c1; c <= bounds.c2; c++)
        if (r !== m.r || c !== m.c) out.push({ r, c, v: { mc: { r: m.r, c: m.c } } });
  }
  return { cells: out, merges };
}

// What one parsed cell shows as the grid takes it ({ v, m, ct, f, looks }), or null for none.
function gridCellOf(cell, context, r, c) {
  const { strings, looks, date1904, masters } = context;
  const look = cell.s ? looks[cell.s] : null;
  const hasFormula = !!cell.f || !!cell.fType;
  let shown = null, formula = null, date = false;
  if (hasFormula) {
    if (cell.f) formula = cell.f;
    if (cell.fType === "shared" && cell.si !== undefined) {
      if (cell.fRef) {
        if (cell.f) masters.set(cell.si, { formula: cell.f, at: { r, c } });
      } else if (!cell.f) {
        const master = masters.get(cell.si);
        if (master) formula = slideFormula(master.formula, master.at, { r, c });
      }
    }
    const text = cell.v;
    if (text) {
      let result;
      if (cell.t === "str") result = text;
      else if (cell.t === "b") result = parseInt(text, 10) !== 0;
      else if (cell.t === "e") result = text;
      else {
        result = parseFloat(text);
        date = !!look?.date && dateText(result, date1904) !== null;
      }
      // A cached result of 0 or "" was never shown (ExcelJS keeps only truthy results); FALSE
      // shows as LibreOffice shows it.
      if (result || cell.t === "b") shown = result;
    }
  } else if (cell.rich !== undefined) {
    shown = cell.rich;
  } else if (cell.v !== undefined) {
    const text = cell.v;
    switch (cell.t) {
      case "s": shown = strings[parseInt(text, 10)] ?? null; break;
      case "str": shown = text; break;
      case "inlineStr": shown = text; break;
      case "b": shown = /^\s*false\s*$/i.test(text) ? false : parseInt(text, 10) !== 0; break;
      case "e": shown = text; break;
      case "d": {
        const time = new Date(text.trim()).getTime();
        shown = Number.isNaN(time) ? text : time / 86400000 + 25569 - (date1904 ? 1462 : 0);
        date = !Number.isNaN(time);
        break;
      }
      default: {
        if (cell.inline) { shown = text; break; }
        shown = parseFloat(text);
        date = !!look?.date && dateText(shown, date1904) !== null;
      }
    }
  } else {
    return null;
  }
  if (shown === null && !formula && !look?.hasFill && !look?.text) return null;
  const out = {};
  if (shown !== null) {
    out.v = shown;
    out.m = date ? dateText(shown, date1904) : typeof shown === "boolean" ? (shown ? "TRUE" : "FALSE") : String(shown);
    out.ct = date ? DATE : typeof shown === "number" ? NUMBER : typeof shown === "boolean" ? TRUTH : TEXT;
    if (typeof shown === "number" && !date && look?.percent) {
      const decimals = (look.percent.split(".")[1] || "%").length - 1;
      out.m = (shown * 100).toFixed(decimals) + "%";
      out.ct = { fa: look.percent, t: "n" };
    }
  }
  if (look?.text && !formula && (shown === null || typeof shown === "string")) out.ct = AS_TEXT;
  if (formula) out.f = "=" + formula;
  if (look) {
    // The cell's own format in the file, which goes with it when rows or columns move.
    out.s = cell.s;
    if (look.bl) out.bl = 1;
    if (look.it) out.it = 1;
    if (look.fs) out.fs = look.fs;
    if (look.fc) out.fc = look.fc;
    if (look.bg) out.bg = look.bg;
    if (look.ht !== undefined) out.ht = look.ht;
  }
  return out;
}

// A linked cell shows its text, the value or the formula's result, and no formula.
function asLinked(v) {
  delete v.f;
  if (v.v === undefined) return;
  v.v = v.m = String(v.m ?? v.v);
  v.ct = TEXT;
}

// A worksheet's parsed cells as the grid's sheet, built by `sheetOf`: links to a place outside
// the workbook shown as text, rows in order, merges laid over the cells.
async function sheetFrom(parts, target, entry, parsed, order, sheetOf) {
  let cells = parsed.cells, writings = parsed.writings;
  if (parsed.links.length) {
    // Links to a place outside the workbook (with a relationship of the sheet's own).
    const sheetRels = await relationships(parts, target);
    const linked = new Set();
    for (const [ref, id] of parsed.links) {
      const at = sheetRels.has(id) ? cellRef(ref) : null;
      if (at && at.r >= 1) linked.add((at.r - 1) * LAST_COLUMN + at.c);
    }
    const kept = [];
    writings = [];
    parsed.cells.forEach((cell, i) => {
      if (linked.has(cell.r * LAST_COLUMN + cell.c)) {
        const v = { ...cell.v };
        asLinked(v);
        if (Object.keys(v).length) kept.push({ r: cell.r, c: cell.c, v });
        else return;
      } else {
        kept.push(cell);
      }
      writings.push(parsed.writings[i]);
    });
    cells = kept;
  }
  if (!parsed.inOrder) cells = reordered(cells, writings);
  const sheet = merged(cells, parsed.merges);
  return sheetOf(String(entry.id), entry.name, sheet.cells, sheet.merges, order, parsed.heights);
}

const EARLY_FROM = 1024 * 1024;  // unpacked bytes of worksheets from which the first screen goes first

// The workbook in `zip` (a JSZip package) as the grid's sheets, built by `sheetOf`. With `early`
// ({ rows, first(sheets), pause() }) a long first worksheet is not waited for: once its first
// `early.rows` rows are read, `early.first` gets the sheets as far as read (the first one's
// first rows, the others empty) and the reading goes on a piece at a time, awaiting
// `early.pause()` between pieces; the sheets returned are the whole workbook as without it.
// A workbook past what a reading keeps is read up to its ceiling: the sheets returned then
// carry `leftOut` ({ name, rows, declared, sheets }): the sheet cut after its first `rows` rows
// (of `declared`, as far as it says), and how many sheets after it were not read at all.
export async function readWorkbook(zip, sheetOf, early = null) {
  const parts = new Parts(zip);
  const rootRels = await relationships(parts, "");
  const workbookPart = byType(rootRels, "officeDocument") || "xl/workbook.xml";
  const entries = [];
  // The workbook's defined names: { name, local (the position of its sheet, or null), formula }.
  const names = [];
  let name = null;
  let date1904 = false;
  const found = await parts.scan(workbookPart, {
    open(tag, list) {
      const a = named(list);
      if (tag === "workbookPr") date1904 = a.date1904 === "1" || a.date1904 === "true";
      else if (tag === "sheet") entries.push({ name: a.name ?? "sheet" + a.sheetId, id: parseInt(a.sheetId, 10), rel: prefixedAttribute(list, "id") });
      else if (tag === "definedName" && a.name)
        name = { name: a.name, local: a.localSheetId === undefined ? null : parseInt(a.localSheetId, 10), formula: "" };
    },
    text(value) { if (name) name.formula += value; },
    close(tag) {
      if (tag === "definedName" && name) names.push(name);
      if (tag === "definedName") name = null;
    },
  });
  if (!found) throw new Error("工作簿缺少 " + workbookPart);
  const rels = await relationships(parts, workbookPart);
  const held = { bytes: 0 };
  const strings = new SharedStrings(parts, byType(rels, "sharedStrings") || "xl/sharedStrings.xml", held);
  const looks = await cellFormats(parts, byType(rels, "styles") || "xl/styles.xml");
  // Whatever a sheet points to but a chart, dialog or macro sheet is read as a worksheet, as
  // ExcelJS read it (some writers leave the relationship's type unset).
  const worksheets = entries.map((entry) => ({ entry, rel: rels.get(entry.rel) }))
    .filter(({ rel }) => rel && !rel.external && !OTHER_SHEETS.test(rel.type) && parts.file(rel.target));
  // Worksheets of a few pages are read at once; only a longer workbook is worth two steps.
  const length = worksheets.reduce((sum, { rel }) => sum + parts.size(rel.target), 0);
  if (length < EARLY_FROM) early = null;
  const sheets = [];
  let leftOut = null;
  for (const { entry, rel } of worksheets) {
    if (leftOut) {
      leftOut.sheets++;
      sheets.push(sheetOf(String(entry.id), entry.name, [], [], sheets.length));
      continue;
    }
    const scan = worksheetScan(parts, rel.target, { strings, looks, date1904, held });
    if (!scan) continue;
    let done = false;
    if (early && !sheets.length) {
      while (!done && scan.parsed.rows < early.rows && !isFull(held)) done = await scan.step();
      await early.first(await firstScreen(parts, rel.target, entry, scan, done ? Infinity : early.rows, worksheets, sheetOf));
    }
    while (!done && !isFull(held)) {
      if (early) await early.pause();
      done = await scan.step();
    }
    if (!done) scan.cut();
    const parsed = scan.read();
    if (parsed.kept !== undefined) {
      leftOut = { name: entry.name, rows: parsed.kept, declared: Math.max(parsed.declared, parsed.kept), sheets: 0 };
      // What a cut sheet lists after its rows is not read.
      parsed.merges = [];
      parsed.links = [];
    }
    sheets.push(await sheetFrom(parts, rel.target, entry, parsed, sheets.length, sheetOf));
  }
  if (leftOut) sheets.leftOut = leftOut;
  sheets.date1904 = date1904;
  sheets.names = names.map(({ name, local, formula }) => ({ name, formula,
    sheetId: local === null ? null : String(entries[local]?.id ?? "") || null }));
  return sheets;
}

// The sheets as far as the first one is read: its rows before `rows` (the merges and links it
// lists after them wait for the whole reading), and every other worksheet by its name, empty for
// now.
async function firstScreen(parts, target, entry, scan, rows, worksheets, sheetOf) {
  const parsed = scan.read(rows);
  if (rows !== Infinity) {
    parsed.merges = [];
    parsed.links = [];
  }
  const first = await sheetFrom(parts, target, entry, parsed, 0, sheetOf);
  return [first, ...worksheets.slice(1).map(({ entry: other }, i) =>
    sheetOf(String(other.id), other.name, [], [], i + 1))];
}
