// ESLint for the page (the TypeScript rules and the rules of React hooks) and for the bridge's
// relay script, which the app injects into the page. The C++ side has clang-format; both run
// through scripts/lint.sh.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export default defineConfig(
  { ignores: ['page/dist/**'] },
  {
    files: ['page/**/*.{ts,tsx}'],
    extends: [js.configs.recommended, tseslint.configs.recommended],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      // A leading underscore marks a name kept on purpose, as TypeScript's own checks read it.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true },
      ],
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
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
);
