// The editor page for workbooks (.xlsx) and CSV files: the grid, the bridge to the app, drafts,
// selection, printing and copy and paste between spreadsheet editors. Like the text kinds it
// never touches the disk: the app hands over the bytes and writes what the page exports.
import "./grid-rows.js";
import React from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { Workbook } from "@fortune-sheet/react";
import { update, valueShowEs } from "@fortune-sheet/core";
import { setAutoFreeze } from "immer";
import JSZip from "jszip";
import {
  SheetError, isEncrypted, lossyContent, readXlsx, decodeCsv, csvSheet, writeXlsx, writeCsv,
  csvAsWorkbook, snapshot, matrixOf, shownText, rangeText, parseRange, a1, firstSelection,
} from "./workbook.js";
import { printHTML } from "./print.js";
import { selectionStats, statsText } from "./stats.js";
import { asksFullCalculation, everyFormula, recalculate } from "./recalc.js";
import { engineLoaded, engineReady } from "./engine.js";
import { lineCount, movedFormulas, movedNames, undoes } from "./moves.js";
import { watchTyping } from "./typing-keys.js";
import { typedCell, hasDays, sameDay } from "./typed.js";
import { bytesBase64 as encode } from "../drafts.js";
import { documentSession, mark } from "../bridge.js";

const COMMANDS = ["configure", "open", "reload", "recover_draft", "discard_draft", "set_mode",
  "get_state", "read_context", "cells", "export", "confirm_save", "request_close", "locate",
  "preview_edit", "apply_edit", "undo_edit", "set_references", "print", "export_xlsx_copy"];
const VIEW_ONLY = "当前编辑器策略不允许切换到编辑模式";
const LARGEST_READ = 10000;  // cells one "cells" or "read_context" answer carries
const FIRST_ROWS = 100;      // rows of a long workbook's first sheet shown before the rest is read
const READING_REST = "正在读取其余行…";  // shown while the grid has only those rows and takes no edit

// The grid keeps its state with immer, which deep-freezes every state it makes: on opening a
// 20,000-row sheet that walk over every cell took 0.4 s. The grid changes its state only through
// immer's copies, which never touch the state they start from, so nothing relies on the freeze.
setAutoFreeze(false);

const kind = new URLSearchParams(location.search).get("format") || "";
const doc = {
  key: null, baseline: null, name: "", bytes: null, original: new Map(), opened: null, csv: null,
  revision: 0, savedRevision: 0, loaded: false, mode: "edit", locked: "", saving: false,
  closing: false, exports: new Map(), edits: [], draft: null, references: [], generation: 0,
  // A long workbook is shown from its first rows while the rest is read: `partial` until the
  // grid has it all, `whole` settles then (with the reading's error if it fails), `opening`
  // counts the openings so that a reading a later one replaced stops.
  partial: false, whole: Promise.resolve(), opening: 0, touchedWhilePartial: false,
  // Cells changed in the grid by hand whose dependants are not computed yet (see noteChanged),
  // and whether the page is writing into the grid itself (its writes compute their own).
  changed: [], writing: false, settleTimer: null, draftBehind: false,
  // The moves of lines made, each with the sheets just before it and its formulas just after the
  // page moved them: the grid's undo of one puts every formula back as it was (see settleChanged).
  moves: [],
  // The sheetId in the saved package of each sheet the grid added (see spliceXlsx).
  sheetIds: new Map(),
  // Formula cells the engine could not compute ("sheetId|r|c" -> the cell's name), which the
  // page names to the user; the save has the workbook recalculated on its next opening.
  uncomputed: new Map(),
  // The workbook's defined names as they stand now ({ name, sheetId or null, formula }), moved
  // with their rows and columns and written back by the save.
  names: [],
  // Whether the workbook counts its days from 1904-01-01 (its formulas compute so).
  date1904: false,
  // The rows and columns moved since the bytes a save starts from, in order: what stands on
  // lines besides cells (heights, widths, formats' and links' areas) follows them in the save.
  lineMoves: [],
};

const $ = (id) => document.getElementById(id);
let grid = null;  // the grid's API, once it is shown

// The grid, its styles and its notice line join the page's shared bar.
document.head.append(Object.assign(document.createElement("link"), { rel: "stylesheet", href: "sheet/sheet.css" }));
document.querySelector(".body").append(Object.assign(document.createElement("section"), { id: "grid", className: "grid" }));
document.querySelector(".bar").after(Object.assign(document.createElement("div"), { id: "notice", className: "notice", hidden: true }));

// ---- bridge -------------------------------------------------------------------------------

function dirty() { return doc.loaded && doc.revision !== doc.savedRevision; }

const session = documentSession(doc, {
  openDocument, dirty, draftOf, refresh, showState, showReferences, setMode, draftDelay: 600,
  async restoreDraft(draft) {
    await doc.whole;
    await show(draft.sheets);
    doc.baseline = draft.baseline;
    doc.draft = null;
    touched();
  },
  saved(revision) {
    if (revision === undefined) return;
    doc.savedRevision = revision;
    // The next save starts from what is on disk now: the sheets as exported, not as they are
    // (an edit made while the save was written is not on disk, and was never written).
    const pending = doc.pendingBytes?.revision === revision ? doc.pendingBytes : null;
    doc.opened = pending ? pending.sheets : sheetsNow();
    if (pending) {
      doc.bytes = pending.bytes;
      doc.sheetIds = pending.sheetIds;
      doc.lineMoves = doc.lineMoves.slice(pending.lineMoves);
    }
    // A save asked for while one was written goes on now, if there is anything left to save.
    if (doc.saveAgain) {
      doc.saveAgain = false;
      if (dirty()) setTimeout(() => requestSave(false), 0);
    }
  },
});
const { expectRevision, post } = session;

