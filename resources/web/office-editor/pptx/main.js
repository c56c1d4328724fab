// The presentation kind's bundle, loaded by editor.js when the page opens a .pptx. pptxtojson
// gives each slide's positioned elements, drawn here on 16:9 slides; a text box whose drawn
// paragraphs read as its XML paragraphs takes typing, written into those paragraphs' runs
// (pptx/model.js). What the agent reads and edits comes from the slide XML itself, and each of
// its changes is drawn again from the new bytes, which are what an export gives back.
import DOMPurify from "dompurify";
import { COMMANDS, el, startPackagePage } from "../package-page.js";
import { mark } from "../bridge.js";
import { VERSION, openPackage, slideOf, objectsOf, textsOf, designXml, checkEdits, applyEdits, applyTyped, typedLinesOf,
  sameSpace } from "./model.js";
import { slideParts, parseSlides } from "./slices.js";
import { TYPING_STYLE, caretOnClick, linesOf, listenForTyping } from "../typing.js";

const WIDTH = 960, HEIGHT = 540;

const style = `
.pptx-scroll { flex: 1; min-width: 0; overflow: auto; background: var(--bar); padding: 16px 0; }
.pptx-scroll > .pptx-slide, .pptx-scroll > .pptx-number { zoom: var(--fit, 1); }
.pptx-slide { position: relative; width: ${WIDTH}px; height: ${HEIGHT}px; margin: 0 auto 16px; overflow: hidden;
  background: #ffffff; color: #000000; box-shadow: 0 1px 3px rgba(0, 0, 0, .12), 0 0 0 1px var(--line); }
:root[data-theme="dark"] .pptx-slide { box-shadow: 0 1px 4px rgba(0, 0, 0, .5); }
.pptx-slide .el { position: absolute; box-sizing: border-box; overflow: hidden; }
.pptx-slide .el p { margin: 0; }
.pptx-slide .el.picked { outline: 2px solid #3370ff; outline-offset: 1px; }
.pptx-slide .el.table table { border-collapse: collapse; width: 100%; height: 100%; font-size: 12px; }
.pptx-slide .el.table td { border: 1px solid #c9cdd4; padding: 2px 4px; }
.pptx-slide .el.other { border: 1px dashed #c9cdd4; color: #8f959e; font-size: 12px; display: flex;
  align-items: center; justify-content: center; }
.pptx-number { width: ${WIDTH}px; margin: -12px auto 12px; color: var(--muted); font-size: 11px; text-align: right; }
.pptx-slide .el.typable.blank:not(:focus) { outline: 1px dashed #c9cdd4; outline-offset: -1px; }
${TYPING_STYLE}`;

let ui = null, doc = null;
let drawing = 0;

const page = startPackagePage({
  kind: "pptx", style, scroll: "pptx-scroll", quoteTitle: "把选中的对象引用到下一轮对话",
  async open(bytes) {
    const pkg = await openPackage(bytes);
    mark("deck-read");
    pkg.picked = null;
    return pkg;
  },
  // The agent reads the slide XML at once; the slides are drawn after, the latest bytes winning.
  draw(bytes) {
    const mine = ++drawing;
    ui.scroll.dataset.drawn = "0";
    ui.scroll.dataset.allDrawn = "0";
    const zip = doc.pkg.zip;
    setTimeout(() => draw(zip, mine), 0);
  },
  check: checkEdits, apply: applyEdits, commands,
  typed: { collect, apply: applyTyped, synced },
});
ui = page.ui;
doc = page.doc;
listenForTyping(ui.scroll, () => page.typing());
caretOnClick(ui.scroll, null, () => doc.mode === "edit");
new ResizeObserver(() => fitToPane()).observe(ui.scroll);
ui.scroll.addEventListener("click", (event) => {
  const locked = event.target.closest && event.target.closest(".untypable[title]");
  if (locked && doc.mode === "edit") ui.state.textContent = locked.title;
});

// Slides wider than the pane are drawn smaller so that each shows whole, never cut at a side.
let fit = 1;
function fitToPane() {
  const room = ui.scroll.clientWidth - 32;
  fit = room > 0 && room < WIDTH ? room / WIDTH : 1;
  ui.scroll.style.setProperty("--fit", String(fit));
}

