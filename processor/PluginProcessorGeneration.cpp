// Generating a step: candidates from the trie, blending and reweighting, the draw, and
// decoding the token into a phrase with its chord. Audio thread; never allocates.
#include "PluginProcessor.h"

// Each step takes one of three ways: it replays a remembered bar, plays only the forced drum lanes
// while an earlier phrase holds the step, or generates. Generation gathers candidates from the
// tries, narrows them by lock or repeat, draws one token and decodes it into record.phrase, which
// playPhrase then sounds. The record lives in barMemory, so what is written here is what a later
// replay reads. Anchor, seed and chord state pass from one stage to the next, so the stages must
// keep their order.
void HalcyraAudioProcessor::playStep (const HalcyraModel& model, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                      juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate)
{
    const int stepInBar = timing.stepInBar;
    const Voice output = model.info.outputVoice;
    const bool kitPath = output == Voice::Drums && activeKitRoot != nullptr;
    const auto path = kitPath ? pelk::TokenPath::drumKit
                              : (output == Voice::Drums ? pelk::TokenPath::modelDrums : pelk::TokenPath::modelPitched);
    const int forcedLanes = forcedLanesAt (output, stepInBar);

    // The mask keeps the index within 16 slots. The slot is cleared first because the code below
    // fills in only what the step produces, and an old phrase would otherwise sound again.
    auto& record = barMemory.currentBarSteps[(size_t) (stepInBar & 15)];
    record = {};

    if (barMemory.replayStep (params.keepbars->get(), stepInBar, barInput.barInputTokens))
    {
        playReplayedStep (record, output, kitPath, forcedLanes, position, midi, timing, sampleRate);
        return;
    }

    // The record keeps valid false here, so a replay of this step also plays nothing but the
    // forced lanes.
    if (timing.stepNumber < holdUntilStep)
    {
        playForcedLanes (forcedLanes, position, midi, timing, sampleRate);
        return;
    }

    // Set before the candidates are known: a step that finds none is remembered as a valid, empty
    // step, unlike one covered by a held phrase.
    record.valid = true;

    auto candidates = collectCandidates (model, stepInBar, kitPath, path);
    if (candidates.count == 0)
    {
        playForcedLanes (forcedLanes, position, midi, timing, sampleRate);
        return;
    }

    if (kitPath)
        candidates = lockToInput (candidates, stepInBar, model.info.inputVoice);

    const float variation = juce::jlimit (0.0f, 1.0f, params.variation->get());
    // Eight seeds serve the sixteen steps, so steps 3 and 11 share seed 3. Reseeding has to come
    // before the seed goes into the draw below.
    auto& stepSeed = stepSeeds[(size_t) (stepInBar & 7)];
    pelk::reseedStep (variation, variationRandom, stepSeed);

    // Worked out once, so that the repeat, the draw and the decoding all measure intervals from
    // the same pitch.
    const int anchor = localAnchor();

    if (path == pelk::TokenPath::modelPitched)
        candidates = repeatPhrase (candidates, timing.stepNumber, model.info, anchor);

    // Mixing the input hash into the step seed makes the same input at the same step give the same
    // draw seed for as long as the step seed stays.
    drawnValue = drawToken (candidates, path, variation, barInput.inputHash ^ stepSeed, anchor);

    // Without a drawn value the phrase stays empty, and playPhrase below still receives the forced
    // lanes.
    if (drawnValue.has_value())
        decodeValue (*drawnValue, path, model.info, anchor, midi, timing, record);

    playPhrase (record.phrase, output, forcedLanes, position, midi, timing, sampleRate);
}

// Draws nothing. Besides playing the stored phrase it restores the state that decodeValue and
// buildChord would have left (ownValue, chord, repeat history), so generation can carry on from
// the replayed notes.
void HalcyraAudioProcessor::playReplayedStep (const pelk::StepRecord& record, Voice output, bool kitPath, int forcedLanes,
                                              const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                              juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate)
{
    if (! record.valid)
    {
        playForcedLanes (forcedLanes, position, midi, timing, sampleRate);
        return;
    }

    if (output == Voice::Drums)
    {
        // Only the kit path builds its context from its own output, so only there does the
        // replayed token become ownValue.
        if (kitPath && record.valuePresent)
            ownValue = (juce::uint32) record.value;

        playPhrase (record.phrase, output, forcedLanes, position, midi, timing, sampleRate);
        return;
    }

    // The remembered bar takes over at once from a generated note that still sounds.
    if (timing.stepNumber < holdUntilStep)
        cutSoundingNotes (midi, timing);

    // The same rule as in decodeValue: a new note ends the held voices unless chord hold is on
    // with at least two voices. A rest has count 0 and leaves them sounding.
    if (record.phrase.count >= 1 && (params.maxpoly->get() < 2 || ! params.chordhold->get()))
        releaseHeldVoices (midi, timing, -1, false);

    if (record.phrase.chord)
    {
        // The chord is stamped with the present bar, not the one it was remembered from, because
        // buildChord keeps a chord only while its bar equals barCounter.
        currentChordDegree = record.phrase.chordRoot;
        currentChordBar = barCounter;
    }

    if (record.valuePresent)
        repeatHistory[(size_t) (timing.stepNumber & 31)] = { timing.stepNumber, record.value, record.pitch };

    playPhrase (record.phrase, output, forcedLanes, position, midi, timing, sampleRate);
}

