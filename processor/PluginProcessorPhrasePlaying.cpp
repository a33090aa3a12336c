// Phrase playing: drum hits and pitched notes sent to the host with their note-offs, and the
// held voices of chord hold. Audio thread; never allocates.
#include "PluginProcessor.h"

// forcedLanes reaches only the drum path; a pitched phrase plays without regard to it.
void HalcyraAudioProcessor::playPhrase (const Phrase& phrase, Voice voice, int forcedLanes,
                                        const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                        juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate)
{
    if (voice == Voice::Drums)
        playDrums (phrase, forcedLanes, position, midi, timing, sampleRate);
    else
        playPitched (phrase, voice, position, midi, timing, sampleRate);
}

// Merges the forced lanes with those of the phrase in one pass, so a lane present in both sounds
// once. An empty phrase still lets forced lanes through, at the velocity getVelocity gives.
void HalcyraAudioProcessor::playDrums (const Phrase& phrase, int forcedLanes,
                                       const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                       juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate)
{
    const int stepInBar = timing.stepInBar & 15;
    const int velocity = phrase.count >= 1 ? phrase.notes[0].velocity : getVelocity (stepInBar, 1);
    const int lanes = phrase.count >= 1 ? phrase.notes[0].lanes : 0;
    const int all = forcedLanes | lanes;

    if (all != 0)
    {
        const int threshold = pelk::densityThreshold (params.density->get());

        for (int lane = 0; lane < (int) phrase.laneVelocity.size(); ++lane)
        {
            const bool forced = ((forcedLanes >> lane) & 1) != 0;
            // Density thins drawn lanes only: with a threshold of 8, a lane ranked 7 at this step
            // plays and one ranked 8 does not. A forced lane sounds whatever its rank.
            const bool drawn = ((all >> lane) & 1) != 0
                               && pelk::densityRanks[(size_t) (pelk::firstDrumRankTable + lane)][(size_t) stepInBar] < threshold;

            if (! forced && ! drawn)
                continue;

            // Zero means the lane has no velocity of its own and takes the common one.
            const int own = phrase.laneVelocity[(size_t) lane];
            playDrumLane (lane, own > 0 ? own : velocity, position, midi, timing, sampleRate);
        }
    }

    // Only lanes from the phrase move the hold, even if density silenced them all; forced hits
    // alone leave it as it was.
    if (lanes != 0)
        holdUntilStep = timing.stepNumber + 1;
}

// Plays forced lanes without a phrase: no density test, one velocity for all lanes, and
// holdUntilStep stays untouched.
void HalcyraAudioProcessor::playForcedLanes (int forcedLanes, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                             juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate)
{
    if (forcedLanes == 0)
        return;

    const int velocity = getVelocity (timing.stepInBar, 1);

    for (int lane = 0; lane < (int) params.note.size(); ++lane)
        if (((forcedLanes >> lane) & 1) != 0)
            playDrumLane (lane, velocity, position, midi, timing, sampleRate);
}

void HalcyraAudioProcessor::playDrumLane (int lane, int velocity, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                          juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate)
{
    const int note = params.note[(size_t) lane]->get();

    // A hit lasts a thirty-second note.
    playNote (10, note, velocity, position, midi, timing.sampleOffset, 32, 1, sampleRate);
    // The capture counts in sixteenth steps, so the thirty-second note is half a step.
    outputCapture.add ({ (double) timing.stepNumber, 0.5, note, velocity, 10, lane });
}

