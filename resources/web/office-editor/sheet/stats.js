// The selection's count, sum and average in the grid's footer, as LibreOffice's status bar gives
// them: numbers by their values (a percentage cell counts as 0.125, a date as its day number,
// an amount shown with separators as the amount), written as a plain number with up to 15
// significant digits. The grid's own footer summed each cell's shown text, so "12.50%" counted
// as 12.5 and "1,234.5" as 1, and wrote the sum in groups of 万.

// A cell's number, or null for a cell that holds none (text, a truth, an error, nothing).
function numberOf(cell) {
  if (!cell || cell.v === null || cell.v === undefined || cell.v === "") return null;
  if (typeof cell.v === "number") return Number.isFinite(cell.v) ? cell.v : null;
  if (typeof cell.v === "string" && (cell.ct?.t === "n" || cell.ct?.t === "d") && cell.v.trim() !== "") {
    const value = Number(cell.v);
    return Number.isFinite(value) ? value : null;
  }
  return null;
}

const filled = (cell) => !!cell && ((cell.v !== null && cell.v !== undefined && cell.v !== "") || !!cell.f);

// { count, numbers, sum, average } over `selection` ([{ row: [r1, r2], column: [c1, c2] }]) of
// the matrix `data`; a cell inside two selected areas counts once.
export function selectionStats(data, selection) {
  const seen = new Set();
  let count = 0, numbers = 0, sum = 0;
  for (const area of selection || []) {
    const [r1, r2] = area.row || [], [c1, c2] = area.column || [];
    if (!Number.isInteger(r1) || !Number.isInteger(c1)) continue;
    for (let r = Math.max(0, r1); r <= Math.min(r2, data.length - 1); r++) {
      const row = data[r];
      if (!row) continue;
      for (let c = Math.max(0, c1); c <= Math.min(c2, row.length - 1); c++) {
        const cell = row[c];
        if (!filled(cell)) continue;
        if (selection.length > 1) {
          const key = r * 16384 + c;
          if (seen.has(key)) continue;
          seen.add(key);
        }
        count++;
        const value = numberOf(cell);
        if (value !== null) { numbers++; sum += value; }
      }
    }
  }
  return { count, numbers, sum, average: numbers ? sum / numbers : null };
}

// A number as a General cell shows it: up to 15 significant digits, no grouping.
export function plainNumber(value) {
  if (!Number.isFinite(value)) return "";
  const text = String(Number(value.toPrecision(15)));
  return text === "-0" ? "0" : text;
}

// The footer's words, empty for a selection with nothing filled.
export function statsText({ count, numbers, sum, average }) {
  if (count < 1) return "";
  const parts = ["计数: " + count];
  if (numbers) parts.push("求和: " + plainNumber(sum), "平均值: " + plainNumber(average));
  return parts.join("    ");
}
