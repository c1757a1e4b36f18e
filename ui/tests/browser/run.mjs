// Runs every *.spec.mjs page test under tests/browser against the built page (npm run build first).
import { readdirSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));
const only = process.argv.slice(2);
const files = readdirSync(here)
  .filter((name) => name.endsWith(".spec.mjs"))
  .filter((name) => only.length === 0 || only.some((word) => name.includes(word)))
  .sort();

let failed = 0;
for (const file of files) {
  const module = await import(pathToFileURL(path.join(here, file)).href);
  const ok = await module.default();
  if (!ok) failed += 1;
}
if (files.length === 0) console.log("no browser tests");
process.exit(failed === 0 ? 0 : 1);
