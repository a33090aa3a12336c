// The page's scripts imported in node for their pure functions. JUCE's library, which needs
// a page, is replaced by a stand-in whose functions never answer.
import { register } from "node:module";

register ("data:text/javascript," + encodeURIComponent (`
    export async function resolve (specifier, context, next) {
        if (specifier === "./index.js" && /\\/web\\/[\\w-]+\\.js$/.test (context.parentURL ?? ""))
            return { url: "data:text/javascript,export const getNativeFunction = () => () => new Promise (() => {});",
                     shortCircuit: true };
        return next (specifier, context);
    }`));

/** The module of a page script, by its file name in web/. */
export const importPageScript = (name) => import (new URL (`../../web/${name}`, import.meta.url).href);
