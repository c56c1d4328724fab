// The slide-deck engine: reads the Markdown, asks the model for an outline and then each slide
// through the app's bridge, keeps a checkpoint after every slide so a cut-short generation can
// resume, and hands the finished deck back. Model-written slides never run script: they are
// sanitised and shown in frames without scripts.
import MarkdownIt from 'markdown-it';
import DOMPurify from 'dompurify';
import outlineSystem from './prompts/outline.txt';
import slideSystem from './prompts/slide.txt';
import { fontFaces, fontStack, installFonts } from './fonts.js';
import { extract, hideText, exportOutcome } from './deck-export.js';

const $ = (id) => document.getElementById(id);
const bridge = () => window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.swissBridge;

// ---- the bridge ---------------------------------------------------------------------------

const waiting = new Map();
let sequence = 0;

function post(cmd, args) {
  const reqId = 'r' + (++sequence);
  const handler = bridge();
  if (handler) handler.postMessage({ reqId, cmd, args: args || {} });
  return reqId;
}

function ask(cmd, args) {
  return new Promise((resolve, reject) => {
    const reqId = post(cmd, args);
    waiting.set(reqId, { resolve, reject });
  });
}

window.__swissResolve = (reqId, ok, payload) => {
  const entry = waiting.get(reqId);
  if (!entry) return;
  waiting.delete(reqId);
  if (ok) entry.resolve(payload);
  else entry.reject(new Error(typeof payload === 'string' ? payload : '请求失败'));
};

function reportError(kind, error, extra) {
  post('__js_error', { kind, message: String((error && error.message) || error || ''), extra: extra || '' });
}
window.addEventListener('error', (e) => reportError('error', e.message, (e.filename || '') + ':' + (e.lineno || 0)));
window.addEventListener('unhandledrejection', (e) => reportError('promise', e.reason));

// ---- sanitising ---------------------------------------------------------------------------

const remote = /^\s*(?:[a-z][a-z0-9+.-]*:|\/\/)/i;
const urlAttributes = ['src', 'href', 'srcset', 'xlink:href', 'action', 'formaction', 'poster', 'background'];

DOMPurify.addHook('afterSanitizeAttributes', (node) => {
  for (const name of urlAttributes) {
    const value = node.getAttribute && node.getAttribute(name);
    if (value == null || /^\s*data:image\//i.test(value)) continue;
    // Slides carry no files of their own: any other picture address would show a broken image.
    if (remote.test(value) || (name === 'src' && node.tagName === 'IMG')) node.removeAttribute(name);
  }
  if (node.hasAttribute && node.hasAttribute('style')) node.setAttribute('style', localStyle(node.getAttribute('style')));
});
DOMPurify.addHook('uponSanitizeElement', (node, data) => {
  if (data.tagName === 'style') node.textContent = localStyle(node.textContent || '');
});

// Style text with every remote reference taken out: no @import, no url() but data: images.
function localStyle(css) {
  return css.replace(/@import[^;]*;?/gi, '')
    .replace(/url\(\s*(['"]?)(?!data:image\/)[^)]*\)/gi, 'none');
}

function sanitize(html) {
  const fenced = /```(?:html)?\s*([\s\S]*?)```/i.exec(html);
  return DOMPurify.sanitize(fenced ? fenced[1] : html, {
    FORBID_TAGS: ['script', 'iframe', 'frame', 'object', 'embed', 'link', 'meta', 'base', 'form', 'input', 'button'],
    ADD_TAGS: ['style'],
    FORCE_BODY: true,
    ALLOW_UNKNOWN_PROTOCOLS: false,
  });
}

// ---- state --------------------------------------------------------------------------------

const markdown = new MarkdownIt({ html: false, linkify: false });
const deck = { title: '', outline: [], slides: [], options: {}, current: 0 };
let input = { name: '', text: '' };
let editing = false;
let running = false;

function headingOf(text) {
  const tokens = markdown.parse(text, {});
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type === 'heading_open') return (tokens[i + 1] && tokens[i + 1].content || '').trim();
  }
  return '';
}

// The document's sections as a plain outline, for a model answer that is not a usable list.
function sectionsOf(text) {
  const tokens = markdown.parse(text, {});
  const outline = [];
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type !== 'heading_open') continue;
    const title = (tokens[i + 1] && tokens[i + 1].content || '').trim();
    if (title) outline.push({ title, points: [] });
  }
  return outline.length ? outline : [{ title: input.name || '概览', points: [] }];
}

function parseOutline(answer, text) {
  const match = /\[[\s\S]*\]/.exec(answer || '');
  if (match) {
    try {
      const list = JSON.parse(match[0]);
      const pages = Array.isArray(list) ? list.filter((p) => p && typeof p.title === 'string') : [];
      if (pages.length) return pages.map((p) => ({ title: p.title, points: Array.isArray(p.points) ? p.points.map(String) : [] }));
    } catch (e) { /* a broken list falls back to the headings */ }
  }
  return sectionsOf(text);
}

// ---- preview ------------------------------------------------------------------------------

const frameStyle = fontFaces + 'html,body{margin:0;overflow:hidden;background:#fff}' +
  '.bslide{width:1280px;height:720px;position:relative;overflow:hidden;transform-origin:0 0;' +
  'font-family:' + fontStack + '}img:not([src]){display:none}';

function frameDocument(html) {
  return '<!doctype html><html><head><meta charset="utf-8"><style>' + frameStyle + '</style></head>' +
    '<body><section class="bslide">' + html + '</section></body></html>';
}

function fit() {
  const frame = $('slide');
  const doc = frame.contentDocument;
  const slide = doc && doc.querySelector('.bslide');
  if (slide) slide.style.transform = 'scale(' + (frame.clientWidth / 1280) + ')';
  if (doc && doc.body) doc.body.contentEditable = editing ? 'true' : 'false';
}

function show(index) {
  const count = deck.slides.length;
  $('empty').hidden = count > 0;
  if (!count) return;
  deck.current = Math.max(0, Math.min(index, count - 1));
  const frame = $('slide');
  frame.onload = fit;
  frame.srcdoc = frameDocument(deck.slides[deck.current]);
  $('pageNo').textContent = (deck.current + 1) + ' / ' + count;
  const strip = $('strip');
  strip.textContent = '';
  deck.slides.forEach((_, i) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = String(i + 1);
    if (i === deck.current) button.className = 'current';
    button.onclick = () => show(i);
    strip.appendChild(button);
  });
}

