#!/usr/bin/env bash
# Installs the dependencies, builds the plug-ins (their bundles alone: the test command builds
# the rest), installs them for the current user and shows that a real LV2 host loads them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh default plugin

artefacts="build/plugin/PelkHalcyra_artefacts/RelWithDebInfo"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
# Earlier versions named the bundles with a space; a host would find the plug-in twice.
rm -rf "$HOME/.vst3/Pelk Halcyra.vst3" "$HOME/.lv2/Pelk Halcyra.lv2"
rm -rf "$HOME/.vst3/PelkHalcyra.vst3" "$HOME/.lv2/PelkHalcyra.lv2"
cp -r "$artefacts/VST3/PelkHalcyra.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/PelkHalcyra.lv2" "$HOME/.lv2/"

echo "Installed:"
echo "  VST3: $HOME/.vst3/PelkHalcyra.vst3"
echo "  LV2:  $HOME/.lv2/PelkHalcyra.lv2"
echo
echo "Loading the installed LV2 plug-in in jalv on a JACK dummy server:"
tests/smoke/jalv_smoke.sh "$HOME/.lv2/PelkHalcyra.lv2"
