// A deck's drawing, a few slides at a time. pptxtojson reads every slide of a package at once, so
// each slice hands it the package's own zip with a content-types list naming only that slice's
// slides. Its source is used, not its prebuilt bundle: that one carries a JSZip of its own and
// transpiled async code, and the source shares the page's JSZip, whose zip is already open.
import JSZip from "jszip";
import { parse } from "pptxtojson/src/pptxtojson.js";

const TYPES = "[Content_Types].xml";
const SLIDE = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
const OPTIONS = { imageMode: "base64", videoMode: "none", audioMode: "none" };
const number = (part) => +/(\d+)\.xml/.exec(part)[1];

// The slide parts in the order pptxtojson draws them (as the content types list them, by their
// number), or null when its reading of the list could differ from this one: the deck is then
// drawn whole, as pptxtojson reads it.
export async function slideParts(zip) {
  const file = zip.file(TYPES);
  if (!file) return null;
  const xml = new DOMParser().parseFromString(await file.async("string"), "application/xml");
  if (xml.getElementsByTagName("parsererror").length || xml.documentElement.nodeName !== "Types") return null;
  const overrides = Array.from(xml.documentElement.children).filter((node) => node.nodeName === "Override");
  if (overrides.length < 2) return null;
  const parts = [];
  for (const item of overrides) {
    if (item.getAttribute("ContentType") !== SLIDE) continue;
    const name = item.getAttribute("PartName") || "";
    if (/[&<>"']/.test(name) || !/(\d+)\.xml/.test(name)) return null;
    parts.push(name.substr(1));
  }
  return parts.sort((a, b) => number(a) - number(b));
}

// pptxtojson's reading of `parts` (all of them, as listed, when null): { slides, size }.
export function parseSlides(zip, parts) {
  const listed = parts && "<Types>" + parts.map((part) => `<Override PartName="/${part}" ContentType="${SLIDE}"/>`).join("") +
    // A list of one would read as an object, not a list.
    `<Override PartName="/ppt/presentation.xml" ContentType="application/xml"/></Types>`;
  const view = { file: (name) => (listed && name === TYPES ? { async: async () => listed } : zip.file(name)) };
  // parse() opens its input with JSZip.loadAsync before its first await: the zip is handed over
  // there, and JSZip is itself again before anything else runs.
  const load = JSZip.loadAsync;
  JSZip.loadAsync = () => Promise.resolve(view);
  try {
    return parse(view, OPTIONS);
  } finally {
    JSZip.loadAsync = load;
  }
}
