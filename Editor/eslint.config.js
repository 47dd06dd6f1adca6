// The page's scripts run in the web view's engine, build.mjs under Node. The rules report faults, not
// style: ESLint's recommended set (undefined names, unreachable code, duplicate keys and cases, unused
// bindings, assignments in conditions) and a few more of the same kind. A use before its definition is
// reported only where it runs at once (in the same scope, where it throws); a callback that names a
// later binding, as the tab row's actions do, runs after it exists.
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    files: ['src/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.browser },
  },
  {
    files: ['*.js', '*.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.node },
  },
  {
    rules: {
      // null and undefined alike with == null; anything else compared strictly.
      eqeqeq: ['error', 'smart'],
      'no-use-before-define': ['error', { functions: false, classes: false, variables: false }],
      'array-callback-return': 'error',
      'no-promise-executor-return': 'error',
      'no-self-compare': 'error',
      'no-template-curly-in-string': 'error',
      'no-unmodified-loop-condition': 'error',
      'no-unreachable-loop': 'error',
      'no-throw-literal': 'error',
      'prefer-promise-reject-errors': 'error',
      'no-implied-eval': 'error',
    },
  },
];