const handlers = {
  ...session.handlers,
  configure(p) {
    if (p.theme === "dark" || p.theme === "light") document.documentElement.dataset.theme = p.theme;
    if (typeof p.readOnly === "boolean") setMode(p.readOnly || doc.locked ? "view" : "edit");
    return {};
  },
  set_mode(p) {
    if (p.mode === "edit" && doc.locked) throw new SheetError(VIEW_ONLY);
    return session.handlers.set_mode(p);
  },
  get_state() {
    const sheet = activeSheet();
    return { kind, sheetId: sheet?.id ?? null, sheetName: sheet?.name ?? "", viewOnly: !!doc.locked };
  },
  read_context(p) {
    expectRevision(p.expectedRevision);
    if (p.query === "selection") return { selection: selectionOf(true) };
    const sheets = sheetsNow().map((sheet) => ({ sheetId: sheet.id, name: sheet.name, ...usedSize(sheet) }));
    const sheet = activeSheet();
    const count = Number.isInteger(p.count) && p.count > 0 ? Math.min(p.count, 200) : 20;
    const preview = sheet ? readRange(sheet, { r1: 0, c1: 0, r2: count - 1, c2: Math.max(0, usedSize(sheet).columns - 1) }) : [];
    return { kind, sheets, activeSheetId: sheet?.id ?? null, selection: selectionOf(false),
      rows: preview, viewOnly: !!doc.locked, capabilities: ["sheet-1", "cells"] };
  },
  cells(p) {
    expectRevision(p.expectedRevision);
    const { sheet, range } = target(p);
    return { sheetId: sheet.id, range: rangeText([range.r1, range.r2], [range.c1, range.c2]),
      values: readRange(sheet, range), formulas: readRange(sheet, range, (cell) => cell?.f || null) };
  },
  print() {
    session.requestPrint(printHTML(doc.name, sheetsNow()));
    return {};
  },
  async export(p) {
    expectRevision(p.expectedRevision);
    const { bytes, revision } = await exportBytes();
    const saveId = crypto.randomUUID();
    doc.exports.set(saveId, revision);
    return { saveId, base64: encode(bytes), baseline: doc.baseline, saveAs: p.saveAs === true };
  },
  async export_xlsx_copy(p) {
    expectRevision(p.expectedRevision);
    if (kind !== "csv") throw new SheetError("只有 CSV 文件可以导出 XLSX 副本");
    const bytes = await csvAsWorkbook(sheetsNow()[0], doc.name.replace(/\.[^.]*$/, "").slice(0, 31));
    return { base64: encode(bytes), openInEditor: true };
  },
  locate(p) {
    const query = typeof p.query === "string" ? p.query : "";
    if (!query) throw new SheetError("缺少要查找的文字");
    const matches = [];
    for (const sheet of sheetsNow()) {
      matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
        if (matches.length < 20 && shownText(cell).includes(query))
          matches.push({ sheetId: sheet.id, sheetName: sheet.name, cell: a1(r, c), text: shownText(cell) });
      }));
    }
    if (matches.length) select(matches[0].sheetId, parseRange(matches[0].cell));
    return { matches };
  },
  preview_edit(p) {
    expectRevision(p.expectedRevision);
    const edit = editOf(p);
    return { sheetId: edit.sheet.id, range: edit.text, before: readRange(edit.sheet, edit.range), after: edit.values };
  },
  apply_edit(p) {
    expectRevision(p.expectedRevision);
    if (doc.mode !== "edit") throw new SheetError("当前为查看模式，不能修改");
    const edit = editOf(p);
    const before = readRange(edit.sheet, edit.range, (cell) => cell ? { ...cell } : null);
    writeRange(edit.sheet.id, edit.range, edit.values.map((row) => row.map(cellInput)));
    const editId = crypto.randomUUID();
    doc.edits.push({ editId, sheetId: edit.sheet.id, range: edit.range, before });
    return { editId, sheetId: edit.sheet.id, range: edit.text };
  },
  undo_edit(p) {
    const last = doc.edits[doc.edits.length - 1];
    if (!last || (p.editId && p.editId !== last.editId)) throw new SheetError("没有可撤销的修改");
    doc.edits.pop();
    writeRange(last.sheetId, last.range, last.before);
    return {};
  },
};

// Whatever reads, changes, saves, prints or switches the document waits until the grid holds
// all of it: no answer is ever made from a half-read sheet.
for (const name of ["read_context", "cells", "print", "export", "export_xlsx_copy", "locate",
  "preview_edit", "apply_edit", "undo_edit", "set_mode"]) {
  const handler = handlers[name];
  const writes = name === "apply_edit" || name === "undo_edit";
  handlers[name] = async (p) => {
    await doc.whole;
    if (kind !== "csv") await engineReady();
    if (writes) await typingEnded();
    settleChanged();
    return handler(p);
  };
}

// An edit of the agent or a paste waits while a cell is typed into: written into the grid under
// the cell's editor, it broke the typing (see settleChanged).
function typingEnded() {
  return new Promise((resolve) => {
    const look = () => (typingInCell() ? setTimeout(look, 50) : resolve());
    look();
  });
}

// What the app tells the page without awaiting an answer.
const events = {
  ...session.events,
  "clipboard_private.ready"(p) { clipboard.enabled = p.version === 1; },
  "clipboard_private.result"(p) { clipboard.settle(p); },
};

const bridge = session.connect({ handlers, events });

// ---- document -----------------------------------------------------------------------------

async function openDocument(p, withRecovery) {
  const opening = ++doc.opening;
  let answered = () => {};
  const bytes = await session.openedBytes(p);
  setPartial(false);
  doc.whole = Promise.resolve();
  doc.loaded = false;
  doc.locked = "";
  doc.edits = [];
  doc.changed = [];
  doc.moves = [];
  doc.sheetIds = new Map();
  doc.uncomputed = new Map();
  doc.names = [];
  doc.date1904 = false;
  doc.lineMoves = [];
  doc.references = [];
  doc.bytes = bytes;
  showNotice("");
  let sheets = null;
  if (kind === "csv") {
    doc.csv = decodeCsv(bytes);
    sheets = [csvSheet(doc.csv.rows)];
  } else if (isEncrypted(bytes)) {
    doc.locked = "此工作簿设置了打开密码，编辑器无法读取。请在 Excel／WPS 中取消密码后再打开。";
    sheets = [];
  } else {
    let firstShown;
    const shownEarly = new Promise((resolve) => { firstShown = resolve; });
    // The rest is read once "open" is answered: the draft's lookup is not kept waiting behind it.
    const answer = new Promise((resolve) => { answered = resolve; });
    const early = {
      rows: FIRST_ROWS,
      async first(partial) {
        mark("parsed");
        setPartial(true);
        await show(partial);
        firstShown(true);
      },
      async pause() {
        await answer;
        await nextTurn();
        if (doc.opening !== opening) throw new Superseded();
      },
    };
    try {
      const zip = await JSZip.loadAsync(bytes);
      const lossy = lossyContent(zip);
      if (lossy.length)
        doc.locked = "此工作簿含" + lossy.join("、") + "，编辑器保存会丢失这些内容，因此只能查看。";
      const reading = readXlsx(zip, early);
      // Whoever asks from now on waits for the whole workbook.
      doc.whole = readRest(reading, opening, answer);
      // A workbook that asks to be computed as it opens is, before anything reads it.
      doc.whole = doc.whole.then(async () => {
        if (doc.opening === opening && await asksFullCalculation(zip)) { doc.changed.push(...everyFormula(sheetsNow())); scheduleSettle(); }
      });
      doc.whole.catch(() => {});
      if (!(await Promise.race([shownEarly, reading.then(() => false)]))) {
        sheets = await reading;
        doc.names = sheets.names || [];
        doc.date1904 = !!sheets.date1904;
        lockLeftOut(sheets);
      }
    } catch (error) {
      answered();
      throw readError(error);
    }
  }
  if (sheets) {
    mark("parsed");
    doc.opened = kind === "csv" ? null : sheets;
    await show(sheets);
  }
  mark("shown");
  // The formula engine compiles once the first rows are shown; whatever computes waits for it.
  if (kind !== "csv") engineReady().catch(() => {});
  doc.loaded = true;
  doc.revision += 1;
  doc.savedRevision = doc.revision;
  if (doc.locked) { setMode("view"); showNotice(doc.locked); }
  showReferences();
  refresh();
  try {
    if (!withRecovery || doc.locked) return {};
    return await session.offerDraft(p, (draft) => !Array.isArray(draft.sheets));
  } finally {
    answered();
  }
}

