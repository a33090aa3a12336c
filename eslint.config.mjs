// The page's scripts and their tests: a small rule set that catches mistakes (names never
// defined or never used, loose comparisons, reassigned constants), not matters of taste.
import js from "@eslint/js";
import globals from "globals";

const rules = {
    ...js.configs.recommended.rules,
    "no-unused-vars": ["error", { args: "after-used", caughtErrors: "none" }],
    "no-var": "error",
    "prefer-const": "error",
    eqeqeq: ["error", "always"],
    "no-implicit-globals": "error",
};

export default [
    { ignores: ["build/**", "node_modules/**"] },
    {
        // The page, served as it is to the editor's web view.
        files: ["web/**/*.js"],
        languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: globals.browser },
        rules,
    },
    {
        // Node's test runner, and the tools the tests load into pages beside it.
        files: ["tests/**/*.mjs", "tests/**/*.js"],
        languageOptions: { ecmaVersion: 2024, sourceType: "module", globals: { ...globals.node, ...globals.browser } },
        rules,
    },
];