// Ends the notes of the last pitched phrase now, but for chord tones still held.
void HalcyraAudioProcessor::cutSoundingNotes (juce::MidiBuffer& midi, const StepTiming& timing)
{
    // Must come first: isHeld below looks through heldVoices, which has to contain just the voices
    // that survive this release.
    releaseHeldVoices (midi, timing, -1, true);

    const auto isHeld = [this] (int pitch)
    {
        return std::any_of (heldVoices.begin(), heldVoices.begin() + heldVoiceCount,
                            [pitch] (const pelk::HeldVoice& voice) { return voice.pitch == pitch; });
    };

    // Runs from the back so that erasing an entry does not make the loop skip one. The note is
    // copied out of the entry before the erase, as the reference may not outlive it.
    for (int e = pendingNoteOffs.size(); --e >= 0;)
    {
        const auto& entry = pendingNoteOffs[e];
        const int note = entry.bytes[1];

        // Status nibble 0 is MIDI channel 1; entries on other channels stay queued, as do the
        // note-offs of pitches still held.
        if (entry.isNoteOff() && (entry.bytes[0] & 0x0F) == 0 && ! isHeld (note))
        {
            pendingNoteOffs.erase (e);
            midi.addEvent (juce::MidiMessage (0x80, note & 0x7F, 0), timing.sampleOffset);
        }
    }

    // Only captures that would run past this step are shortened; notes that ended earlier keep
    // their length.
    for (int i = 0; i < soundingNoteCount; ++i)
        if (const auto& sounding = soundingNotes[(size_t) i]; sounding.endStep > timing.stepNumber)
            outputCapture.setLength (sounding.captureId, (double) timing.stepNumber);

    soundingNoteCount = 0;
    // Releases the step: stepNumber < holdUntilStep is now false.
    holdUntilStep = timing.stepNumber;
}

int HalcyraAudioProcessor::forcedLanesAt (Voice output, int stepInBar) const noexcept
{
    if (output != Voice::Drums || ! params.fourfloor->get())
        return 0;

    // A bit mask of lanes: bit 1 on steps 0, 4, 8 and 12, bit 2 on steps 4 and 12. Step 4 gives 1
    // | 2 = 3, step 8 gives 1 and step 6 gives 0.
    return (stepInBar % 4 == 0 ? 1 : 0) | (stepInBar % 8 == 4 ? 2 : 0);
}

