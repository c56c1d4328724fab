// The PDF view's own rules, added to the page when a PDF opens: the pages as paper on the
// editor's background, and pdf.js's text layer laid transparently over each page.
export const pdfStyle = `
.pdf-scroll { flex: 1; min-width: 0; overflow: auto; background: var(--bar); padding: 16px 0; }
.pdf-sheet { position: relative; margin: 0 auto 16px; background: #ffffff;
  box-shadow: 0 1px 3px rgba(0, 0, 0, .12), 0 0 0 1px var(--line); }
:root[data-theme="dark"] .pdf-sheet { box-shadow: 0 1px 4px rgba(0, 0, 0, .5); }
.pdf-sheet canvas { position: absolute; inset: 0; width: 100%; height: 100%; }
.pdf-sheet .textLayer { position: absolute; text-align: initial; inset: 0; overflow: clip;
  line-height: 1; text-size-adjust: none; forced-color-adjust: none; transform-origin: 0 0;
  z-index: 2; }
.pdf-sheet .textLayer :is(span, br) { color: transparent; position: absolute; white-space: pre;
  cursor: text; transform-origin: 0% 0%; }
.pdf-sheet .textLayer span.markedContent { top: 0; height: 0; }
.pdf-sheet .textLayer ::selection { background: rgba(51, 112, 255, .3); }
.pdf-sheet .textLayer br::selection { background: transparent; }
.pdf-sheet .textLayer .endOfContent { display: block; position: absolute; inset: 100% 0 0;
  z-index: -1; cursor: default; user-select: none; }
.pdf-note { position: absolute; z-index: 3; width: 18px; height: 18px; border-radius: 4px;
  background: #ffd43b; color: #5c4400; font: 12px/18px sans-serif; text-align: center;
  box-shadow: 0 1px 2px rgba(0, 0, 0, .3); cursor: default; }
.pdf-number { position: absolute; right: 8px; bottom: -20px; color: var(--muted); font-size: 11px; }
.pdf-message { margin: 48px auto; max-width: 420px; text-align: center; color: var(--muted); }
.bar .lock { color: var(--muted); border: 1px solid var(--line); border-radius: 10px; padding: 0 8px; }
`;
