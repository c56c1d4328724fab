// A small XML scanner for a workbook's parts: start tags with their attributes, text with its
// entities decoded, end tags. It checks that tags nest and are written as XML writes them and
// throws on anything else. Every step moves forward through the text (indexOf and single
// characters, no patterns that could backtrack), so its work stays linear in the part's length
// whatever a file holds. Names are local names: a prefix ("x:c") is dropped, attributes keep theirs.

export class XmlError extends Error {}

const NONE = Object.freeze([]);  // the attributes of every element that has none
const NAMED = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" };
const SPACE = (c) => c === 32 || c === 10 || c === 13 || c === 9;

function fail(part, at, what) {
  throw new XmlError(`${part} 不是有效的 XML（第 ${at} 个字符处${what}）`);
}

// Thrown inside a streamed scan where its text ends before the markup does: the scan waits there
// for the next piece.
const WAIT = Symbol("wait");

// `text` from `start` to `end` with its character and entity references replaced; `ampersand`
// finds the next "&" from a position (see scanXml).
function decode(text, start, end, part, ampersand, offset = 0) {
  let amp = ampersand(start);
  if (amp < 0 || amp >= end) return text.slice(start, end);
  let out = "";
  let from = start;
  while (amp >= 0 && amp < end) {
    const semi = text.indexOf(";", amp);
    if (semi < 0 || semi >= end || semi - amp > 12) fail(part, offset + amp, "有不完整的实体");
    const name = text.slice(amp + 1, semi);
    let value;
    if (name.charCodeAt(0) === 35) {  // '#'
      const hex = name.charCodeAt(1) === 120;
      const digits = name.slice(hex ? 2 : 1);
      const code = digits && /^[0-9a-fA-F]+$/.test(digits) && (hex || /^[0-9]+$/.test(digits))
        ? parseInt(digits, hex ? 16 : 10) : NaN;
      if (!(code > 0 && code <= 0x10ffff)) fail(part, offset + amp, "有无效的字符引用");
      value = String.fromCodePoint(code);
    } else {
      value = NAMED[name];
      if (value === undefined) fail(part, offset + amp, "有未定义的实体");
    }
    out += text.slice(from, amp) + value;
    from = semi + 1;
    amp = ampersand(from);
  }
  return out + text.slice(from, end);
}

// The name from `start` to `end`: the sheet's own frequent names as the same strings each time
// (no string made per element), the others cut from the text.
const LETTERS = Array.from({ length: 128 }, (_, code) => String.fromCharCode(code));
const SHORT = ["is", "si", "row", "ref", "rPh"];
function nameAt(text, start, end) {
  const length = end - start;
  if (length === 1) {
    const code = text.charCodeAt(start);
    if (code < 128) return LETTERS[code];
  } else if (length <= 3) {
    for (const name of SHORT) if (isName(text, start, end, name)) return name;
  }
  return text.slice(start, end);
}

// Whether the text from `start` to `end` is `name`.
function isName(text, start, end, name) {
  if (end - start !== name.length) return false;
  for (let i = 0; i < name.length; i++) if (text.charCodeAt(start + i) !== name.charCodeAt(i)) return false;
  return true;
}

function localName(name) {
  const colon = name.indexOf(":");
  return colon < 0 ? name : name.slice(colon + 1);
}

// The value of attribute `name` in a start tag's attributes (a flat list of names and values).
export function attribute(attributes, name) {
  for (let i = 0; i < attributes.length; i += 2) if (attributes[i] === name) return attributes[i + 1];
  return undefined;
}

// The value of a prefixed attribute ("r:id", whatever its prefix is called).
export function prefixedAttribute(attributes, local) {
  for (let i = 0; i < attributes.length; i += 2)
    if (attributes[i].endsWith(":" + local)) return attributes[i + 1];
  return undefined;
}

// Calls on.open(name, attributes, selfClosing), on.text(text) (inside the root only) and
// on.close(name) for `text`, the part named `part` (for the error message). Attributes come as
// a flat list, [name, value, name, value...]: cheaper than an object per element.
export function scanXml(text, part, on) {
  xmlScanner(text, part, on).run(Infinity);
}

