import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// A worker has no document: it takes the HTML entity decoder that needs none.
const workerEntityDecoder: Plugin = {
  name: "worker-entity-decoder",
  enforce: "pre",
  resolveId: (id) =>
    id === "decode-named-character-reference"
      ? fileURLToPath(new URL("./node_modules/decode-named-character-reference/index.js", import.meta.url))
      : null,
};

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The host's policy forbids inline scripts: every module stays an external file.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // One style sheet, linked from the entry page: the transcript's chunk loads after the first
    // frame and must not bring rules that restyle what is on screen.
    cssCodeSplit: false,
    chunkSizeWarningLimit: 2000,
  },
  // Module workers, so that a worker can load parts of itself on demand.
  worker: {
    format: "es",
    plugins: () => [workerEntityDecoder],
  },
  server: { host: "127.0.0.1" },
  preview: { host: "127.0.0.1" },
});
