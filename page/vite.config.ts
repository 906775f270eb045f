import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The built page is embedded in the host executable and served from the
// application's own scheme, so asset URLs are absolute paths in that origin.
export default defineConfig({
  base: '/',
  plugins: [react()],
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