// A workbook read only up to what the page keeps is shown as far as read, and only shown: a save
// would lose the rest.
function lockLeftOut(sheets) {
  const left = sheets.leftOut;
  if (!left) return false;
  const notice = "工作簿过大，编辑器只读取了工作表「" + left.name + "」的前 " + left.rows + " 行" +
    (left.declared > left.rows ? "（共 " + left.declared + " 行）" : "") +
    (left.sheets ? "，其后的 " + left.sheets + " 个工作表未读取" : "") +
    "；为免保存时丢失未读取的内容，此文件只能查看。";
  doc.locked = doc.locked ? doc.locked + " " + notice : notice;
  return true;
}

function readError(error) {
  return error instanceof Superseded ? error : new SheetError("无法读取工作簿：" + String(error.message || error));
}

class Superseded extends SheetError {
  constructor() { super("文档已变化，请重新读取状态"); }
}

// A turn of the page's event loop: what the app or the reader asked for runs between slices.
const turns = [];
const turnChannel = new MessageChannel();
turnChannel.port1.onmessage = () => turns.shift()?.();
function nextTurn() {
  return new Promise((resolve) => {
    turns.push(resolve);
    turnChannel.port2.postMessage(null);
  });
}

// The workbook's reading, settled once the grid holds all of it: the rest of a long one, read
// after its first rows were shown, goes into the grid in one step, and a reading that fails then
// ends the opening with its error and leaves nothing to edit. (One read at once is settled when
// the opening has shown it and answered, and a failure before anything was shown is the
// opening's own.)
async function readRest(reading, opening, answer) {
  let sheets;
  try {
    sheets = await reading;
  } catch (error) {
    if (doc.opening !== opening || error instanceof Superseded) throw new Superseded();
    const failure = readError(error);
    if (!doc.partial) throw failure;
    setPartial(false);
    doc.loaded = false;
    doc.locked = "";
    showNotice("");
    clearGrid();
    refresh();
    post("relay_error", { message: failure.message });
    throw failure;
  }
  if (doc.opening !== opening) throw new Superseded();
  if (!doc.partial) return answer;
  const matrices = fill(sheets);
  doc.names = sheets.names || [];
  doc.date1904 = !!sheets.date1904;
  // Nothing of a file only shown is ever saved: the sheets as read are not kept for a save.
  const locked = lockLeftOut(sheets);
  doc.opened = locked ? null : sheets;
  if (locked) {
    setMode("view");
    showNotice(doc.locked);
    post("state_changed", {});
  }
  setPartial(false);
  render();
  await nextTurn();  // as in show()
  keepFilled(matrices);
  mark("whole");
  if (doc.touchedWhilePartial) {
    doc.touchedWhilePartial = false;
    touched();
  }
}

// Every sheet's cells as the grid keeps them, the matrix it would make of them when shown. The
// grid's operations copy what they are given, every row and cell, and its next state is then
// searched through for drafts (0.35 s for 20,000 rows): so each sheet of the grid's own state
// (not frozen, see setAutoFreeze above) takes its matrix, frozen so that it is not searched, and
// one small operation, its merges, makes the grid's next state from them (30 ms), which the
// grid does not record for undo.
function fill(sheets) {
  const live = new Map(grid.getAllSheets().map((sheet) => [sheet.id, sheet]));
  const current = activeSheet()?.id;
  const ops = [], matrices = new Map();
  for (const sheet of sheets) {
    const target = live.get(sheet.id);
    if (!target) continue;
    let rows = sheet.row, columns = sheet.column;
    for (const { r, c } of sheet.celldata) { if (r >= rows) rows = r + 1; if (c >= columns) columns = c + 1; }
    const data = new Array(rows);
    for (let r = 0; r < rows; r++) data[r] = new Array(columns).fill(null);
    for (const { r, c, v } of sheet.celldata) data[r][c] = v;
    Object.freeze(data);
    matrices.set(sheet.id, { data, sheet });
    if (Object.isFrozen(target)) {
      // A frozen state (immer's freezing back on) takes them through the operation, slower.
      for (const [path, value] of [["data", data], ["row", sheet.row], ["column", sheet.column]])
        ops.push({ op: "replace", id: sheet.id, path: [path], value });
    } else {
      target.data = data;
      target.row = sheet.row;
      target.column = sheet.column;
    }
    ops.push({ op: "replace", id: sheet.id, path: ["config"], value: sheet.config });
    if (sheet.id === current) ops.push({ op: "replace", path: ["config"], value: sheet.config });
  }
  flushSync(() => grid.applyOp(ops));
  return matrices;
}

// The matrices of `fill` held by the grid once its updates have run. An update the grid queued
// before them (a click or a wheel turn while the rest was read) is computed again by React from
// the state it was queued on, which knew only the first rows, and the sheets set in place are
// gone: each sheet whose rows are not its matrix takes them through the grid's own operation,
// which any such update precedes.
function keepFilled(matrices) {
  const lost = [];
  for (const sheet of grid ? grid.getAllSheets() : []) {
    const filled = matrices.get(sheet.id);
    if (!filled || sheet.data === filled.data) continue;
    lost.push({ op: "replace", id: sheet.id, path: ["data"], value: filled.data },
      { op: "replace", id: sheet.id, path: ["row"], value: filled.sheet.row },
      { op: "replace", id: sheet.id, path: ["column"], value: filled.sheet.column });
  }
  if (lost.length) flushSync(() => grid.applyOp(lost));
}

async function exportBytes() {
  await doc.whole;
  if (kind !== "csv") await engineReady();
  if (doc.locked) throw new SheetError("此工作簿只能查看，不能保存");
  if (!doc.loaded) throw new SheetError("文件尚未打开");
  settleChanged();
  // What the bytes hold is the document at this revision: an edit made while they are written
  // is a later one, and stays unsaved.
  const revision = doc.revision, lineMoves = doc.lineMoves.length;
  const sheets = sheetsNow();
  const sheetIds = new Map(doc.sheetIds);
  const bytes = kind === "csv" ? writeCsv(sheets[0], doc.csv)
    : await writeXlsx(doc.bytes, original(), sheets, sheetIds, doc.names, doc.lineMoves.slice(0, lineMoves));
  doc.pendingBytes = { revision, bytes, sheetIds, lineMoves, sheets };
  return { bytes, revision };
}

// What a save compares against, made at the first save from the sheets as opened (or last
// saved): the grid works on copies of them, so they stay as they were, and an opening does not
// wait for a snapshot of every cell that most openings never need.
function original() {
  if (doc.opened) {
    doc.original = snapshot(doc.opened);
    doc.opened = null;
  }
  return doc.original;
}

