// The grid inserts rows by building a function from text (`new Function("d", "return
// d.splice(4, 0, [...])")`), which the page's policy (no script from strings) refuses, so no
// row appeared. The two forms it builds, a splice or an unshift of rows written as JSON, are
// carried out here without running any text; anything else is left to the engine, which refuses
// it as before.
const NativeFunction = globalThis.Function;
const ROWS = /^return d\.(unshift|splice)\((?:(\d+), 0, )?(\[[\s\S]*\])\)$/;

function GridFunction(...args) {
  const body = args[args.length - 1];
  const match = args.length === 2 && args[0] === "d" && typeof body === "string" ? ROWS.exec(body) : null;
  if (!match || (match[1] === "splice") !== (match[2] !== undefined)) return NativeFunction(...args);
  const rows = JSON.parse("[" + match[3] + "]");
  const at = match[1] === "unshift" ? 0 : Number(match[2]);
  return (d) => d.splice(at, 0, ...rows);
}
GridFunction.prototype = NativeFunction.prototype;
globalThis.Function = GridFunction;
