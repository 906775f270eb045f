import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The built page is embedded in the host executable and served from the
// application's own scheme, so asset URLs are absolute paths in that origin.
export default defineConfig({
  base: '/',
  plugins: [react()],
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
