// Plays held-out songs' input voice through the plug-in with one model and prints, per song,
// statistics of the generated voice beside those of the song's own output voice, one JSON
// object a line.

#include "NoteStatistics.h"
#include "PluginResources.h"
#include "Scales.h"
#include "Song.h"
#include "SongPlayer.h"
#include "TemporaryFolder.h"
#include "TestHost.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    constexpr const char* usage =
        "usage: pelk_evaluate --model FILE [--kit FILE]... --manifest FILE --input ROLES --output ROLES\n"
        "                     [--split NAME] [--styles STYLES] [--seed N] [--key fixed|auto|true]\n"
        "ROLES and STYLES are comma-separated; --split defaults to eval. Every song starts from groove\n"
        "seed N (default 1), so a run repeats the notes of the last one. --key auto plays with\n"
        "\"Scale Mode\" on \"Auto\", --key true with the scale set to the song's own key, instead of\n"
        "the default fixed chromatic scale.\n";

    // fixed leaves the processor's scale settings untouched, autoDetected changes only the scale
    // mode, and songKey sets root and scale from the manifest through setSongKey.
    enum class KeyMode
    {
        fixed,
        autoDetected,
        songKey
    };

    // The model and manifest start as empty File objects, which parseOptions takes to mean that
    // they were not given.
    struct Options
    {
        juce::File model, manifest;
        juce::Array<juce::File> kits;
        juce::StringArray inputRoles, outputRoles, styles;
        juce::String split = "eval";
        juce::int64 grooveSeed = 1;
        KeyMode key = KeyMode::fixed;
    };

    // Reads the arguments as pairs of name and value. An unknown name or an unacceptable value
    // ends parsing with nullopt, which main answers with the usage text. A repeated option
    // replaces its earlier value, except --kit, which adds a file each time.
    std::optional<Options> parseOptions (const juce::StringArray& args)
    {
        Options options;

        for (int i = 0; i + 1 < args.size(); i += 2)
        {
            const auto& name = args[i];
            const auto& value = args[i + 1];
            // Tokens are not trimmed, so "bass, pad" would look for a role with a leading space.
            // An empty value gives an empty list, which the check at the end rejects for the two
            // role options.
            const auto list = juce::StringArray::fromTokens (value, ",", "");

            // getChildFile returns an absolute path as it is, so the file options accept both
            // absolute paths and paths relative to the working directory. A seed that is not all
            // digits, such as "-1", fails its condition and falls through to the final else.
            if (name == "--model")
                options.model = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (name == "--kit")
                options.kits.add (juce::File::getCurrentWorkingDirectory().getChildFile (value));
            else if (name == "--manifest")
                options.manifest = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (name == "--input")
                options.inputRoles = list;
            else if (name == "--output")
                options.outputRoles = list;
            else if (name == "--split")
                options.split = value;
            else if (name == "--styles")
                options.styles = list;
            else if (name == "--seed" && value.isNotEmpty() && value.containsOnly ("0123456789"))
                options.grooveSeed = value.getLargeIntValue();
            else if (name == "--key" && (value == "fixed" || value == "auto" || value == "true"))
                options.key = value == "auto" ? KeyMode::autoDetected : (value == "true" ? KeyMode::songKey : KeyMode::fixed);
            else
                return std::nullopt;
        }

        // The loop stops before a last name without a value, so an odd count is caught here
        // instead of being ignored.
        if (args.size() % 2 != 0 || options.model == juce::File() || options.manifest == juce::File()
            || options.inputRoles.isEmpty() || options.outputRoles.isEmpty())
            return std::nullopt;

        return options;
    }

    // Channels follow the order of the roles given, then the manifest's order within a role.
    std::vector<int> channelsWithRoles (const pelk::songs::CorpusFile& file, const juce::StringArray& roles)
    {
        std::vector<int> channels;
        for (const auto& role : roles)
            for (const auto channel : file.channelsWithRole (role))
                channels.push_back (channel);

        return channels;
    }

    std::vector<pelk::songs::SongNote> mergedNotes (const pelk::songs::Song& song, const std::vector<int>& channels)
    {
        std::vector<pelk::songs::SongNote> notes;
        // The manifest may name a channel for which the song holds no notes; it adds nothing and
        // is not an error.
        for (const auto channel : channels)
            if (const auto found = song.channels.find (channel); found != song.channels.end())
                notes.insert (notes.end(), found->second.begin(), found->second.end());

        // Notes were appended channel by channel, so they need sorting by start. The stable sort
        // keeps notes of one onset in channel order, which makes the merged list the same on every
        // run.
        std::stable_sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
        return notes;
    }

    // A measure without a value becomes a void var, which prints as null in the JSON, so it cannot
    // be mistaken for a measured 0.
    juce::var optionalValue (const std::optional<double>& value)
    {
        return value.has_value() ? juce::var (*value) : juce::var();
    }

    /** input: the notes the voice answered, empty for a drum input. */
    juce::var statistics (const std::vector<pelk::songs::SongNote>& notes, const std::vector<pelk::songs::SongNote>& input,
                          const pelk::songs::CorpusFile& file, int bars, bool drums)
    {
        using namespace pelk::evaluate;
        auto* object = new juce::DynamicObject();
        // Takes hold of the reference-counted object at once, so it is released properly on every
        // way out.
        const juce::var result (object);

        const auto rhythm = measureRhythm (notes, bars);
        object->setProperty ("notesPerBar", rhythm.notesPerBar);
        object->setProperty ("onBeat", rhythm.onBeatShare);
        object->setProperty ("offBeat", rhythm.offBeatShare);
        object->setProperty ("downbeatBars", rhythm.downbeatBarShare);
        object->setProperty ("emptyBars", rhythm.emptyBarShare);
        object->setProperty ("fullBars", rhythm.fullBarShare);

        // Drum notes name instruments, not pitches, so they get hit positions in place of key,
        // interval and consonance. The two kinds of output therefore carry different properties
        // after the shared rhythm ones.
        if (drums)
        {
            const auto hits = measureDrums (notes, bars);
            object->setProperty ("kickOnOne", hits.kickOnOneShare);
            object->setProperty ("snareOnTwoAndFour", hits.snareOnTwoAndFourShare);
        }
        else
        {
            const auto pitches = measurePitches (notes, bars, file.tonic, file.mode);
            object->setProperty ("inKey", optionalValue (pitches.inKeyShare));
            object->setProperty ("meanInterval", optionalValue (pitches.meanInterval));
            object->setProperty ("longestRun", pitches.longestRun.has_value() ? juce::var (*pitches.longestRun) : juce::var());
            object->setProperty ("consonant", optionalValue (consonantShare (notes, input, bars)));
        }

        return result;
    }

    // The split must match exactly and an empty style list accepts every style. A song lacking a
    // channel for either the input or the output roles is passed over silently, since there would
    // be nothing to play or nothing to compare with.
    bool selected (const pelk::songs::CorpusFile& file, const Options& options)
    {
        return file.split == options.split && (options.styles.isEmpty() || options.styles.contains (file.style))
               && ! channelsWithRoles (file, options.inputRoles).empty()
               && ! channelsWithRoles (file, options.outputRoles).empty();
    }

    /** Puts the song's own key in force through the scale parameters, as a user would set it. */
    bool setSongKey (HalcyraAudioProcessor& processor, const pelk::songs::CorpusFile& file)
    {
        // A mode without a mask returns before any parameter is touched.
        const auto mask = pelk::songs::keyMask (file.tonic, file.mode);
        if (! mask.has_value())
            return false;

        pelk::test::setPlain (processor.params.scaleroot, (float) file.tonic);
        pelk::test::setPlain (processor.params.scale, (float) scale::find (file.tonic, *mask));
        // Reads back what the processor really uses, so a scale that does not yield the wanted
        // mask is reported as a failure instead of being measured in the wrong key. This relies on
        // the processor having updated both values by the time setPlain returns.
        return processor.scaleRoot.load() == file.tonic && processor.scaleMask.load() == *mask;
    }

    // Returns 2 when the files or the model are unusable, 1 when a song cannot be read or its key
    // cannot be set, and 0 otherwise, even if no song was selected. Lines printed before a failure
    // remain in the output.
    int evaluate (const Options& options)
    {
        if (! options.model.existsAsFile() || ! options.manifest.existsAsFile())
        {
            std::cerr << "pelk_evaluate: the model or the manifest is missing\n";
            return 2;
        }

        // The processor finds its models in its resource folder: this model alone, beside the kits.
        const pelk::test::TemporaryFolder folder;
        for (const auto& file : options.kits)
            if (! file.copyFileTo (folder.get().getChildFile (file.getFileName())))
            {
                std::cerr << "pelk_evaluate: cannot copy " << file.getFullPathName() << "\n";
                return 2;
            }

        if (! options.model.copyFileTo (folder.get().getChildFile (options.model.getFileName())))
        {
            std::cerr << "pelk_evaluate: cannot copy " << options.model.getFullPathName() << "\n";
            return 2;
        }

        // Must exist before the first TestHost, whose processor looks for its models here. It is
        // declared after the folder, so the override ends before the folder is removed.
        const pelk::ScopedPluginResourceDirectory resources (folder.get());
        // One "drums" among the roles is enough: an output of "drums,bass" is measured as drums
        // throughout.
        const bool drums = options.outputRoles.contains ("drums");
        const bool drumInput = options.inputRoles.contains ("drums");
        for (const auto& file : pelk::songs::readManifest (options.manifest))
        {
            if (! selected (file, options))
                continue;

            const auto song = pelk::songs::readSong (file.midi);
            if (! song.has_value())
            {
                std::cerr << "pelk_evaluate: cannot read " << file.midi.getFullPathName() << "\n";
                return 1;
            }

            // A fresh processor for every song: default settings and the model's own preset.
            pelk::test::TestHost host (sampleRate, blockSize);
            // Exactly one model must be found, because the code below takes the front entry as the
            // one under test. Kits lie in the same folder and must not add to this count.
            if (host.processor.models.size() != 1)
            {
                std::cerr << "pelk_evaluate: " << options.model.getFileName() << " is not named as a model\n";
                return 2;
            }

            if (options.key == KeyMode::autoDetected)
                pelk::test::setPlain (host.processor.params.scalemode, 2.0f);   // "Auto"

            // setSongKey changes parameters, so it has to stay behind the mode test, which keeps
            // it from running in the other two modes.
            if (options.key == KeyMode::songKey && ! setSongKey (host.processor, file))
            {
                std::cerr << "pelk_evaluate: no scale for the key of " << file.midi.getFileName() << "\n";
                return 1;
            }

            // The chart's length: the song's own count also holds a bar for note-offs past its end.
            const auto bars = file.bars > 0 ? file.bars : song->bars;
            const auto input = mergedNotes (*song, channelsWithRoles (file, options.inputRoles));
            // Every song gets the same seed and its own tempo. The result is in steps, like the
            // song's notes, so both can go through the same statistics over the same number of
            // bars.
            const auto generated = pelk::evaluate::playSong (host, input, song->bpm, bars, options.grooveSeed, sampleRate, blockSize);
            // A voice that plays one note at a time is measured against the one line the
            // model is built from: the lowest note of each onset for a bass, else the highest.
            const auto& info = host.processor.models.front();
            const auto outputNotes = mergedNotes (*song, channelsWithRoles (file, options.outputRoles));
            // maxpoly is read from this song's host, so it reflects the model's preset. With a
            // limit of 1, a reference onset of C, E and G shrinks to C for a bass and to G for
            // other voices; with 2 or more the chord stays whole.
            const auto reference = drums || host.processor.params.maxpoly->get() >= 2
                                       ? outputNotes
                                       : pelk::evaluate::singleLine (outputNotes, info.outputVoice == Voice::Bass);
            // Drum hits offer no pitch to be consonant with. Generated and reference notes are
            // both measured against this same list, so their consonance values can be compared.
            const auto heard = drumInput ? std::vector<pelk::songs::SongNote>() : input;

            auto* line = new juce::DynamicObject();
            const juce::var lineVar (line);
            line->setProperty ("song", file.midi.getFileName());
            line->setProperty ("style", file.style);
            line->setProperty ("bars", bars);
            line->setProperty ("seed", options.grooveSeed);
            line->setProperty ("generated", statistics (generated, heard, file, bars, drums));
            line->setProperty ("reference", statistics (reference, heard, file, bars, drums));
            // The true argument keeps the object on one line, as a reader taking one object a line
            // needs. endl flushes, so finished songs are already written if a later one stops the
            // run.
            std::cout << juce::JSON::toString (lineVar, true) << std::endl;
        }

        return 0;
    }
}

int main (int argc, char** argv)
{
    // Lives until main returns, so JUCE stays initialised for every processor that evaluate
    // creates and destroys.
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    // Skips the program name, so names fall on even indices as parseOptions expects.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String (juce::CharPointer_UTF8 (argv[i])));

    const auto options = parseOptions (args);
    if (! options.has_value())
    {
        // Goes to the error stream, as the other messages do, leaving standard output to the JSON
        // lines alone.
        std::cerr << usage;
        return 2;
    }

    return evaluate (*options);
}
