// The read-only spreadsheet preview over the spreadsheet component. The app hands the sheets
// over as base64 text that is decoded and parsed as JSON here, so nothing of a workbook is ever
// read as script; the workbook cannot be edited, so no edit is lost when the page is rebuilt.
import React from "react";
import { createRoot } from "react-dom/client";
import { Workbook } from "@fortune-sheet/react";

const loading = document.getElementById("loading");
const root = createRoot(document.getElementById("sheet"));
let shown = 0;

function decode(encoded) {
  const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
  return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
}

function fail(text) {
  loading.classList.remove("hidden");
  loading.textContent = text;
}

window.veltoSheet = {
  // Shows the sheets of one reply; true when they were taken.
  show(encoded) {
    let sheets;
    try {
      sheets = decode(encoded);
    } catch (error) {
      fail("⚠️ 表格数据读不出来");
      return false;
    }
    if (!Array.isArray(sheets)) {
      fail("⚠️ 表格数据读不出来");
      return false;
    }
    shown += 1;
    loading.classList.add("hidden");
    root.render(
      React.createElement(Workbook, {
        key: shown,
        data: sheets,
        lang: "zh",
        allowEdit: false,
        showToolbar: false,
        showFormulaBar: false,
        showSheetTabs: true,
      })
    );
    return true;
  },
};

if (typeof Workbook !== "function" && typeof Workbook !== "object") fail("⚠️ 表格引擎加载失败");