const HINT_LOCKED = "此文本框含域、公式、换行符或无法对应的格式，不能直接输入；可在对话中让 AI 修改";
const drawnLines = (node) => linesOf(node, sameSpace);

// A slide's text object takes typing when its drawn paragraphs read as its XML paragraphs.
function markTypable(node, slide) {
  const lines = typedLinesOf(slide.xml, node.dataset.id);
  if (lines === undefined) return;
  // An empty paragraph is drawn as a no-break space; emptied, with a break holding its line, it
  // reads as the model does and the caret stands where the first key lands.
  const drawnParagraphs = node.querySelectorAll("p");
  if (lines && lines.length === drawnParagraphs.length)
    drawnParagraphs.forEach((p, i) => {
      if (lines[i] !== "" || sameSpace(p.textContent).trim() !== "") return;
      let inner = p;
      while (inner.lastElementChild) inner = inner.lastElementChild;
      inner.replaceChildren(document.createElement("br"));
    });
  const drawn = drawnLines(node);
  if (!lines || lines.map(sameSpace).join("\n") !== drawn.join("\n")) {
    node.classList.add("untypable");
    node.title = HINT_LOCKED;
    return;
  }
  node.classList.add("typable");
  if (lines.every((line) => line === "")) node.classList.add("blank");
  node.dataset.slideId = slide.slideId;
  node.dataset.text = drawn.join("\n");
  node.spellcheck = false;
  node.contentEditable = doc.mode === "edit" ? "true" : "false";
}

function collect() {
  const changes = [];
  for (const node of ui.scroll.querySelectorAll(".typable[data-typed]")) {
    delete node.dataset.typed;
    const lines = drawnLines(node);
    if (lines.join("\n") !== node.dataset.text) changes.push({ slideId: node.dataset.slideId, id: node.dataset.id, lines, node });
  }
  return changes;
}

function synced(changes) {
  for (const { node, lines } of changes) node.dataset.text = lines.join("\n");
}

function commands({ doc, expectRevision, refuseUnloaded }) {
  return {
    get_state() {
      return { kind: "pptx", slides: doc.pkg ? doc.pkg.slides.length : 0, canUndo: doc.edits.length > 0 };
    },
    async read_context(p) {
      expectRevision(p.expectedRevision);
      refuseUnloaded();
      const count = Number.isInteger(p.count) && p.count > 0 ? Math.min(p.count, 500) : 100;
      switch (p.query) {
        case "capabilities": return capabilities(doc);
        case "selection": return { selection: doc.pkg.picked };
        case "objects": case "texts": {
          const target = p.target && typeof p.target === "object" ? p.target : {};
          const slide = slideOf(doc.pkg, target);
          const ids = Array.isArray(target.ids) ? target.ids.map(String) : null;
          const design = target.kind === "design";
          const xml = design && typeof target.part === "string" ? await designPart(slide, target.part) : slide.xml;
          const all = p.query === "objects" ? objectsOf(xml).filter((o) => design || !ids || ids.includes(o.id))
            : textsOf(xml, design ? null : ids);
          const listed = all.slice(0, count);
          return { slideId: slide.slideId, total: all.length, truncated: listed.length < all.length, [p.query]: listed };
        }
        default: {
          const slides = doc.pkg.slides.slice(0, count).map((slide, index) => ({ slide: index + 1, slideId: slide.slideId,
            layout: slide.layout, master: slide.master, texts: textsOf(slide.xml, null) }));
          return { kind: "pptx", total: doc.pkg.slides.length, slides, selection: doc.pkg.picked };
        }
      }
    },
    locate(p) {
      refuseUnloaded();
      const query = typeof p.query === "string" ? p.query.trim() : "";
      if (!query) throw new Error("缺少要查找的文字");
      const matches = [];
      doc.pkg.slides.forEach((slide, index) => {
        for (const item of textsOf(slide.xml, null))
          if (item.text.includes(query) && matches.length < 20) matches.push({ slide: index + 1, slideId: slide.slideId, id: item.id, text: item.text.slice(0, 200) });
      });
      const first = matches.length ? ui.scroll.querySelectorAll(".pptx-slide")[matches[0].slide - 1] : null;
      if (first) first.scrollIntoView({ block: "center" });
      return { matches };
    },
  };
}

