#!/usr/bin/env node
// Writes the third-party notices of one shipped page from the esbuild metafiles of its bundles:
// every package whose files went into a bundle, with its version, licence id and the full text
// of its licence and notice files. Paths in the metafiles are relative to the working folder.
// The output has no times and no absolute paths, so a build repeats it byte for byte.
//
//   node page-notices.mjs --page <name> --out <file> <metafile>...
import { readFileSync, readdirSync, writeFileSync, existsSync, statSync } from "node:fs";
import path from "node:path";

const LICENCE_FILE = /^(licen[cs]e|copying|notice)([-._][^/]*)?$/i;
const CODE_FILE = /\.(c?js|mjs|ts|json|map)$/i;
const RULE = "=".repeat(80);
const THIN = "-".repeat(80);

function usage(message) {
  process.stderr.write(`page-notices: ${message}\n` +
    "usage: node page-notices.mjs --page <name> --out <file> <metafile>...\n");
  process.exit(2);
}

function parseArgs(argv) {
  const args = { page: "", out: "", metafiles: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--page") args.page = argv[++i] ?? "";
    else if (argv[i] === "--out") args.out = argv[++i] ?? "";
    else args.metafiles.push(argv[i]);
  }
  if (!args.page || !args.out || args.metafiles.length === 0) usage("missing arguments");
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
function licenceId(manifest) {
  const one = (entry) => (typeof entry === "string" ? entry : entry?.type ?? "");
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
  // Plain code-unit order, the same on every machine and locale.
  const order = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  return [...packages.values()]
    .sort((a, b) => order(a.name, b.name) || order(a.version, b.version));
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
    ...packages.map((p) => `  ${p.name}@${p.version}: ${p.licence}`),
  ];
  for (const p of packages) {
    lines.push("", RULE, `${p.name}@${p.version}`, `Licence: ${p.licence}`, THIN);
    const labels = [...p.texts.keys()].sort();
    if (labels.length === 0) {
      lines.push("The package ships no licence file; its package.json states the licence " +
        `${p.licence}.`);
    }
    labels.forEach((label, i) => {
      if (i > 0) lines.push("");
      lines.push(`[${label}]`, "", normalise(p.texts.get(label)));
    });
  }
  return lines.join("\n") + "\n";
}

const args = parseArgs(process.argv.slice(2));
writeFileSync(args.out, render(args.page, collectPackages(args.metafiles)));
