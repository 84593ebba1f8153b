import { defineConfig } from "vitest/config";

// The build's output becomes the program's embedded asset table; CMake passes --outDir.
export default defineConfig({
  define: {
    __APP_VERSION__: JSON.stringify(process.env.npm_package_version ?? "0.0.0"),
  },
  build: {
    emptyOutDir: true,
    // One script file per module chunk and no inline scripts: the page policy
    // admits scripts only from the application origin and by their hashes.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