function capabilities(doc) {
  return { version: VERSION, kind: "pptx", readOnly: doc.mode !== "edit", commands: COMMANDS, slides: doc.pkg.slides.length,
    queries: ["capabilities", "selection", "objects", "texts"],
    edits: { text: { target: "{slideId 或 slide, id}", text: "新文字，每行一段，沿用首段格式" } },
    limits: "只替换形状文字；含域或公式的文字不可修改" };
}

async function designPart(slide, part) {
  if (part !== slide.layout && part !== slide.master) throw new Error("母版选区来源不属于这张幻灯片");
  const xml = await designXml(doc.pkg, part);
  if (!xml) throw new Error("母版选区来源缺失");
  return xml;
}

// The slides in view are drawn first and the page counts as drawn; every other slide holds its
// place, at its size, until it comes near the view. A slide pptxtojson cannot read ends the
// drawing in its message, as when the deck was read whole.
const AHEAD = "1200px";
const SLICE = 4;
let watching = null;

async function draw(zip, mine) {
  if (watching) watching.disconnect();
  watching = null;
  const top = ui.scroll.scrollTop;
  const failed = (error) => {
    if (mine !== drawing) return;
    if (watching) watching.disconnect();
    ui.scroll.replaceChildren(el("p", { className: "pptx-message", textContent: "演示文稿预览失败：" + (error.message || error) }));
    ui.scroll.dataset.drawn = "1";
    ui.scroll.dataset.allDrawn = "1";
  };
  let parts;
  try {
    parts = await slideParts(zip);
    if (mine !== drawing) return;
    if (!parts) {
      const deck = await parseSlides(zip, null);
      if (mine !== drawing) return;
      const pages = deck.slides.map((slide, index) => pageOf(deck, slide, index));
      ui.scroll.replaceChildren(...pages.flatMap((page, index) => [page, numberOf(index)]));
      ui.scroll.scrollTop = top;
      ui.scroll.dataset.drawn = "1";
      ui.scroll.dataset.allDrawn = "1";
      return;
    }
    const [from, to] = inView(parts.length);
    const first = await drawSlice(zip, parts, from, to);
    if (mine !== drawing) return;
    const holders = parts.map((part, index) => first[index - from] || el("div", { className: "pptx-slide pptx-pending" }));
    holders.forEach((page, index) => { page.dataset.index = String(index); });
    ui.scroll.replaceChildren(...holders.flatMap((page, index) => [page, numberOf(index)]));
    ui.scroll.scrollTop = top;
    ui.scroll.dataset.drawn = "1";
    ui.scroll.dataset.allDrawn = first.length === parts.length ? "1" : "0";
    mark("drawn");
  } catch (error) {
    failed(error);
    return;
  }
  // The rest as the reader comes near it, a few neighbouring slides a time, one after another.
  const wanted = new Set();
  let running = false;
  const drawWanted = async () => {
    if (running) return;
    running = true;
    try {
      while (wanted.size && mine === drawing) {
        const from = Math.min(...wanted);
        let to = from;
        while (to - from < SLICE && wanted.has(to)) wanted.delete(to++);
        const pages = await drawSlice(zip, parts, from, to);
        if (mine !== drawing) return;
        const holders = ui.scroll.querySelectorAll(":scope > .pptx-slide");
        pages.forEach((page, k) => {
          page.dataset.index = String(from + k);
          holders[from + k].replaceWith(page);
        });
        if (!ui.scroll.querySelector(":scope > .pptx-pending")) ui.scroll.dataset.allDrawn = "1";
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    } catch (error) {
      failed(error);
    } finally {
      running = false;
    }
  };
  const pending = ui.scroll.querySelectorAll(":scope > .pptx-pending");
  if (!pending.length) return;
  watching = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      watching.unobserve(entry.target);
      wanted.add(Number(entry.target.dataset.index));
    }
    drawWanted();
  }, { root: ui.scroll, rootMargin: AHEAD + " 0px" });
  for (const holder of pending) watching.observe(holder);
}

// The slides [from, to) the view shows now: where the drawn slides stand, else from the first,
// as many as the view is high.
function inView(count) {
  const shown = Array.from(ui.scroll.querySelectorAll(":scope > .pptx-slide"));
  const view = ui.scroll.getBoundingClientRect();
  const perView = Math.max(1, Math.ceil(ui.scroll.clientHeight / (HEIGHT * fit))) + 1;
  let from = 0;
  if (shown.length === count) {
    const at = shown.findIndex((page) => page.getBoundingClientRect().bottom > view.top);
    if (at > 0) from = at;
  }
  return [Math.min(from, Math.max(0, count - perView)), Math.min(count, from + perView)];
}

