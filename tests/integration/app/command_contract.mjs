// The page's command map (ui/src/host/commands.ts) against the back end's command surface, as
// `tovra-invoke --commands` prints it: the same names, and for each the same argument keys.
//   node command_contract.mjs TOVRA-INVOKE UI-DIR
// A program command's keys must be the page's exactly (the dispatcher ignores a key it does not
// read, so a renamed one would be lost without a word); a built-in's keys must all be among the
// page's (the page may send more, as the framework's own API does). Every back-end command is
// in the map, or named by the map's `UncalledCommands`. Exit status 1 lists each disagreement.
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";

const [invoke, uiDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
if (!invoke || !uiDir) {
  console.error("usage: node command_contract.mjs TOVRA-INVOKE UI-DIR");
  process.exit(2);
}
const ts = createRequire(path.join(uiDir, "package.json"))("typescript");
const commandsFile = path.join(uiDir, "src", "host", "commands.ts");

// {name: [argument keys]} of HostCommands, and the names UncalledCommands lists.
function pageMap() {
  const program = ts.createProgram([commandsFile], { strict: true, noEmit: true });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(commandsFile);
  const exported = new Map(checker.getExportsOfModule(checker.getSymbolAtLocation(source)).map((s) => [s.name, s]));
  for (const name of ["HostCommands", "UncalledCommands"])
    if (!exported.has(name)) throw new Error(`${commandsFile} exports no ${name}`);
  const keysOf = (symbol, key) => {
    const member = checker.getTypeOfSymbolAtLocation(symbol, source).getProperty(key);
    return checker.getPropertiesOfType(checker.getTypeOfSymbolAtLocation(member, source)).map((p) => p.name);
  };
  const commands = {};
  for (const command of checker.getPropertiesOfType(checker.getDeclaredTypeOfSymbol(exported.get("HostCommands"))))
    commands[command.name] = keysOf(command, "args");
  const uncalled = checker.getDeclaredTypeOfSymbol(exported.get("UncalledCommands"));
  return { commands, uncalled: (uncalled.types ?? [uncalled]).map((t) => t.value) };
}

const sameSet = (a, b) => a.length === b.length && a.every((key) => b.includes(key));
const list = (keys) => `{${keys.join(", ")}}`;

const host = JSON.parse(execFileSync(invoke, ["--commands"], { encoding: "utf8" }));
const page = pageMap();
const faults = [];
for (const [name, keys] of Object.entries(page.commands)) {
  if (name in host.builtins) {
    const unsent = host.builtins[name].filter((key) => !keys.includes(key));
    if (unsent.length) faults.push(`${name}: the page does not send ${list(unsent)}, which the host reads`);
  } else if (name in host.commands) {
    if (!sameSet(keys, host.commands[name]))
      faults.push(`${name}: the page sends ${list(keys)}, the back end reads ${list(host.commands[name])}`);
  } else {
    faults.push(`${name}: in the page's map, but the back end has no such command`);
  }
}
for (const name of Object.keys(host.commands))
  if (!(name in page.commands) && !page.uncalled.includes(name))
    faults.push(`${name}: a back-end command missing from the page's map and from UncalledCommands`);
for (const name of page.uncalled) {
  if (!(name in host.commands)) faults.push(`${name}: in UncalledCommands, but the back end has no such command`);
  if (name in page.commands) faults.push(`${name}: in UncalledCommands and in the page's map`);
}

if (faults.length) {
  console.error("the page's command map and the back end's command table disagree:\n  " + faults.join("\n  "));
  process.exit(1);
}
console.log(
  `the page's command map agrees with the back end: ${Object.keys(host.commands).length} commands ` +
    `(${page.uncalled.length} not called by the page), ${Object.keys(host.builtins).length} built-ins`,
);
