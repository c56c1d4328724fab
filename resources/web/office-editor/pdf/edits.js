// What the page may change in a PDF ("pdf-edit-1"), done with pdf-lib on the bytes the app
// opened: highlights, notes, form fields and added text. A file whose rewrite would lose
// something (encrypted, signed, certified, XFA forms, or not parsable) is never changed.
import {
  PDFDocument, PDFName, PDFDict, PDFNumber, PDFHexString, PDFBool, PDFSignature,
  PDFTextField, PDFCheckBox, PDFDropdown, PDFOptionList, PDFRadioGroup, StandardFonts, rgb,
  EncryptedPDFError, ParseSpeeds,
} from "pdf-lib";

export const VERSION = "pdf-edit-1";

export const PROTECTION_TEXT = {
  encrypted: "此 PDF 已加密，只能查看",
  signed: "此 PDF 带有数字签名，修改会使签名失效，只能查看",
  protected: "此 PDF 受保护，只能查看",
  unreadable: "此 PDF 的结构无法安全改写，只能查看",
};

// What an agent reads before it edits: each operation with its fields. Pages count from 1;
// coordinates are PDF points from the lower left corner of the page.
export const OPERATIONS = {
  highlight: { fields: { page: "integer ≥ 1", rect: "[x1, y1, x2, y2]", rects: "[[x1, y1, x2, y2], …] (instead of rect)",
    color: "[r, g, b] 0–1 (optional)", text: "note on the highlight (optional)" } },
  note: { fields: { page: "integer ≥ 1", x: "number", y: "number", text: "string" } },
  field: { fields: { name: "form field name", value: "string, or true/false for a check box" } },
  text: { fields: { page: "integer ≥ 1", x: "number", y: "number", text: "string (Latin characters)",
    size: "number (optional, 12)" } },
  save: { fields: { saveAs: "boolean" }, alone: true },
};

export const OPERATION_EXAMPLES = [
  { type: "highlight", page: 1, rect: [72, 700, 300, 716], text: "请核对金额" },
  { type: "note", page: 1, x: 500, y: 760, text: "此处需要补充签字页" },
  { type: "field", name: "客户名称", value: "华东贸易有限公司" },
  { type: "text", page: 2, x: 72, y: 72, text: "Approved", size: 14 },
  { type: "save", saveAs: false },
];

// Loads the bytes for editing; `protection` names why they may only be viewed. pdf-lib pauses
// every 100 objects unless told `parseSpeed` (a worker has no page to keep answering).
export async function loadForEditing(bytes, parseSpeed = ParseSpeeds.Slow) {
  try {
    const pdf = await PDFDocument.load(bytes, { updateMetadata: false, parseSpeed });
    return { pdf, protection: protectionOf(pdf) };
  } catch (error) {
    // pdf-lib's errors are ES5 classes: `instanceof` does not see them, their text does.
    if (error instanceof EncryptedPDFError || /encrypted/i.test(String(error && error.message)))
      return { pdf: null, protection: "encrypted" };
    return { pdf: null, protection: "unreadable" };
  }
}

function protectionOf(pdf) {
  const catalog = pdf.catalog;
  if (catalog.lookup(PDFName.of("Perms"))) return "protected";
  const form = catalog.lookup(PDFName.of("AcroForm"));
  if (!(form instanceof PDFDict)) return null;
  if (form.lookup(PDFName.of("XFA"))) return "protected";
  const flags = form.lookup(PDFName.of("SigFlags"));
  if (flags instanceof PDFNumber && (flags.asNumber() & 1)) return "signed";
  const signed = pdf.getForm().getFields().some((field) =>
    field instanceof PDFSignature && field.acroField.dict.lookup(PDFName.of("V")));
  return signed ? "signed" : null;
}

// Checks a list of operations without changing anything; the checked copies to apply.
export function checkOperations(operations, pageCount) {
  if (!Array.isArray(operations) || operations.length === 0) throw new Error("缺少 operations");
  if (operations.length > 200) throw new Error("一次最多 200 项修改");
  const checked = operations.map((op) => checkOne(op, pageCount));
  if (checked.some((op) => op.type === "save") && checked.length > 1)
    throw new Error("保存需单独预览和应用");
  return checked;
}

