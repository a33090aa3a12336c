/*
 * Checks how phrases become MIDI, at two levels. The first tests hand a phrase straight to
 * playPhrase on a processor without a model and inspect the messages, the captured notes and the
 * held state. The later ones write model files and drive whole blocks through the host, so input
 * capture, model lookup, decoding and note-offs work together. Each run compared for equality
 * starts from a fresh host and the same groove seed, because both the playback position and the
 * seed feed into the result.
 */
#include "PluginResources.h"
#include "ProcessorProbe.h"
#include "StepModels.h"
#include "TemporaryFolder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <set>

using namespace pelk::test;
using namespace pelk::modelfile;

namespace
{
    // A beat is 24000 samples and a step a quarter of that. The other helpers turn steps into
    // samples with this number, so it must agree with the tempo and sample rate they pass.
    constexpr int samplesPerStep = 6000;   // 48 kHz at 120 bpm

    juce::Optional<juce::AudioPlayHead::PositionInfo> positionAt (juce::int64 time)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setTimeInSamples (time);
        info.setBpm (120.0);
        return info;
    }

    pelk::StepTiming timingOf (juce::int64 stepNumber, int sampleOffset = 0)
    {
        // The mask gives the step within a bar of 16, so step 20 is step 4 of its bar.
        return { sampleOffset, stepNumber, (int) (stepNumber & 15) };
    }

    struct Sent
    {
        // The status byte keeps its channel in the low four bits: 0x99 is a note-on on channel 10,
        // 0x90 one on channel 1.
        int status, note, velocity, offset;
    };

    // Reads three bytes from each message, so it is meant for note messages only. The order is
    // that of the buffer, which the tests use to see a note-off come before a note-on.
    std::vector<Sent> sentOf (const juce::MidiBuffer& midi)
    {
        std::vector<Sent> sent;
        for (const auto m : midi)
            sent.push_back ({ m.data[0], m.data[1], m.data[2], m.samplePosition });
        return sent;
    }

    // A set hides a pitch that was sent twice. Tests that care about repeats count the messages
    // with sentOf instead.
    std::set<int> notesOn (const juce::MidiBuffer& midi)
    {
        std::set<int> notes;
        for (const auto& s : sentOf (midi))
            if ((s.status & 0xF0) == 0x90)
                notes.insert (s.note);
        return notes;
    }

    // A processor with no model, playing from bar 0, for driving playPhrase directly.
    struct Player
    {
        Player()
        {
            // The host is made in the body, after the members for the empty folder exist, so its
            // processor finds no models. One block is then run so that playback has begun before a
            // phrase is played by hand.
            host = std::make_unique<TestHost>();
            host->playHead.playing = true;
            host->runBlock (512);
        }

        HalcyraAudioProcessor& processor() { return host->processor; }
        HalcyraProcessorProbe probe() const { return HalcyraProcessorProbe (host->processor); }

        // Position and timing come from the same step, so they cannot disagree. No block is
        // processed here, so note-offs that are due later stay pending and can show up in a
        // following call.
        juce::MidiBuffer play (const pelk::Phrase& phrase, Voice voice, juce::int64 step, int forcedLanes = 0)
        {
            juce::MidiBuffer midi;
            processor().playPhrase (phrase, voice, forcedLanes, positionAt (step * samplesPerStep), midi, timingOf (step),
                                    48000.0);
            return midi;
        }

        TemporaryFolder folder;
        pelk::ScopedPluginResourceDirectory resources { folder.get() };
        std::unique_ptr<TestHost> host;
    };

    pelk::Phrase drumPhrase (int lanes, int velocity)
    {
        pelk::Phrase phrase;
        phrase.length = 1;
        phrase.count = 1;
        // The last value is a set of bits, one per drum lane: 0x5 would mean lanes 0 and 2. A
        // single note entry thus carries a whole hit.
        phrase.notes[0] = { 0, 1, velocity, lanes };
        return phrase;
    }

    // length is how long the phrase lasts before the next draw, noteLength how long its notes
    // sound, and the two may differ. For a chord the first pitch is taken as its base, so the list
    // must not be empty and the melody note has to come first.
    pelk::Phrase pitchedPhrase (std::vector<int> pitches, int length, int noteLength, bool chord = false)
    {
        pelk::Phrase phrase;
        phrase.length = length;
        for (int p : pitches)
            phrase.notes[(size_t) phrase.count++] = { p, noteLength, 100, 0 };
        phrase.chord = chord;
        if (chord)
        {
            phrase.chordRoot = 0;
            phrase.chordBase = pitches[0];
            phrase.voices = (int) pitches.size();
            phrase.inversion = 0;
        }
        return phrase;
    }
}

