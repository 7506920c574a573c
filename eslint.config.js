// ESLint for the page (the TypeScript rules and the rules of React hooks), for the bridge's
// relay script, which the app injects into the page, and for the Node scripts of the end-to-end
// tests and the benchmarks. The C++ side has clang-format; both run through scripts/lint.sh.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// The page's layers, lowest first; each imports only from the layers below it:
//   model/   records, edition, the pure document, graph and validation logic (no React, no I/O)
//   bridge/  the command client, exact JSON, media URLs
//   editor/  the panels: canvas, inspector, library and the media helpers they share
//   shell/   app root, screens, editor shell, open sequence
// testing/ holds helpers for tests only; main.tsx, at the top, starts the app.
const upward = {
  model: ['bridge', 'editor', 'shell'],
  bridge: ['editor', 'shell'],
  editor: ['shell'],
  shell: [],
};
const ui = ['react', 'react-dom', 'react-dom/*', '@xyflow/react', '@testing-library/*'];
const tests = ['page/**/*.test.{ts,tsx}'];

function layerRule(layer, { forTests }) {
  const patterns = [];
  const above = upward[layer].filter((name) => !(forTests && layer === 'model' && name === 'bridge'));
  if (above.length > 0) {
    patterns.push({
      group: above.map((name) => `**/${name}/**`),
      message: `page/${layer}/ sits below ${above.map((name) => `${name}/`).join(', ')}: import downwards only.`,
    });
  }
  if (!forTests) {
    patterns.push({ group: ['**/testing/**'], message: 'page/testing/ is for tests only.' });
  }
  if (layer === 'model' || layer === 'bridge') {
    patterns.push({ group: ui, message: `page/${layer}/ holds no React and no user interface.` });
  }
  return { 'no-restricted-imports': ['error', { patterns }] };
}

const layerConfigs = Object.keys(upward).flatMap((layer) => [
  { files: [`page/${layer}/**/*.{ts,tsx}`], ignores: tests, rules: layerRule(layer, { forTests: false }) },
  // A test may also use the test helpers, and a model test the exact JSON the bridge sends.
  { files: [`page/${layer}/**/*.test.{ts,tsx}`], rules: layerRule(layer, { forTests: true }) },
]);

export default defineConfig(
  { ignores: ['page/dist/**'] },
  {
    files: ['page/**/*.{ts,tsx}'],
    // The hooks plugin's recommended set includes the rules derived from React's compiler: no ref
    // read or written during render, render kept pure, no state set while rendering.
    extends: [js.configs.recommended, tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    rules: {
      // A leading underscore marks a name kept on purpose, as TypeScript's own checks read it.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true },
      ],
      // The set only warns of a missing dependency; here it is an error like the rest.
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  ...layerConfigs,
  {
    // What the model and the panels compute depends on their arguments alone: state that outlives
    // a call belongs to an instance that its owner creates (createDerivedData and the like).
    files: ['page/model/**/*.{ts,tsx}', 'page/editor/**/*.{ts,tsx}'],
    ignores: tests,
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: ':matches(Program, Program > ExportNamedDeclaration) > VariableDeclaration[kind!="const"]',
          message: 'No module-level variable in page/model/ or page/editor/: keep changing state in an instance.',
        },
      ],
    },
  },
  {
    // A plain script in the page's own browser, in a script world of its own.
    files: ['app/**/*.js'],
    extends: [js.configs.recommended],
    languageOptions: {
      sourceType: 'script',
      globals: {
        window: 'readonly',
        document: 'readonly',
        location: 'readonly',
        CustomEvent: 'readonly',
        console: 'readonly',
      },
    },
  },
  {
    // The end-to-end tests, the relay script's test and the benchmarks, which drive the app from
    // outside (what they run in the page goes as text), and the build's own scripts: ES modules
    // run by Node.
    files: [
      'tests/e2e/**/*.mjs',
      'tests/app/**/*.mjs',
      'bench/**/*.mjs',
      'tools/**/*.mjs',
      'core/tools/**/*.mjs',
      'tests/core/oracle/**/*.mjs',
    ],
    extends: [js.configs.recommended],
    languageOptions: {
      sourceType: 'module',
      globals: {
        process: 'readonly',
        console: 'readonly',
        Buffer: 'readonly',
        URL: 'readonly',
        EventTarget: 'readonly',
        CustomEvent: 'readonly',
        setTimeout: 'readonly',
        clearTimeout: 'readonly',
        setInterval: 'readonly',
        clearInterval: 'readonly',
      },
    },
    rules: {
      // The page's convention: a leading underscore marks a name kept on purpose.
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true }],
    },
  },
);