// Fills the record and its phrase from one token. Both drum paths return early, so only the
// pitched path touches the repeat history, the held voices and the chord.
void HalcyraAudioProcessor::decodeValue (juce::uint32 value, pelk::TokenPath path, const ModelInfo& info, int anchor,
                                         juce::MidiBuffer& midi, const StepTiming& timing, pelk::StepRecord& record)
{
    const int stepInBar = timing.stepInBar;
    // The interval is stored with an offset of 12 so that it can go below the anchor: with anchor
    // 60, byte 7 means 55 and byte 15 means 63, before fitting to the note range.
    const int note = fitToRange (anchor + pelk::intervalByte (value) - 12);
    const int length = pelk::tokenLength (value);

    record.valuePresent = true;
    record.value = (juce::int32) value;
    // The remembered pitch is moved to the scale, whereas the phrase below gets the unsnapped
    // note. Length 0 is a rest and is marked by -1.
    record.pitch = length == 0 ? -1 : toScale (note);

    auto& phrase = record.phrase;

    if (path == pelk::TokenPath::drumKit)
    {
        ownValue = value;
        phrase = pelk::decodeKitValue (value, { params.velocitylo->get(), params.velocitymid->get(), params.velocityhi->get() });

        if (const int lanes = phrase.notes[0].lanes; lanes != 0)
            pelk::setDrumHit (phrase, lanes, getVelocity (stepInBar, 1));

        return;
    }

    if (path == pelk::TokenPath::modelDrums)
    {
        if (const int lanes = pelk::modelDrumLanes (value); lanes != 0)
            pelk::setDrumHit (phrase, lanes, getVelocity (stepInBar, 1));

        return;
    }

    // Stands before the rest check, so rests enter the history too. The ring holds 32 steps, and
    // the step number is stored with each entry so that an old one can be told from a current one.
    repeatHistory[(size_t) (timing.stepNumber & 31)] = { timing.stepNumber, record.value, record.pitch };

    if (length == 0)
        return;

    const int clamped = pelk::clampLength (length, params.minduration->get(), params.maxduration->get());
    phrase.length = clamped;
    phrase.count = 1;
    phrase.notes[0] = { note, clamped, getVelocity (stepInBar, clamped), 0 };

    const int maxPoly = params.maxpoly->get();

    // With chord hold on and two or more voices, the old voices are left alone here, since
    // buildChord may find that the sounding chord still fits.
    if (maxPoly < 2 || ! params.chordhold->get())
        releaseHeldVoices (midi, timing, -1, false);

    if (maxPoly >= 2)
        buildChord (phrase, info, stepInBar, clamped);
}

// Adds chord tones around the melody in notes[0]. The chord is kept within a bar while the melody
// is its root, third or fifth; otherwise chooseChord picks a new one.
void HalcyraAudioProcessor::buildChord (Phrase& phrase, const ModelInfo& info, int stepInBar, int length)
{
    const int voices = juce::jlimit (1, Phrase::maxNotes, params.maxpoly->get());
    const int root = scaleRoot.load();
    const int mask = harmony::chordScaleMask (root, scaleMask.load());
    const int melody = toScale (phrase.notes[0].pitch);
    const auto [lo, hi] = noteRange();
    const bool hold = params.chordhold->get();

    int rel = 0;
    const int degree = harmony::heptatonicDegree (melody, root, mask);

    // The melody has no degree in the seven-note scale, so the chord is forgotten and the next
    // melody note with a degree must choose afresh.
    if (degree < 0)
    {
        currentChordDegree = -1;
    }
    else
    {
        // Scale steps from chord root up to melody; adding 7 keeps the result from going negative.
        // Chord 5 with melody 2 gives (2 - 5 + 7) % 7 = 4, the fifth, so the chord stays. Melody 1
        // gives 3, which calls for a new chord.
        const int r = currentChordDegree >= 0 ? (degree - currentChordDegree + 7) % 7 : -1;

        if (currentChordDegree >= 0 && currentChordBar == barCounter && (r == 0 || r == 2 || r == 4))
        {
            rel = r;
        }
        else
        {
            currentChordDegree = chooseChord (degree, melody, info, root, mask);
            currentChordBar = barCounter;
            rel = (degree - currentChordDegree + 7) % 7;
        }
    }

    const auto shape = harmony::chordShape (voices, rel);
    const int inversion = juce::jlimit (0, voices - 1, params.inversion->get());

    // The chord that sounds already is this one: the melody plays over it.
    if (hold && heldChord.bar == barCounter && heldChord.root == currentChordDegree
        && (heldChord.root >= 0 || heldChord.base == melody) && heldChord.voices == voices
        && heldChord.inversion == inversion)
        return;

    // The held chord guides the choice of rotation only while the inversion setting is unchanged.
    const bool moveFromHeld = heldChord.count > 0 && heldChord.inversion == inversion;
    const int rotation = harmony::chooseRotation (shape, melody, rel, inversion, mask, lo, hi,
                                                  moveFromHeld ? heldChord.pitches.data() : nullptr,
                                                  moveFromHeld ? heldChord.count : 0);

    // A held chord lasts at least to the end of the bar: step 10 with length 2 gives max (6, 2) =
    // 6, while step 14 with length 4 keeps 4 and crosses the bar line. The melody note takes the
    // same length.
    const int chordLength = hold ? std::max (16 - stepInBar, length) : length;
    phrase.notes[0].length = chordLength;

    for (int k = 0; k < shape.count; ++k)
    {
        if (k == shape.melodyIndex)
            continue;

        // Tones outside the note range are dropped rather than moved, so fewer notes than voices
        // may sound; phrase.voices still records the number asked for.
        const int tone = harmony::chordTone (shape, k, melody, rel, rotation, mask);
        if (tone >= lo && tone <= hi)
            phrase.notes[(size_t) phrase.count++] = { tone, chordLength, phrase.notes[0].velocity, 0 };
    }

    phrase.chord = true;
    phrase.chordRoot = currentChordDegree;
    phrase.chordBase = melody;
    phrase.voices = voices;
    phrase.inversion = inversion;
}

