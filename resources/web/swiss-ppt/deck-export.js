// The deck side the app's exports read: the shown slide's elements in 1280 × 720 points, its
// text hidden for a background picture, and the export and share buttons.

const SLIDE_W = 1280;

function transparent(color) {
  return !color || color === 'transparent' || /rgba\([^)]*,\s*0(\.0*)?\s*\)$/.test(color);
}

function alignOf(style) {
  const a = style.textAlign;
  if (a === 'center') return 'center';
  if (a === 'right' || a === 'end') return 'right';
  return 'left';
}

function isBlock(style) {
  return !/^inline/.test(style.display) && style.display !== 'contents';
}

// The frame's slide, its scale on screen and its top-left corner.
function slideOf(frame) {
  const doc = frame && frame.contentDocument;
  const slide = doc && doc.querySelector('.bslide');
  if (!slide) return null;
  const r = slide.getBoundingClientRect();
  return { doc, slide, scale: r.width / SLIDE_W || 1, left: r.left, top: r.top };
}

function boxOf(el, at) {
  const r = el.getBoundingClientRect();
  const round = (v) => Math.round(v * 100) / 100;
  return { x: round((r.left - at.left) / at.scale), y: round((r.top - at.top) / at.scale),
    w: round(r.width / at.scale), h: round(r.height / at.scale) };
}

// Whether some block below `el` carries text of its own: then `el` is not a text leaf.
function hasTextBlockInside(el, win) {
  for (const child of el.children) {
    const style = win.getComputedStyle(child);
    if (style.display === 'none') continue;
    if (isBlock(style) && child.innerText.trim()) return true;
    if (hasTextBlockInside(child, win)) return true;
  }
  return false;
}

export function extract(frame) {
  const at = slideOf(frame);
  if (!at) return '';
  const win = at.doc.defaultView;
  const elements = [];
  const slideStyle = win.getComputedStyle(at.slide);
  const bodyStyle = win.getComputedStyle(at.doc.body);
  const bg = !transparent(slideStyle.backgroundColor) ? slideStyle.backgroundColor
    : (!transparent(bodyStyle.backgroundColor) ? bodyStyle.backgroundColor : 'rgb(255, 255, 255)');
  const all = [at.slide].concat(Array.from(at.slide.querySelectorAll('*')));
  for (const el of all) {
    const style = win.getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden' || /^(STYLE|SCRIPT|BR)$/.test(el.tagName)) continue;
    const box = boxOf(el, at);
    if (box.w <= 1 || box.h <= 1) continue;
    if (el !== at.slide && !transparent(style.backgroundColor)) {
      elements.push(Object.assign({ type: 'box' }, box,
        { fill: style.backgroundColor, radius: parseFloat(style.borderTopLeftRadius) || 0 }));
    }
    if (!isBlock(style) && el !== at.slide) continue;
    const text = (el.innerText || '').trim();
    if (!text || hasTextBlockInside(el, win)) continue;
    elements.push(Object.assign({ type: 'text' }, box, {
      text, size: parseFloat(style.fontSize) || 16, weight: parseInt(style.fontWeight, 10) || 400,
      color: style.color, align: alignOf(style),
    }));
  }
  return JSON.stringify({ elements, bg });
}

export function hideText(frame, hidden) {
  const at = slideOf(frame);
  if (!at) return false;
  let style = at.doc.getElementById('swiss-hide-text');
  if (hidden && !style) {
    style = at.doc.createElement('style');
    style.id = 'swiss-hide-text';
    style.textContent = '.bslide,.bslide *{color:transparent!important;-webkit-text-fill-color:transparent!important;' +
      'text-shadow:none!important;caret-color:transparent!important}';
    at.doc.head.appendChild(style);
  } else if (!hidden && style) {
    style.remove();
  }
  return true;
}

// What a bridge answer says to the user beside the buttons.
export function exportOutcome(kind, ok, payload) {
  if (payload === 'cancelled') return '已取消';
  if (!ok) return (kind === 'share' ? '分享失败：' : '导出失败：') + payload;
  if (kind === 'share') return '分享链接已复制：' + payload;
  return kind === 'pptx' ? 'PPTX 已保存到下载文件夹' : '已导出';
}
