#include "PluginProcessor.h"

#include "../engine/Groove.h"
#include "MidiExport.h"
#include "PluginEditor.h"
#include "PluginResources.h"

namespace
{
    // JUCE host types 1..7 (the Live detections) and 19..21.
    constexpr juce::uint32 midiBusHostTypes = 0x3800FE;

    juce::Optional<juce::AudioPlayHead::PositionInfo> readPosition (juce::AudioPlayHead* playHead)
    {
        if (playHead == nullptr)
            return {};

        return playHead->getPosition();
    }
}

//==============================================================================
HalcyraAudioProcessor::BusesProperties HalcyraAudioProcessor::busesForHostType (int hostType)
{
    BusesProperties buses;

    if (hostType >= 0 && hostType <= 21 && ((midiBusHostTypes >> hostType) & 1u) != 0)
    {
        buses.addBus (true, "MIDI Input", juce::AudioChannelSet::disabled(), false);
        buses.addBus (false, "MIDI Output", juce::AudioChannelSet::disabled(), false);
    }

    return buses;
}

HalcyraAudioProcessor::HalcyraAudioProcessor()
    : juce::AudioProcessor (busesForHostType ((int) juce::PluginHostType().type)),
      parameters (*this, nullptr, "Halcyra", findModelsAndCreateLayout())
{
    velocityRandom.setSeedRandomly();
    variationRandom.setSeedRandomly();

    grooveSeed.store (pelk::drawGrooveSeed());
    startGroove();

    initCcMap();

    inputContexts.reserve (64);
    ownContexts.reserve (64);
    blendBuffer.reserve (pelk::maxBlendEntries);

    loadDrumKits();
    scratchMidi.ensureSize (4096);

    setModel (params.model->getIndex());
}

HalcyraAudioProcessor::~HalcyraAudioProcessor()
{
    cancelPendingUpdate();
    masterReference.clear();
}

// The model list comes first: its display names are the "model" parameter's choices.
juce::AudioProcessorValueTreeState::ParameterLayout HalcyraAudioProcessor::findModelsAndCreateLayout()
{
    findModels();

    juce::StringArray names;
    for (const auto& info : models)
        names.add (info.getDisplayName());

    return pelk::createParameterLayout (names);
}

void HalcyraAudioProcessor::findModels()
{
    models = pelk::describeModels (pelk::findPluginResources ("_Models", "*.bin"));
}

void HalcyraAudioProcessor::loadDrumKits()
{
    for (size_t i = 0; i < drumKits.size(); ++i)
        drumKits[i] = DrumKit::loadFirst (pelk::findPluginResources ("_Models", pelk::drumKitFiles[i]));
}

void HalcyraAudioProcessor::setModel (int index)
{
    if (index < 0 || index >= (int) models.size())
        return;

    const auto& info = models[(size_t) index];

    juce::MemoryBlock bytes;
    if (! info.sourceFile.loadFileAsData (bytes))
        return;

    std::unique_ptr<HalcyraModel> model = HalcyraModel::fromData (info, std::move (bytes));
    if (model == nullptr)
        return;

    {
        const juce::ScopedLock lock (modelLock);
        std::swap (currentModel, model);
        ++modelGeneration;
    }

    // model now holds the previous one, destroyed here, outside the lock.
}

//==============================================================================
void HalcyraAudioProcessor::prepareToPlay (double, int samplesPerBlock)
{
    scratchMidi.ensureSize ((size_t) juce::jmax (4096, samplesPerBlock));
    wasPlaying = false;
    pendingNoteOffs.clear();
}

void HalcyraAudioProcessor::releaseResources()
{
    liveStep.store (-1);
    wasPlaying = false;

    if (livePlaying.exchange (false))
        playStateBroadcaster.sendChangeMessage();
}

void HalcyraAudioProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    audio.clear();
    process (midi, audio.getNumSamples());
}

void HalcyraAudioProcessor::processBlock (juce::AudioBuffer<double>& audio, juce::MidiBuffer& midi)
{
    audio.clear();
    process (midi, audio.getNumSamples());
}

void HalcyraAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    audio.clear();
    bypass (midi);
}

void HalcyraAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& audio, juce::MidiBuffer& midi)
{
    audio.clear();
    bypass (midi);
}

// Bypassed, the plug-in plays nothing and passes nothing through; notes it left sounding
// are ended as at a transport stop.
void HalcyraAudioProcessor::bypass (juce::MidiBuffer& midi)
{
    midi.clear();

    if (wasPlaying)
        stopPlay (midi);
}