TEST (PhrasePlaying, DrumLanesFollowDensityRanksAndForcedLanes)
{
    const int bd = 0x1, sd = 0x2, ch = 0x4;

    // Lanes are given as bits and expected as positions, so 0x1 | 0x2 | 0x4 becomes 0, 1, 2. At
    // half density step 4 keeps its three lanes while step 1 loses them, so the place in the bar
    // decides. Forced lanes sound even at density 0.
    const struct { const char* name; float density; int step; int lanes; int forced; std::set<int> laneSet; } cases[] = {
        { "full density plays every lane", 1.0f, 1, bd | sd | ch, 0, { 0, 1, 2 } },
        { "zero density plays only forced lanes", 0.0f, 0, bd | sd | ch, bd, { 0 } },
        { "half density on a beat", 0.5f, 4, bd | sd | ch, 0, { 0, 1, 2 } },
        { "half density between beats", 0.5f, 1, bd | sd | ch, 0, {} },
        { "forced lanes ignore density", 0.0f, 4, 0, sd, { 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Player player;
        setPlain (player.processor().params.density, c.density);

        const auto midi = player.play (drumPhrase (c.lanes, 90), Voice::Drums, c.step, c.forced);

        std::set<int> expectedNotes;
        // The MIDI note of a lane is a user setting, so the expected notes are read from the
        // parameters.
        for (int lane : c.laneSet)
            expectedNotes.insert (player.processor().params.note[(size_t) lane]->get());

        EXPECT_EQ (notesOn (midi), expectedNotes);
        for (const auto& s : sentOf (midi))
            EXPECT_EQ (s.status, 0x99) << "drums on channel 10";

        const auto captured = player.processor().outputCapture.getNotes (0.0, 1000.0);
        ASSERT_EQ (captured.size(), c.laneSet.size());
        for (const auto& note : captured)
        {
            // Captured lengths are in steps: a drum hit lasts half a step, whatever the phrase
            // says.
            EXPECT_EQ (note.length, 0.5);
            EXPECT_EQ (note.channel, 10);
            EXPECT_TRUE (c.laneSet.count (note.lane) == 1);
            EXPECT_EQ (note.note, player.processor().params.note[(size_t) note.lane]->get());
        }

        // A phrase with lanes holds the next draw one step; forced lanes alone do not.
        EXPECT_EQ (player.probe().holdUntilStep() == c.step + 1, c.lanes != 0);
    }
}

TEST (PhrasePlaying, KitLaneVelocitiesAndTheEmptyFourOnTheFloor)
{
    Player player;
    auto& params = player.processor().params;
    // These three values differ from each other and from the 90 and 120 below, so a velocity shows
    // where it came from.
    setPlain (params.velocitylo, 11);
    setPlain (params.velocitymid, 22);
    setPlain (params.velocityhi, 33);

    // A kit hit: bd with its own velocity, sd at the phrase's velocity (its level's velocity was 0).
    auto kit = drumPhrase (0x3, 90);
    kit.laneVelocity[0] = 120;
    std::map<int, int> velocityByNote;
    for (const auto& s : sentOf (player.play (kit, Voice::Drums, 16)))
        velocityByNote[s.note] = s.velocity;

    EXPECT_EQ (velocityByNote[params.note[0]->get()], 120);
    EXPECT_EQ (velocityByNote[params.note[1]->get()], 90);

    // An empty phrase with bd and sd forced plays both at one drawn velocity (after the
    // note-offs of the hits above, which no block has sent here).
    std::vector<Sent> sent;
    for (const auto& s : sentOf (player.play ({}, Voice::Drums, 20, 0x3)))
        if ((s.status & 0xF0) == 0x90)
            sent.push_back (s);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].velocity, sent[1].velocity);
    // The draw picks one of the three velocity settings. Which one is left open, but both lanes
    // must share it.
    EXPECT_TRUE (std::set<int> ({ 11, 22, 33 }).count (sent[0].velocity) == 1);
}