async function drawSlice(zip, parts, from, to) {
  if (to <= from) return [];
  const deck = await parseSlides(zip, parts.slice(from, to));
  return deck.slides.map((slide, k) => pageOf(deck, slide, from + k));
}

const numberOf = (index) => el("div", { className: "pptx-number", textContent: String(index + 1) });

function pageOf(deck, slide, index) {
  const scale = deck.size && deck.size.width > 0 ? WIDTH / deck.size.width : 1;
  const yScale = deck.size && deck.size.height > 0 ? HEIGHT / deck.size.height : scale;
  const page = el("div", { className: "pptx-slide" });
  page.dataset.index = String(index);
  if (slide.fill && slide.fill.type === "color" && slide.fill.value) page.style.background = slide.fill.value;
  const place = (item, design) => {
    const node = el("div", { className: "el " + (item.type || "other") });
    Object.assign(node.style, { left: item.left * scale + "px", top: item.top * yScale + "px",
      width: item.width * scale + "px", height: item.height * yScale + "px" });
    if (item.rotate) node.style.transform = "rotate(" + item.rotate + "deg)";
    if (item.fill && item.fill.type === "color" && item.fill.value) node.style.background = item.fill.value;
    if (item.type === "text" || item.type === "shape") node.innerHTML = DOMPurify.sanitize(item.content || "", { FORBID_TAGS: ["style", "img", "a"] });
    else if (item.type === "image" && typeof item.base64 === "string" && item.base64.startsWith("data:image/"))
      node.append(el("img", { src: item.base64, style: "width:100%;height:100%" }));
    else if (item.type === "table" && Array.isArray(item.data))
      node.append(el("table", {}, ...item.data.map((row) => el("tr", {}, ...row.map((cell) => el("td", { textContent: cell && cell.text ? cell.text : "" }))))));
    else node.textContent = item.name || item.type || "";
    node.dataset.id = item.id === undefined ? "" : String(item.id);
    if (design) node.dataset.design = "1";
    node.addEventListener("click", (event) => pick(index, node, event.ctrlKey || event.metaKey || event.shiftKey));
    return node;
  };
  for (const item of slide.layoutElements || []) page.append(place(item, true));
  for (const item of slide.elements || []) {
    const node = place(item, false);
    page.append(node);
    const model = doc.pkg && doc.pkg.slides[index];
    if (model && node.dataset.id) markTypable(node, model);
  }
  return page;
}

// A click picks an object of the slide (with a modifier, adds it); a layout or master object
// picks that design part instead.
async function pick(index, node, add) {
  const pkg = doc.pkg;
  const slide = pkg.slides[index];
  if (!slide || !node.dataset.id) return;
  if (node.dataset.design) {
    // The layout's own object, else the master's: the part that names the id.
    let part = null;
    for (const candidate of [slide.layout, slide.master].filter(Boolean)) {
      const xml = await designXml(pkg, candidate);
      if (xml && objectsOf(xml).some((o) => o.id === node.dataset.id)) { part = candidate; break; }
    }
    // Newer bytes came meanwhile: this click picked from a deck that is gone.
    if (!part || doc.pkg !== pkg) return;
    doc.pkg.picked = { kind: "design", slideId: slide.slideId, part, ids: [node.dataset.id] };
  } else {
    const same = add && doc.pkg.picked && doc.pkg.picked.kind === "objects" && doc.pkg.picked.slideId === slide.slideId;
    const ids = same ? Array.from(new Set([...doc.pkg.picked.ids, node.dataset.id])) : [node.dataset.id];
    doc.pkg.picked = { kind: "objects", slideId: slide.slideId, ids };
  }
  for (const other of ui.scroll.querySelectorAll(".el.picked")) other.classList.remove("picked");
  const shown = ui.scroll.querySelectorAll(".pptx-slide")[index];
  for (const chosen of shown.querySelectorAll(".el")) if (doc.pkg.picked.ids.includes(chosen.dataset.id)) chosen.classList.add("picked");
}