bool HalcyraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannels() == 0;
}

//==============================================================================
void HalcyraAudioProcessor::getStateInformation (juce::MemoryBlock&)
{
}

void HalcyraAudioProcessor::setStateInformation (const void*, int)
{
}

void HalcyraAudioProcessor::handleAsyncUpdate()
{
}

//==============================================================================
void HalcyraAudioProcessor::process (juce::MidiBuffer& midi, int numSamples)
{
    const double sampleRate = getSampleRate();
    const auto position = readPosition (getPlayHead());

    takeGrooveRequests();

    scratchMidi.clear();
    midi.swapWith (scratchMidi);

    runControllerPass();
    learnScale();

    if (numSamples <= 0)
        return;

    const bool playing = position.hasValue() && position->getIsPlaying();

    if (! playing)
    {
        liveStep.store (-1);

        if (wasPlaying)
            stopPlay (midi);

        return;
    }

    if (! wasPlaying)
        startPlay();

    const juce::ScopedTryLock modelTryLock (modelLock);
    const HalcyraModel* model = modelTryLock.isLocked() ? currentModel.get() : nullptr;

    const auto timeInSamples = position->getTimeInSamples();
    const juce::int64 blockStart = timeInSamples.hasValue() ? *timeInSamples : 0;

    const auto tempo = position->getBpm();
    const auto grid = pelk::StepGrid::make (sampleRate, tempo.hasValue() ? std::optional<double> (*tempo) : std::nullopt);

    pelk::BlockSteps steps;
    if (grid.has_value() && numSamples > 0)
        steps = stepClock.locate (*grid, timeInSamples.hasValue() ? std::optional<juce::int64> (*timeInSamples) : std::nullopt, numSamples);

    bool stepDone = false;
    runInputPass (model, position, midi, steps, grid.has_value() ? &*grid : nullptr, sampleRate, stepDone);

    if (steps.timing.sampleOffset >= 0 && ! stepDone)
        startBlockStep (model, position, midi, steps, sampleRate);

    sendDueNoteOffs (midi, blockStart, numSamples);
}

void HalcyraAudioProcessor::takeGrooveRequests()
{
    if (newGrooveRequested.exchange (false))
    {
        if (wasPlaying)
            newGroovePending = true;
        else
            drawNewGroove();
    }

    if (restartGrooveOnNextBlock.exchange (false))
        startGroove();
}

void HalcyraAudioProcessor::drawNewGroove()
{
    grooveSeed.store (pelk::drawGrooveSeed());
    startGroove();
    resetHistoryAtNextBar = true;
}

void HalcyraAudioProcessor::startGroove()
{
    const auto seeds = pelk::GrooveSeeds::fromSeed (grooveSeed.load());
    stepSeeds = seeds.stepSeeds;
    variationRandom.setSeed (seeds.variationSeed);
}

void HalcyraAudioProcessor::runControllerPass()
{
    for (const auto metadata : scratchMidi)
        if (const auto message = pelk::ChannelMessage::parse (metadata.data, metadata.numBytes))
            if (message->kind == pelk::ChannelMessage::Kind::controller)
                ccMap[(size_t) message->data1].apply (message->data2);
}

void HalcyraAudioProcessor::initCcMap()
{
    ccMap = pelk::makeControllerMap (parameters, [this] { newGrooveRequested.exchange (true); });
}

bool HalcyraAudioProcessor::isLearnEvent (const pelk::ChannelMessage& message) const noexcept
{
    return message.isNote()
        && params.scalemode->getIndex() == 3
        && message.channel == params.learnchannel->get();
}

void HalcyraAudioProcessor::learnScale()
{
    scaleLearner.setMode (params.learnmode->getIndex());

    if (params.scalemode->getIndex() != 3)
    {
        scaleLearner.disarm();
        return;
    }

    for (const auto metadata : scratchMidi)
    {
        const auto message = pelk::ChannelMessage::parse (metadata.data, metadata.numBytes);
        if (! message.has_value() || ! isLearnEvent (*message))
            continue;

        pelk::ScaleLearner::Scale scale { scaleRoot.load(), scaleMask.load() };

        switch (scaleLearner.apply (message->isNoteOn(), message->data1, scale))
        {
            case pelk::ScaleLearner::Outcome::changed:
                scaleRoot.store (scale.root);
                scaleMask.store (scale.mask);
                ++scaleVersion;
                scaleSyncPending.store (true);
                triggerAsyncUpdate();
                break;

            case pelk::ScaleLearner::Outcome::finished:
                learnFinished.store (true);
                triggerAsyncUpdate();
                break;

            case pelk::ScaleLearner::Outcome::none:
                break;
        }
    }
}

