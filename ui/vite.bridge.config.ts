import { defineConfig } from "vite";

// The bridge's page script: one classic script (no module, no imports) that
// the shell injects at document start; built apart from the page's bundle.
export default defineConfig({
  publicDir: false,
  clearScreen: false,
  build: {
    outDir: "../build/ui/bridge",
    emptyOutDir: true,
    target: "es2021",
    reportCompressedSize: false,
    copyPublicDir: false,
    modulePreload: false,
    rollupOptions: {
      input: "src/bridge/inject/main.ts",
      output: { format: "iife", entryFileNames: "inject.js" },
    },
  },
});
