// Tab and Return as spreadsheet users type rows: Tab and Shift+Tab put what is typed into its
// cell and move right or left (the grid keeps typing into the same cell on Tab), and Return
// after a run of Tabs goes to the next row under the cell the run started from. The grid
// commits a cell on Return only, so a Tab in a cell being typed into is handed to it as a
// Return and the selection is then put where the Tab goes. After Delete the formula bar is
// emptied with the cells: the grid refreshes it only when the selection moves.
import { flushSync } from "react-dom";

// `gridOf()` gives the grid's API (or null), `area` the element the grid lives in, `typing()`
// whether a cell is being typed into.
export function watchTyping(gridOf, area, typing) {
  let runStart = null;  // the column the current run of Tabs started from
  let handing = false;  // a Return of our own is on its way to the grid

  const focus = () => {
    const picked = gridOf()?.getSelection?.()?.[0];
    return picked ? { r: picked.row[0], c: picked.column[0] } : null;
  };
  const select = (r, c) => {
    flushSync(() => gridOf().setSelection([{ row: [r, r], column: [c, c], row_focus: r, column_focus: c }]));
  };
  // The grid's own Return: the cell typed into takes its text (and the selection moves down).
  const commit = (target) => {
    handing = true;
    try {
      target.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", code: "Enter", keyCode: 13, which: 13, bubbles: true, cancelable: true }));
    } finally {
      handing = false;
    }
  };

  document.addEventListener("keydown", (event) => {
    if (handing || !area.contains(event.target) || !gridOf()) return;
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === "Tab") {
      const at = focus();
      if (!at) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (typing()) commit(event.target);
      if (runStart === null) runStart = at.c;
      select(at.r, Math.max(0, at.c + (event.shiftKey ? -1 : 1)));
    } else if (event.key === "Enter" && runStart !== null && !event.shiftKey) {
      const at = focus();
      const column = runStart;
      runStart = null;
      if (!at) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (typing()) commit(event.target);
      select(at.r + 1, column);
    } else if (event.key.startsWith("Arrow") || event.key === "Escape" || event.key === "Enter") {
      runStart = null;
    } else if ((event.key === "Delete" || event.key === "Backspace") && !typing()) {
      setTimeout(() => {
        const bar = document.querySelector(".fortune-fx-input");
        if (bar && bar !== document.activeElement && !typing()) bar.innerHTML = "";
      });
    }
  }, true);
  area.addEventListener("mousedown", () => { runStart = null; }, true);
}
