import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";

// The build's output becomes the program's embedded asset table; CMake passes --outDir.
export default defineConfig({
  plugins: [tailwindcss()],
  define: {
    __APP_VERSION__: JSON.stringify(process.env.npm_package_version ?? "0.0.0"),
  },
  build: {
    emptyOutDir: true,
    // The whole application is one module by design: the program embeds it.
    chunkSizeWarningLimit: 2000,
    // One script file per module chunk and no inline scripts: the page policy
    // admits scripts only from the application origin and by their hashes.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // Typing tests run for seconds on a busy machine; only a hang should fail.
    testTimeout: 30_000,
  },
});
