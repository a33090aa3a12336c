// Themes on the page's side, shared by Pelk's plug-ins: the About dialog's theme list, dark
// mode, and showing the page once what it opens with has arrived.
import * as Juce from "./index.js";
import { textOf, reportFailure, makeMenuItem, markChosen, showChosen } from "./pelk.js";

const getThemes = Juce.getNativeFunction ("getThemes");
const selectTheme = Juce.getNativeFunction ("selectTheme");
const setDarkMode = Juce.getNativeFunction ("setDarkMode");

const themeState = {
    themes: [],
    changed: () => {},
};

/** The theme list of a getThemes reply, every entry's fields as text, and the position of
    the selected theme (the built-in one, first, when the selected file is not listed); null
    for a reply without a list. */
export function readThemeReply (reply) {
    if (! Array.isArray (reply?.themes))
        return null;

    const themes = reply.themes.map ((entry) => ({
        file: textOf (entry?.file),
        name: textOf (entry?.name),
        href: textOf (entry?.href),
        layout: textOf (entry?.layout),
    }));
    const selected = themes.findIndex ((theme) => theme.file === textOf (reply.selected));
    return { themes, selected: Math.max (selected, 0) };
}

/** Wires the theme list and the dark-mode button; `changed` runs after each theme or
    dark-mode change. */
export function initThemes ({ changed } = {}) {
    if (typeof changed === "function")
        themeState.changed = changed;

    document.getElementById ("theme-dropdown")?.addEventListener ("change", (event) => chooseTheme (event.detail?.value));

    const button = document.getElementById ("theme-toggle-btn");

    // Caught on the window before anything else sees them, so that the control framework's
    // own toggle handling (a click, or Enter on a focused toggle) never flips the button
    // without switching the mode.
    if (button !== null) {
        const toggleFrom = (event) => {
            if (! button.contains (event.target) || (event.type === "keydown" && event.key !== "Enter"))
                return;

            event.preventDefault ();
            event.stopPropagation ();
            toggleDarkMode ();
        };
        window.addEventListener ("click", toggleFrom, { capture: true });
        window.addEventListener ("keydown", toggleFrom, { capture: true });
    }

    updateDarkModeToggle ();
}

/** Fills the theme list from the native side and applies the selected theme: the file the
    page was served with may have gone from disk since. */
export async function loadThemes () {
    const dropdown = document.getElementById ("theme-dropdown");
    const menu = document.getElementById ("theme-menu");

    if (dropdown === null || menu === null)
        return;

    try {
        const list = readThemeReply (await getThemes ());

        if (list === null)
            return;

        themeState.themes = list.themes;
        menu.replaceChildren (...list.themes.map ((theme, index) => makeMenuItem (theme.name, index)));

        const theme = list.themes[list.selected];

        if (theme === undefined)
            return;

        dropdown.dataset.value = String (list.selected);
        markChosen (menu.children[list.selected], true);
        showChosen (dropdown, theme.name);

        applyTheme (theme);
    } catch (error) {
        console.error ("Error loading themes:", error);
    }
}

/** Shows the dark-mode state on the button. */
export function updateDarkModeToggle () {
    const button = document.getElementById ("theme-toggle-btn");

    if (button === null)
        return;

    const dark = isDark ();
    button.dataset.toggle = String (dark);
    button.textContent = dark ? "On" : "Off";
}

/** Shows the page once every promise has settled and the fonts are ready, or after
    `timeout` ms in case something never answers. */
export function showWhenReady (promises, timeout = 2500) {
    const show = () => {
        clearTimeout (timer);
        document.body.classList.remove ("loading");
    };
    const timer = setTimeout (show, timeout);
    Promise.allSettled (promises)
        .then (() => document.fonts.ready)
        .then (show, show);
}

function applyTheme (theme) {
    pointLink ("theme-css", theme.href);
    pointLink ("layout-css", theme.layout);
}

function isDark () {
    const classes = document.body.classList;

    if (classes.contains ("dark"))
        return true;

    if (classes.contains ("light"))
        return false;

    return window.matchMedia ("(prefers-color-scheme: dark)").matches;
}

function toggleDarkMode () {
    const dark = ! isDark ();
    document.body.classList.toggle ("dark", dark);
    document.body.classList.toggle ("light", ! dark);
    updateDarkModeToggle ();
    reportFailure (setDarkMode (dark), "Error saving dark mode:");
    themeState.changed ();
}

// An empty href switches the link off: a full theme brings its own layout.
function pointLink (id, href) {
    const link = document.getElementById (id);

    if (link === null)
        return;

    link.disabled = href === "";

    if (href !== "" && link.getAttribute ("href") !== href)
        link.setAttribute ("href", href);
}

// The new look shows at once; the choice is stored for every plug-in of the maker.
function chooseTheme (index) {
    const theme = Number.isInteger (index) ? themeState.themes[index] : undefined;

    if (theme === undefined)
        return;

    applyTheme (theme);
    const saved = selectTheme (theme.file);
    reportFailure (saved, "Error saving theme:");
    saved.then (() => themeState.changed (), () => {});
}

