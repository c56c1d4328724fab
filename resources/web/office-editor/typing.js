// Typing into a drawn package page: the text a person changed in one paragraph is written back
// into that paragraph's runs, changing only the runs the changed stretch touches, so formatting
// and untouched runs stay as they were. The kinds bring how a run's text is read and written.

// Where `next` departs from `old`: the common head and tail lengths, compared through `same`
// (a one-to-one mapping of characters, so the lengths hold for the original strings), never
// splitting a surrogate pair.
export function changedStretch(old, next, same = (c) => c) {
  const a = same(old), b = same(next);
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  if (head > 0 && head < a.length && isHigh(a.charCodeAt(head - 1))) head--;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  if (tail > 0 && tail < a.length - head && isLow(a.charCodeAt(a.length - tail))) tail--;
  return { head, tail, removed: a.length - head - tail, inserted: next.slice(head, next.length - tail) };
}
const isHigh = (code) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code) => code >= 0xdc00 && code <= 0xdfff;

// Rewrites runs (`texts[i]` is run i's text) so that together they read `next`. The changed
// stretch goes into the run it starts in (an insertion: the run before it, as a word processor
// carries the format of the character before the caret); the runs it ends in and crosses give up
// their part of it. `write(i, text)` sets run i's text ("" removes it); `create(text)` adds a run
// when the paragraph had none. True when anything changed.
export function spliceRuns(texts, next, { write, create, same }) {
  const old = texts.join("");
  const { head, tail, removed, inserted } = changedStretch(old, next, same);
  if (!removed && !inserted) return false;
  if (!texts.length) { create(next); return true; }
  const end = head + removed;
  const starts = [];
  texts.reduce((at, text) => { starts.push(at); return at + text.length; }, 0);
  const within = (i, at) => starts[i] <= at && at < starts[i] + texts[i].length;
  let first = removed ? texts.findIndex((_, i) => within(i, head)) : -1;
  if (first < 0) first = head === 0 ? 0 : texts.findIndex((t, i) => starts[i] < head && head <= starts[i] + t.length);
  const last = removed ? texts.findIndex((_, i) => within(i, end - 1)) : first;
  const keepTail = first === last ? texts[first].slice(end - starts[first]) : "";
  write(first, texts[first].slice(0, head - starts[first]) + inserted + keepTail);
  for (let i = first + 1; i < last; i++) write(i, "");
  if (last !== first) write(last, texts[last].slice(end - starts[last]));
  return true;
}

// Pairs the model's paragraph texts with the drawn ones: by position when the counts agree, else
// in order by equal text (a paragraph drawn in two pieces or not at all pairs with none). Gives,
// for each drawn paragraph, the index of its model paragraph or -1.
export function pairParagraphs(model, drawn) {
  const out = drawn.map(() => -1);
  if (model.length === drawn.length) {
    drawn.forEach((text, i) => { if (text === model[i]) out[i] = i; });
    return out;
  }
  let m = 0;
  for (let d = 0; d < drawn.length && m < model.length; d++) {
    const ahead = model.slice(m, m + 4).indexOf(drawn[d]);
    if (ahead < 0) continue;
    m += ahead;
    out[d] = m++;
  }
  return out;
}

// The lines a drawn text holds: each leaf block (p, div, li without blocks inside) is a line, a
// line break inside one starts another, and the break a browser keeps in an empty block is no
// line of its own.
export function linesOf(root, read = (text) => text) {
  const lines = [];
  let open = false;
  const add = (text) => {
    if (!open) { lines.push(""); open = true; }
    lines[lines.length - 1] += text;
  };
  const walk = (node) => {
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) add(read(child.data));
      else if (child.nodeName === "BR") {
        const trailing = !contentAfter(child, root);
        if (!trailing || !open) add("");
        if (!trailing) open = false;
      } else if (BLOCK.test(child.nodeName)) {
        open = false;
        if (!child.querySelector("p,div,li,ul,ol,h1,h2,h3,h4,h5,h6")) add("");
        walk(child);
        open = false;
      } else if (child.nodeType === Node.ELEMENT_NODE) walk(child);
    }
  };
  walk(root);
  return lines;
}

