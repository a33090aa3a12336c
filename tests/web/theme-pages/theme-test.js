// Runs the theme script as the page controller does and hands its functions to the test. The
// theme script brings the control framework with it, whose data watcher draws the toggle.
import { initThemes, loadThemes, showWhenReady, updateDarkModeToggle } from "./themes.js";

window.themeChanges = 0;
initThemes ({ changed: () => { window.themeChanges += 1; } });
window.themes = { loadThemes, showWhenReady, updateDarkModeToggle };
window.testReady = true;
