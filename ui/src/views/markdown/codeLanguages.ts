// The languages code blocks are highlighted in, and the names they go by.
export const grammarIds = [
  "bash", "c", "cpp", "csharp", "css", "diff", "go", "html", "java", "javascript", "json", "jsx", "kotlin",
  "markdown", "php", "python", "ruby", "rust", "sql", "swift", "toml", "tsx", "typescript", "xml", "yaml",
] as const;

const aliases: Record<string, string> = {
  sh: "bash", shell: "bash", zsh: "bash", console: "bash",
  "c++": "cpp", cc: "cpp", hpp: "cpp", h: "c",
  cs: "csharp", "c#": "csharp",
  js: "javascript", mjs: "javascript", cjs: "javascript",
  ts: "typescript", mts: "typescript",
  py: "python", rb: "ruby", rs: "rust", kt: "kotlin",
  md: "markdown", yml: "yaml", htm: "html", svg: "xml", jsonc: "json",
};

export function resolveLanguage(language: string): string | undefined {
  const name = language.trim().toLowerCase();
  const id = aliases[name] ?? name;
  return (grammarIds as readonly string[]).includes(id) ? id : undefined;
}