// Hands chooseRoot the upper voice's degree, then the lower one's, then the melody's. A degree of
// 7 stands for a voice that is absent.
int HalcyraAudioProcessor::chooseChord (int degree, int melodyNote, const ModelInfo& info, int root, int mask) const
{
    int lowest = -1;

    if (info.inputVoice != Voice::Drums)
    {
        for (int n = 0; n < 128 && lowest < 0; ++n)
            if (pitchedInput.heldInputNotes[(size_t) n])
                lowest = n;

        // Notes that start in this step count beside the held ones; note-offs are passed over.
        for (int i = 0; i < currentInputNotes.size(); ++i)
            if (const auto& input = currentInputNotes[i]; input.on != 0 && (lowest < 0 || input.note < lowest))
                lowest = input.note;
    }

    const bool bassOutput = info.outputVoice == Voice::Bass;

    if (lowest < 0)
        return bassOutput ? harmony::chooseRoot (7, degree, degree) : harmony::chooseRoot (degree, 7, degree);

    // The double modulo brings any octave, also below the root, into 0 to 6: degree -1 becomes 6
    // and degree 9 becomes 2.
    const int inputDegree = ((scale::degreeOf (scale::snap (lowest, mask), root, mask) % 7) + 7) % 7;
    // At equal pitch a bass output is taken as the lower voice, any other output as the upper one.
    const bool inputAbove = lowest > melodyNote || (lowest == melodyNote && bassOutput);

    return inputAbove ? harmony::chooseRoot (inputDegree, degree, degree)
                      : harmony::chooseRoot (degree, inputDegree, degree);
}

// The two parameters can be set crossed, so they are put in order here.
std::pair<int, int> HalcyraAudioProcessor::noteRange() const noexcept
{
    const int a = params.minnote->getIndex();
    const int b = params.maxnote->getIndex();
    return { std::min (a, b), std::max (a, b) };
}

// Each call uses up one random number whatever level results, so adding or removing a call shifts
// the velocities that follow.
int HalcyraAudioProcessor::getVelocity (int step, int length)
{
    const double u = velocityRandom.nextDouble();

    switch (Velocity::pickLevel (u, length, step))
    {
        case Velocity::Level::low:  return params.velocitylo->get();
        case Velocity::Level::high: return params.velocityhi->get();
        case Velocity::Level::mid:  break;
    }

    return params.velocitymid->get();
}

// The kit path looks up contexts in the history of its own output, the model path in the history
// of the input. An empty result tells playStep that there is nothing to draw.
pelk::TrieDistribution HalcyraAudioProcessor::collectCandidates (const HalcyraModel& model, int stepInBar,
                                                                 bool kitPath, pelk::TokenPath path)
{
    const bool noRest = params.norest->get();
    const float continuity = params.continuity->get();
    // At full continuity only the deepest context is asked for; below that, several may be
    // blended.
    const bool deepestOnly = continuity >= 1.0f;
    int count = 0;

    if (kitPath)
    {
        pelk::TrieDistribution position;
        if (const auto* node = pelk::findPositionNode (*activeKitChildren, stepInBar))
            position = { node->entries(), node->entryCount() };

        const auto& history = ownHistory.keys();
        pelk::contextPath (activeKitRoot, history, (int) history.size(),
                           std::min ((int) history.size(), pelk::maxContexts), ownContexts, activeKitChildren);

        count = pelk::gatherDistributions (ownContexts, [] (const pelk::TrieNode* node) -> pelk::TrieDistribution
                                           { return { node->entries(), node->entryCount() }; },
                                           noRest, path, position, deepestOnly, stepDistributions);
    }
    else
    {
        // An index of -1 means that the style is switched off.
        const int styleA = params.acidstyle->get() ? model.acidStyleIndex : -1;
        const int styleB = params.fourstyle->get() ? model.fourFourStyleIndex : -1;
        const auto distributionOf = [&] (const pelk::TrieNode* node) { return model.distribution (node, styleA, styleB); };

        // Legacy tries have no position nodes.
        pelk::TrieDistribution position;
        if (! model.legacy)
            if (const auto* node = pelk::findPositionNode (model.rootChildren, stepInBar); node != nullptr && node->entryCount() > 0)
                if (const auto list = distributionOf (node); pelk::isUsable (list, noRest, path))
                    position = list;

        const auto& history = inputHistory.keys();
        pelk::contextPath (model.trieRoot, history, (int) history.size(),
                           std::min ((int) history.size(), pelk::maxContexts), inputContexts, &model.rootChildren);

        count = pelk::gatherDistributions (inputContexts, distributionOf, noRest, path, position, deepestOnly,
                                           stepDistributions);
    }

    if (count == 0)
        return {};

    if (count == 1)
        return stepDistributions[0];

    return blendContexts (stepDistributions.data(), count);
}

