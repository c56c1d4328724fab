// Inter for Latin text, bundled into the page (no network); Chinese falls to Noto Sans CJK.
// The faces are written into each slide frame as well, since frames do not share fonts.
import inter400 from '@fontsource/inter/files/inter-latin-400-normal.woff2';
import inter600 from '@fontsource/inter/files/inter-latin-600-normal.woff2';
import inter700 from '@fontsource/inter/files/inter-latin-700-normal.woff2';

const faces = [[400, inter400], [600, inter600], [700, inter700]];

export const fontFaces = faces.map(([weight, url]) =>
  '@font-face{font-family:"Inter";font-style:normal;font-display:block;font-weight:' + weight +
  ';src:url(' + url + ') format("woff2")}').join('');

export const fontStack = '"Inter","Noto Sans CJK SC","Noto Sans CJK",sans-serif';

export function installFonts(doc) {
  const style = doc.createElement('style');
  style.textContent = fontFaces;
  doc.head.appendChild(style);
}
