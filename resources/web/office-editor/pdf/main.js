// The PDF kind's bundle, loaded by editor.js when the page opens a PDF.
import { startPdfEditor } from "./page.js";

startPdfEditor();
