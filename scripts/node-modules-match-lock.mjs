// Exits 0 when node_modules holds every package of package-lock.json at its locked version,
// 1 (naming the first difference) otherwise. Run from the repository root.
import { readFileSync } from "node:fs";

const lock = JSON.parse (readFileSync ("package-lock.json", "utf8"));

for (const [path, entry] of Object.entries (lock.packages ?? {})) {
    if (path === "" || entry.link)
        continue;

    let installed;
    try {
        installed = JSON.parse (readFileSync (`${path}/package.json`, "utf8")).version;
    } catch {
        if (entry.optional)
            continue;
        console.log (`${path} is missing`);
        process.exit (1);
    }

    if (installed !== entry.version) {
        console.log (`${path} is ${installed}, the lock file wants ${entry.version}`);
        process.exit (1);
    }
}