pelk::TrieDistribution HalcyraAudioProcessor::blendContexts (const pelk::TrieDistribution* distributions, int count)
{
    return pelk::blendContexts (distributions, count, params.continuity->get(), blendBuffer, blendResult);
}

pelk::TrieDistribution HalcyraAudioProcessor::lockToInput (pelk::TrieDistribution distribution, int stepInBar, Voice inputVoice)
{
    // A token of 2 or more is a note-on or a drum hit.
    const bool onset = barInput.inputSeen && barInput.previousBarInputTokens[(size_t) (stepInBar & 15)] >= 2;
    return pelk::lockToInput (distribution, params.lock->get(), onset, pelk::lockLaneMask (inputVoice), lockResult);
}

pelk::TrieDistribution HalcyraAudioProcessor::repeatPhrase (pelk::TrieDistribution distribution, juce::int64 stepNumber,
                                                            const ModelInfo& modelInfo, int anchor)
{
    // Written as a negated comparison so that a share that is not a number also leaves the
    // candidates as they are.
    const float share = pelk::repeatShare (modelInfo.outputVoice, modelInfo.inputVoice, params.repeat->get());
    if (! (share > 0.0f))
        return distribution;

    const auto token = pelk::rememberedToken (repeatHistory, stepNumber, anchor);
    if (! token.has_value())
        return distribution;

    return pelk::repeatPhrase (distribution, share, *token, repeatResult);
}

int HalcyraAudioProcessor::localAnchor() const noexcept
{
    return pelk::stepAnchor (anchorNote, params.minnote->getIndex(), params.maxnote->getIndex(),
                             scaleRoot.load(), scaleMask.load());
}

// Variation selects the source of chance: at 1 the running generator, below that the step's seed,
// which repeats for the same input. At exactly 0 a pitched draw is also keyed by scale degree.
std::optional<juce::uint32> HalcyraAudioProcessor::drawToken (pelk::TrieDistribution candidates, pelk::TokenPath path,
                                                             float variation, juce::uint64 seed, int anchor)
{
    const pelk::DrawSettings settings { params.temperature->get(), params.topp->get(), params.norest->get(), path };

    if (variation >= 1.0f)
        return pelk::freshDraw (candidates, settings, variationRandom);

    if (variation > 0.0f || path != pelk::TokenPath::modelPitched)
        return pelk::seededDraw (candidates, seed, settings);

    // At variation 0 a melodic answer draws by its degree from the input's last note.
    const int mask = scaleMask.load();
    const int lastInputNote = pitchedInput.lastInputNote;

    pelk::DegreeKey key;
    key.anchor = anchor;
    // Without an input note the base is the degree offset alone. With offset 2 and a last note of
    // degree 4, the base is 6.
    key.base = degreeOffset + (lastInputNote >= 0 ? degreeOf (scale::snap (lastInputNote, mask)) : 0);
    key.scaleRoot = scaleRoot.load();
    key.scaleMask = mask;
    key.minNote = params.minnote->getIndex();
    key.maxNote = params.maxnote->getIndex();

    return pelk::seededDraw (candidates, seed, settings, &key);
}

//==============================================================================
int HalcyraAudioProcessor::fitToRange (int note) const noexcept
{
    return scale::fitToRange (note, params.minnote->getIndex(), params.maxnote->getIndex());
}

int HalcyraAudioProcessor::toScale (int note) const noexcept
{
    return scale::toScale (note, scaleMask.load(), params.minnote->getIndex(), params.maxnote->getIndex());
}

int HalcyraAudioProcessor::degreeOf (int note) const noexcept
{
    // Read once, so that the test and the call below use the same mask.
    const int mask = scaleMask.load();

    // In the chromatic scale each semitone is a degree, so the note number serves directly and the
    // root plays no part.
    if (mask == scale::chromatic)
        return note;

    return scale::degreeOf (note, scaleRoot.load(), mask);
}