TEST (PhrasePlaying, AThinnedNoteStillMovesTheAnchorAndHoldsTheDraw)
{
    const struct { float density; int step; bool sounds; } cases[] = {
        { 0.5f, 1, false },   // bass rank 15
        { 0.5f, 2, true },    // bass rank 7
        { 0.0f, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "density " << c.density << " step " << c.step);
        Player player;
        setPlain (player.processor().params.density, c.density);
        setPlain (player.processor().params.minnote, 48);
        setPlain (player.processor().params.maxnote, 72);

        // Pitch 88 folds down by octaves into 48 to 72: 88, 76, 64. Anchor and hold must be the
        // same whether or not the note sounds. Otherwise density would also alter when the next
        // phrase is drawn and the pitch it starts from.
        const auto midi = player.play (pitchedPhrase ({ 64 + 24 }, 3, 3), Voice::Bass, c.step);

        EXPECT_EQ (notesOn (midi).size(), c.sounds ? 1u : 0u);
        EXPECT_EQ (player.probe().anchorNote(), 64) << "fitted into the range";
        EXPECT_EQ (player.probe().holdUntilStep(), c.step + 3);
        for (const auto& s : sentOf (midi))
            EXPECT_EQ (s.status, 0x90) << "pitched notes on channel 1";
    }
}

TEST (PhrasePlaying, ChordTonesOnOnePitchSoundOnce)
{
    Player player;
    setPlain (player.processor().params.maxpoly, 3);
    setPlain (player.processor().params.minnote, 48);
    setPlain (player.processor().params.maxnote, 72);

    // 84 folds onto 72, which then sounds once.
    const auto midi = player.play (pitchedPhrase ({ 60, 84, 72 }, 1, 1, true), Voice::Melody, 4);
    // This counts note-offs as well, so it also shows that the doubled pitch was not stopped and
    // started again.
    EXPECT_EQ (sentOf (midi).size(), 2u);
    EXPECT_EQ (notesOn (midi), (std::set<int> { 60, 72 }));
    EXPECT_EQ (player.probe().heldChord().count, 2);
}

TEST (PhrasePlaying, ChordHoldKeepsTheChordWhileTheMelodyMoves)
{
    Player player;
    auto& params = player.processor().params;
    setPlain (params.maxpoly, 3);
    setPlain (params.chordhold, 1.0f);

    // A chord at step 4 held to the bar's end (12 steps), as the decoder sizes it.
    const auto chord = player.play (pitchedPhrase ({ 64, 60, 67 }, 2, 12, true), Voice::Melody, 4);
    EXPECT_EQ (notesOn (chord), (std::set<int> { 60, 64, 67 }));
    EXPECT_EQ (player.probe().heldVoiceCount(), 3);
    // Start step 4 plus 12 steps. The phrase itself lasts 2 steps, which is why melody notes can
    // arrive at steps 6 and 8 while the chord is held.
    EXPECT_EQ (player.probe().heldChord().endStep, 16);

    const auto& capture = player.processor().outputCapture;
    for (const auto& note : capture.getNotes (0.0, 100.0))
        EXPECT_EQ (note.length, -1.0) << "held notes stay open";

    // A melody note the chord already holds long enough is not played again.
    EXPECT_TRUE (sentOf (player.play (pitchedPhrase ({ 67 }, 2, 2), Voice::Melody, 6)).empty());
    EXPECT_EQ (capture.getNotes (0.0, 100.0).size(), 3u);

    // A new melody note replaces the chord's melody voice and lasts as long as the chord.
    const auto moved = sentOf (player.play (pitchedPhrase ({ 62 }, 2, 2), Voice::Melody, 8));
    // The note-off has to come first in the buffer, so that the number of sounding voices does not
    // rise above three.
    ASSERT_EQ (moved.size(), 2u);
    EXPECT_EQ (moved[0].status, 0x80);
    EXPECT_EQ (moved[0].note, 64);
    EXPECT_EQ (moved[1].status, 0x90);
    EXPECT_EQ (moved[1].note, 62);
    EXPECT_EQ (player.probe().heldVoiceCount(), 3);

    std::map<int, double> lengthByNote;
    for (const auto& note : capture.getNotes (0.0, 100.0))
        lengthByNote[note.note] = note.length;
    // It started at step 4 and was replaced at step 8. The new note has length -1 because it is
    // open until the chord ends.
    EXPECT_EQ (lengthByNote[64], 4.0) << "the released melody ends at the step";
    EXPECT_EQ (lengthByNote[62], -1.0);

    // Releasing everything sends the rest of the chord's note-offs at once.
    juce::MidiBuffer midi;
    // The offset 7 must appear in each note-off, which shows that they are sent at the given
    // position and not at their planned end.
    player.processor().releaseHeldVoices (midi, timingOf (10, 7), -1, false);
    EXPECT_EQ (notesOn (midi).size(), 0u);
    std::set<int> released;
    for (const auto& sent : sentOf (midi))
    {
        EXPECT_EQ (sent.offset, 7);
        released.insert (sent.note);
    }
    EXPECT_EQ (released, (std::set<int> { 60, 62, 67 }));
    EXPECT_EQ (player.probe().heldVoiceCount(), 0);
    // The bar -1 marks that no chord is held.
    EXPECT_EQ (player.probe().heldChord().bar, -1);
}

