import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// The window paints index.html's empty frame first: the entry script is named
// in a meta element and public/first-frame.js adds it once that frame is drawn.
function entryAfterFirstFrame(): Plugin {
  return {
    name: 'entry-after-first-frame',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const entry = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
        if (!entry.test(html)) throw new Error('index.html: the entry script tag was not found');
        return html.replace(entry, '<meta name="pell-entry" content="$1" />');
      },
    },
  };
}

// The built page is embedded in the host executable and served from the
// application's own scheme, so asset URLs are absolute paths in that origin.
export default defineConfig({
  base: '/',
  plugins: [react(), entryAfterFirstFrame()],
  // The preview's compile worker is one module file. WebKit evaluates a module
  // worker's main script again when a chunk of it imports it back, which a
  // split-off highlight.js chunk would do; so its dynamic imports are inlined.
  worker: { format: 'es', rolldownOptions: { output: { codeSplitting: false } } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 2000,
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