// The footer's count, sum and average of the selection (see stats.js), written beside the
// grid's own, which the style sheet hides, once the grid has committed what changed.
let statsTimer = null;
function scheduleStats() {
  if (statsTimer) return;
  statsTimer = setTimeout(() => {
    statsTimer = null;
    const area = document.querySelector("#grid .fortune-stat-area");
    const sheet = activeSheet();
    if (!area || !sheet || !grid) return;
    let out = area.querySelector(".selection-stats");
    if (!out) area.prepend(out = Object.assign(document.createElement("div"), { className: "selection-stats" }));
    let selection = [];
    try { selection = grid.getSelection() || []; } catch { /* no selection yet */ }
    out.textContent = statsText(selectionStats(matrixOf(sheet), selection));
  }, 0);
}

function touched() {
  scheduleStats();
  if (!doc.loaded) return;
  if (doc.partial) { doc.touchedWhilePartial = true; return; }
  doc.revision += 1;
  session.draftChanged();
  clearTimeout(stateTimer);
  stateTimer = setTimeout(() => post("state_changed", {}), 120);
  refresh();
}

// ---- the grid -------------------------------------------------------------------------------

const root = createRoot($("grid"));
// While the rest of a long workbook is read the grid hears no key, pointer or wheel: it takes no
// edit then, and the state it makes of a mouse move or release anywhere on the page (its
// listeners are the document's) met the rows going in and looped. The page's own buttons still
// take their clicks.
// A save asked for with its keys still goes through: it waits for the rest.
for (const type of ["keydown", "keypress", "keyup", "beforeinput", "input", "paste", "mousedown",
  "mousemove", "mouseup", "dblclick", "contextmenu", "pointerdown", "pointermove", "pointerup",
  "wheel", "touchstart", "touchmove", "touchend"])
  window.addEventListener(type, (event) => {
    if (!doc.partial) return;
    if (type === "keydown" && (event.ctrlKey || event.metaKey) && event.key === "s") return;
    if ($("grid").contains(event.target) && event.cancelable) event.preventDefault();
    event.stopPropagation();
  }, { capture: true, passive: false });
watchTyping(() => grid, $("grid"), typingInCell);

// The grid's row and column menu offers to insert one line whatever is selected; as in
// LibreOffice it offers as many as the selection holds (the entry reads its count field).
const countedFields = new WeakSet();
new MutationObserver(() => {
  const fields = document.querySelectorAll(".fortune-context-menu .luckysheet-cols-menuitem input");
  if (!fields.length) return;
  const picked = grid?.getSelection?.()?.[0];
  for (const field of fields) {
    if (countedFields.has(field) || !picked) continue;
    countedFields.add(field);
    const words = field.closest(".luckysheet-cols-menuitem").textContent.trim();
    const lines = /^(向上|向下)/.test(words) ? picked.row : /^(向左|向右)/.test(words) ? picked.column : null;
    if (lines) field.value = String(lines[1] - lines[0] + 1);
  }
}).observe($("grid"), { childList: true, subtree: true });
let gridProps = null;

// Shows `sheets` in a fresh grid and waits until the grid answers for them. A long sheet is
// given to the grid by its first rows and then whole (see fill): the grid's first render of all
// of it spent most of its time in immer, searching the new state's every row and cell for drafts
// (0.2 of 0.25 s for 20,000 rows).
async function show(sheets) {
  doc.generation += 1;
  grid = null;
  $("grid").hidden = sheets.length === 0;
  const first = sheets.map((sheet) => (isLong(sheet)
    ? { ...sheet, celldata: sheet.celldata.filter(({ r }) => r < FIRST_ROWS) } : sheet));
  gridProps = {
    key: doc.generation, ref: (api) => { if (api) grid = api; },
    data: first, lang: "zh", showToolbar: true, showFormulaBar: true, showSheetTabs: true,
    toolbarItems: ["undo", "redo", "|", "bold", "italic", "font-color", "background", "|",
      "horizontal-align", "merge-cell", "|", "format"],
    onOp: (ops) => {
      if (!doc.writing) noteChanged(ops);
      touched();
    },
    // A sheet added with "+" is given its first cell as its selection before the grid holds it,
    // as an opened one is (see sheetOf). Selected afterwards, it raced the grid's own selection
    // of a sheet without one, made once the grid shows it, which is not whole.
    hooks: {
      beforeUpdateCell: noteTyped,
      afterSelectionChange: scheduleStats,
      beforeAddSheet(sheet) {
        if (!sheet.luckysheet_select_save?.length) sheet.luckysheet_select_save = firstSelection();
        return true;
      },
    },
  };
  render();
  for (let i = 0; i < 200 && sheets.length && !(grid && grid.getAllSheets().length); i++)
    await new Promise((resolve) => setTimeout(resolve, 10));
  const rest = sheets.filter((sheet, i) => first[i] !== sheet);
  if (grid && rest.length) {
    fill(rest);
    // The grid's own updates after it (its effects' chain of renders) end before the next
    // command writes into it; one at once after them overruns React's limit of nested updates.
    await nextTurn();
  }
}

// A sheet of more than a few screens of cells, with the size the grid is to give it.
function isLong(sheet) {
  return Array.isArray(sheet.celldata) && sheet.celldata.length > 20 * FIRST_ROWS &&
    sheet.row > 0 && sheet.column > 0 && sheet.celldata.some(({ r }) => r >= FIRST_ROWS);
}

// While the rest of a long workbook is read: the grid takes no input (see the style sheet and
// the page's listeners above) and the notice line says so. Its own view-only setting stays as
// it is: switched back as the rest went in, it set the grid up again under keys typed at that
// moment, which looped (React's nested update limit).
function setPartial(partial) {
  if (partial) showNotice(READING_REST);
  else if ($("notice").textContent === READING_REST) showNotice("");
  doc.partial = partial;
  $("grid").classList.toggle("reading", partial);
}

// No grid at all: what was shown of a document that could not be read is gone.
function clearGrid() {
  doc.generation += 1;
  grid = null;
  gridProps = null;
  $("grid").hidden = true;
  flushSync(() => root.render(null));
}

function render() {
  if (!gridProps) return;
  flushSync(() => root.render(React.createElement(Workbook,
    { ...gridProps, allowEdit: doc.mode === "edit" && !doc.locked })));
}

function sheetsNow() {
  if (grid) return grid.getAllSheets();
  return [];
}

// The sheet shown: the grid's current one (each sheet's `status` stays as it was opened).
function activeSheet() {
  const sheets = sheetsNow();
  let shown;
  try { shown = sheets.length ? grid?.getSheet?.()?.id : undefined; } catch { /* no sheet shown */ }
  return sheets.find((sheet) => sheet.id === shown) ||
    sheets.find((sheet) => sheet.status === 1 || sheet.status === "1") || sheets[0];
}

function usedSize(sheet) {
  let rows = 0, columns = 0;
  matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
    if (cell && (cell.v !== undefined || cell.f)) { rows = Math.max(rows, r + 1); columns = Math.max(columns, c + 1); }
  }));
  return { rows, columns };
}

