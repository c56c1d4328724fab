// The pdf.js worker, a bundle of its own beside the page: parsing runs off the page's thread.
import "pdfjs-dist/legacy/build/pdf.worker.mjs";