function checkOne(op, pageCount) {
  if (!op || typeof op !== "object" || !OPERATIONS[op.type]) throw new Error("不支持的操作 " + String(op && op.type));
  const page = () => {
    if (!Number.isInteger(op.page) || op.page < 1 || op.page > pageCount) throw new Error("页码超出范围");
    return op.page;
  };
  const number = (value, what) => {
    if (typeof value !== "number" || !Number.isFinite(value)) throw new Error(what + " 必须是数字");
    return value;
  };
  const rect = (value) => {
    if (!Array.isArray(value) || value.length !== 4) throw new Error("rect 必须是 [x1, y1, x2, y2]");
    const [x1, y1, x2, y2] = value.map((v) => number(v, "rect"));
    return [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)];
  };
  const text = (value, what, max) => {
    if (typeof value !== "string" || value.length > max) throw new Error(what + " 无效");
    return value;
  };
  switch (op.type) {
    case "highlight": {
      const rects = (op.rects !== undefined ? op.rects : [op.rect]);
      if (!Array.isArray(rects) || rects.length === 0 || rects.length > 500) throw new Error("rect 必须是 [x1, y1, x2, y2]");
      const color = Array.isArray(op.color) && op.color.length === 3 ? op.color.map((c) => Math.max(0, Math.min(1, number(c, "color")))) : [1, 0.85, 0.2];
      return { type: "highlight", page: page(), rects: rects.map(rect), color,
        text: op.text === undefined ? "" : text(op.text, "text", 4000) };
    }
    case "note":
      return { type: "note", page: page(), x: number(op.x, "x"), y: number(op.y, "y"), text: text(op.text, "text", 4000) };
    case "field": {
      const value = typeof op.value === "boolean" ? op.value : text(op.value, "value", 4000);
      return { type: "field", name: text(op.name, "name", 500), value };
    }
    case "text":
      return { type: "text", page: page(), x: number(op.x, "x"), y: number(op.y, "y"),
        text: text(op.text, "text", 4000), size: op.size === undefined ? 12 : Math.max(4, Math.min(96, number(op.size, "size"))) };
    default:
      return { type: "save", saveAs: op.saveAs === true };
  }
}

// Applies checked operations (no save among them) to `pdf`; throws before the first change
// when a field or a character cannot be written.
export async function applyOperations(pdf, operations) {
  let font = null;
  for (const op of operations) {
    if (op.type === "field") fieldOf(pdf, op);
    if (op.type === "text") {
      font = font || await pdf.embedFont(StandardFonts.Helvetica);
      try { font.encodeText(op.text); } catch { throw new Error("添加的文字只支持西文字符（页面未带中文字体），请改用批注"); }
    }
  }
  for (const op of operations) {
    const page = op.page ? pdf.getPage(op.page - 1) : null;
    if (op.type === "highlight") addHighlight(pdf, page, op);
    else if (op.type === "note") addNote(pdf, page, op);
    else if (op.type === "field") setField(pdf, op);
    else if (op.type === "text") page.drawText(op.text, { x: op.x, y: op.y, size: op.size, font, color: rgb(0.1, 0.1, 0.1) });
  }
}

function addAnnotation(pdf, page, entries) {
  const dict = pdf.context.obj({ Type: "Annot", F: 4, P: page.ref, M: PDFHexString.fromText(new Date().toISOString()), ...entries });
  page.node.addAnnot(pdf.context.register(dict));
}

function addHighlight(pdf, page, op) {
  const quads = [];
  for (const [x1, y1, x2, y2] of op.rects) quads.push(x1, y2, x2, y2, x1, y1, x2, y1);
  const all = op.rects;
  const bounds = [Math.min(...all.map((r) => r[0])), Math.min(...all.map((r) => r[1])),
    Math.max(...all.map((r) => r[2])), Math.max(...all.map((r) => r[3]))];
  const entries = { Subtype: "Highlight", Rect: bounds, QuadPoints: quads, C: op.color, CA: 0.45 };
  if (op.text) entries.Contents = PDFHexString.fromText(op.text);
  addAnnotation(pdf, page, entries);
}

function addNote(pdf, page, op) {
  addAnnotation(pdf, page, { Subtype: "Text", Rect: [op.x, op.y, op.x + 20, op.y + 20], Name: "Comment",
    Open: false, C: [1, 0.85, 0.2], Contents: PDFHexString.fromText(op.text) });
}

function fieldOf(pdf, op) {
  if (!(pdf.catalog.lookup(PDFName.of("AcroForm")) instanceof PDFDict)) throw new Error("此 PDF 没有表单");
  const field = pdf.getForm().getFields().find((f) => f.getName() === op.name);
  if (!field) throw new Error("找不到表单字段 " + op.name);
  if (field instanceof PDFCheckBox) {
    if (typeof op.value !== "boolean") throw new Error("复选框的值必须是 true 或 false");
  } else if (typeof op.value !== "string") {
    throw new Error("表单字段的值必须是文字");
  } else if (field instanceof PDFDropdown || field instanceof PDFOptionList || field instanceof PDFRadioGroup) {
    if (!field.getOptions().includes(op.value)) throw new Error("选项不存在：" + op.value);
  } else if (!(field instanceof PDFTextField)) {
    throw new Error("不支持的表单字段 " + op.name);
  }
  return field;
}

function setField(pdf, op) {
  const field = fieldOf(pdf, op);
  if (field instanceof PDFCheckBox) op.value ? field.check() : field.uncheck();
  else if (field instanceof PDFTextField) field.setText(op.value);
  else field.select(op.value);
  // Viewers draw the new values themselves: the page carries no font for every script.
  pdf.getForm().acroForm.dict.set(PDFName.of("NeedAppearances"), PDFBool.True);
}

export function saveBytes(pdf) {
  return pdf.save({ useObjectStreams: false, updateFieldAppearances: false });
}