// The same scan in steps: run(until) reads on from where the last step stopped to the first
// markup that ends at or past character `until`, and returns whether the part is done (its
// checks passed). A long part is read a slice at a time, with the page's other work between.
//
// With `streamed`, the text comes a piece at a time: feed(piece) adds the next one and run()
// reads on to the last markup that is whole so far; end() says no more is coming (run() then
// checks the part as a whole). Only what is not read yet is kept.
export function xmlScanner(text, part, on, streamed = false) {
  let n = text.length;
  const stack = [];
  let rooted = false;
  let i = 0;
  let open = streamed;
  // Where the pieces before the current text began, for the error message's position.
  let before = 0;
  // The next "&" is looked for once and kept until the scan passes it: a search per text or
  // attribute would run to the part's end each time in a part without any.
  let nextAmpersand = -2;
  const ampersand = (from) => {
    if (nextAmpersand !== -1 && nextAmpersand < from) nextAmpersand = text.indexOf("&", from);
    return nextAmpersand;
  };
  const bad = (at, what) => fail(part, before + at, what);
  // Markup cut off by the end of the text: in a streamed scan it waits for the next piece.
  const short = (at, what) => {
    if (open) throw WAIT;
    bad(at, what);
  };
  const run = (until = Infinity) => {
    try {
      return steps(until);
    } catch (error) {
      if (error !== WAIT) throw error;
      return false;
    }
  };
  const steps = (until) => {
    while (i < n) {
      if (i >= until) return false;
      let lt = i;
      while (lt < n && text.charCodeAt(lt) !== 60) lt++;
      const stop = lt;
      if (lt >= n) {
        if (open) return false;
        lt = -1;
      }
      if (stop > i) {
        if (stack.length) on.text(decode(text, i, stop, part, ampersand, before));
        else for (let k = i; k < stop; k++) if (!SPACE(text.charCodeAt(k))) bad(k, "有根元素之外的文字");
      }
      if (lt < 0) break;
      // What the markup reads starts here: a streamed scan that waits for more comes back to it.
      i = lt;
      if (lt + 1 >= n) short(lt, "有无效的元素名");
      const next = text.charCodeAt(lt + 1);
      if (next === 47) {  // '/': an end tag
        const gt = text.indexOf(">", lt + 2);
        if (gt < 0) short(lt, "有未结束的标记");
        let e = gt;
        while (e > lt + 2 && SPACE(text.charCodeAt(e - 1))) e--;
        if (!stack.length || !isName(text, lt + 2, e, stack[stack.length - 1])) bad(lt, "的结束标记不匹配");
        on.close(localName(stack.pop()));
        i = gt + 1;
      } else if (next === 63) {  // '?': a processing instruction or the declaration
        const end = text.indexOf("?>", lt + 2);
        if (end < 0) short(lt, "有未结束的处理指令");
        i = end + 2;
      } else if (next === 33) {  // '!': a comment, a CDATA section or a document type
        if (text.startsWith("<!--", lt)) {
          const end = text.indexOf("-->", lt + 4);
          if (end < 0) short(lt, "有未结束的注释");
          i = end + 3;
        } else if (text.startsWith("<![CDATA[", lt)) {
          const end = text.indexOf("]]>", lt + 9);
          if (!stack.length) bad(lt, "有无效的 CDATA");
          if (end < 0) short(lt, "有无效的 CDATA");
          on.text(text.slice(lt + 9, end));
          i = end + 3;
        } else if (text.startsWith("<!DOCTYPE", lt) && !rooted) {
          // Skipped with its internal subset; the entities it may declare are never expanded.
          let k = lt + 9, depth = 0, quote = 0;
          for (; k < n; k++) {
            const c = text.charCodeAt(k);
            if (quote) { if (c === quote) quote = 0; }
            else if (c === 34 || c === 39) quote = c;
            else if (c === 91) depth++;
            else if (c === 93) depth--;
            else if (c === 62 && depth <= 0) break;
          }
          if (k >= n) short(lt, "有未结束的文档类型");
          i = k + 1;
        } else {
          if (lt + 9 > n) short(lt, "有无法识别的标记");
          bad(lt, "有无法识别的标记");
        }
      } else {  // a start tag
        let k = lt + 1;
        while (k < n) {
          const c = text.charCodeAt(k);
          if (SPACE(c) || c === 47 || c === 62) break;
          k++;
        }
        const name = nameAt(text, lt + 1, k);
        if (!name || name.indexOf("<") >= 0) bad(lt, "有无效的元素名");
        if (!stack.length && rooted) bad(lt, "有第二个根元素");
        let attributes = NONE;
        let empty = false;
        for (;;) {
          while (k < n && SPACE(text.charCodeAt(k))) k++;
          if (k >= n) short(lt, "有未结束的标记");
          const c = text.charCodeAt(k);
          if (c === 62) { k++; break; }
          if (c === 47) {
            if (k + 1 >= n) short(k, "有无效的标记结尾");
            if (text.charCodeAt(k + 1) !== 62) bad(k, "有无效的标记结尾");
            empty = true;
            k += 2;
            break;
          }
          const nameStart = k;
          while (k < n) {
            const d = text.charCodeAt(k);
            if (d === 61 || SPACE(d) || d === 62 || d === 47 || d === 60) break;
            k++;
          }
          const attribute = nameAt(text, nameStart, k);
          while (k < n && SPACE(text.charCodeAt(k))) k++;
          if (k >= n) short(k, "有无效的属性");
          if (!attribute || text.charCodeAt(k) !== 61) bad(k, "有无效的属性");
          k++;
          while (k < n && SPACE(text.charCodeAt(k))) k++;
          const quote = text.charCodeAt(k);
          if (k >= n) short(k, "的属性值缺少引号");
          if (quote !== 34 && quote !== 39) bad(k, "的属性值缺少引号");
          // No attribute value holds a "<", so a quote left open ends at the next tag.
          let close = k + 1;
          for (let d; close < n && (d = text.charCodeAt(close)) !== quote; close++)
            if (d === 60) bad(close, "的属性值未结束");
          if (close >= n) short(k, "的属性值未结束");
          if (attributes === NONE) attributes = [];
          attributes.push(attribute, decode(text, k + 1, close, part, ampersand, before));
          k = close + 1;
        }
        rooted = true;
        const local = localName(name);
        on.open(local, attributes, empty);
        if (empty) on.close(local);
        else stack.push(name);
        i = k;
      }
    }
    i = n;
    if (open) return false;
    if (stack.length) bad(n, "有未结束的元素 " + stack[stack.length - 1]);
    if (!rooted) bad(0, "没有根元素");
    return true;
  };
  const feed = (piece) => {
    text = i < n ? text.slice(i) + piece : piece;
    before += i;
    i = 0;
    n = text.length;
    nextAmpersand = -2;
  };
  const end = () => { open = false; };
  return { run, feed, end, get at() { return i; }, get length() { return n; } };
}