function readRange(sheet, range, read = (cell) => (cell ? cell.v ?? null : null)) {
  const matrix = matrixOf(sheet);
  if ((range.r2 - range.r1 + 1) * (range.c2 - range.c1 + 1) > LARGEST_READ) throw new SheetError("区域超过 10000 个单元格");
  const out = [];
  for (let r = range.r1; r <= range.r2; r++) {
    const row = [];
    for (let c = range.c1; c <= range.c2; c++) row.push(read(matrix[r]?.[c] ?? null));
    out.push(row);
  }
  return out;
}

function target(p) {
  const sheets = sheetsNow();
  const sheet = typeof p.sheetId === "string" ? sheets.find((s) => s.id === p.sheetId) : activeSheet();
  if (!sheet) throw new SheetError("工作表不存在");
  const range = parseRange(p.range ?? p.cell);
  if (!range) throw new SheetError("单元格区域无效");
  return { sheet, range };
}

function editOf(p) {
  const { sheet, range } = target(p);
  let values = Array.isArray(p.values) ? p.values : p.value !== undefined ? [[p.value]] : null;
  if (!values || !values.every(Array.isArray)) throw new SheetError("缺少要写入的值");
  const r2 = range.r1 + values.length - 1;
  const c2 = range.c1 + Math.max(1, ...values.map((row) => row.length)) - 1;
  const full = { r1: range.r1, c1: range.c1, r2, c2 };
  if ((r2 - range.r1 + 1) * (c2 - range.c1 + 1) > LARGEST_READ) throw new SheetError("区域超过 10000 个单元格");
  values = values.map((row) => Array.from({ length: c2 - range.c1 + 1 }, (_, i) => row[i] ?? null));
  return { sheet, range: full, values, text: rangeText([full.r1, full.r2], [full.c1, full.c2]) };
}

// A date pasted as text (the grid's own paste of the system clipboard) is a day the grid counted
// the 1900 way, shown as its own formatter shows that day; a day of the workbook's own count
// shows 1462 days later. Only the first is moved, so a cell looked at again (after an undo, a
// redo) stays as it is. A typed one is read by the page itself (settleTyped).
function typedDaysIn1904(cells) {
  daysFrom1904(cells, (made) => {
    const fa = made.ct.fa;
    // A time of day or a duration is no day of either count.
    if (!fa || fa === "General" || !hasDays(fa)) return false;
    try {
      const shown = String(update(fa, made.v));
      return shown === String(made.m) && shown !== String(update(fa, made.v + 1462));
    } catch {
      return false;
    }
  });
}

function daysFrom1904(cells, grid1900) {
  const sheets = sheetsNow();
  const ops = new Map();
  for (const { sheetId, r, c } of cells) {
    if (typeof r !== "number" || typeof c !== "number") continue;
    const sheet = sheets.find((each) => each.id === sheetId);
    const made = sheet ? matrixOf(sheet)[r]?.[c] : null;
    if (made?.ct?.t === "d" && typeof made.v === "number" && !made.f && grid1900(made))
      ops.set(sheetId + "|" + r + "|" + c, { op: "replace", id: sheetId, path: ["data", r, c], value: { ...made, v: made.v - 1462 } });
  }
  if (ops.size) flushSync(() => grid.applyOp([...ops.values()]));
}

// A value from the agent as the grid takes it: "=..." is a formula, other text is read as if
// typed into its cell (see writeRange).
function cellInput(value) {
  if (value === null || value === undefined || value === "") return null;
  if (typeof value === "string" && value.startsWith("=")) return { f: value };
  if (typeof value === "string") return { typed: value };
  return { v: value };
}

// The grid cell at a place of a sheet, as the grid holds it now.
function cellAt(sheetId, r, c) {
  const sheet = sheetsNow().find((each) => each.id === sheetId);
  return sheet ? matrixOf(sheet)[r]?.[c] ?? null : null;
}

// What `text` typed into the cell at (r, c) is, read as LibreOffice reads it (typed.js), in the
// cell's number format before (`format`, its own now by default) and the workbook's count of
// days; null for an empty text.
function readInto(sheetId, r, c, text, format = cellAt(sheetId, r, c)?.ct?.fa) {
  return typedCell(text, { format: format || "General", date1904: doc.date1904 });
}

// Texts typed by hand, by cell ("sheetId|r|c"), as the grid hands them over before it takes them
// in its own way ("1,234.5" as 1234, "4/1/2026" as text): the page reads each again once the grid
// has it (settleTyped). A formula the grid computes itself (see settleChanged).
const typedByHand = new Map();
function noteTyped(r, c, value) {
  if (doc.writing || kind === "csv" || typeof value !== "string" || !typingInCell()) return true;
  if (value.startsWith("=") && value.length > 1) return true;
  const sheetId = activeSheet()?.id;
  if (sheetId === undefined) return true;
  const before = cellAt(sheetId, r, c);
  typedByHand.set(sheetId + "|" + r + "|" + c, { text: value, before: cellPrint(before), format: before?.ct?.fa });
  return true;
}

// The page's readings of typed cells, each beside the cell the grid had made of the same text:
// the grid's redo of the typing brings its own again, which is read again.
const readings = new Map();

function cellPrint(cell) {
  return cell ? JSON.stringify([cell.v ?? null, cell.m ?? null, cell.ct?.fa ?? null, cell.ct?.t ?? null, cell.f ?? null]) : "";
}

// The typed cells among `cells` in the page's reading, written over the grid's (not a step of
// the grid's undo: its undo of the typing puts back what was there before); the places written,
// as "sheetId|r|c".
function settleTyped(cells) {
  const written = new Set();
  const ops = [];
  for (const { sheetId, r, c } of cells) {
    if (typeof r !== "number" || typeof c !== "number") continue;
    const key = sheetId + "|" + r + "|" + c;
    const made = cellAt(sheetId, r, c);
    const typed = typedByHand.get(key);
    typedByHand.delete(key);
    if (!made || made.f || made.ct?.t === "inlineStr") continue;
    let cell = null;
    if (typed && cellPrint(made) !== typed.before) {
      const read = readInto(sheetId, r, c, typed.text, typed.format || "General");
      if (!read) continue;
      const { qp, ...rest } = made;
      cell = { ...rest, ...read };
      readings.set(key, { made: cellPrint(made), date1904: doc.date1904, cell });
      if (readings.size > 1000) readings.delete(readings.keys().next().value);
    } else if (!typed) {
      const known = readings.get(key);
      if (known && known.made === cellPrint(made) && known.date1904 === doc.date1904) cell = known.cell;
    }
    if (!cell || cellPrint(cell) === cellPrint(made)) continue;
    ops.push({ op: "replace", id: sheetId, path: ["data", r, c], value: cell });
    written.add(key);
  }
  // A text the grid did not take (the same as the cell held) is no change of a later step.
  typedByHand.clear();
  if (ops.length) flushSync(() => grid.applyOp(ops));
  return written;
}

