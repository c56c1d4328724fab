#!/usr/bin/env bash
# Counts, per formula engine, the results of the LibreOffice-made function table that equal
# LibreOffice's (see measure.mjs). Uses the build folder's page packages (scripts/build makes
# them): `tools/formula-table/measure.sh [build folder] [--list]`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
modules="$build/pages/node_modules"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
NODE_PATH="$modules" "$modules/.bin/esbuild" "$root/tools/formula-table/measure.mjs" --bundle \
  --platform=node --format=esm --log-level=error --loader:.wasm=binary --outfile="$out/measure.mjs"
run() { node "$out/measure.mjs" --fixtures "$root/tests/office/fixtures" "$@"; }
run --engine page --label "the page" "$@"
run --engine edited --label "the page, edit by edit" "$@"
run --engine ironcalc --label "IronCalc alone" "$@"