function setProgress(text) { $('progress').textContent = text; }
function setTitle(text) {
  const title = $('title');
  title.textContent = text || '瑞士风幻灯片';
  // A narrow pane cuts the title short; the whole of it stays a hover away.
  title.title = title.textContent;
}

// Keeps the shown slide's edits before another one is shown or the deck is written.
function keepEdits() {
  if (!editing || !deck.slides.length) return;
  const slide = $('slide').contentDocument && $('slide').contentDocument.querySelector('.bslide');
  if (slide) deck.slides[deck.current] = sanitize(slide.innerHTML);
}

window.addEventListener('resize', fit);
$('prev').onclick = () => { keepEdits(); show(deck.current - 1); };
$('next').onclick = () => { keepEdits(); show(deck.current + 1); };
$('edit').onclick = () => {
  keepEdits();
  editing = !editing;
  $('edit').setAttribute('aria-pressed', String(editing));
  $('edit').textContent = editing ? '完成编辑' : '编辑';
  fit();
  post('__edit_mode', { editing });
  if (!editing && deck.slides.length && !running) writeDeck().catch((e) => reportError('write', e));
};

// ---- generation ---------------------------------------------------------------------------

function escapeHTML(text) {
  return String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
}

function deckHTML() {
  const slides = deck.slides.map((s) => '<section class="bslide">' + s + '</section>').join('\n');
  return '<!doctype html>\n<html lang="zh-CN"><head><meta charset="utf-8"><title>' + escapeHTML(deck.title) +
    '</title><style>' + frameStyle + 'body{overflow:auto;background:#e5e7eb}.bslide{margin:0 auto 24px;background:#fff}' +
    '</style></head><body>\n' + slides + '\n</body></html>';
}

function writeDeck() { return ask('write_file', { content: deckHTML() }); }

function checkpoint() {
  return ask('ckpt_save', { json: JSON.stringify({
    title: deck.title, doneCount: deck.slides.length, totalCount: deck.outline.length,
    outline: deck.outline, slides: deck.slides, options: deck.options, input,
  }) });
}

function slidePrompt(index) {
  const page = deck.outline[index];
  const others = deck.outline.map((p, i) => (i + 1) + '. ' + p.title).join('\n');
  return '演示文稿：《' + deck.title + '》\n全部页面：\n' + others + '\n\n现在写第 ' + (index + 1) + ' 页（共 ' +
    deck.outline.length + ' 页）：' + page.title + '\n要点：\n' + page.points.map((p) => '- ' + p).join('\n') +
    '\n\n原文：\n' + input.text.slice(0, 6000);
}

async function generateSlides() {
  for (let i = deck.slides.length; i < deck.outline.length; i++) {
    setProgress('正在生成第 ' + (i + 1) + '/' + deck.outline.length + ' 页…');
    const answer = await ask('ask_llm', { system: slideSystem, prompt: slidePrompt(i) });
    deck.slides.push(sanitize(answer));
    show(i);
    await checkpoint();
  }
  await writeDeck();
  setProgress('已生成 ' + deck.slides.length + ' 页');
}

// Each reset starts a new era: a run of an earlier era ends quietly, its deck already dropped.
let era = 0;

async function run(work) {
  if (running) return;
  running = true;
  const mine = era;
  setExporting(exporting);
  let ok = false;
  try {
    await work();
    ok = true;
  } catch (e) {
    if (mine === era) {
      setProgress('生成失败：' + ((e && e.message) || e));
      reportError('generate', e);
    }
  } finally {
    if (mine === era) {
      running = false;
      setExporting(exporting);
      post('__generate_done', { ok });
    }
  }
}

