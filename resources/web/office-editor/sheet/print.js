// A workbook as one self-contained document for printing: every sheet's used cells as a table,
// merged cells spanned, nothing that loads from elsewhere.
import { matrixOf, shownText } from "./workbook.js";

const escape = (text) => String(text).replace(/[&<>"]/g, (ch) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[ch]);
const safeColour = (value) => (/^#[0-9a-f]{3,8}$/i.test(value || "") ? value : "");

function sheetTable(sheet) {
  const matrix = matrixOf(sheet);
  let rows = 0, columns = 0;
  matrix.forEach((row, r) => row && row.forEach((cell, c) => {
    if (cell && (shownText(cell) !== "" || cell.mc)) { rows = Math.max(rows, r + 1); columns = Math.max(columns, c + 1); }
  }));
  if (!rows) return "<p class=empty>（空白工作表）</p>";
  const covered = new Set();
  let html = "<table>";
  for (let r = 0; r < rows; r++) {
    html += "<tr>";
    for (let c = 0; c < columns; c++) {
      if (covered.has(r + "," + c)) continue;
      const cell = matrix[r]?.[c] || null;
      let span = "";
      if (cell?.mc?.rs) {
        for (let i = 0; i < cell.mc.rs; i++) for (let j = 0; j < cell.mc.cs; j++) covered.add((r + i) + "," + (c + j));
        span = ` rowspan=${cell.mc.rs} colspan=${cell.mc.cs}`;
      }
      const style = [cell?.bl ? "font-weight:600" : "", cell?.it ? "font-style:italic" : "",
        safeColour(cell?.fc) ? "color:" + cell.fc : "", safeColour(cell?.bg) ? "background:" + cell.bg : "",
        typeof cell?.v === "number" ? "text-align:right" : ""].filter(Boolean).join(";");
      html += `<td${span}${style ? ` style="${style}"` : ""}>${escape(shownText(cell))}</td>`;
    }
    html += "</tr>";
  }
  return html + "</table>";
}

export function printHTML(name, sheets) {
  const body = sheets.filter((sheet) => !sheet.hide)
    .map((sheet) => `<h2>${escape(sheet.name)}</h2>${sheetTable(sheet)}`).join("");
  return "<!doctype html><html lang=zh-CN><meta charset=utf-8><title>" + escape(name) + "</title><style>" +
    "body{font:11px/1.4 -apple-system,\"Noto Sans CJK SC\",sans-serif;color:#1f2329;margin:0}" +
    "h2{font-size:14px;margin:12px 0 6px}h2:not(:first-child){page-break-before:always}" +
    "table{border-collapse:collapse}td{border:1px solid #c9ccd1;padding:2px 6px;vertical-align:top;white-space:pre-wrap}" +
    ".empty{color:#646a73}@page{margin:14mm}</style><body>" + body + "</body></html>";
}
