#!/usr/bin/env bash
# Rebuilds the shipped style models and drum kits in data/models, and the engine's chord and
# velocity tables (engine/HarmonyTables.cpp, engine/VelocityTables.cpp), from the training corpus:
# renders the corpus into corpus-out/ when it is not there, builds the model builder and
# runs it. The same corpus gives byte-identical files.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ ! -f corpus-out/manifest.json ]; then
    tools/corpus/make_corpus.py corpus-out
fi

# Configuring the project needs the page's packages.
[ -d node_modules ] || npm ci
cmake --preset default >/dev/null
cmake --build --preset default --target pelk_model_builder

build/tools/modelbuilder/pelk_model_builder corpus-out/manifest.json tools/modelbuilder/shipped-models.json data/models \
    --tables engine
