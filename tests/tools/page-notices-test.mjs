#!/usr/bin/env node
// The notices tool against packages made here: a bundled package's licence file lands in the
// notices, a package published without one takes the text kept beside the tool, and a package
// with neither fails the run (the build) with its name.
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import path from "node:path";
import assert from "node:assert/strict";

const tool = path.resolve(process.argv[2]);
const work = mkdtempSync(path.join(tmpdir(), "page-notices-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

function bundledPackage(name, licenceText) {
  const dir = path.join(work, "node_modules", ...name.split("/"));
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, "package.json"), JSON.stringify({ name, version: "1.2.3", license: "MIT" }));
  writeFileSync(path.join(dir, "index.js"), "export default 1;\n");
  if (licenceText) writeFileSync(path.join(dir, "LICENSE"), licenceText);
  return `node_modules/${name}/index.js`;
}

function run(...inputs) {
  const metafile = path.join(work, "meta.json");
  writeFileSync(metafile, JSON.stringify({ inputs: Object.fromEntries(inputs.map((i) => [i, {}])) }));
  const out = path.join(work, "NOTICES.txt");
  rmSync(out, { force: true });
  const result = spawnSync(process.execPath, [tool, "--page", "test", "--out", out, metafile],
    { cwd: work, encoding: "utf8" });
  let text = "";
  try { text = readFileSync(out, "utf8"); } catch {}
  return { status: result.status, stderr: result.stderr, text };
}

const withFile = bundledPackage("with-licence", "The licence of with-licence.\n");
// Published without its licence file; the tree keeps its text.
const kept = bundledPackage("@fortune-sheet/core", null);
const none = bundledPackage("no-licence-anywhere", null);

const good = run(withFile, kept);
assert.equal(good.status, 0, good.stderr);
assert.match(good.text, /^with-licence@1\.2\.3\n[^]*The licence of with-licence\./m);
assert.match(good.text, /^@fortune-sheet\/core@1\.2\.3\n[^]*published without a licence file/m);

const bad = run(withFile, none);
assert.equal(bad.status, 1);
assert.match(bad.stderr, /no-licence-anywhere@1\.2\.3 ships no licence text/);
assert.equal(bad.text, "");
console.log("page-notices: every case passed");
