// Writes the fuzzer's starting corpus: valid files of every format, so that mutations
// start from inputs that reach deep into the loaders.

#include "ModelWriter.h"

#include <iostream>

using namespace pelk::modelfile;

// Exits with 2 for a wrong call and 1 when a folder or file could not be written, so a build step
// can tell that the corpus is incomplete.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: model_fuzz_seeds <work folder> <seed folder>\n";
        return 2;
    }

    const juce::File work { juce::String (argv[1]) };
    const juce::File seeds { juce::String (argv[2]) };

    // Each run starts from the seeds alone.
    work.deleteRecursively();
    // Removes everything in the folder, so it must hold nothing worth keeping. Seeds left under
    // names no longer written would otherwise stay in the corpus.
    seeds.deleteRecursively();

    if (! work.createDirectory() || ! seeds.createDirectory())
        return 1;

    Node root;
    root.at ({ 1 }).entries = { { 1.0f, 10 }, { 0.5f, 11 } };
    root.at ({ 1, 2 }).entries = { { 1.0f, 12 } };
    root.at ({ 1, 2, 3 }).entries = { { 2.0f, 13 } };
    root.at ({ 4 }).entries = { { 1.0f, 14 } };
    root.at ({ pelk::startSymbol });

    Node legacyRoot = root;
    // Drops the start symbol's node, the last one added above, from the copy; the other formats
    // keep it.
    legacyRoot.children.pop_back();

    // The styles give the loader keys with one, two and no entries, and a name with a slash in it.
    const std::vector<Style> styles {
        { "acid", { { { 1 }, { { 3.0f, 30 } } }, { { 1, 2, 3 }, {} } } },
        { "4/4", { { { 4 }, { { 4.0f, 40 }, { 1.0f, 41 } } } } },
    };

    const std::pair<const char*, juce::MemoryBlock> files[] = {
        { "version1.bin", writeVersion1 (root) },
        { "version2.bin", writeVersion2 (root, styles) },
        { "version2_plain.bin", writeVersion2 (root, {}) },
        { "legacy.bin", writeLegacy (legacyRoot) },
        { "kit.bin", writeDrumKit (root, true) },
    };

    for (const auto& [name, bytes] : files)
        if (! seeds.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()))
            return 1;

    return 0;
}