// The grid holds a sheet's cells up to its size (60 rows for a small one): an edit past it
// grows the sheet first by lines after its last, which moves nothing (writing past it threw).
function growTo(sheetId, lastRow, lastColumn) {
  const sheet = sheetsNow().find((each) => each.id === sheetId);
  if (!sheet) return;
  const data = matrixOf(sheet);
  const rows = data.length, columns = data[0]?.length || 0;
  if (rows && lastRow >= rows)
    flushSync(() => grid.insertRowOrColumn("row", rows - 1, lastRow - rows + 1, "rightbottom", { id: sheetId }));
  if (columns && lastColumn >= columns)
    flushSync(() => grid.insertRowOrColumn("column", columns - 1, lastColumn - columns + 1, "rightbottom", { id: sheetId }));
}

function writeRange(sheetId, range, cells) {
  if (!grid) throw new SheetError("文件尚未打开");
  settleChanged();
  const options = { id: sheetId };
  const changed = [];
  // Written in one go and rendered at once, so that the next read sees the new cells.
  doc.writing = true;
  try {
    growTo(sheetId, range.r1 + cells.length - 1, range.c1 + Math.max(0, ...cells.map((row) => row.length)) - 1);
    flushSync(() => cells.forEach((row, i) => row.forEach((cell, j) => {
      const r = range.r1 + i, c = range.c1 + j;
      changed.push({ sheetId, r, c });
      const read = cell?.typed !== undefined && kind !== "csv" ? readInto(sheetId, r, c, cell.typed) : null;
      if (cell?.typed !== undefined && kind === "csv") grid.setCellValue(r, c, cell.typed, options);
      else if (read) grid.setCellValue(r, c, read, options);
      else if (!cell || (cell.v === undefined && !cell.f)) grid.clearCell(r, c, options);
      // A formula goes in as a cell: as text the grid would enter it into the active sheet,
      // whichever sheet is named. Its result is computed below with its dependants'.
      else if (cell.f) grid.setCellValue(r, c, { f: cell.f, v: "" }, options);
      // A cell with its format (an undone edit, a paste) goes in as it was: the grid's own
      // reading of its value would drop a date's format.
      else if (cell.ct && kind !== "csv") grid.setCellValue(r, c, { v: cell.v, m: cell.m ?? String(cell.v), ct: cell.ct }, options);
      else grid.setCellValue(r, c, kind === "csv" ? String(cell.m ?? cell.v) : cell.v, options);
      for (const attr of ["bl", "it", "fc", "bg"])
        if (cell && cell[attr] !== undefined) grid.setCellFormat(r, c, attr, cell[attr], options);
    })));
  } finally {
    doc.writing = false;
  }
  // Computed at once, or once the engine can (it compiles after the first rows are shown).
  if (kind !== "csv" && engineLoaded()) applyResults(recalculate(sheetsNow(), changed, doc.names, doc.date1904));
  else if (kind !== "csv") {
    doc.changed.push(...changed);
    scheduleSettle();
  }
  touched();
}

// The grid's changes by hand (typing, deleting, its own undo and paste, rows and columns
// inserted or deleted), from its operations: their dependants are computed once the grid is
// through with the change, or at once when anything reads, saves or writes before that, unless a
// cell is being typed into (see settleChanged). A move
// of lines keeps the sheets as they were just before it, which the grid still answers with while
// it reports the change.
function noteChanged(ops) {
  if (!Array.isArray(ops) || kind === "csv") return;
  for (const op of ops) {
    const move = lineMove(op);
    if (move) doc.changed.push({ move, before: sheetsNow() });
    if (!op?.id || op.path?.[0] !== "data") continue;
    const [, r, c] = op.path;
    if (typeof r !== "number") doc.changed.push({ sheetId: op.id });
    else if (typeof c === "number") doc.changed.push({ sheetId: op.id, r, c });
    else if (Array.isArray(op.value)) op.value.forEach((_, column) => doc.changed.push({ sheetId: op.id, r, c: column }));
    else doc.changed.push({ sheetId: op.id });
  }
  if (doc.changed.length) scheduleSettle();
}

// The computing after a change by hand waits while a cell is typed into (see settleChanged); the
// cell's own commit comes back here, and a cell left with Escape, which reports nothing, is
// looked at again a little later.
function scheduleSettle(delay = 0) {
  if (doc.settleTimer) return;
  doc.settleTimer = setTimeout(() => {
    doc.settleTimer = null;
    if (typingInCell()) scheduleSettle(250);
    else settleChanged();
  }, delay);
}

// The grid's report of rows or columns inserted or deleted as a move (see moves.js); null for
// any other operation.
function lineMove(op) {
  const value = op?.value;
  if (!value || (value.type !== "row" && value.type !== "column") || typeof value.id !== "string") return null;
  if (op.op === "insertRowCol" && Number.isInteger(value.index) && value.count > 0)
    return { sheetId: value.id, type: value.type, action: "insert", count: value.count,
      index: value.direction === "rightbottom" ? value.index + 1 : value.index };
  if (op.op === "deleteRowCol" && Number.isInteger(value.start) && value.end >= value.start)
    return { sheetId: value.id, type: value.type, action: "delete", index: value.start, count: value.end - value.start + 1 };
  return null;
}

// Nothing is written into the grid while a cell is typed into. The grid's effects answer a write
// with updates of their own at a lower priority, and a Return that comes before they render is
// committed by React once more on top of them: the grid reads the cell's text from its editor
// inside that step, which by then is empty (or holds the next cell's "="), and the typed cell was
// lost. The draft written 600 ms after a change did that while the next cell was typed.
function settleChanged() {
  if (!doc.changed.length) return;
  if (typingInCell()) return scheduleSettle();
  if (!engineLoaded()) return void engineReady().then(scheduleSettle, () => {});
  const changed = doc.changed;
  doc.changed = [];
  if (!grid) return;
  const cells = [];
  let made = null;
  const replayed = replayedMoves(changed);
  for (const change of changed) {
    if (!change.move) { cells.push(change); continue; }
    if (replayed.has(change)) continue;
    // Every formula follows the lines, or, when the grid undid the last move, is put back as it
    // was before it; the moved sheet's readers and the moved formulas compute again.
    const last = doc.moves[doc.moves.length - 1];
    const undone = last && undoes(change.move, last.move) && last.after === formulaPrint(change.before);
    const moved = undone ? movedFormulas(last.before, sheetsNow(), null)
      : movedFormulas(change.before, sheetsNow(), change.move);
    if (undone) {
      doc.names = doc.moves.pop().names;
      // Undone in the lines since the last save, or a move of its own after it.
      if (doc.lineMoves.length) doc.lineMoves.pop();
      else doc.lineMoves.push(change.move);
    } else {
      doc.lineMoves.push(change.move);
      doc.moves.push(made = { move: change.move, before: change.before, after: null, names: doc.names });
      doc.names = movedNames(doc.names, change.before, change.move);
    }
    if (doc.moves.length > 100) doc.moves.shift();
    applyResults(withOwnFormats(change.move, moved));
    cells.push({ sheetId: change.move.sheetId }, ...moved.map(({ sheetId, r, c }) => ({ sheetId, r, c })));
    // The grid runs again some of the formulas it moved, naming their errors its own way.
    const sheet = sheetsNow().find((each) => each.id === change.move.sheetId);
    if (sheet) matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
      if (cell?.f) cells.push({ sheetId: sheet.id, r, c });
    }));
  }
  const read = settleTyped(cells);
  if (doc.date1904) typedDaysIn1904(cells.filter(({ sheetId, r, c }) => !read.has(sheetId + "|" + r + "|" + c)));
  applyResults(recalculate(sheetsNow(), cells, doc.names, doc.date1904));
  if (made) made.after = formulaPrint(sheetsNow());
  if (doc.draftBehind) {
    doc.draftBehind = false;
    session.draftChanged();
  }
}

