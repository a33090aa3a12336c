// Builds the shipped style models and drum kits from the training corpus, and with --tables
// the engine's chord and velocity tables as source files in SOURCE_FOLDER.
//
//   pelk_model_builder MANIFEST SHIPPED_LIST OUTPUT_FOLDER [--min-count N] [--tables SOURCE_FOLDER]
//
// Only songs of split "train" are read. The same corpus gives byte-identical files.

#include "ContextCounts.h"
#include "DrumLanes.h"
#include "PhraseDecoding.h"
#include "ShippedList.h"
#include "TableEstimates.h"
#include "Training.h"

#include <functional>
#include <iostream>
#include <map>

using namespace pelk;
using namespace pelk::modelbuilder;

namespace
{

// A "4/4" style is only worth shipping when enough four-on-the-floor songs back it.
constexpr int minStyleSongs = 20;
const juce::String fourOnTheFloorStyle { "four-on-the-floor" };

// Keeps each song after its first read, since several models and kits can draw on the same files.
// A failed read is kept as an empty optional, so it gives nullptr again without another try. The
// returned pointers last as long as the cache, because map entries do not move.
class SongCache
{
public:
    const songs::Song* get (const juce::File& file)
    {
        const auto key = file.getFullPathName();
        if (auto found = loaded.find (key); found != loaded.end())
            return found->second ? &*found->second : nullptr;
        const auto [place, added] = loaded.emplace (key, songs::readSong (file));
        return place->second ? &*place->second : nullptr;
    }

private:
    std::map<juce::String, std::optional<songs::Song>> loaded;
};

std::vector<int> channelsOf (const songs::CorpusFile& file, const juce::StringArray& roles)
{
    std::vector<int> channels;
    for (const auto& entry : file.channels)
        if (roles.contains (entry.role))
            channels.push_back (entry.channel);
    return channels;
}

// Tests the manifest's values first and opens the song only when the kick has to be checked, which
// spares reading songs that are ruled out anyway. An empty style list lets every style through.
bool chosen (const songs::CorpusFile& file, const CorpusChoice& choice, SongCache& cache)
{
    if (file.split != "train" || (! choice.styles.isEmpty() && ! choice.styles.contains (file.style))
        || (file.wider && ! choice.widerGrooves) || choice.leftOut.contains (file.groove))
        return false;
    if (! choice.kickOnEveryBeat)
        return true;
    const auto* song = cache.get (file.midi);
    return song != nullptr && kickOnEveryBeat (modelbuilder::notesOf (*song, file.channelsWithRole ("drums")), song->bars);
}

// Gives a token as text for the printout: the set lanes joined by a plus for drums, otherwise
// interval and length. Byte 19 with length 2 reads 7/2, since 12 is taken off the interval byte.
juce::String describeToken (uint32_t token, Voice output)
{
    if (output == Voice::Drums)
    {
        juce::StringArray lanes;
        const auto bits = modelDrumLanes (token);
        for (size_t lane = 0; lane < drumOutputIds.size(); ++lane)
            if ((bits & (1 << lane)) != 0)
                lanes.add (drumOutputIds[lane]);
        return lanes.isEmpty() ? "rest" : lanes.joinIntoString ("+");
    }
    if (tokenLength (token) == 0)
        return "rest";
    return juce::String (intervalByte (token) - 12) + "/" + juce::String (tokenLength (token));
}

juce::String describeKitValue (uint32_t value)
{
    juce::StringArray lanes;
    for (int lane = 0; lane < (int) drumOutputIds.size(); ++lane)
        if (const auto level = kitLevel (value, lane); level > 0)
            lanes.add (juce::String (drumOutputIds[(size_t) lane]) + juce::String (level));
    return lanes.isEmpty() ? "rest" : lanes.joinIntoString ("+");
}

// What a few contexts would play, to see at a glance that a file makes sense.
void printTopEntries (const modelfile::Node& trie, const std::function<juce::String (uint32_t)>& describe)
{
    for (int step : { 0, 2, 4 })
        for (const auto& child : trie.children)
            if (child.symbol == positionSymbol (step))
            {
                juce::String line ("  step " + juce::String (step) + ":");
                // Entries are stored heaviest first, so the first four are the likeliest.
                for (size_t i = 0; i < std::min<size_t> (4, child.entries.size()); ++i)
                    line << " " << describe (child.entries[i].value) << " " << juce::String (child.entries[i].weight, 2);
                std::cout << line << "\n";
            }
}

size_t countNodes (const modelfile::Node& node)
{
    // The root counts too, so an empty trie reports 1.
    size_t count = 1;
    for (const auto& child : node.children)
        count += countNodes (child);
    return count;
}

bool writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    return true;
}

