// Where rows or columns go when lines are inserted or deleted. `move`: { sheetId, type "row" |
// "column", action "insert" | "delete", index, count } with zero-based lines; an insert puts
// `count` lines before `index`, a delete removes `count` from `index` on.

// Where line `n` of the moved sheet went; -1 when it was deleted.
export function movedLine(n, move) {
  if (move.action === "insert") return n >= move.index ? n + move.count : n;
  if (n < move.index) return n;
  return n >= move.index + move.count ? n - move.count : -1;
}

// A span of lines [a, b] moved, or null when all of them were deleted: it grows with lines
// inserted inside it and shrinks with lines deleted from it.
export function movedSpan(a, b, move) {
  if (move.action === "insert") return [movedLine(a, move), b >= move.index ? b + move.count : b];
  const last = move.index + move.count - 1;
  if (a >= move.index && b <= last) return null;
  return [a > last ? a - move.count : Math.min(a, move.index), b > last ? b - move.count : b < move.index ? b : move.index - 1];
}
