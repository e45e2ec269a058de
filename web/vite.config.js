import { fileURLToPath } from "node:url";
import { realpathSync } from "node:fs";
import { defineConfig, searchForWorkspaceRoot } from "vite";

// The JUCE page library is a file: dependency whose real path lies outside web/,
// so the dev server has to be allowed to serve it.
const juceLibraryDir = realpathSync(
  fileURLToPath(new URL("./node_modules/juce-framework-frontend", import.meta.url)),
);

export default defineConfig({
  // Relative asset URLs, so the build works wherever the editor's resource provider roots it.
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