bool writeText (const juce::File& file, const juce::String& text)
{
    // The byte count leaves out the terminating zero, so none ends up in the source file.
    return writeFile (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

/** A number for each groove: songs of one groove share their patterns. */
int grooveIndex (const juce::String& groove)
{
    // The map lives for the whole run, so a groove keeps its number from model to model. The size
    // before the insertion is the next free number: 0, 1, 2 in order of first sight.
    static std::map<juce::String, int> indices;
    return indices.try_emplace (groove, (int) indices.size()).first->second;
}

// Builds one style model: picks the songs, turns each into input keys and output tokens, counts
// them, then writes the trie with an optional 4/4 style. A bad name, an unreadable song or a lack
// of songs prints a message and returns false before anything is written.
bool buildModel (const ModelSpec& spec, const std::vector<songs::CorpusFile>& corpus, SongCache& cache,
                 const Pruning& pruning, const juce::File& folder)
{
    // The voices in the name decide how notes are read below, so a bad name ends the build before
    // a song is opened.
    const auto info = ModelInfo::fromFileName (folder.getChildFile (spec.file));
    if (! info)
    {
        std::cerr << spec.file << ": the name does not start with two voices\n";
        return false;
    }

    // Four-on-the-floor songs go into both sets, so the trie covers them and the second set shows
    // where they differ.
    ContextCounts counts, fourFloorCounts;
    int songCount = 0, fourFloorSongs = 0;
    for (const auto& file : corpus)
    {
        const auto inputChannels = channelsOf (file, spec.input);
        const auto outputChannels = channelsOf (file, spec.output);
        if (inputChannels.empty() || outputChannels.empty() || ! chosen (file, spec.choice, cache))
            continue;
        const auto* song = cache.get (file.midi);
        if (song == nullptr)
        {
            std::cerr << "cannot read " << file.midi.getFullPathName() << "\n";
            return false;
        }

        // Keys and tokens are made over the same grid, sixteen steps a bar: 8 bars give 128 steps.
        const auto steps = song->bars * 16;
        const auto keys = inputKeys (stepEvents (modelbuilder::notesOf (*song, inputChannels), steps), info->inputVoice == Voice::Drums);
        const auto drawn = outputTokens (modelbuilder::notesOf (*song, outputChannels), info->outputVoice, steps, file.tonic);
        const auto source = grooveIndex (file.groove);
        countModelSong (keys, drawn, source, counts);
        ++songCount;
        if (file.style == fourOnTheFloorStyle)
        {
            countModelSong (keys, drawn, source, fourFloorCounts);
            ++fourFloorSongs;
        }
    }
    if (songCount == 0)
    {
        std::cerr << spec.file << ": no training song has both voices\n";
        return false;
    }

    // A model's input keys do not know the bar beyond the beat: its contexts are weighed
    // against the position nodes, across the grooves.
    auto modelPruning = pruning;
    // Set on a copy, since main hands the same pruning to buildKit, whose contexts are kept
    // without this test.
    modelPruning.againstPosition = true;
    const auto trie = counts.toTrie (modelPruning);
    std::vector<modelfile::Style> styles;
    // When all songs are four-on-the-floor, both sets hold the same counts and no list could
    // differ, so the style is left out. Of 21 songs, 20 four-on-the-floor ones are enough and 19
    // are not.
    if (fourFloorSongs >= minStyleSongs && fourFloorSongs < songCount)
        styles.push_back ({ "4/4", fourFloorCounts.overridesOf (trie, modelPruning) });

    const auto bytes = modelfile::writeVersion2 (trie, styles);
    std::cout << spec.file << ": " << songCount << " songs (" << fourFloorSongs << " four-on-the-floor), "
              << countNodes (trie) << " nodes, " << (styles.empty() ? 0 : styles[0].overrides.size()) << " 4/4 overrides, "
              << bytes.getSize() << " bytes\n";
    printTopEntries (trie, [&info] (uint32_t token) { return describeToken (token, info->outputVoice); });
    return writeFile (folder.getChildFile (spec.file), bytes);
}

// Works as buildModel does, but with one channel role, no styles and no weighing by groove:
// againstPosition stays false, so a written context keeps its outcomes untested.
bool buildKit (const KitSpec& spec, const std::vector<songs::CorpusFile>& corpus, SongCache& cache,
               const Pruning& pruning, const juce::File& folder)
{
    ContextCounts counts;
    int songCount = 0;
    for (const auto& file : corpus)
    {
        const auto drums = file.channelsWithRole ("drums");
        if (drums.empty() || ! chosen (file, spec.choice, cache))
            continue;
        const auto* song = cache.get (file.midi);
        if (song == nullptr)
        {
            std::cerr << "cannot read " << file.midi.getFullPathName() << "\n";
            return false;
        }
        countKitSong (kitValues (modelbuilder::notesOf (*song, drums), song->bars * 16), counts);
        ++songCount;
    }
    if (songCount == 0)
    {
        std::cerr << spec.file << ": no training song has drums\n";
        return false;
    }

    const auto trie = counts.toTrie (pruning);
    const auto bytes = modelfile::writeDrumKit (trie, false);
    std::cout << spec.file << ": " << songCount << " songs, " << countNodes (trie) << " nodes, " << bytes.getSize() << " bytes\n";
    printTopEntries (trie, describeKitValue);
    return writeFile (folder.getChildFile (spec.file), bytes);
}

// Takes all training songs, whatever the choices in the shipped list say. The estimates need the
// complete counts, so both files are written after the loop, and an unreadable song leaves them
// untouched.
bool buildTables (const std::vector<songs::CorpusFile>& corpus, SongCache& cache, const juce::File& folder)
{
    HarmonyCounts harmony;
    VelocityCounts velocities;
    for (const auto& file : corpus)
    {
        if (file.split != "train")
            continue;
        const auto* song = cache.get (file.midi);
        if (song == nullptr)
        {
            std::cerr << "cannot read " << file.midi.getFullPathName() << "\n";
            return false;
        }

        // A song whose tonic and mode give no key mask adds nothing to the harmony counts but
        // still adds its velocities.
        if (const auto mask = songs::keyMask (file.tonic, file.mode))
            harmony.addSong (modelbuilder::notesOf (*song, channelsOf (file, { "riff", "arpeggio" })),
                             modelbuilder::notesOf (*song, file.channelsWithRole ("bass")), file.barRoots, file.tonic, *mask);

        for (const auto& channel : file.channels)
            if (channel.role != "drums")
                velocities.addVoice (modelbuilder::notesOf (*song, { channel.channel }));
    }

    std::cout << "tables: " << (int) harmony.total (7, 7) << " onsets under the charts' chords\n";
    return writeText (folder.getChildFile ("HarmonyTables.cpp"), harmonySource (harmony.estimate()))
           && writeText (folder.getChildFile ("VelocityTables.cpp"), velocitySource (velocities.estimate()));
}

} // namespace

// Options are taken out of the arguments first, so they may stand anywhere among the three paths.
// Returns 2 for wrong usage, 1 when something could not be read, built or written, and 0
// otherwise.
int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Pruning pruning;
    // Without a value after it the flag stays in args, and the test for three arguments below then
    // brings up the usage text.
    if (const auto at = args.indexOf ("--min-count"); at >= 0 && at + 1 < args.size())
    {
        // Text that is not a number reads as 0 and becomes 1, as do 0 and negative values; 1 keeps
        // contexts met a single time.
        pruning.minCount = (uint32_t) std::max (1, args[at + 1].getIntValue());
        args.removeRange (at, 2);
    }
    juce::String tablesFolder;
    if (const auto at = args.indexOf ("--tables"); at >= 0 && at + 1 < args.size())
    {
        tablesFolder = args[at + 1];
        args.removeRange (at, 2);
    }
    if (args.size() != 3)
    {
        std::cerr << "usage: pelk_model_builder MANIFEST SHIPPED_LIST OUTPUT_FOLDER [--min-count N] [--tables SOURCE_FOLDER]\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto corpus = songs::readManifest (cwd.getChildFile (args[0]));
    const auto list = parseShippedList (cwd.getChildFile (args[1]).loadFileAsString());
    const auto folder = cwd.getChildFile (args[2]);
    // The folder is made last, so a bad manifest or list leaves no empty folder behind.
    if (corpus.empty() || ! list || ! folder.createDirectory())
    {
        std::cerr << "cannot read the manifest or the list, or make the output folder\n";
        return 1;
    }

    SongCache cache;
    bool ok = true;
    // The build stands left of && so that it runs even after an earlier failure, and one run
    // reports the trouble of each file.
    for (const auto& spec : list->models)
        ok = buildModel (spec, corpus, cache, pruning, folder) && ok;
    for (const auto& spec : list->kits)
        ok = buildKit (spec, corpus, cache, pruning, folder) && ok;
    if (tablesFolder.isNotEmpty())
        ok = buildTables (corpus, cache, cwd.getChildFile (tablesFolder)) && ok;
    return ok ? 0 : 1;
}
