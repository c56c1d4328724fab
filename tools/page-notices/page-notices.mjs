#!/usr/bin/env node
// Writes the third-party notices of one shipped page from the esbuild metafiles of its bundles:
// every package whose files went into a bundle, with its version, licence id and the full text
// of its licence and notice files. Paths in the metafiles are relative to the working folder.
// The output has no times and no absolute paths, so a build repeats it byte for byte.
// A package that ships no licence file takes its text from tools/page-notices/licences/<name>/;
// a package with neither fails the build, so nothing is bundled without its licence.
// A bundled file that is itself a pre-built bundle (a browserify or webpack build with its source
// map beside it) carries packages of its own: each is listed as inside that bundle, with the
// licence of its copy installed beside the pages, or else with the id bundled-licences.json
// keeps for it and that licence's standard text; a package in neither fails the build.
//
//   node page-notices.mjs --page <name> --out <file> <metafile>...
//   node page-notices.mjs --app --out <file> [--copyright <file>]
//                         [--extra <title>=<licence>=<files>=<comment>=<file>]... <metafile>...
//     the program's one notices file: the packages of every page, then the other parts
//     (icon sets, libraries compiled in) each under its title; with --copyright also the
//     paragraphs of the package's machine-readable copyright file (DEP-5) for the same parts:
//     one per package and one per pre-built bundle, naming the packages inside it, then each
//     licence's text once, as a paragraph of its own. <files> is the extra part's Files: field (a
//     path of the source it comes from) and <comment> (may be empty) says where that source is.
import { readFileSync, readdirSync, writeFileSync, existsSync, statSync } from "node:fs";
import path from "node:path";

const LICENCE_FILE = /^(licen[cs]e|copying|notice)([-._][^/]*)?$/i;
const CODE_FILE = /\.(c?js|mjs|ts|json|map)$/i;
const RULE = "=".repeat(80);
const SUPPLEMENTS = path.join(path.dirname(new URL(import.meta.url).pathname), "licences");
const THIN = "-".repeat(80);
const BUNDLED = JSON.parse(readFileSync(
  path.join(path.dirname(new URL(import.meta.url).pathname), "bundled-licences.json"), "utf8"));

function usage(message) {
  process.stderr.write(`page-notices: ${message}\n` +
    "usage: node page-notices.mjs --page <name> --out <file> <metafile>...\n" +
    "       node page-notices.mjs --app --out <file> [--copyright <file>]\n" +
    "                             [--extra <title>=<licence>=<files>=<comment>=<file>]... <metafile>...\n");
  process.exit(2);
}

function parseArgs(argv) {
  const args = { page: "", app: false, out: "", copyright: "", extras: [], metafiles: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--page") args.page = argv[++i] ?? "";
    else if (argv[i] === "--app") args.app = true;
    else if (argv[i] === "--out") args.out = argv[++i] ?? "";
    else if (argv[i] === "--copyright") args.copyright = argv[++i] ?? "";
    else if (argv[i] === "--extra") {
      const [title, licence, files, comment, ...file] = (argv[++i] ?? "").split("=");
      if (!title || !licence || !files || comment === undefined || file.length === 0)
        usage("--extra takes <title>=<licence>=<files>=<comment>=<file>");
      args.extras.push({ title, licence, files, comment, file: file.join("=") });
    } else args.metafiles.push(argv[i]);
  }
  if ((!args.page && !args.app) || !args.out || args.metafiles.length === 0)
    usage("missing arguments");
  return args;
}

function readJson(file) {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch {
    return null;
  }
}

// The licence id as package.json states it: a string, an old {type} object or a list of those.
// An old "MIT/Apache-2.0" is a choice, written as SPDX does ("(MIT OR Apache-2.0)").
function licenceId(manifest) {
  const spdx = (id) => (/^[\w.+-]+(\/[\w.+-]+)+$/.test(id) ? `(${id.split("/").join(" OR ")})` : id);
  const one = (entry) => spdx(typeof entry === "string" ? entry : entry?.type ?? "");
  if (manifest.license) return one(manifest.license) || "not stated";
  if (Array.isArray(manifest.licenses)) {
    const ids = manifest.licenses.map(one).filter(Boolean);
    if (ids.length) return ids.join(" OR ");
  }
  return "not stated";
}

function licenceFiles(dir) {
  let names;
  try {
    names = readdirSync(dir);
  } catch {
    return [];
  }
  return names
    .filter((name) => LICENCE_FILE.test(name) && !CODE_FILE.test(name))
    .filter((name) => statSync(path.join(dir, name)).isFile())
    .sort();
}

