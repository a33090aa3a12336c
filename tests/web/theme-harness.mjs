// Opens the theme tests' page: the theme script on a page of its own, against a stand-in for
// the native side that answers the theme functions.
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { openNativeSession, pageFile } from "./native-harness.mjs";

export { colourModes } from "./native-harness.mjs";
export { artifactPath } from "./browser.mjs";

const pagesFolder = fileURLToPath (new URL ("./theme-pages/", import.meta.url));

export const nativeFunctions = ["getThemes", "selectTheme", "setDarkMode"];

// The built-in layout is a marker stylesheet, so that a test sees which layout is in force.
function findFile (name) {
    if (name.startsWith ("themes/") || name.startsWith ("theme-test."))
        return join (pagesFolder, name);

    if (name === "halcyra.css")
        return join (pagesFolder, "layout.css");

    return pageFile (name);
}

export const openThemeSession = () => openNativeSession ({ pageName: "theme-test.html", findFile, functions: nativeFunctions });
