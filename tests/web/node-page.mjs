// Lets node's test runner import the page's modules for their pure functions: JUCE's library,
// which needs a page, is replaced by a stand-in whose native functions never answer.
import { register } from "node:module";

register ("data:text/javascript," + encodeURIComponent (`
    export async function resolve (specifier, context, next) {
        if (specifier === "./index.js" && /\\/web\\/[^/]+\\.js$/.test (context.parentURL ?? ""))
            return { url: "data:text/javascript,export const getNativeFunction = () => () => new Promise (() => {});",
                     shortCircuit: true };
        return next (specifier, context);
    }`));