namespace
{
    // 64 bars of a drum line (bass drum on the beats, snare on 2 and 4) on channel 2.
    std::vector<TimedMidi> drumInput()
    {
        std::vector<TimedMidi> input;
        for (int step = 0; step < 64 * 16; step += 4)
        {
            // In a bar of 16 steps this puts 38 on steps 4 and 12, and 36 on steps 0 and 8.
            const int note = step % 8 == 4 ? 38 : 36;
            // Velocity 77 is a marker: the test sets the output velocities to 100, so a 77 in the
            // output could only be the input passed through.
            input.push_back (noteOn ((juce::int64) step * samplesPerStep + 100, note, 77, 2));
            input.push_back (noteOff ((juce::int64) step * samplesPerStep + 2000, note, 2));
        }
        return input;
    }

    struct Session
    {
        std::vector<TimedMidi> output;
        // Becomes false on the first block that is not silent and stays so.
        bool audioSilent = true;
    };

    // Plays 64 bars and stops, in blocks of several sizes, on audio that starts non-zero.
    Session play (TestHost& host, const std::vector<TimedMidi>& input)
    {
        Session session;
        // The sizes do not divide the 6000 samples of a step evenly, so step boundaries fall at
        // changing places within a block, and one block is a single sample long.
        const int sizes[] = { 512, 64, 511, 1, 300 };
        const juce::int64 end = 64LL * 16 * samplesPerStep;
        size_t next = 0;
        host.playHead.playing = true;

        for (int i = 0; ; ++i)
        {
            const auto start = *host.playHead.timeInSamples;
            // Past the end one more block is run with the transport stopped, which is where the
            // remaining note-offs are sent. The loop returns after it.
            if (start >= end)
                host.playHead.playing = false;

            const int size = sizes[i % 5];
            juce::AudioBuffer<float> audio (2, size);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.5f, size);

            juce::MidiBuffer midi;
            // The input must be sorted by time. Events are taken while they lie before the block's
            // end and are placed relative to its start.
            while (next < input.size() && input[next].sample < start + size)
            {
                midi.addEvent (input[next].bytes.data(), (int) input[next].bytes.size(), (int) (input[next].sample - start));
                ++next;
            }

            host.processor.processBlock (audio, midi);
            session.audioSilent = session.audioSilent && audio.getMagnitude (0, size) == 0.0f;

            // processBlock replaces the buffer's content with its output. Positions are turned
            // back into absolute samples so that they can be compared across blocks.
            for (const auto m : midi)
                session.output.push_back ({ start + m.samplePosition, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });

            if (! host.playHead.playing)
                return session;

            *host.playHead.timeInSamples += size;
        }
    }
}