const BLOCK = /^(P|DIV|LI|UL|OL|H[1-6])$/;

// Whether text or a break follows `node` inside its block.
function contentAfter(node, root) {
  for (let at = node; at && at !== root && !BLOCK.test(at.nodeName); at = at.parentNode)
    for (let next = at.nextSibling; next; next = next.nextSibling)
      if (next.textContent.length || next.nodeName === "BR" || (next.querySelector && next.querySelector("br"))) return true;
  return false;
}

// A drawn paragraph edited by hand: pasted text arrives plain, formatting commands and drops
// are refused (the runs keep their own format), and each change is reported through `changed`.
export function listenForTyping(area, changed) {
  area.addEventListener("beforeinput", (event) => {
    if (!event.target.closest || !event.target.closest(".typable")) return;
    if (/^format|^insertFromDrop$|^deleteByDrag$/.test(event.inputType)) event.preventDefault();
  });
  area.addEventListener("paste", (event) => {
    const host = event.target.closest && event.target.closest(".typable");
    if (!host) return;
    event.preventDefault();
    const text = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
    if (text) document.execCommand("insertText", false, text);
  });
  area.addEventListener("input", (event) => {
    const host = event.target.closest && event.target.closest(".typable");
    if (!host) return;
    host.dataset.typed = "1";
    changed(host);
  });
}

// A click lands where a person means it to. On the blank part of a sheet (`sheet` selects the
// sheets; none: no such part) the caret goes to the end of the nearest typable paragraph above
// the click, else the first. A click whose caret is in a typable paragraph that did not take the
// focus (the view was only just shown) gives it the focus, so that the next keys go there.
export function caretOnClick(area, sheet, editable) {
  area.addEventListener("click", (event) => {
    const target = event.target;
    if (!editable() || !target.closest) return;
    const picked = window.getSelection();
    const host = target.closest(".typable");
    if (host) {
      const range = picked.rangeCount ? picked.getRangeAt(0) : null;
      if (document.activeElement === host || !range || !host.contains(range.startContainer)) return;
      host.focus();
      picked.removeAllRanges();
      picked.addRange(range);
      return;
    }
    const page = sheet && target.closest(sheet);
    if (!page || target.closest("p, table, header, footer, li")) return;
    const hosts = Array.from(page.querySelectorAll(".typable")).filter((p) => p.contentEditable === "true");
    if (!hosts.length) return;
    const above = hosts.filter((p) => p.getBoundingClientRect().top <= event.clientY);
    const chosen = above.length ? above[above.length - 1] : hosts[0];
    chosen.focus();
    const caret = document.createRange();
    caret.selectNodeContents(chosen);
    caret.collapse(false);
    picked.removeAllRanges();
    picked.addRange(caret);
  });
}

// Editing follows the page's mode: drawn paragraphs take typing only in edit mode.
export function setTypable(area, editable) {
  for (const host of area.querySelectorAll(".typable")) host.contentEditable = editable ? "true" : "false";
}

// The caret's offset in `host`'s text as `linesOf` reads it (one paragraph: breaks count one).
export function caretOffset(host) {
  const picked = window.getSelection();
  if (!picked || !picked.rangeCount) return -1;
  const range = picked.getRangeAt(0);
  if (!host.contains(range.startContainer)) return -1;
  const before = document.createRange();
  before.selectNodeContents(host);
  before.setEnd(range.startContainer, range.startOffset);
  const holder = document.createElement("div");
  holder.append(before.cloneContents());
  return linesOf(holder).join("\n").length;
}

export const TYPING_STYLE = `
.typable { outline: none; cursor: text; }
.typable:focus { box-shadow: 0 0 0 1px rgba(51, 112, 255, .45); border-radius: 2px; }
.untypable[title] { cursor: not-allowed; }
.untypable[title]:hover { box-shadow: inset 0 0 0 1px rgba(143, 149, 158, .55); border-radius: 2px; }
`;
