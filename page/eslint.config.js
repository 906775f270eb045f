// Lint rules for the page. The import rules keep the pure modules pure: the
// rendering core, the theme model, the WeChat client and the agent stream
// translator run in Node tests and must not pull in React or the UI folders.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const pureModuleImports = [
  'error',
  {
    patterns: [
      {
        group: ['react', 'react/*', 'react-dom', 'react-dom/*'],
        message: 'Pure modules do not use React; put UI code under src/preview, src/shell or src/workspace.',
        allowTypeImports: true,
      },
      {
        group: ['**/shell', '**/shell/*', '**/workspace', '**/workspace/*', '**/preview', '**/preview/*'],
        message: 'Pure modules do not import the UI folders; pass what they need in.',
        allowTypeImports: true,
      },
    ],
  },
];

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'coverage/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser },
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      // The classic hook rules; the compiler-oriented rules of the plugin's
      // recommended set flag the latest-value ref idiom used throughout.
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    // Plain scripts the page serves as they are (run before the bundle).
    files: ['public/**/*.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser } },
  },
  {
    files: ['e2e/**', 'bench/**', 'scripts/**', 'vite.config.ts', 'vitest.*.ts', 'eslint.config.js'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // The pure modules: the rendering core, the theme model, the WeChat client
    // and the agent stream translator. Type-only imports are erased and allowed.
    files: ['src/render/**/*.ts', 'src/themes/**/*.ts', 'src/wechat/**/*.ts', 'src/agent/stream.ts'],
    ignores: ['**/*.test.ts', 'src/wechat/register.ts', 'src/wechat/useAccount.ts', 'src/wechat/deps.ts'],
    rules: { '@typescript-eslint/no-restricted-imports': pureModuleImports },
  },
);
