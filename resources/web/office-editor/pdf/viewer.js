// pdf.js shows the pages: each page a canvas with its text layer, drawn when it comes near the
// view and let go again once it is far from it, so a long document opens as fast as its first
// pages and holds only the pages around the reader however far they scroll.
import { getDocument, GlobalWorkerOptions, PDFWorker, TextLayer, AnnotationMode } from "pdfjs-dist/legacy/build/pdf.mjs";
import { BundledCMapReaderFactory } from "./cmaps.js";

GlobalWorkerOptions.workerSrc = new URL("pdf/worker.js", location.href).href;

const SCALE = 1.25;  // CSS pixels per PDF point on screen
// A page is drawn once it is this near the view and let go once it is farther than `KEPT`: a
// drawn page holds a canvas of some 3 MB and its copy for the screen, so drawing every page a
// reader passes would hold hundreds of MB by the end of a long document.
const NEAR = "300px 0px";
const KEPT = "2400px 0px";

export class PdfViewer {
  constructor(scroll) {
    this.scroll = scroll;
    this.pdf = null;
    this.sheets = [];
    this.texts = new Map();  // page number → text content
    // One worker for the page's life, started with the page (a spare page starts it before any
    // file comes): starting it took most of an opening, and every document shown reuses it.
    this.worker = new PDFWorker();
    this.started = this.worker.promise.catch(() => {});
    this.observer = new IntersectionObserver((entries) => {
      for (const entry of entries) if (entry.isIntersecting) this.draw(entry.target);
    }, { root: scroll, rootMargin: NEAR });
    this.keeper = new IntersectionObserver((entries) => {
      for (const entry of entries) if (!entry.isIntersecting) this.release(entry.target);
    }, { root: scroll, rootMargin: KEPT });
  }

  get pageCount() { return this.pdf ? this.pdf.numPages : 0; }

  // Shows `bytes` in place of what is shown, keeping the reader where they were.
  async show(bytes) {
    const task = getDocument({ data: bytes.slice(), worker: this.worker, isEvalSupported: false, CMapReaderFactory: BundledCMapReaderFactory,
      cMapUrl: "bundled:", cMapPacked: true, useSystemFonts: true, enableXfa: false, stopAtErrors: false });
    task.onPassword = () => task.destroy();
    let pdf;
    try { pdf = await task.promise; } catch (error) {
      throw new Error(error && error.name === "PasswordException" ? "此 PDF 需要密码才能打开" : "PDF 无法解析");
    }
    const top = this.scroll.scrollTop;
    const old = this.pdf;
    this.pdf = pdf;
    this.texts.clear();
    const first = (await pdf.getPage(1)).getViewport({ scale: SCALE });
    this.observer.disconnect();
    this.keeper.disconnect();
    this.sheets = [];
    const sheets = [];
    for (let number = 1; number <= pdf.numPages; number++) {
      const sheet = document.createElement("div");
      sheet.className = "pdf-sheet";
      sheet.dataset.page = String(number);
      sheet.style.width = first.width + "px";
      sheet.style.height = first.height + "px";
      const label = document.createElement("span");
      label.className = "pdf-number";
      label.textContent = number + " / " + pdf.numPages;
      sheet.append(label);
      sheets.push(sheet);
    }
    this.scroll.replaceChildren(...sheets);
    this.sheets = sheets;
    this.scroll.scrollTop = top;
    for (const sheet of sheets) {
      this.observer.observe(sheet);
      this.keeper.observe(sheet);
    }
    if (old) old.destroy();
  }

  async draw(sheet) {
    const pdf = this.pdf;
    if (!pdf || sheet.dataset.drawn === "1") return;
    sheet.dataset.drawn = "1";
    // A page let go while it was being drawn is not finished: the next draw starts afresh.
    const drawing = sheet.drawing = (sheet.drawing || 0) + 1;
    const current = () => this.pdf === pdf && sheet.drawing === drawing;
    const page = await pdf.getPage(Number(sheet.dataset.page));
    if (!current()) return;
    const viewport = page.getViewport({ scale: SCALE });
    sheet.style.width = viewport.width + "px";
    sheet.style.height = viewport.height + "px";
    sheet.viewport = viewport;
    const canvas = document.createElement("canvas");
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.floor(viewport.width * ratio);
    canvas.height = Math.floor(viewport.height * ratio);
    const layer = document.createElement("div");
    layer.className = "textLayer";
    layer.style.setProperty("--scale-factor", String(SCALE));
    sheet.prepend(canvas, layer);
    await page.render({ canvasContext: canvas.getContext("2d"), viewport, annotationMode: AnnotationMode.ENABLE_FORMS,
      transform: ratio === 1 ? null : [ratio, 0, 0, ratio, 0, 0] }).promise.catch(() => {});
    if (!current()) return;
    const text = await this.text(Number(sheet.dataset.page));
    if (!current()) return;
    await new TextLayer({ textContentSource: text, container: layer, viewport }).render();
    const notes = await page.getAnnotations();
    if (!current()) return;
    for (const note of notes.filter((a) => a.subtype === "Text")) {
      const mark = document.createElement("span");
      mark.className = "pdf-note";
      mark.textContent = "✎";
      mark.title = note.contentsObj ? note.contentsObj.str : "";
      const [x, y] = viewport.convertToViewportPoint(note.rect[0], note.rect[3]);
      mark.style.left = x + "px";
      mark.style.top = y + "px";
      sheet.append(mark);
    }
    sheet.dataset.ready = "1";
  }