TEST (PhrasePlaying, SixtyFourBarsThroughTheHost)
{
    const struct { const char* name; const char* file; bool drums; } cases[] = {
        { "a melody over drums", "drums_melody.bin", false },
        { "drums from a kit over drums", "drums_drums.bin", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        folder.write (c.file, writeVersion1 (drumInputTrie (8)));
        folder.write ("kit_general.bin", writeDrumKit (drumKitTrie(), false));
        const pelk::ScopedPluginResourceDirectory resources (folder.get());

        std::vector<Session> sessions;
        std::set<int> drumNotes;

        // Two separate processors with the same settings, so that equal output cannot come from
        // state they share in one instance.
        for (int instance = 0; instance < 2; ++instance)
        {
            TestHost host;
            ASSERT_NE (HalcyraProcessorProbe (host.processor).currentModel(), nullptr);
            auto& params = host.processor.params;
            setPlain (params.minnote, 50);
            setPlain (params.maxnote, 70);
            setPlain (params.maxduration, 4);
            setPlain (params.variation, 0.5f);
            setPlain (params.fourfloor, 1.0f);
            for (auto* velocity : { params.velocitylo, params.velocitymid, params.velocityhi })
                setPlain (velocity, 100);
            host.processor.scaleRoot.store (2);
            // Bit n stands for pitch class n counted from C, not from the root: 0xAD6 has bits 1,
            // 2, 4, 6, 7, 9 and 11, which are C#, D, E, F#, G, A and B.
            host.processor.scaleMask.store (0xAD6);   // D major
            host.processor.grooveSeed.store (12345);

            for (auto* note : params.note)
                drumNotes.insert (note->get());

            sessions.push_back (play (host, drumInput()));
        }

        const auto& output = sessions[0].output;
        EXPECT_TRUE (sessions[0].audioSilent);
        EXPECT_EQ (output, sessions[1].output) << "same groove, input and settings: same notes";

        int noteOns = 0;
        // The same pitch may start again before it has ended, so start times queue up and each
        // note-off is paired with the oldest one.
        std::map<std::pair<int, int>, std::deque<juce::int64>> sounding;   // (status channel, note) -> note-on times

        for (const auto& event : output)
        {
            ASSERT_EQ (event.bytes.size(), 3u);
            const int type = event.bytes[0] & 0xF0;
            const int channel = (event.bytes[0] & 0x0F) + 1;
            const int note = event.bytes[1];

            ASSERT_TRUE (type == 0x90 || type == 0x80) << "only notes";
            EXPECT_EQ (channel, c.drums ? 10 : 1);
            EXPECT_NE (event.bytes[2], 77) << "the input is never echoed";

            if (type == 0x90)
            {
                ++noteOns;
                EXPECT_GT (event.bytes[2], 0);

                if (c.drums)
                    EXPECT_TRUE (drumNotes.count (note) == 1) << note;
                else
                {
                    EXPECT_GE (note, 50);
                    EXPECT_LE (note, 70);
                    EXPECT_TRUE (((0xAD6 >> (note % 12)) & 1) != 0) << note << " is in D major";
                }

                sounding[{ channel, note }].push_back (event.sample);
                continue;
            }

            auto& starts = sounding[{ channel, note }];
            ASSERT_FALSE (starts.empty()) << "a note-off follows its note-on";
            const auto length = event.sample - starts.front();
            starts.pop_front();

            // Note-offs fall 5 samples before the note's nominal end, except at the stop.
            if (event.sample < 64LL * 16 * samplesPerStep)
            {
                // A drum hit lasts 3000 - 5 = 2995 samples. A melody note of n steps lasts n *
                // 6000 - 5, so adding 5 must give whole steps.
                if (c.drums)
                    EXPECT_EQ (length, samplesPerStep / 2 - 5);
                else
                    EXPECT_EQ ((length + 5) % samplesPerStep, 0) << length;
            }
        }

        // Without this, an empty output would pass the checks in the loop.
        EXPECT_GT (noteOns, 100);
        for (const auto& [key, starts] : sounding)
            EXPECT_TRUE (starts.empty()) << "note " << key.second << " still sounds after the stop";
    }
}

namespace
{
    // A melody model that answers every step with the one token value.
    juce::MemoryBlock oneTokenModel (uint32_t value)
    {
        Node root;
        // The start symbol and each of the 16 positions lead to the same single entry, so the
        // random draw has no influence and the decoding can be checked exactly.
        root.child (pelk::startSymbol).entries = { { 1.0f, value } };
        for (int step = 0; step < 16; ++step)
            root.child (pelk::positionSymbol (step)).entries = { { 1.0f, value } };
        return writeVersion1 (root);
    }
}

TEST (PhrasePlaying, FirstStepDecodesFromTheAnchor)
{
    const struct
    {
        const char* name;
        uint32_t value;
        int root, mask, minDuration, maxDuration, maxPoly;
        std::set<int> notes;
        int pitch, length, chordRoot;
    } cases[] = {
        { "interval 12 repeats the anchor, C major", 0x10C, 0, 0xAB5, 1, 16, 1, { 60 }, 60, 1, -1 },
        { "anchor on the root below the middle", 0x10C, 2, 0xAD6, 1, 16, 1, { 50 }, 50, 1, -1 },
        { "chromatic anchor is the middle", 0x10C, 0, 0xFFF, 1, 16, 1, { 60 }, 60, 1, -1 },
        { "interval 0 is an octave down, folded into the range", 0x100, 0, 0xAB5, 1, 16, 1, { 48 }, 48, 1, -1 },
        { "lengths clamp to 2..4", 0x10C, 0, 0xAB5, 4, 2, 1, { 60 }, 60, 2, -1 },
        { "long notes clamp too", 0xF0C, 0, 0xAB5, 4, 2, 1, { 60 }, 60, 4, -1 },
        { "a rest plays nothing", 0x00C, 0, 0xAB5, 1, 16, 1, {}, -1, 0, -1 },
        { "E over nothing in C major is the third of C", 0x110, 0, 0xAB5, 1, 16, 3, { 60, 64, 67 }, 64, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        folder.write ("drums_melody.bin", oneTokenModel (c.value));
        const pelk::ScopedPluginResourceDirectory resources (folder.get());

        TestHost host;
        auto& params = host.processor.params;
        setPlain (params.minnote, 48);
        setPlain (params.maxnote, 72);
        setPlain (params.minduration, (float) c.minDuration);
        setPlain (params.maxduration, (float) c.maxDuration);
        setPlain (params.maxpoly, (float) c.maxPoly);
        host.processor.scaleRoot.store (c.root);
        host.processor.scaleMask.store (c.mask);
        host.playHead.playing = true;

        std::set<int> notes;
        // One block from sample 0 is enough, since the first step begins there.
        for (const auto& event : host.runBlock (512))
            if ((event.bytes[0] & 0xF0) == 0x90)
                notes.insert (event.bytes[1]);

        const HalcyraProcessorProbe probe (host.processor);
        const auto& record = probe.stepRecord (0);
        EXPECT_TRUE (record.valid);
        // Must hold for the rest too: the model did answer, but with a value that plays nothing,
        // which the record keeps apart from no answer.
        EXPECT_TRUE (record.valuePresent);
        EXPECT_EQ ((uint32_t) record.value, c.value);
        EXPECT_EQ (record.pitch, c.pitch);
        EXPECT_EQ (record.phrase.length, c.length);
        EXPECT_EQ (record.phrase.chordRoot, c.chordRoot);
        EXPECT_EQ (notes, c.notes);
    }
}

TEST (PhrasePlaying, ARestoredProjectPlaysTheSameNotes)
{
    TemporaryFolder folder;
    folder.write ("drums_melody.bin", writeVersion1 (drumInputTrie (8)));
    const pelk::ScopedPluginResourceDirectory resources (folder.get());

    juce::MemoryBlock saved;
    Session original;
    {
        TestHost host;
        auto& params = host.processor.params;
        setPlain (params.minnote, 52);
        setPlain (params.maxnote, 76);
        setPlain (params.variation, 0.6f);
        setPlain (params.continuity, 0.7f);
        for (auto* velocity : { params.velocitylo, params.velocitymid, params.velocityhi })
            setPlain (velocity, 90);
        host.processor.scaleRoot.store (9);
        host.processor.scaleMask.store (0xB56);   // A major
        host.processor.grooveSeed.store (-77);

        // The state is taken before playing, so it holds the settings and the seed but nothing
        // that happened during playback.
        host.processor.getStateInformation (saved);
        original = play (host, drumInput());
    }

    TestHost restored;
    restored.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    // Has to come before playing, so that updates queued while restoring the state are applied
    // from the first block on.
    restored.deliverAsyncUpdates();

    EXPECT_EQ (restored.processor.grooveSeed.load(), -77);
    const auto replayed = play (restored, drumInput());
    // Two empty outputs would also be equal, so the first run must have produced notes.
    EXPECT_FALSE (original.output.empty());
    EXPECT_EQ (replayed.output, original.output);
}