// The app's account changed: every request still waiting fails, and the page shows no deck.
window.__swissReset = () => {
  era++;
  running = false;
  const pending = Array.from(waiting.values());
  waiting.clear();
  for (const entry of pending) entry.reject(new Error('账号已切换'));
  input = { name: '', text: '' };
  deck.title = '';
  deck.outline = [];
  deck.slides = [];
  deck.options = {};
  deck.current = 0;
  if (editing) $('edit').click();
  $('slide').srcdoc = '';
  $('pageNo').textContent = '';
  $('strip').textContent = '';
  $('exportResult').textContent = '';
  setTitle('');
  setProgress('');
  setExporting(false);
  show(0);
};

window.__swissOpenMarkdown = (doc) => {
  input = { name: String((doc && doc.name) || ''), text: String((doc && doc.text) || '') };
};

window.__swissGenerate = (options) => run(async () => {
  if (!input.text) input.text = String(await ask('read_file') || '');
  deck.options = options || {};
  deck.title = headingOf(input.text) || input.name || '未命名';
  deck.outline = [];
  deck.slides = [];
  setTitle(deck.title);
  show(0);
  setProgress('正在规划大纲…');
  const target = Number(deck.options.targetPages) || 0;
  const prompt = (target > 0 ? '页数：' + target + ' 页\n\n' : '') + input.text;
  deck.outline = parseOutline(await ask('ask_llm', { system: outlineSystem, prompt }), input.text);
  await checkpoint();
  await generateSlides();
});

window.__swissResumeGenerate = (saved) => run(async () => {
  const state = saved && typeof saved === 'object' ? saved : {};
  input = state.input && typeof state.input.text === 'string' ? state.input : input;
  if (!input.text) input.text = String(await ask('read_file') || '');
  deck.title = typeof state.title === 'string' && state.title ? state.title : (headingOf(input.text) || '未命名');
  deck.options = state.options || {};
  deck.outline = Array.isArray(state.outline) && state.outline.length ? state.outline : [];
  deck.slides = Array.isArray(state.slides) ? state.slides.map((s) => sanitize(String(s))) : [];
  setTitle(deck.title);
  show(deck.slides.length - 1);
  if (!deck.outline.length) {
    deck.outline = parseOutline(await ask('ask_llm', { system: outlineSystem, prompt: input.text }), input.text);
    await checkpoint();
  }
  await generateSlides();
});

window.__swissLoadDeck = (payload) => {
  const html = String((payload && payload.html) || '');
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  deck.title = parsed.title || '';
  deck.slides = Array.from(parsed.querySelectorAll('.bslide, .canvas-card')).map((s) => sanitize(s.innerHTML));
  setTitle(deck.title);
  setProgress('');
  show(0);
};

window.__swissDeckCount = () => deck.slides.length;
window.__swissDeckGoto = (i) => { keepEdits(); show(Number(i) || 0); };
window.__swissDeckExtract = () => extract($('slide'));
window.__swissDeckHideText = (hidden) => hideText($('slide'), hidden === true);
window.__swissSetTheme = (theme) => {
  document.documentElement.dataset.theme = theme === 'dark' ? 'dark' : 'light';
};

// ---- exports and sharing ------------------------------------------------------------------

const exportCommands = {
  pptx: () => ask('export_pptx', { name: deckName() }),
  pdf: () => ask('export_pdf_render', { name: deckName() }),
  html: () => ask('export_pdf', { name: deckName(), content: deck.slides.length ? deckHTML() : '' }),
  share: () => ask('publish_share', { name: deckName(), content: deck.slides.length ? deckHTML() : '' }),
};
let exporting = false;

function deckName() { return deck.title || input.name || '瑞士风幻灯片'; }

function setExporting(busy) {
  exporting = busy;
  for (const id of ['exportPptx', 'exportPdf', 'exportHtml', 'share']) $(id).disabled = busy || running;
}

// One export or the share at a time: the PPTX and PDF exports walk the preview themselves.
window.exportAs = (kind) => {
  const command = exportCommands[kind];
  if (!command || exporting) return false;
  keepEdits();
  setExporting(true);
  $('exportResult').textContent = kind === 'share' ? '正在发布…' : '正在导出…';
  $('exportResult').className = 'export-result';
  command().then((payload) => {
    $('exportResult').textContent = exportOutcome(kind, true, String(payload == null ? '' : payload));
  }, (error) => {
    $('exportResult').textContent = exportOutcome(kind, false, (error && error.message) || String(error));
    $('exportResult').className = 'export-result failed';
  }).finally(() => setExporting(false));
  return true;
};

$('exportPptx').onclick = () => window.exportAs('pptx');
$('exportPdf').onclick = () => window.exportAs('pdf');
$('exportHtml').onclick = () => window.exportAs('html');
$('share').onclick = () => window.exportAs('share');

installFonts(document);
show(0);
