import js from "@eslint/js";
import importPlugin from "eslint-plugin-import";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";
import { readdirSync } from "node:fs";

// Remote and translated texts are rendered only as text: raw HTML sinks are
// refused everywhere in the page.
const noRawHtml = [
  {
    selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']",
    message: "Render text as text; dangerouslySetInnerHTML is not allowed.",
  },
  {
    selector: "Property[key.name='dangerouslySetInnerHTML']",
    message: "Render text as text; dangerouslySetInnerHTML is not allowed.",
  },
  {
    selector: "MemberExpression[property.name=/^(innerHTML|outerHTML)$/]",
    message: "Render text as text; innerHTML and outerHTML are not allowed.",
  },
  {
    selector: "CallExpression[callee.property.name='insertAdjacentHTML']",
    message: "Render text as text; insertAdjacentHTML is not allowed.",
  },
];

// Every folder under src/features is a feature. A feature shows its public
// face in its index.ts; nothing else of it may be imported from outside.
const features = readdirSync(new URL("./src/features", import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

const featureZones = features.map((feature) => ({
  target: `./src/features/${feature}`,
  from: "./src/features",
  except: [`./${feature}`, ...features.filter((other) => other !== feature).map((other) => `./${other}/index.ts`)],
  message: "Import another feature only through its index.ts.",
}));

// The page's frame (the files directly in src/: App, main, the start reads)
// puts the features together through their public faces only.
const frameFiles = readdirSync(new URL("./src", import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isFile() && !/\.test\.tsx?$/.test(entry.name))
  .map((entry) => `./src/${entry.name}`);

const frameZone = {
  target: frameFiles,
  from: "./src/features",
  except: features.map((feature) => `./${feature}/index.ts`),
  message: "The page frame imports a feature only through its index.ts.",
};

const layerZones = [
  ...featureZones,
  frameZone,
  // Shared pieces serve the features, never the other way round. Their
  // tests may use a feature's public face.
  {
    target: ["./src/components", "./src/hooks", "./src/assets", "./src/bridge", "./src/i18n", "./src/test-utils"],
    from: ["./src/features", "./src/App.tsx"],
    message: "Shared code must not depend on a feature or on the page frame.",
  },
];

// The shell's bridge object is reached only inside src/bridge; everything
// else calls the typed `invoke` and `listenEvent`.
const noShellGlobal = [
  {
    selector: "Identifier[name='__KV__'], Literal[value='__KV__']",
    message: "Reach the shell through the bridge's invoke and listenEvent; __KV__ belongs to src/bridge.",
  },
];

export default tseslint.config(
  { ignores: ["dist", "node_modules", "coverage"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: globals.browser },
    plugins: { "react-hooks": reactHooks, import: importPlugin },
    settings: importPlugin.flatConfigs.typescript.settings,
    rules: {
      "import/no-restricted-paths": ["error", { zones: layerZones }],
      "import/no-cycle": ["error", { ignoreExternal: true }],
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
      "no-restricted-syntax": ["error", ...noRawHtml, ...noShellGlobal],
    },
  },
  {
    files: ["src/bridge/**/*.{ts,tsx}"],
    rules: { "no-restricted-syntax": ["error", ...noRawHtml] },
  },
  {
    files: ["src/**/*.test.{ts,tsx}"],
    rules: { "import/no-restricted-paths": ["error", { zones: featureZones }] },
  },
  {
    files: ["tests/**/*.{js,mjs}"],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.node },
    rules: { "no-restricted-syntax": ["error", ...noRawHtml] },
  },
);