void HalcyraAudioProcessor::startPlay()
{
    wasPlaying = true;
    startGroove();
    pendingNoteOffs.clear();

    stepClock.reset();
    barCounter = -1;
    currentStep = 0;
    stepStarted = false;
    firstStepPending = true;
    currentInputNotes.clear();
    nextInputNotes.clear();
    heldInputCaptures.fill (0);

    inputHistory.clear();
    ownHistory.clear();
    ownValue = 0;
    pitchedInput = {};
    barInput = {};
    seenModelGeneration = -1;

    anchorNote = -1;
    degreeOffset = 0;
    repeatHistory.fill ({});
    drawnValue.reset();

    pendingTranspose.exchange (0);
    pendingScaleMove.exchange (-1);

    outputCapture.reset();
    inputCapture.reset();

    livePlaying.exchange (true);
    playStateBroadcaster.sendChangeMessage();
}

void HalcyraAudioProcessor::stopPlay (juce::MidiBuffer& midi)
{
    wasPlaying = false;

    if (newGroovePending)
    {
        newGroovePending = false;
        drawNewGroove();
    }

    pendingNoteOffs.takeAll ([&midi] (const pelk::NoteOffQueue::Entry& entry)
    {
        if (entry.isNoteOff())
            midi.addEvent (entry.bytes, 3, 0);
    });

    for (auto& id : heldInputCaptures)
    {
        if (id != 0)
            inputCapture.setLength (id, (double) currentStep + 1.0);

        id = 0;
    }

    livePlaying.exchange (false);
    playStateBroadcaster.sendChangeMessage();
}

void HalcyraAudioProcessor::runInputPass (const HalcyraModel* model,
                                          const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                          juce::MidiBuffer& midi, const pelk::BlockSteps& steps,
                                          const pelk::StepGrid* grid, double sampleRate, bool& stepDone)
{
    const bool stepDue = steps.timing.sampleOffset >= 0;

    for (const auto metadata : scratchMidi)
    {
        if (stepDue && ! stepDone && metadata.samplePosition >= steps.timing.sampleOffset)
        {
            startBlockStep (model, position, midi, steps, sampleRate);
            stepDone = true;
        }

        const auto message = pelk::ChannelMessage::parse (metadata.data, metadata.numBytes);
        if (! message.has_value() || isLearnEvent (*message))
            continue;

        if (message->kind == pelk::ChannelMessage::Kind::controller)
        {
            if (message->data1 == 17 && message->data2 == 1)
                newGroovePending = true;

            continue;
        }

        // Without a step grid (no usable sample rate) input still counts, for the next step.
        const double stepPosition = grid != nullptr ? steps.stepPositionOf (metadata.samplePosition, grid->samplesPerStep)
                                                    : (double) currentStep + 1.0;

        const pelk::InputNote note { (juce::uint8) (message->isNoteOn() ? 1 : 0), message->data1, message->data2 };

        if (stepStarted && std::round (stepPosition) <= (double) currentStep)
            currentInputNotes.add (note);
        else
            nextInputNotes.add (note);

        captureInput (*message, stepPosition, model);
    }
}

void HalcyraAudioProcessor::startBlockStep (const HalcyraModel* model,
                                            const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                            juce::MidiBuffer& midi, const pelk::BlockSteps& steps, double sampleRate)
{
    if (steps.barStart)
        ++barCounter;

    startStep (model, position, midi, steps.timing, sampleRate);
}

void HalcyraAudioProcessor::captureInput (const pelk::ChannelMessage& message, double position,
                                          const HalcyraModel* model)
{
    auto& heldId = heldInputCaptures[(size_t) message.data1];

    if (heldId != 0)
    {
        inputCapture.setLength (heldId, position);
        heldId = 0;
    }

    if (! message.isNoteOn())
        return;

    if (model != nullptr && model->info.inputVoice != Voice::Drums)
    {
        heldId = inputCapture.add ({ position, -1.0, message.data1, message.data2, message.channel, -1 });
        return;
    }

    // Without a model in force nothing says the input is pitched: it is captured by drum lane.
    const auto lane = pelk::drumNoteLane (message.data1);
    if (! lane.has_value())
        return;

    heldId = inputCapture.add ({ position, -1.0, message.data1, message.data2, message.channel, *lane });
}