// The reports of a move among `changed` that moved no line. The grid reports a step from inside
// its state update, which React runs a second time when it renders the step again (after an
// update that was waiting, or a render it started over): its undo then came twice, the second
// time from the sheets already undone, and was moved as a new insert. A report is a move only
// when its sheet's lines changed by it, up to the next report of that sheet's lines or now.
function replayedMoves(changed) {
  const moves = changed.filter((change) => change.move);
  return new Set(moves.filter(({ move, before }, i) => {
    const next = moves.slice(i + 1).find((other) => other.move.sheetId === move.sheetId && other.move.type === move.type);
    const lines = lineCount(before, move);
    return lines >= 0 && lineCount(next ? next.before : sheetsNow(), move) !== lines + (move.action === "insert" ? move.count : -move.count);
  }));
}

// Every formula of `sheets` with its place, as one text: what a move left, to tell its undo.
function formulaPrint(sheets) {
  const out = [];
  for (const sheet of sheets)
    matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
      if (cell?.f) out.push(sheet.id + "|" + r + "|" + c + "|" + cell.f);
    }));
  return out.join("\n");
}

// `moved` (the formula cells to rewrite after `move`) with every cell the move carried to another
// place that had no format of its own in the file marked so (format 0): the place it lands on
// may have had one, which is not the cell's.
function withOwnFormats(move, moved) {
  const sheet = sheetsNow().find((each) => each.id === move.sheetId);
  if (!sheet) return moved;
  const rewritten = new Map(moved.filter((each) => each.sheetId === sheet.id).map((each) => [each.r + "," + each.c, each]));
  const out = moved.filter((each) => each.sheetId !== sheet.id);
  const from = move.index + (move.action === "insert" ? move.count : 0);
  matrixOf(sheet).forEach((row, r) => row && row.forEach((cell, c) => {
    const key = r + "," + c;
    const base = rewritten.get(key)?.cell ?? cell;
    rewritten.delete(key);
    if (!base) return;
    if (base.s === undefined && !base.mc && (move.type === "row" ? r : c) >= from) out.push({ sheetId: sheet.id, r, c, cell: { ...base, s: 0 } });
    else if (base !== cell) out.push({ sheetId: sheet.id, r, c, cell: base });
  }));
  return [...out, ...rewritten.values()];
}

// Whether a cell of the grid is being typed into.
function typingInCell() {
  return Number(document.querySelector(".luckysheet-input-box")?.style.zIndex) > 0;
}

// New formula results into the grid, each on its own sheet; not a step of the grid's undo (an
// undo of the change that caused them computes them again).
function applyResults(results) {
  const cells = Array.isArray(results) ? results : results.cells;
  if (!Array.isArray(results)) noteUncomputed(cells, results.uncomputed);
  if (!cells.length || !grid) return;
  flushSync(() => grid.applyOp(cells.map(({ sheetId, r, c, cell }) =>
    ({ op: "replace", id: sheetId, path: ["data", r, c], value: cell }))));
  scheduleStats();
}

// The formula cells the engine could not compute, named in the notice line; a cell computed
// since (or emptied) leaves the list.
function noteUncomputed(cells, uncomputed) {
  const before = doc.uncomputed.size;
  for (const { sheetId, r, c } of cells) doc.uncomputed.delete(sheetId + "|" + r + "|" + c);
  for (const { sheetId, r, c } of uncomputed) {
    const sheet = sheetsNow().find((each) => each.id === sheetId);
    doc.uncomputed.set(sheetId + "|" + r + "|" + c, (sheet ? sheet.name + "!" : "") + a1(r, c));
  }
  if (!before && !doc.uncomputed.size) return;
  const list = [...doc.uncomputed.values()];
  const text = list.length ? UNCOMPUTED + list.slice(0, 20).join("、") + (list.length > 20 ? " 等 " + list.length + " 个" : "") : "";
  showNotice([doc.locked, text].filter(Boolean).join(" "));
}
const UNCOMPUTED = "以下单元格的公式未能计算，已让表格在下次打开时重算：";

function select(sheetId, range) {
  if (!grid || !range) return;
  try {
    if (activeSheet()?.id !== sheetId) grid.activateSheet({ id: sheetId });
    grid.setSelection([{ row: [range.r1, range.r2], column: [range.c1, range.c2] }], { id: sheetId });
  } catch { /* the match is still answered */ }
}

// The current range: {kind "range", sheetId, range}; with its values as text when asked.
function selectionOf(withText) {
  const sheet = activeSheet();
  const picked = grid?.getSelection?.()?.[0];
  if (!sheet || !picked) return null;
  const out = { kind: "range", sheetId: sheet.id, sheetName: sheet.name, range: rangeText(picked.row, picked.column) };
  if (!withText) return out;
  const range = { r1: picked.row[0], r2: picked.row[1], c1: picked.column[0], c2: picked.column[1] };
  const cells = (range.r2 - range.r1 + 1) * (range.c2 - range.c1 + 1);
  if (cells > LARGEST_READ) return { ...out, truncated: true };
  const text = readRange(sheet, range, shownText).map((row) => row.join("\t")).join("\n");
  if (text.length > 16000) return { ...out, truncated: true };
  if (text.replace(/\s/g, "")) out.text = text;
  return out;
}

function setMode(mode) {
  if (doc.mode === mode) return refresh();
  doc.mode = mode;
  render();
  refresh();
}

// ---- private clipboard: copies travel through the app, never the system pasteboard alone ----