void HalcyraAudioProcessor::playPitched (const Phrase& phrase, Voice voice,
                                         const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                         juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate)
{
    if (phrase.count <= 0 || phrase.length <= 0)
        return;

    const juce::int64 step = timing.stepNumber;
    // Set before the density test below, together with the anchor. The anchor is fitted to the
    // range first and the scale second, as in the note loop, so it equals the pitch the first note
    // gets.
    holdUntilStep = step + phrase.length;
    anchorNote = toScale (fitToRange (phrase.notes[0].pitch));

    // A new chord ends the old one even when density then mutes it, so a muted chord leaves
    // silence and no chord to hold.
    if (phrase.chord)
        releaseHeldVoices (midi, timing, -1, false);

    // A note thinned out by density still moves the anchor and holds the draw.
    const int table = juce::jlimit (0, pelk::firstDrumRankTable - 1, (int) voice - 1);
    if (pelk::densityRanks[(size_t) table][(size_t) (timing.stepInBar & 15)] >= pelk::densityThreshold (params.density->get()))
        return;

    const int count = std::min (juce::jlimit (1, Phrase::maxNotes, params.maxpoly->get()), phrase.count);
    soundingNoteCount = 0;

    // Must come before holdMode is worked out, which reads the bar and end step stored here. The
    // pitches are filled in by the loop below.
    if (phrase.chord)
        heldChord = { phrase.chordRoot, phrase.chordBase, barCounter, phrase.voices,
                      step + phrase.notes[0].length, {}, 0, phrase.inversion };

    // Holding lasts only within the chord's own bar and before its end step.
    const bool holdMode = params.chordhold->get() && heldChord.bar == barCounter && step < heldChord.endStep;

    std::array<int, Phrase::maxNotes> played {};
    int playedCount = 0;

    for (int j = 0; j < count; ++j)
    {
        const auto& note = phrase.notes[(size_t) j];
        const int pitch = toScale (fitToRange (note.pitch));

        // Two notes can land on the same pitch once fitted to range and scale; the second is
        // dropped.
        if (std::find (played.begin(), played.begin() + playedCount, pitch) != played.begin() + playedCount)
            continue;

        int length = note.length;

        // The first note of a phrase played over a held chord takes the place of the earlier first
        // note, while the chord's other voices sound on.
        if (j == 0 && holdMode && ! phrase.chord)
        {
            const auto* held = std::find_if (heldVoices.begin(), heldVoices.begin() + heldVoiceCount,
                                             [pitch] (const pelk::HeldVoice& v) { return v.pitch == pitch; });

            if (held != heldVoices.begin() + heldVoiceCount)
            {
                // The pitch already sounds for long enough, so it is neither struck again nor
                // captured. With a voice held to step 16, a 2-step note at step 6 is skipped, but
                // a 4-step note at step 14 ends at 18 and is struck anew.
                if (held->endStep >= step + length)
                    continue;

                releaseHeldVoices (midi, timing, pitch, false);
            }
            else
            {
                releaseHeldVoices (midi, timing, -1, true);
            }

            // Stretches the note to the chord's end: at step 6, with the chord ending at 16, a
            // 2-step note lasts 10 steps.
            length = (int) std::max ((juce::int64) length, (juce::int64) heldChord.endStep - step);
        }

        playNote (1, pitch, note.velocity, position, midi, timing.sampleOffset, 16, length, sampleRate);
        // A held voice is captured with length -1 because it may be cut short; its end is reported
        // later through setLength.
        const auto id = outputCapture.add ({ (double) step, holdMode ? -1.0 : (double) length, pitch, note.velocity, 1, -1 });
        played[(size_t) playedCount++] = pitch;

        if (phrase.chord)
            heldChord.pitches[(size_t) heldChord.count++] = pitch;

        // With the held list full, the voice can't be tracked for an early release, so its planned
        // end goes to the capture at once.
        if (holdMode && heldVoiceCount < (int) heldVoices.size())
            heldVoices[(size_t) heldVoiceCount++] = { pitch, id, step + length, j == 0 };
        else if (holdMode)
            outputCapture.setLength (id, (double) (step + length));
        else
            soundingNotes[(size_t) soundingNoteCount++] = { id, step + length };
    }
}

// Ends held voices early and closes the gaps in the list. A pitch of -1 matches every pitch;
// onlyFirstNotes spares voices that were not the first of their phrase.
void HalcyraAudioProcessor::releaseHeldVoices (juce::MidiBuffer& midi, const StepTiming& timing, int pitch, bool onlyFirstNotes)
{
    int kept = 0;

    for (int i = 0; i < heldVoiceCount; ++i)
    {
        const auto voice = heldVoices[(size_t) i];

        if ((pitch >= 0 && voice.pitch != pitch) || (onlyFirstNotes && ! voice.firstNote))
        {
            heldVoices[(size_t) kept++] = voice;
            continue;
        }

        for (int e = 0; e < pendingNoteOffs.size(); ++e)
        {
            const auto& entry = pendingNoteOffs[e];

            // Channel nibble 0 is MIDI channel 1, where pitched notes go. The queued note-off is
            // taken out and sent now, so it can't later cut a new note of the same pitch. If none
            // is queued, nothing is sent.
            if (entry.isNoteOff() && (entry.bytes[0] & 0x0F) == 0 && entry.bytes[1] == (voice.pitch & 0x7F))
            {
                pendingNoteOffs.erase (e);
                midi.addEvent (juce::MidiMessage (0x80, voice.pitch & 0x7F, 0), timing.sampleOffset);
                break;
            }
        }

        // A voice planned to step 16 but released at step 6 is captured as ending at 6; one
        // already past its end keeps that end.
        outputCapture.setLength (voice.captureId, (double) std::min ((juce::int64) voice.endStep, (juce::int64) timing.stepNumber));
    }

    heldVoiceCount = kept;

    // Only a full release ends the chord itself; after a partial one, later notes can still join
    // it.
    if (pitch < 0 && ! onlyFirstNotes)
        heldChord.bar = -1;
}

// Drops voices whose end step has come and reports that end to the capture. It sends no MIDI.
// startStep calls it before playStep, so expired voices are gone when new notes look for a held
// pitch.
void HalcyraAudioProcessor::endHeldVoices (juce::int64 stepNumber)
{
    int kept = 0;

    for (int i = 0; i < heldVoiceCount; ++i)
    {
        const auto voice = heldVoices[(size_t) i];

        if (voice.endStep > stepNumber)
            heldVoices[(size_t) kept++] = voice;
        else
            outputCapture.setLength (voice.captureId, (double) voice.endStep);
    }

    heldVoiceCount = kept;
}

