// The command line's script core: the pure rendering and publish code in one
// classic script (no modules, no chunks) that the host embeds beside the page
// and runs in its script engine. The window never loads it.
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';

const PAGE_SANITIZE = fileURLToPath(new URL('./src/render/sanitize.ts', import.meta.url));
const CLI_SANITIZE = fileURLToPath(new URL('./src/cli/sanitize.ts', import.meta.url));

// The engine has no DOM for the preview's sanitiser: the command line's own
// policy check takes its place.
function cliSanitizer(): Plugin {
  return {
    name: 'cli-sanitizer',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
      return resolved?.id === PAGE_SANITIZE ? CLI_SANITIZE : null;
    },
  };
}

export default defineConfig({
  plugins: [cliSanitizer()],
  publicDir: false,
  build: {
    outDir: 'dist-cli',
    emptyOutDir: true,
    sourcemap: false,
    minify: true,
    target: 'es2022',
    lib: {
      entry: fileURLToPath(new URL('./src/cli/core.ts', import.meta.url)),
      formats: ['iife'],
      name: 'PellCore',
      fileName: () => 'core.js',
    },
    rolldownOptions: { output: { codeSplitting: false } },
  },
});
