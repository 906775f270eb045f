import { defineConfig } from 'vitest/config';

// End-to-end tests drive the real window through WebKitWebDriver; they need a
// display (Xvfb) and the built application.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
