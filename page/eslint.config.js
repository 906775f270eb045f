// Lint rules for the page. The import rules keep the folders' directions
// (docs/architecture.md, "Page folders"): the pure core (rendering, themes,
// shared helpers, the WeChat client, the agent stream translator) uses no
// React, no DOM globals, no host call and no UI folder, so it runs in Node
// tests and without a window; platform/ depends on nothing but common/; the
// workspace never reaches up into the frame or a feature; the frame knows the
// features only through their registrations; features do not import each
// other. Type-only imports are erased and allowed.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const UI_FOLDERS = ['frame', 'workspace', 'preview', 'import', 'publish', 'agent', 'update'];
const FEATURES = ['preview', 'import', 'publish', 'agent', 'update'];

/** An import ban on the page folders `names`, wherever the importing file sits. */
function folders(names, message) {
  return { group: names.flatMap((n) => [`**/${n}`, `**/${n}/*`]), message, allowTypeImports: true };
}

const REACT = {
  group: [
    'react',
    'react/*',
    'react-dom',
    'react-dom/*',
    'streamdown',
    '@phosphor-icons/*',
    '@codemirror/*',
    'codemirror',
  ],
  message: 'The pure core uses no React and no editor; put UI code in a UI folder.',
  allowTypeImports: true,
};

function importRules(...patterns) {
  return { '@typescript-eslint/no-restricted-imports': ['error', { patterns }] };
}

// What a window gives and a plain JavaScript engine lacks. HTML is parsed
// through render/dom.ts, which a host without a DOM can replace.
const DOM_GLOBALS = [
  'window',
  'document',
  'navigator',
  'location',
  'localStorage',
  'sessionStorage',
  'DOMParser',
  'ClipboardItem',
  'Image',
  'getComputedStyle',
  'requestAnimationFrame',
  'fetch',
  'XMLHttpRequest',
].map((name) => ({ name, message: 'The pure core uses no DOM globals; take what it needs as a parameter.' }));

const PURE_FILES = [
  'src/render/**/*.ts',
  'src/themes/**/*.ts',
  'src/common/**/*.ts',
  'src/wechat/**/*.ts',
  'src/agent/stream.ts',
  'src/agent/conversation.ts',
];

export default tseslint.config(
  { ignores: ['dist/', 'dist-cli/', 'node_modules/', 'coverage/'] },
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
    files: [
      'e2e/**',
      'bench/**',
      'scripts/**',
      'vite.config.ts',
      'vite.cli.config.ts',
      'vitest.*.ts',
      'eslint.config.js',
    ],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // platform/: the bridge and the host's services, on nothing but common/.
    files: ['src/platform/**/*.ts'],
    ignores: ['**/*.test.ts'],
    rules: importRules(
      folders(
        [...UI_FOLDERS, 'render', 'themes', 'wechat', 'testing'],
        'platform/ depends on no other page folder but common/.',
      ),
    ),
  },
  {
    // The workspace: platform and the pure core, never the frame or a feature.
    files: ['src/workspace/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}', 'src/workspace/testing/**'],
    rules: importRules(
      folders(['frame', ...FEATURES, 'wechat', 'testing'], 'The workspace never imports the frame or a feature.'),
    ),
  },
  {
    // The frame knows the features only through what they register.
    files: ['src/frame/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: importRules(
      folders(
        [...FEATURES, 'wechat', 'testing'],
        'Features register with the frame (frame/features.ts); the frame never imports them.',
      ),
    ),
  },
  ...FEATURES.map((feature) => ({
    // A feature uses the frame, the workspace, platform and the pure core, not another feature.
    files: [`src/${feature}/**/*.{ts,tsx}`],
    ignores: ['**/*.test.{ts,tsx}', `src/${feature}/testing/**`],
    rules: importRules(
      folders(
        [...FEATURES.filter((f) => f !== feature), 'testing'],
        'Features do not import each other; share through the workspace or the pure core.',
      ),
    ),
  })),
  {
    // The pure core. wechat/deps.ts is the WeChat client's wiring to the page.
    files: PURE_FILES,
    ignores: ['**/*.test.ts', 'src/wechat/deps.ts'],
    rules: {
      ...importRules(
        REACT,
        folders([...UI_FOLDERS, 'testing'], 'The pure core does not import the UI folders; pass what it needs in.'),
        folders(
          ['platform'],
          'The pure core makes no host call; take the service as a parameter (see wechat/deps.ts).',
        ),
      ),
      'no-restricted-globals': ['error', ...DOM_GLOBALS],
    },
  },
  {
    // The command line's script core runs without a window: the pure core and
    // the page's services, never React or a feature's UI.
    files: ['src/cli/**/*.ts'],
    rules: importRules(
      REACT,
      // "publish" alone would also match the WeChat client's wechat/publish.ts.
      folders(
        [...FEATURES.filter((f) => f !== 'publish'), 'testing'],
        'The command line core has no window: no feature folder, no React.',
      ),
      { group: ['../publish/*'], message: 'The command line core has no window: no feature folder.' },
    ),
  },
  {
    // common/: the leaf every folder may use; it uses none.
    files: ['src/common/**/*.ts'],
    ignores: ['**/*.test.ts'],
    rules: importRules(
      REACT,
      folders([...UI_FOLDERS, 'platform', 'render', 'themes', 'wechat', 'testing'], 'common/ imports no page folder.'),
    ),
  },
);
