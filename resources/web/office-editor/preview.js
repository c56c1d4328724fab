// A Markdown preview that holds only the blocks near the view. The text is split into its
// top-level blocks by markdown-it's block pass alone (no inline work), and a block is rendered
// when it comes within a screen of the view; the blocks before and after are two spacers of
// their measured height, or an estimate until they have been seen. A 5 MB file so holds a few
// dozen blocks instead of a whole-file DOM.
//
// The frame is sandboxed without scripts: nothing in the document ever runs. It keeps the page's
// origin so that the page can fill and measure it.

// How far beyond each edge of the view blocks are rendered, and how close the view may come to
// the rendered edge before more are, in screens.
const AHEAD = 1;
const MARGIN = 0.5;

// `frame`: the preview's iframe; `render(source, env)`: one block's sanitized HTML;
// `md`: the markdown-it instance whose block pass splits the text.
export function windowedPreview(frame, md, render) {
  let shownDoc = null;  // the editor's immutable document the blocks were split from
  let env = {};
  let starts = new Int32Array(0);  // each block's first source line
  let ends = new Int32Array(0);  // each block's end line (exclusive)
  let lineAt = new Int32Array(1);  // where each source line begins
  let heights = new Float64Array(0);  // measured heights; 0: not yet seen
  let tops = new Float64Array(1);
  let shown = new Map();  // block index -> its node in the frame
  let range = null;  // { from, to } rendered, inclusive
  let anchor = null;  // { line, offset }: where the view stays across a new text
  let style = "";
  let ready = false;
  let pending = 0;

  const documentOf = () => (ready ? frame.contentDocument : null);

  // The block pass runs one top-level block at a time, as markdown-it's own loop does, and each
  // block's tokens are dropped once its lines are noted: a 5 MB file's hundreds of thousands of
  // tokens so never live at once (held to the end they were some 80 MB for the page's heap).
  function split(doc) {
    shownDoc = doc;
    const text = doc.toString();
    env = {};
    const state = new md.block.State(text, md, env, []);
    const rules = md.block.ruler.getRules("");
    const from = [], to = [];
    for (let line = 0; line < state.lineMax;) {
      line = state.line = state.skipEmptyLines(line);
      if (line >= state.lineMax) break;
      if (!rules.some((rule) => rule(state, line, state.lineMax, false)) || state.line <= line) break;
      for (const token of state.tokens)
        if (token.level === 0 && token.nesting >= 0 && token.map) {
          from.push(token.map[0]);
          to.push(token.map[1]);
        }
      state.tokens.length = 0;
      line = state.line;
    }
    starts = Int32Array.from(from);
    ends = Int32Array.from(to);
    // Where each line begins, and the text's end after the last.
    lineAt = Int32Array.from(state.bMarks);
    heights = new Float64Array(starts.length);
    tops = new Float64Array(starts.length + 1);
  }

  const sourceOf = (i) => shownDoc.sliceString(lineAt[Math.min(starts[i], lineAt.length - 1)],
    lineAt[Math.min(ends[i], lineAt.length - 1)]);

  // Unseen blocks are estimated from the seen ones' height per source line.
  function layout() {
    let seen = 0, seenLines = 0;
    for (let i = 0; i < heights.length; i++)
      if (heights[i] > 0) { seen += heights[i]; seenLines += ends[i] - starts[i]; }
    const perLine = seenLines > 0 ? seen / seenLines : 24;
    for (let i = 0; i < heights.length; i++)
      tops[i + 1] = tops[i] + (heights[i] > 0 ? heights[i] : Math.max(1, ends[i] - starts[i]) * perLine);
  }

  // The last index whose `values` entry is at most `value` (the values ascending).
  function lastAtMost(values, value) {
    let low = 0, high = starts.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (values[mid] <= value) low = mid; else high = mid - 1;
    }
    return low;
  }
  // The last block starting at or above `y`; the block holding source line `line`.
  const blockAt = (y) => lastAtMost(tops, y);
  const blockOfLine = (line) => lastAtMost(starts, line);

  function place(force) {
    pending = 0;
    const page = documentOf();
    if (!page || frame.hidden) return;
    const view = frame.contentWindow;
    const blocks = page.getElementById("blocks");
    if (!starts.length) {
      blocks.replaceChildren();
      page.getElementById("before").style.height = page.getElementById("after").style.height = "0";
      shown.clear();
      range = null;
      return;
    }
    const y = view.scrollY, screen = Math.max(view.innerHeight, 1);
    if (!force && !anchor && range &&
        (range.from === 0 || tops[range.from] <= y - MARGIN * screen) &&
        (range.to === starts.length - 1 || tops[range.to + 1] >= y + (1 + MARGIN) * screen))
      return;
    let at, offset;
    if (anchor) {
      at = blockOfLine(anchor.line);
      offset = anchor.offset;
      anchor = null;
    } else {
      at = blockAt(y);
      offset = y - tops[at];
    }
    const top = tops[at] + offset;
    const from = blockAt(Math.max(0, top - AHEAD * screen));
    const to = blockAt(top + (1 + AHEAD) * screen);
    const kept = new Map();
    const nodes = [];
    for (let i = from; i <= to; i++) {
      let node = shown.get(i);
      if (!node) {
        node = page.createElement("div");
        node.className = "block";
        node.innerHTML = render(sourceOf(i), env);
      }
      kept.set(i, node);
      nodes.push(node);
    }
    shown = kept;
    blocks.replaceChildren(...nodes);
    for (let i = from; i <= to; i++) heights[i] = Math.max(shown.get(i).getBoundingClientRect().height, 0.5);
    layout();
    page.getElementById("before").style.height = tops[from] + "px";
    page.getElementById("after").style.height = tops[starts.length] - tops[to + 1] + "px";
    range = { from, to };
    const target = tops[at] + offset;
    if (Math.abs(view.scrollY - target) >= 1) view.scrollTo(0, target);
  }

  function schedule(force) {
    if (pending === 2 || (pending === 1 && !force)) return;
    // Not an animation frame: a page out of sight gets none, and its preview should still be whole
    // when shown (scroll events come once a frame already).
    if (!pending) setTimeout(() => place(pending === 2), 0);
    pending = force ? 2 : 1;
  }

  function skeleton() {
    ready = false;
    frame.onload = () => {
      ready = true;
      const view = frame.contentWindow;
      view.addEventListener("scroll", () => schedule(false), { passive: true });
      view.addEventListener("resize", () => schedule(true));
      frame.contentDocument.getElementById("style").textContent = style;
      schedule(true);
    };
    frame.srcdoc = "<!doctype html><meta charset=utf-8>" +
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'\">" +
      "<style id=style></style><div id=before></div><div id=blocks></div><div id=after></div>";
  }

  return {
    // Shows `doc` (the editor's document: `toString()`, `sliceString(from, to)`), keeping in view
    // the line that was at the top of it.
    show(doc) {
      if (doc === shownDoc && frame.srcdoc) return schedule(true);
      const page = documentOf();
      if (page && range && starts.length) {
        const view = frame.contentWindow;
        const at = blockAt(view.scrollY);
        anchor = { line: starts[at], offset: view.scrollY - tops[at] };
      }
      split(doc);
      layout();
      shown.clear();
      range = null;
      if (!frame.srcdoc) skeleton();
      else schedule(true);
    },
    setStyle(css) {
      style = css + ".block{display:flow-root}";
      const page = documentOf();
      if (page) {
        page.getElementById("style").textContent = style;
        schedule(true);
      }
    },
  };
}