  // Lets a drawn page go: its canvas (emptied first, so its pixels go now and not at the next
  // collection), text layer and notes; pdf.js drops what it kept to draw it. It is drawn again
  // when it comes near. Its size and viewport stay, so the pages around keep their places.
  release(sheet) {
    if (sheet.dataset.drawn !== "1") return;
    delete sheet.dataset.drawn;
    delete sheet.dataset.ready;
    sheet.drawing = (sheet.drawing || 0) + 1;
    for (const canvas of sheet.querySelectorAll("canvas")) canvas.width = canvas.height = 0;
    for (const part of sheet.querySelectorAll("canvas, .textLayer, .pdf-note")) part.remove();
    const pdf = this.pdf;
    if (pdf) pdf.getPage(Number(sheet.dataset.page)).then((page) => page.cleanup(), () => {});
  }

  async text(number) {
    if (!this.texts.has(number)) this.texts.set(number, (await this.pdf.getPage(number)).getTextContent());
    return this.texts.get(number);
  }

  // The page's text items in PDF points.
  async items(number) {
    return (await this.text(number)).items.filter((item) => typeof item.str === "string")
      .map((item) => ({ str: tidy(item.str), x: round(item.transform[4]), y: round(item.transform[5]),
        width: round(item.width), height: round(item.height) }));
  }

  // The page's text, one line per row of items.
  async lines(number) {
    const lines = [];
    let last = null;
    for (const item of await this.items(number)) {
      if (!item.str) continue;
      if (last !== null && Math.abs(item.y - last) < 2) lines[lines.length - 1] += item.str;
      else lines.push(item.str);
      last = item.y;
    }
    return lines;
  }

  async annotations() {
    const out = [];
    for (let number = 1; number <= this.pageCount; number++) {
      for (const a of await (await this.pdf.getPage(number)).getAnnotations()) {
        if (a.subtype === "Link" || a.subtype === "Widget" || a.subtype === "Popup") continue;
        out.push({ page: number, subtype: a.subtype, rect: a.rect.map(round),
          text: a.contentsObj ? a.contentsObj.str : "" });
      }
    }
    return out;
  }

  async fields() {
    const objects = (await this.pdf.getFieldObjects()) || {};
    return Object.entries(objects).map(([name, list]) => ({ name, type: list[0].type, value: list[0].value ?? null,
      readOnly: !!list[0].readOnly, page: (list[0].page ?? -1) + 1 || null }));
  }

  // Where the selected text lies, in PDF points on its page.
  selection() {
    const selection = window.getSelection();
    if (!selection || selection.isCollapsed || !this.scroll.contains(selection.anchorNode)) return null;
    const text = tidy(selection.toString());
    const sheet = selection.anchorNode.parentElement && selection.anchorNode.parentElement.closest(".pdf-sheet");
    if (!text.trim() || !sheet) return null;
    const page = Number(sheet.dataset.page);
    const box = sheet.getBoundingClientRect();
    const viewport = sheet.viewport;
    const rects = [];
    for (const r of viewport ? selection.getRangeAt(0).getClientRects() : []) {
      if (r.width < 1 || r.height < 1 || r.top < box.top - 1 || r.bottom > box.bottom + 1) continue;
      const [x1, y1] = viewport.convertToPdfPoint(r.left - box.left, r.bottom - box.top);
      const [x2, y2] = viewport.convertToPdfPoint(r.right - box.left, r.top - box.top);
      rects.push([x1, y1, x2, y2].map(round));
    }
    return { text, page, rects };
  }

  showPage(number) {
    const sheet = this.sheets[number - 1];
    if (sheet) sheet.scrollIntoView({ block: "start" });
  }

  // The page at the top of the view.
  currentPage() {
    const top = this.scroll.getBoundingClientRect().top;
    const sheet = this.sheets.find((s) => s.getBoundingClientRect().bottom > top + 8);
    return sheet ? Number(sheet.dataset.page) : (this.pageCount ? 1 : null);
  }
}

const round = (value) => Math.round(value * 100) / 100;

// Some PDF writers map CJK glyphs to the look-alike Kangxi radicals (⼊ for 入); read as the
// characters they show, so that search and quotes find the words people type.
const SIMPLIFIED = { "⺠": "民", "⻅": "见", "⻆": "角", "⻉": "贝", "⻋": "车", "⻓": "长", "⻔": "门",
  "⻘": "青", "⻚": "页", "⻛": "风", "⻜": "飞", "⻝": "食", "⻢": "马", "⻥": "鱼", "⻦": "鸟", "⻩": "黄",
  "⻬": "齐", "⻮": "齿", "⻰": "龙", "⻳": "龟", "⻨": "麦", "⻄": "西" };
const tidy = (text) => text.replace(/[\u2E80-\u2FDF]/g, (c) => SIMPLIFIED[c] || c.normalize("NFKC"));