// The folder right below the last node_modules segment (two for a scoped name), or null for
// a file of the page itself.
function packageRootOf(file) {
  const parts = file.split(path.sep);
  const at = parts.lastIndexOf("node_modules");
  if (at < 0 || at + 1 >= parts.length - 1) return null;
  const depth = parts[at + 1].startsWith("@") ? 2 : 1;
  return parts.slice(0, at + 1 + depth).join(path.sep);
}

// The nearest package.json with a name at or above the file's folder, within its package.
function owningPackage(file) {
  const root = packageRootOf(file);
  if (!root) return null;
  for (let dir = path.dirname(file); dir.length >= root.length; dir = path.dirname(dir)) {
    const manifest = existsSync(path.join(dir, "package.json"))
      ? readJson(path.join(dir, "package.json")) : null;
    if (manifest?.name) return { root, manifest };
    if (dir === root) break;
  }
  const parts = root.split(path.sep);
  return { root, manifest: { name: parts.slice(parts.lastIndexOf("node_modules") + 1).join("/") } };
}

// The packages inside a pre-built bundle, by its source map: each source's folder below the
// last node_modules segment (two for a scoped name).
function packagesInsideBundle(file) {
  const map = readJson(`${file}.map`);
  if (!Array.isArray(map?.sources)) return [];
  const names = new Set();
  for (const source of map.sources) {
    const parts = String(source).split("/");
    const at = parts.lastIndexOf("node_modules");
    if (at < 0 || at + 1 >= parts.length - 1) continue;
    names.add(parts[at + 1].startsWith("@") ? `${parts[at + 1]}/${parts[at + 2]}` : parts[at + 1]);
  }
  return [...names].sort();
}

// The installed copy of `name` that a file in `dir` would load, or null.
function installedPackage(name, dir) {
  for (let at = dir; ; at = path.dirname(at)) {
    const root = path.join(at, "node_modules", ...name.split("/"));
    const manifest = readJson(path.join(root, "package.json"));
    if (manifest?.name === name) return { root, manifest };
    if (path.dirname(at) === at) return null;
  }
}

function addInsideBundle(packages, bundle, file) {
  const bundleOwner = owningPackage(file);
  const inside = `${bundleOwner.manifest.name}/${path.relative(bundleOwner.root, file)
    .split(path.sep).join("/")}`;
  const missing = [];
  for (const name of packagesInsideBundle(file)) {
    if (name === bundleOwner.manifest.name) continue;
    const installed = installedPackage(name, path.dirname(file));
    const key = `${name}@inside:${inside}`;
    if (packages.has(key)) continue;
    const entry = { name, version: "", inside, texts: new Map() };
    if (installed) {
      entry.licence = licenceId(installed.manifest);
      for (const licence of licenceFiles(installed.root))
        entry.texts.set(`${licence} (of ${name}@${installed.manifest.version ?? "unknown"})`,
          readFileSync(path.join(installed.root, licence), "utf8"));
    } else if (BUNDLED.licences[name]) {
      entry.licence = BUNDLED.licences[name];
    } else {
      missing.push(name);
      continue;
    }
    if (entry.texts.size === 0) {
      for (const id of entry.licence.replace(/[()]/g, "").split(/ (?:AND|OR) /)) {
        const standard = path.join(SUPPLEMENTS, "_spdx", id);
        if (existsSync(standard)) entry.texts.set(`${id} (standard text)`, readFileSync(standard, "utf8"));
      }
    }
    packages.set(key, entry);
  }
  if (missing.length) {
    process.stderr.write(`page-notices: ${inside} bundles ${missing.join(", ")}, which the notices ` +
      "do not list; add each licence id to tools/page-notices/bundled-licences.json\n");
    process.exit(1);
  }
}

function collectPackages(metafiles) {
  const packages = new Map();
  for (const metafile of metafiles) {
    const meta = readJson(metafile);
    if (!meta?.inputs) usage(`cannot read the metafile ${path.basename(metafile)}`);
    for (const input of Object.keys(meta.inputs)) {
      // Namespaced inputs ("(disabled):fs", "<runtime>") are no files of a package.
      if (/^[^/\\]*:/.test(input) || input.startsWith("<")) continue;
      const file = path.resolve(input);
      const owner = owningPackage(file);
      if (!owner) continue;
      if (existsSync(`${file}.map`)) addInsideBundle(packages, owner, file);
      const version = owner.manifest.version ?? "unknown";
      const key = `${owner.manifest.name}@${version}`;
      const entry = packages.get(key) ?? {
        name: owner.manifest.name, version, licence: licenceId(owner.manifest), texts: new Map(),
      };
      packages.set(key, entry);
      // The package's own files, and those of any folder between it and the file (a data
      // folder inside a package may carry a licence of its own).
      for (let dir = path.dirname(file); ; dir = path.dirname(dir)) {
        for (const name of licenceFiles(dir)) {
          const label = path.relative(owner.root, path.join(dir, name)).split(path.sep).join("/");
          if (!entry.texts.has(label))
            entry.texts.set(label, readFileSync(path.join(dir, name), "utf8"));
        }
        if (dir.length <= owner.root.length) break;
      }
    }
  }
  // A package published without its licence file: the text kept beside this script.
  for (const entry of packages.values()) {
    if (entry.texts.size > 0) continue;
    const dir = path.join(SUPPLEMENTS, ...entry.name.split("/"));
    for (const name of licenceFiles(dir))
      entry.texts.set(name, readFileSync(path.join(dir, name), "utf8"));
  }
  const missing = [...packages.values()].filter((entry) => entry.texts.size === 0);
  if (missing.length) {
    for (const entry of missing) {
      process.stderr.write(`page-notices: ${entry.name}@${entry.version} ships no licence text; ` +
        `add it as tools/page-notices/licences/${entry.name}/LICENSE\n`);
    }
    process.exit(1);
  }
  // Plain code-unit order, the same on every machine and locale.
  const order = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  return [...packages.values()]
    .sort((a, b) => order(a.name, b.name) || order(a.version, b.version));
}