const clipboard = {
  enabled: false,
  waiting: new Map(),
  marker: "velto-sheet-token:",
  call(kind, token, data) {
    const requestId = crypto.randomUUID();
    return new Promise((resolve, reject) => {
      this.waiting.set(requestId, { resolve, reject });
      post("clipboard_private", { requestId, token, kind, ...(kind === "put" ? { data } : {}) });
    });
  },
  settle(p) {
    const waiter = this.waiting.get(p.requestId);
    if (!waiter) return;
    this.waiting.delete(p.requestId);
    if (p.ok === true) waiter.resolve(p.data ?? null); else waiter.reject(new SheetError(p.message || "内部剪贴板操作失败"));
  },
  // Copy: the cells with their formulas, formats and styles go to the app, with the workbook's
  // count of days; the system clipboard gets the text as shown and the token that finds them
  // again.
  copy(event) {
    const sheet = activeSheet();
    const picked = grid?.getSelection?.()?.[0];
    if (!this.enabled || !sheet || !picked || !$("grid").contains(event.target)) return;
    const range = { r1: picked.row[0], r2: picked.row[1], c1: picked.column[0], c2: picked.column[1] };
    if ((range.r2 - range.r1 + 1) * (range.c2 - range.c1 + 1) > LARGEST_READ) return;
    const cells = readRange(sheet, range, (cell) => cell ? { v: cell.v, m: cell.m, ct: cell.ct, f: cell.f, bl: cell.bl, it: cell.it, fc: cell.fc, bg: cell.bg } : null);
    const text = readRange(sheet, range, shownText).map((row) => row.join("\t")).join("\n");
    const token = crypto.randomUUID();
    event.clipboardData.setData("text/plain", text);
    event.clipboardData.setData("text/html", "<!--" + this.marker + token + "--><pre>" +
      text.replace(/[&<>]/g, (ch) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;" })[ch]) + "</pre>");
    event.preventDefault();
    event.stopImmediatePropagation();
    this.call("put", token, JSON.stringify({ cells, date1904: doc.date1904 })).then(() => showState("已复制"), (error) => showState(error.message));
  },
  paste(event) {
    const html = event.clipboardData?.getData("text/html") || "";
    const at = html.indexOf(this.marker);
    if (!this.enabled || at < 0 || !$("grid").contains(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const token = html.slice(at + this.marker.length, at + this.marker.length + 36);
    const picked = grid?.getSelection?.()?.[0];
    const sheet = activeSheet();
    if (!picked || !sheet || doc.mode !== "edit") return;
    this.call("get", token).then(async (data) => {
      if (typeof data !== "string") return showState("复制的内容已不可用，请重新复制");
      await typingEnded();
      const copied = JSON.parse(data);
      const cells = pastedDays(Array.isArray(copied) ? copied : copied.cells, !!copied.date1904);
      const range = { r1: picked.row[0], c1: picked.column[0], r2: picked.row[0] + cells.length - 1,
        c2: picked.column[0] + Math.max(1, ...cells.map((row) => row.length)) - 1 };
      writeRange(sheet.id, range, cells);
      showFormulaOf(sheet.id, range.r1, range.c1);
      showState("已粘贴");
    }, (error) => showState(error.message));
  },
};
// Copied cells as the workbook pasted into counts its days: a date from a workbook counting from
// 1904 into one counting from 1900, or back, is the same date 1462 days on (LibreOffice and Excel
// paste the day number, and the date moves by four years). A time of day stays.
function pastedDays(cells, from1904) {
  if (from1904 === doc.date1904) return cells;
  return cells.map((row) => row.map((cell) => (cell && !cell.f && typeof cell.v === "number" && cell.ct?.t === "d" && hasDays(cell.ct.fa)
    ? { ...cell, v: sameDay(cell.v, from1904, doc.date1904) } : cell)));
}

// The grid refreshes its formula bar only when the selection moves: after a paste into the
// selected cell it still showed what the cell held before.
function showFormulaOf(sheetId, r, c) {
  const bar = document.getElementById("luckysheet-functionbox-cell");
  const sheet = sheetsNow().find((each) => each.id === sheetId);
  if (!bar || !sheet || activeSheet()?.id !== sheetId) return;
  const cell = matrixOf(sheet)[r]?.[c];
  bar.textContent = !cell ? "" : cell.f ? cell.f : String(valueShowEs(r, c, matrixOf(sheet)) ?? "");
}
document.addEventListener("copy", (event) => clipboard.copy(event), true);
document.addEventListener("paste", (event) => clipboard.paste(event), true);

// ---- drafts ------------------------------------------------------------------------------

// While a cell is typed into, the draft takes the cells as the grid holds them and is written
// again once their results are computed.
function draftOf() {
  settleChanged();
  if (doc.changed.length) doc.draftBehind = true;
  const sheets = sheetsNow().map((sheet) => {
    const celldata = [];
    matrixOf(sheet).forEach((row, r) => row && row.forEach((v, c) => { if (v) celldata.push({ r, c, v }); }));
    return { id: sheet.id, name: sheet.name, order: sheet.order, status: sheet.status, celldata,
      row: sheet.row, column: sheet.column, config: sheet.config };
  });
  return { sheets, baseline: doc.baseline, name: doc.name, time: Date.now() };
}

let stateTimer = null;

// ---- page chrome --------------------------------------------------------------------------

function refresh() {
  $("name").textContent = doc.name;
  $("state").textContent = !doc.loaded ? "" : doc.locked ? "只读" : dirty() ? "未保存" : "已保存";
  $("mode").textContent = doc.mode === "edit" ? "查看" : "编辑";
  $("mode").disabled = !!doc.locked;
  $("save").disabled = !doc.loaded || doc.mode !== "edit" || !!doc.locked;
  $("saveAs").disabled = !doc.loaded || !!doc.locked;
}

function showState(text) { $("state").textContent = text; }

function showNotice(text) {
  $("notice").textContent = text;
  $("notice").hidden = !text;
}

function showReferences() {
  const list = $("references");
  list.replaceChildren(...doc.references.map((item) => {
    const chip = document.createElement("span");
    chip.className = "chip";
    chip.textContent = [item.sheetName, item.range].filter(Boolean).join("!") || "选区";
    chip.title = typeof item.text === "string" ? item.text.slice(0, 200) : "";
    return chip;
  }));
  list.hidden = doc.references.length === 0;
}

async function requestSave(saveAs) {
  if (!doc.loaded || doc.locked) return;
  if (doc.saving) { doc.saveAgain = doc.saveAgain || !saveAs; return; }
  doc.saving = true;
  showState("正在保存…");
  try {
    const { bytes, revision } = await exportBytes();
    const saveId = crypto.randomUUID();
    doc.exports.set(saveId, revision);
    post("save_requested", { saveId, base64: encode(bytes), baseline: doc.baseline, saveAs });
  } catch (error) {
    doc.saving = false;
    showState(String(error.message || error));
  }
}

$("preview").hidden = true;
$("editor").hidden = true;
$("sheet").hidden = true;
$("save").addEventListener("click", () => requestSave(false));
$("saveAs").addEventListener("click", () => requestSave(true));
$("mode").addEventListener("click", () => {
  if (doc.locked) return showState(VIEW_ONLY);
  setMode(doc.mode === "edit" ? "view" : "edit");
  post("state_changed", {});
});
$("quote").addEventListener("click", () => {
  const selection = selectionOf(false);
  if (doc.loaded && selection)
    post("reference_requested", { action: "add",
      target: { sheetId: selection.sheetId, range: selection.range, expectedRevision: doc.revision } });
});
document.addEventListener("keydown", (event) => {
  if ((event.ctrlKey || event.metaKey) && event.key === "s") { event.preventDefault(); requestSave(false); }
}, true);

// The formula engine is fetched and compiled as the page starts, before any workbook: begun
// after a long workbook's first rows it waited behind the reading of the rest (1.2 s after
// them for 20,000 rows), and an edit with it.
if (kind !== "csv") engineReady().catch(() => {});

bridge.announce({ formats: ["xlsx", "csv"], saveConfirmation: true, commands: COMMANDS,
  privateClipboardVersion: 1, copyExportVersion: 0 });
