// Runs the theme script as the page controller does and hands its functions to the test.
import { initThemes, loadThemes, showWhenReady, updateDarkModeToggle } from "./themes.js";

// Stands for the control framework's data watcher: a toggle's classes follow data-toggle.
new MutationObserver ((changes) => {
    for (const { target } of changes) {
        target.classList.toggle ("enabled", target.dataset.toggle === "true");
        target.classList.toggle ("disabled", target.dataset.toggle !== "true");
    }
}).observe (document.body, { subtree: true, attributeFilter: ["data-toggle"] });

window.themeChanges = 0;
initThemes ({ changed: () => { window.themeChanges += 1; } });
window.themes = { loadThemes, showWhenReady, updateDarkModeToggle };
window.testReady = true;