void HalcyraAudioProcessor::startStep (const HalcyraModel* model, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                       juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate)
{
    if (model != nullptr)
        followModel (*model);

    // The first step after play start has no ended step.
    if (stepStarted)
        analyseEndedStep (model);

    if (timing.stepInBar == 0)
        startBar();

    followDrumKit (timing.stepInBar);
    publishStep (timing);
    drawnValue.reset();

    if (model != nullptr && barPlays())
        playStep (*model, position, midi, timing, sampleRate);
}

void HalcyraAudioProcessor::followModel (const HalcyraModel& model)
{
    const int generation = modelGeneration.load();
    if (seenModelGeneration == generation)
        return;

    seenModelGeneration = generation;

    // Only a play start begins the history with a start symbol: a model changed in mid-play
    // has no start to mark. Legacy tries know no start symbol.
    if (firstStepPending && ! model.legacy)
        inputHistory.restart();
    else
        inputHistory.clear();
}

void HalcyraAudioProcessor::analyseEndedStep (const HalcyraModel* model)
{
    const int position = (int) (currentStep & 15);

    // Without a model nothing says the input is pitched: it counts by drum lane.
    const auto input = (model != nullptr && model->info.inputVoice != Voice::Drums)
                           ? pitchedInput.analyse (currentInputNotes)
                           : pelk::drumStepInput (pelk::drumLaneSet (currentInputNotes, minimumVelocities()));

    barInput.record (position, input);

    if (model != nullptr)
    {
        inputHistory.append (model->zuzevaKey (input.value, currentStep));
        ownHistory.append (pelk::ownVoiceKey (ownValue, currentStep, activeKitFoldLevels));
        firstStepPending = false;
    }

    ownValue = 0;

    // Without bar restarts the kit's history still marks where this bar's input first
    // departs from the last one's, so the kit does not go on answering the old bar.
    if (! params.barboundary->get() && barInput.takeDeparture (position))
        ownHistory.insertStartBefore ((size_t) position + 1);
}

void HalcyraAudioProcessor::startBar()
{
    if (newGroovePending)
    {
        newGroovePending = false;
        drawNewGroove();
    }

    barInput.startBar (! params.barboundary->get());
}

void HalcyraAudioProcessor::followDrumKit (int stepInBar)
{
    const int kitIndex = params.drumkit->getIndex();

    if (kitIndex != activeKitIndex)
    {
        activeKitIndex = kitIndex;
        const auto& kit = drumKits[(size_t) juce::jlimit (0, (int) drumKits.size() - 1, kitIndex)];
        activeKitRoot = kit.trieRoot;
        activeKitFoldLevels = kit.foldLevels;
        restartOwnHistory();
        return;
    }

    const bool barStart = stepInBar == 0;

    if (ownHistory.size() == 0 || (barStart && (params.barboundary->get() || resetHistoryAtNextBar)))
        restartOwnHistory();
}

void HalcyraAudioProcessor::restartOwnHistory()
{
    ownHistory.restart();
    resetHistoryAtNextBar = false;
}

void HalcyraAudioProcessor::publishStep (const StepTiming& timing)
{
    currentStep = timing.stepNumber;
    stepStarted = true;

    currentInputNotes = nextInputNotes;
    nextInputNotes.clear();

    liveStep.store ((int) timing.stepNumber);
    outputCapture.setNow ((double) timing.stepNumber);
    inputCapture.setNow ((double) timing.stepNumber);
}

bool HalcyraAudioProcessor::barPlays() const noexcept
{
    return pelk::barPlays (barCounter, params.playeverybar->get(), params.shiftbar->get());
}

std::array<int, 6> HalcyraAudioProcessor::minimumVelocities() const noexcept
{
    std::array<int, 6> thresholds {};

    for (size_t i = 0; i < thresholds.size(); ++i)
        thresholds[i] = params.minvel[i]->get();

    return thresholds;
}

