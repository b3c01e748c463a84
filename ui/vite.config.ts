import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The window shows the built files from the executable's asset table; `npm run dev` serves the
// same page on the development address that development builds of the window load instead.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  clearScreen: false,
  server: {
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Every byte of dist/ is embedded in the executable: no source maps, and no inlined assets
    // (the policy allows scripts and styles only from the page's own origin).
    sourcemap: false,
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    // The suite runs beside the native and window tests in CI; a busy machine can make a
    // component test take a few seconds, which is no failure. Fake timers keep the timing tests exact.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
