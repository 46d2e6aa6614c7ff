/// <reference types="vitest/config" />
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // The window loads the page from the shell's own origin, so absolute asset
  // paths resolve against it.
  base: "/",
  clearScreen: false,
  build: {
    // The build folder, never the source tree; the build passes its own.
    outDir: "../build/ui/dist",
    emptyOutDir: true,
    target: "es2021",
    reportCompressedSize: false,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["src/test-utils/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}", "shell/**/*.test.{js,mjs,ts}"],
    css: false,
    // The first test of a file pays for loading the page's modules, which
    // takes seconds on a busy machine.
    testTimeout: 15000,
  },
});