//==============================================================================
void HalcyraAudioProcessor::playStep (const HalcyraModel& model, const juce::Optional<juce::AudioPlayHead::PositionInfo>&,
                                      juce::MidiBuffer&, const StepTiming& timing, double)
{
    const int stepInBar = timing.stepInBar;
    const Voice output = model.info.outputVoice;
    const bool kitPath = output == Voice::Drums && activeKitRoot != nullptr;
    const auto path = kitPath ? pelk::TokenPath::drumKit
                              : (output == Voice::Drums ? pelk::TokenPath::modelDrums : pelk::TokenPath::modelPitched);

    auto candidates = collectCandidates (model, stepInBar, kitPath, path);
    if (candidates.count == 0)
        return;

    if (kitPath)
        candidates = lockToInput (candidates, stepInBar, model.info.inputVoice);

    const float variation = juce::jlimit (0.0f, 1.0f, params.variation->get());
    auto& stepSeed = stepSeeds[(size_t) (stepInBar & 7)];
    pelk::reseedStep (variation, variationRandom, stepSeed);

    const int anchor = localAnchor();

    if (path == pelk::TokenPath::modelPitched)
        candidates = repeatPhrase (candidates, timing.stepNumber, model.info, anchor);

    drawnValue = drawToken (candidates, path, variation, barInput.inputHash ^ stepSeed, anchor);
}

pelk::TrieDistribution HalcyraAudioProcessor::collectCandidates (const HalcyraModel& model, int stepInBar,
                                                                 bool kitPath, pelk::TokenPath path)
{
    const bool noRest = params.norest->get();
    const float continuity = params.continuity->get();
    const bool deepestOnly = continuity >= 1.0f;
    int count = 0;

    if (kitPath)
    {
        pelk::TrieDistribution position;
        if (const auto* node = pelk::findPositionNode (activeKitRoot, stepInBar))
            position = { node->entries(), node->entryCount() };

        const auto& history = ownHistory.keys();
        pelk::contextPath (activeKitRoot, history, (int) history.size(),
                           std::min ((int) history.size(), pelk::maxContexts), ownContexts);

        count = pelk::gatherDistributions (ownContexts, [] (const pelk::TrieNode* node) -> pelk::TrieDistribution
                                           { return { node->entries(), node->entryCount() }; },
                                           noRest, path, position, deepestOnly, stepDistributions);
    }
    else
    {
        const int styleA = params.acidstyle->get() ? model.acidStyleIndex : -1;
        const int styleB = params.fourstyle->get() ? model.fourFourStyleIndex : -1;
        const auto distributionOf = [&] (const pelk::TrieNode* node) { return model.distribution (node, styleA, styleB); };

        // Legacy tries have no position nodes.
        pelk::TrieDistribution position;
        if (! model.legacy)
            if (const auto* node = pelk::findPositionNode (model.trieRoot, stepInBar); node != nullptr && node->entryCount() > 0)
                if (const auto list = distributionOf (node); pelk::isUsable (list, noRest, path))
                    position = list;

        const auto& history = inputHistory.keys();
        pelk::contextPath (model.trieRoot, history, (int) history.size(),
                           std::min ((int) history.size(), pelk::maxContexts), inputContexts);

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
    const int mask = scaleMask.load();

    if (mask == scale::chromatic)
        return note;

    return scale::degreeOf (note, scaleRoot.load(), mask);
}

void HalcyraAudioProcessor::scaleMoved (int oldRoot, int oldMask, int newRoot, int newMask) noexcept
{
    const auto change = scale::classifyChange (oldRoot, oldMask, newRoot, newMask);

    if (change.kind == scale::Change::Kind::transpose)
    {
        pendingTranspose.fetch_add (change.semitones);
        return;
    }

    if (change.kind != scale::Change::Kind::move)
        return;

    // Several threads may post at once: none may lose a move, and the oldest pending
    // move's old scale stays.
    auto pending = pendingScaleMove.load();
    while (! pendingScaleMove.compare_exchange_weak (pending, scale::mergeMove (pending, oldRoot, oldMask, newRoot, newMask)))
    {
    }
}

void HalcyraAudioProcessor::sendDueNoteOffs (juce::MidiBuffer& midi, juce::int64 blockStart, int numSamples)
{
    pendingNoteOffs.takeDue ((double) blockStart + numSamples, [&] (const pelk::NoteOffQueue::Entry& entry)
    {
        const auto offset = pelk::roundHalfAwayLimited (entry.time - (double) blockStart, 0, juce::jmax (0, numSamples - 1));
        midi.addEvent (entry.bytes, 3, offset);
    });
}

//==============================================================================
juce::String HalcyraAudioProcessor::exportMidiFile() const
{
    return pelk::midiexport::exportCapture (outputCapture, params.exportbars->getIndex(),
                                            juce::File::getSpecialLocation (juce::File::tempDirectory));
}

juce::AudioProcessorEditor* HalcyraAudioProcessor::createEditor()
{
    return new HalcyraAudioProcessorEditor (*this);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalcyraAudioProcessor();
}