function title(p) {
  return p.inside ? `${p.name} (inside ${p.inside})` : `${p.name}@${p.version}`;
}

function normalise(text) {
  return text.replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n").replace(/[ \t]+$/gm, "").trim();
}

function render(page, packages) {
  const lines = [
    `Third-party notices of the ${page} page`,
    "",
    "The scripts, styles and fonts of this page are bundled from the packages below; each is",
    "used under its own licence, whose text follows its name.",
    "",
    ...packages.map((p) => `  ${title(p)}: ${p.licence}`),
  ];
  for (const p of packages) {
    lines.push("", RULE, `${title(p)}`, `Licence: ${p.licence}`, THIN);
    const labels = [...p.texts.keys()].sort();
    labels.forEach((label, i) => {
      if (i > 0) lines.push("");
      lines.push(`[${label}]`, "", normalise(p.texts.get(label)));
    });
  }
  return lines.join("\n") + "\n";
}

// The program's notices: every page's packages once, then the other parts under their titles.
function renderApp(packages, extras) {
  const lines = [
    "Velto: third-party notices (开源许可)",
    "",
    "Velto includes the work of others, each used under its own licence, whose text follows.",
    "The program's pages bundle the npm packages listed first (their fonts among them); the",
    "other parts follow. The shared libraries Velto loads from the system (Qt and the others",
    "its package depends on) carry their notices in their own packages.",
    "",
    ...extras.map((e) => `  ${e.title}`),
    ...packages.map((p) => `  ${title(p)}: ${p.licence}`),
  ];
  for (const e of extras) {
    lines.push("", RULE, e.title, THIN, normalise(readFileSync(e.file, "utf8")));
  }
  return render("", packages).replace(/^[^]*?(?=\n={80}\n)/, () => lines.join("\n"));
}

// Where the pages' packages are installed, as the copyright file names their files: the pages'
// folder of the source tree, where package-lock.json pins them (the build installs a copy).
const MODULES = "resources/web/node_modules";
// Licences whose text Debian keeps in /usr/share/common-licenses, under these names.
const COMMON_LICENCES = { "Apache-2.0": "Apache-2.0", "MPL-2.0": "MPL-2.0", "GPL-3.0-or-later": "GPL-3" };

// An expression without the parentheses that enclose all of it ("(MIT OR X)" is "MIT OR X").
function unwrapped(spdx) {
  let text = spdx.trim();
  for (;;) {
    let depth = 0;
    let closesAtEnd = text.startsWith("(");
    for (let i = 0; closesAtEnd && i < text.length - 1; i++) {
      depth += text[i] === "(" ? 1 : text[i] === ")" ? -1 : 0;
      if (depth === 0) closesAtEnd = false;
    }
    if (!closesAtEnd || !text.endsWith(")")) return text;
    text = text.slice(1, -1).trim();
  }
}

// An SPDX expression in DEP-5's words, and the licence ids it names.
function dep5Licence(spdx) {
  return unwrapped(spdx).replace(/ AND /g, " and ").replace(/ OR /g, " or ");
}
function licenceIds(spdx) {
  return spdx.replace(/[()]/g, "").split(/ (?:AND|OR) /).filter(Boolean);
}
// Several parts' expressions joined by AND, each kept whole: a choice one part offers stays a
// choice in parentheses (jszip's "MIT OR GPL-3.0-or-later" is no GPL-3 code in the bundle).
function allOf(expressions) {
  const terms = [];
  for (const spdx of expressions) {
    const whole = unwrapped(spdx);
    const parts = / OR /.test(whole) ? [`(${whole})`] : licenceIds(whole);
    for (const term of parts) if (!terms.includes(term)) terms.push(term);
  }
  return terms.join(" AND ");
}

