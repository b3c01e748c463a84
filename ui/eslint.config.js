// The interface's lint rules: `npm run lint` here, `bash scripts/lint.sh eslint` in CI.
//
// Besides the usual TypeScript and React hooks rules, the imports keep the folder structure:
// a folder of src/ is reached from outside only through its index.ts, only bridge/host.ts
// touches the raw page bridge, and the test doubles of src/testing/ stay out of the built page.

import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const throughIndex = {
  regex: "^\\.\\./[^/]+/",
  message: "Import another folder of src/ through its index.ts (\"../folder\").",
};
const mainThroughIndex = {
  regex: "^\\./[^/]+/",
  message: "Import a folder of src/ through its index.ts (\"./folder\").",
};
const noTestDoubles = {
  regex: "^\\.\\.?/testing$",
  message: "The test doubles of src/testing/ are for tests only.",
};
const noRawBridge = {
  regex: "^\\./bridge$",
  message: "Only host.ts uses the raw bridge: add a typed command there.",
};
const noFakeBridge = {
  name: "../bridge",
  importNames: ["setBridge"],
  message: "Only tests put another bridge in place.",
};

const restrictImports = (patterns, paths = []) => ({
  "no-restricted-imports": ["error", { patterns, paths }],
});

export default defineConfig(
  { ignores: ["dist/", "node_modules/"] },

  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
  },
  // Plain JavaScript (this file, the checks of the built folder) runs in Node, without types.
  {
    files: ["**/*.{js,mjs}"],
    extends: [tseslint.configs.disableTypeChecked],
    languageOptions: { globals: globals.node },
  },

  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // Components and everything else are named exports, so a name reads the same everywhere.
      "no-restricted-syntax": [
        "error",
        { selector: "ExportDefaultDeclaration", message: "Use a named export." },
        { selector: "ExportSpecifier[exported.name='default']", message: "Use a named export." },
      ],
    },
  },

  // Tests stand in for the host and for async interfaces. The page bridge rejects with the host's
  // error text, a plain string (bridge.ts), so the fakes throw and reject with strings too; a
  // stand-in for an async function need not await anything; and `expect(object.method)` reads a
  // method without calling it.
  {
    files: ["src/**/*.test.{ts,tsx}", "src/testing/**"],
    rules: {
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      "@typescript-eslint/require-await": "off",
      "@typescript-eslint/unbound-method": "off",
    },
  },

  // The import rules, from the general to the particular (a later entry replaces an earlier one).
  { files: ["src/**/*.{ts,tsx}"], rules: restrictImports([throughIndex, noTestDoubles], [noFakeBridge]) },
  { files: ["src/**/*.test.{ts,tsx}", "src/testing/**"], rules: restrictImports([throughIndex]) },
  {
    files: ["src/bridge/**"],
    ignores: ["src/bridge/host.ts", "src/**/*.test.{ts,tsx}"],
    rules: restrictImports([throughIndex, noTestDoubles, noRawBridge]),
  },
  { files: ["src/bridge/*.test.{ts,tsx}"], rules: restrictImports([throughIndex, noRawBridge]) },
  { files: ["src/main.tsx"], rules: restrictImports([mainThroughIndex, noTestDoubles]) },
);
