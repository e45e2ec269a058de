import { fileURLToPath } from "node:url";
import { realpathSync } from "node:fs";
import { defineConfig, searchForWorkspaceRoot } from "vite";

// The JUCE page library is a file: dependency whose real path lies outside web/,
// so the dev server has to be allowed to serve it.
const juceLibraryDir = realpathSync(
  fileURLToPath(new URL("./node_modules/juce-framework-frontend", import.meta.url)),
);

// The editor's end-to-end tests start the dev server with the port on which they wait for the
// page; only then does the page also load their driver (test/e2e/driver.js).
function endToEndDriver() {
  const port = process.env.KORVANE_E2E_DRIVER_PORT;
  if (!port) return null;
  if (!/^[0-9]{1,5}$/.test(port)) throw new Error(`KORVANE_E2E_DRIVER_PORT is not a port: ${port}`);

  return {
    name: "korvane-e2e-driver",
    apply: "serve",
    transformIndexHtml: () => [
      {
        tag: "script",
        attrs: { type: "module" },
        children: `import { startDriver } from "/test/e2e/driver.js";\nstartDriver(${port});`,
        injectTo: "body",
      },
    ],
  };
}

export default defineConfig({
  plugins: [endToEndDriver()],
  // Relative asset URLs, so that a build works from whatever path it is served under.
  base: "./",
  server: {
    host: "127.0.0.1",
    port: 5173,
    strictPort: true,
    fs: {
      allow: [searchForWorkspaceRoot(process.cwd()), juceLibraryDir],
    },
  },
  preview: {
    host: "127.0.0.1",
    port: 4173,
    strictPort: true,
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2020",
    rolldownOptions: {
      onwarn(warning, defaultHandler) {
        // JUCE's interop check evals Android's user scripts on purpose.
        if (warning.code === "EVAL" && String(warning.id ?? warning.loc?.file ?? "").includes("check_native_interop"))
          return;
        defaultHandler(warning);
      },
    },
  },
});
