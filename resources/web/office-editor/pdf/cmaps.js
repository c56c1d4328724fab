// The character maps of pdf.js, bundled into the page: the page fetches nothing, and a CJK
// PDF whose fonts name a predefined CMap still shows its text.
import { CMapCompressionType } from "pdfjs-dist/legacy/build/pdf.mjs";

// Each map is its own lazily evaluated module of the bundle, read only when a font names it.
const load = (name) => import(`../../../node_modules/pdfjs-dist/cmaps/${name}.bcmap`);

export class BundledCMapReaderFactory {
  constructor() {}
  async fetch({ name }) {
    if (!/^[A-Za-z0-9_.-]+$/.test(name || "")) throw new Error("字符映射名称无效");
    let module;
    try { module = await load(name); } catch { throw new Error("缺少字符映射 " + name); }
    return { cMapData: module.default, compressionType: CMapCompressionType.BINARY };
  }
}