// The copyright lines of licence texts, without the word (a template's placeholders are none).
function copyrightLines(texts) {
  const lines = [];
  for (const text of texts) {
    // A line may run several notices together ("… (url) Inter-Italic.ttf: Copyright …"): each
    // "Copyright" after the first, with the file name before it, starts a notice of its own.
    const notices = normalise(text).split("\n")
      .flatMap((raw) => raw.trim().split(/\s+(?:\S+:\s*)?(?=copyright\s+(?:\(c\)|©|\d))/i));
    for (const notice of notices) {
      const line = notice.replace(/^Copyright:\s*/i, "Copyright ");
      if (!/^(copyright\b:?\s*(\(c\)|©|\d)|\(c\)\s*\d|©)/i.test(line) ||
          /<(year|copyright|owner|holder|name)/i.test(line)) continue;
      const holder = line.replace(/^copyright\s*/i, "");
      if (holder && !lines.includes(holder)) lines.push(holder);
    }
  }
  return lines;
}

// The holders a package's own licence files name (a standard text names none).
function holdersOf(p) {
  const own = [...p.texts.entries()].filter(([label]) => !label.endsWith("(standard text)"));
  const found = copyrightLines(own.map(([, text]) => text));
  return found.length ? found : [`the authors of ${p.name}`];
}

// A field's value over several lines: continuation lines start with a space, an empty one is " .".
function field(name, lines) {
  const [first, ...rest] = lines;
  return [`${name}: ${first}`, ...rest.map((line) => (line ? ` ${line}` : " ."))];
}

function renderCopyright(packages, extras) {
  const paragraphs = [];
  const used = new Set();
  const paragraph = (files, holders, licence, comment) => {
    licenceIds(licence).forEach((id) => used.add(id));
    paragraphs.push([
      `Files: ${files}`,
      ...field("Copyright", holders),
      `License: ${dep5Licence(licence)}`,
      ...field("Comment", comment),
    ].join("\n"));
  };
  for (const e of extras) {
    const text = readFileSync(e.file, "utf8");
    const holders = copyrightLines([text]);
    paragraph(e.files, holders.length ? holders : [`the authors of ${e.title}`], e.licence,
      [`${e.title}.`, ...(e.comment ? [e.comment] : [])]);
  }
  const direct = packages.filter((p) => !p.inside);
  for (const p of direct) {
    paragraph(`${MODULES}/${p.name}/*`, holdersOf(p), p.licence, [`${p.name} ${p.version}, bundled into the pages of usr/lib/velto/libvelto-signed-in.so.`]);
  }
  // A pre-built bundle holds the packages it was built from: its paragraph comes after its
  // owner's, whose licence it carries too, and names each of them.
  const bundles = new Map();
  for (const p of packages.filter((p) => p.inside)) {
    if (!bundles.has(p.inside)) bundles.set(p.inside, []);
    bundles.get(p.inside).push(p);
  }
  for (const [bundle, inside] of bundles) {
    const owner = direct.find((p) => bundle.startsWith(`${p.name}/`));
    const parts = owner ? [owner, ...inside] : inside;
    const holders = [];
    for (const p of parts) {
      for (const line of holdersOf(p)) if (!holders.includes(line)) holders.push(line);
    }
    paragraph(`${MODULES}/${bundle}`, holders, allOf(parts.map((p) => p.licence)), [
      `A pre-built bundle of ${owner ? owner.name : bundle}, holding the packages:`,
      ...inside.map((p) => `${p.name} (${dep5Licence(p.licence)})`)]);
  }
  // Each licence's text once: the standard text where one is kept beside this script, Debian's
  // copy for the long ones, else the text of the first package under that licence alone.
  for (const id of [...used].sort()) {
    let text = null;
    const standard = path.join(SUPPLEMENTS, "_spdx", id);
    if (existsSync(standard)) text = readFileSync(standard, "utf8");
    else if (COMMON_LICENCES[id])
      text = `On Debian systems, the full text of this licence is in ` +
        `/usr/share/common-licenses/${COMMON_LICENCES[id]}.`;
    else {
      const sole = packages.find((p) => p.licence === id && p.texts.size > 0);
      if (sole) text = [...sole.texts.values()][0];
    }
    if (text === null) {
      process.stderr.write(`page-notices: no text for the licence ${id}\n`);
      process.exit(1);
    }
    paragraphs.push(field("License", [id, ...normalise(text).split("\n")]).join("\n"));
  }
  return paragraphs.join("\n\n") + "\n";
}

const args = parseArgs(process.argv.slice(2));
const packages = collectPackages(args.metafiles);
writeFileSync(args.out, args.app ? renderApp(packages, args.extras) : render(args.page, packages));
if (args.app && args.copyright) writeFileSync(args.copyright, renderCopyright(packages, args.extras));
