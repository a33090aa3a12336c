#include "PluginProcessor.h"

#include "../engine/Groove.h"
#include "MidiExport.h"
#include "PluginResources.h"
#include "Presets.h"
#include "SavedState.h"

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

    createParameterListeners();
    initCcMap();

    inputContexts.reserve (64);
    ownContexts.reserve (64);
    blendBuffer.reserve (pelk::maxBlendEntries);

    loadDrumKits();
    scratchMidi.ensureSize (4096);

    setModel (params.model->getIndex());

    if (! models.empty())
        applyPreset (models[(size_t) params.model->getIndex()]);

    // The weak reference's shared object is made here, so that a state restore on another
    // thread only reads it.
    const juce::WeakReference<HalcyraAudioProcessor> self (this);
}

HalcyraAudioProcessor::~HalcyraAudioProcessor()
{
    while (! parameterListeners.empty())
        parameterListeners.pop_back();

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
void HalcyraAudioProcessor::applyPreset (const ModelInfo& model)
{
    for (const auto& [id, value] : pelk::presetFor (model))
        setPlainValue (id, value);
}

void HalcyraAudioProcessor::setPlainValue (const juce::String& parameterId, float plainValue)
{
    if (auto* parameter = parameters.getParameter (parameterId))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void HalcyraAudioProcessor::createParameterListeners()
{
    const auto add = [this] (juce::RangedAudioParameter& parameter, void (HalcyraAudioProcessor::*callback)())
    {
        parameterListeners.push_back (std::make_unique<pelk::ParameterListener> (parameter, [this, callback] (float)
        {
            (this->*callback)();
        }));
    };

    add (*params.scaleroot, &HalcyraAudioProcessor::onScaleRootChanged);
    add (*params.scale, &HalcyraAudioProcessor::onScaleChanged);
    add (*params.model, &HalcyraAudioProcessor::onModelChanged);
}

void HalcyraAudioProcessor::onScaleRootChanged()
{
    const int newRoot = params.scaleroot->getIndex();
    const int oldRoot = scaleRoot.load();

    if (newRoot == oldRoot)
        return;

    // The same scale on the new root; a custom mask moves the same way.
    const int oldMask = scaleMask.load();
    const int newMask = scale::rotateLeft (oldMask, newRoot - oldRoot);

    scaleMoved (oldRoot, oldMask, newRoot, newMask);
    scaleMask.exchange (newMask);
    scaleRoot.exchange (newRoot);
    ++scaleVersion;
}

void HalcyraAudioProcessor::moveScaleAndSync (int oldRoot, int oldMask, int newRoot, int newMask) noexcept
{
    scaleMoved (oldRoot, oldMask, newRoot, newMask);
    scaleRoot.exchange (newRoot);
    scaleMask.exchange (newMask);
    ++scaleVersion;
    scaleSyncPending.exchange (true);
    triggerAsyncUpdate();
}

void HalcyraAudioProcessor::onScaleChanged()
{
    const int index = params.scale->getIndex();

    // "Custom" keeps the mask in force.
    if (index < 0 || index >= (int) scale::known.size())
        return;

    const int root = scale::pitchClass (scaleRoot.load());
    const int oldMask = scaleMask.load();
    const int newMask = scale::rotateLeft (scale::known[(size_t) index].mask, root);

    if (newMask == oldMask)
        return;

    scaleMoved (root, oldMask, root, newMask);
    scaleMask.exchange (newMask);
    ++scaleVersion;
}

void HalcyraAudioProcessor::onModelChanged()
{
    const int index = params.model->getIndex();
    setModel (index);

    // A restored index guards exactly one model change: the restored values stand.
    const int restored = restoredModelIndex.exchange (-1);

    if (index != restored && index >= 0 && index < (int) models.size())
        applyPreset (models[(size_t) index]);
}

void HalcyraAudioProcessor::handleAsyncUpdate()
{
    if (scaleSyncPending.exchange (false))
    {
        const int root = scaleRoot.load();
        const int mask = scaleMask.load();

        if (params.scaleroot->getIndex() != root)
            setPlainValue ("scaleroot", (float) root);

        // A choice that matches stays, so of two rows with the same mask the user's stays.
        const int index = params.scale->getIndex();
        const int found = scale::find (root, mask);
        const int custom = (int) scale::known.size();

        const bool needsUpdate = (index >= 0 && index < custom && scale::rotateLeft (scale::known[(size_t) index].mask, root) != mask)
                              || (index == custom && found >= 0);

        if (needsUpdate)
            setPlainValue ("scale", (float) (found >= 0 ? found : custom));
    }

    if (learnFinished.exchange (false) && params.scalemode->getIndex() == 3)
        setPlainValue ("scalemode", 0.0f);
}

//==============================================================================
void HalcyraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    using namespace pelk::state;

    auto state = parameters.copyState();
    state.setProperty (stateVersionTag, currentVersion, nullptr);

    const int modelIndex = params.model->getIndex();
    if (modelIndex >= 0 && modelIndex < (int) models.size())
        state.setProperty (modelFileTag, models[(size_t) modelIndex].sourceFile.getFileName(), nullptr);

    state.setProperty (scaleRootTag, scaleRoot.load(), nullptr);
    state.setProperty (scaleMaskTag, scaleMask.load(), nullptr);
    state.setProperty (grooveSeedTag, juce::String (grooveSeed.load()), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void HalcyraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = pelk::state::decode (data, sizeInBytes);
    if (xml == nullptr)
        return;

    juce::StringArray modelFiles;
    for (const auto& info : models)
        modelFiles.add (info.sourceFile.getFileName());

    auto restored = pelk::state::restore (*xml, parameters.state.getType(), modelFiles);
    if (! restored.has_value())
        return;

    if (restored->grooveSeed.has_value())
    {
        grooveSeed.store (*restored->grooveSeed);
        restartGrooveOnNextBlock.store (true);
    }

    if (restored->modelIndex.has_value())
        restoredModelIndex.store (*restored->modelIndex);

    keepParametersTheStateLacks (restored->tree);

    // The listeners fire here: on the message thread at once, else queued for it.
    parameters.replaceState (restored->tree);

    const int root = restored->scaleRoot % 12;
    const int mask = restored->scaleMask | (1 << root);
    const int oldRoot = scaleRoot.load();
    const int oldMask = scaleMask.load();

    if (root != oldRoot || mask != oldMask)
        moveScaleAndSync (oldRoot, oldMask, root, mask);

    clearRestoredModelIndexLater();
}

// The tree's replace-state gives a parameter without a child its default; a state from an
// older version without that parameter should leave it as it is.
void HalcyraAudioProcessor::keepParametersTheStateLacks (juce::ValueTree& tree) const
{
    static const juce::Identifier idTag ("id"), valueTag ("value"), paramType ("PARAM");

    for (auto* p : getParameters())
    {
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (p);
        if (parameter == nullptr || tree.getChildWithProperty (idTag, parameter->paramID).isValid())
            continue;

        tree.appendChild (juce::ValueTree (paramType, { { idTag, parameter->paramID },
                                                         { valueTag, parameter->convertFrom0to1 (parameter->getValue()) } }),
                          nullptr);
    }
}

// An index that no model change consumed must not guard a later one.
void HalcyraAudioProcessor::clearRestoredModelIndexLater()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        restoredModelIndex.store (-1);
        return;
    }

    juce::MessageManager::callAsync ([weak = juce::WeakReference<HalcyraAudioProcessor> (this)]
    {
        if (auto* processor = weak.get())
            processor->restoredModelIndex.store (-1);
    });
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

    // The bars remembered answered the old groove.
    barMemory.empty();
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
    barMemory.currentBarSteps.fill ({});
    holdUntilStep = std::numeric_limits<juce::int64>::min();
    currentChordDegree = -1;
    currentChordBar = -1;
    heldVoiceCount = 0;
    heldChord = {};
    soundingNoteCount = 0;

    pendingTranspose.exchange (0);
    pendingScaleMove.exchange (scale::noPendingMove);
    keyDetector.reset();

    // Remembered bars survive a stop and restart.
    barMemory.startPlay();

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

    for (int i = 0; i < heldVoiceCount; ++i)
        outputCapture.setLength (heldVoices[(size_t) i].captureId,
                                 (double) std::min ((juce::int64) heldVoices[(size_t) i].endStep, currentStep + 1));

    heldVoiceCount = 0;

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
    endHeldVoices (timing.stepNumber);
    drawnValue.reset();

    if (timing.stepInBar == 0)
        detectKey (model);

    takeScaleMoves();

    if (timing.stepInBar == 0)
        recentreOnTonic (model, timing.stepNumber);

    if (model != nullptr && barPlays())
        playStep (*model, position, midi, timing, sampleRate);
}

void HalcyraAudioProcessor::followModel (const HalcyraModel& model)
{
    const int generation = modelGeneration.load();
    barMemory.followModel (generation);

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
    pelk::StepInput input;

    if (model != nullptr && model->info.inputVoice != Voice::Drums)
    {
        const auto soundingBefore = pitchedInput.heldInputNotes;
        input = pitchedInput.analyse (currentInputNotes);
        keyDetector.feed (soundingBefore, pitchedInput.heldInputNotes, currentInputNotes, currentStep);
    }
    else
    {
        input = pelk::drumStepInput (pelk::drumLaneSet (currentInputNotes, minimumVelocities()));
    }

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
    barMemory.startBar (params.keepbars->get(), barInput.previousBarInputTokens, barInput.inputSeen);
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
        barMemory.empty();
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

void HalcyraAudioProcessor::detectKey (const HalcyraModel* model)
{
    const bool detecting = params.scalemode->getIndex() == 2 && model != nullptr && model->info.inputVoice != Voice::Drums;
    const int oldRoot = scaleRoot.load();
    const int oldMask = scaleMask.load();
    int root = 0, mask = scale::chromatic;

    if (detecting && keyDetector.detect (oldRoot, oldMask, root, mask))
        moveScaleAndSync (oldRoot, oldMask, root, mask);

    // Whether or not it detected: a bar counts fully once, then fades.
    keyDetector.decay();
}

// Every step takes what was posted, also in a silent bar: a move kept waiting would later
// be applied to notes played in the new scale.
void HalcyraAudioProcessor::takeScaleMoves()
{
    const auto move = pendingScaleMove.exchange (scale::noPendingMove);
    const int semitones = pendingTranspose.exchange (0);

    // Nothing played since play start: nothing to move.
    if (anchorNote < 0)
        return;

    const auto fit = pitchFit();

    if (move != scale::noPendingMove)
        pelk::applyScaleMove (move, fit, melodyState(), barMemory);

    if (semitones != 0)
        pelk::applyTranspose (semitones, fit, melodyState(), barMemory);
}

void HalcyraAudioProcessor::recentreOnTonic (const HalcyraModel* model, juce::int64 stepNumber)
{
    // A replayed bar plays as it was remembered.
    if (model == nullptr || model->info.outputVoice == Voice::Drums || barMemory.getChosenSlot() >= 0 || anchorNote < 0)
        return;

    const auto fit = pitchFit();

    if (fit.mask == scale::chromatic || ((fit.mask >> scale::pitchClass (fit.root)) & 1) == 0)
        return;

    if (const int steps = pelk::tonicSteps (repeatHistory, stepNumber, fit); steps != 0)
        pelk::recentre (steps, fit, melodyState());
}

pelk::PitchFit HalcyraAudioProcessor::pitchFit() const noexcept
{
    return { params.minnote->getIndex(), params.maxnote->getIndex(), scaleRoot.load(), scaleMask.load() };
}

pelk::MelodyState HalcyraAudioProcessor::melodyState() noexcept
{
    return { anchorNote, degreeOffset, repeatHistory };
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
void HalcyraAudioProcessor::playStep (const HalcyraModel& model, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                      juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate)
{
    const int stepInBar = timing.stepInBar;
    const Voice output = model.info.outputVoice;
    const bool kitPath = output == Voice::Drums && activeKitRoot != nullptr;
    const auto path = kitPath ? pelk::TokenPath::drumKit
                              : (output == Voice::Drums ? pelk::TokenPath::modelDrums : pelk::TokenPath::modelPitched);
    const int forcedLanes = forcedLanesAt (output, stepInBar);

    auto& record = barMemory.currentBarSteps[(size_t) (stepInBar & 15)];
    record = {};

    if (barMemory.replayStep (params.keepbars->get(), stepInBar, barInput.barInputTokens))
    {
        playReplayedStep (record, output, kitPath, forcedLanes, position, midi, timing, sampleRate);
        return;
    }

    if (timing.stepNumber < holdUntilStep)
    {
        playForcedLanes (forcedLanes, position, midi, timing, sampleRate);
        return;
    }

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
    auto& stepSeed = stepSeeds[(size_t) (stepInBar & 7)];
    pelk::reseedStep (variation, variationRandom, stepSeed);

    const int anchor = localAnchor();

    if (path == pelk::TokenPath::modelPitched)
        candidates = repeatPhrase (candidates, timing.stepNumber, model.info, anchor);

    drawnValue = drawToken (candidates, path, variation, barInput.inputHash ^ stepSeed, anchor);

    if (drawnValue.has_value())
        decodeValue (*drawnValue, path, model.info, anchor, midi, timing, record);

    playPhrase (record.phrase, output, forcedLanes, position, midi, timing, sampleRate);
}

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
        if (kitPath && record.valuePresent)
            ownValue = (juce::uint32) record.value;

        playPhrase (record.phrase, output, forcedLanes, position, midi, timing, sampleRate);
        return;
    }

    // The remembered bar takes over at once from a generated note that still sounds.
    if (timing.stepNumber < holdUntilStep)
        cutSoundingNotes (midi, timing);

    if (record.phrase.count >= 1 && (params.maxpoly->get() < 2 || ! params.chordhold->get()))
        releaseHeldVoices (midi, timing, -1, false);

    if (record.phrase.chord)
    {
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
    releaseHeldVoices (midi, timing, -1, true);

    const auto isHeld = [this] (int pitch)
    {
        return std::any_of (heldVoices.begin(), heldVoices.begin() + heldVoiceCount,
                            [pitch] (const pelk::HeldVoice& voice) { return voice.pitch == pitch; });
    };

    for (int e = pendingNoteOffs.size(); --e >= 0;)
    {
        const auto& entry = pendingNoteOffs[e];
        const int note = entry.bytes[1];

        if (entry.isNoteOff() && (entry.bytes[0] & 0x0F) == 0 && ! isHeld (note))
        {
            pendingNoteOffs.erase (e);
            midi.addEvent (juce::MidiMessage (0x80, note & 0x7F, 0), timing.sampleOffset);
        }
    }

    for (int i = 0; i < soundingNoteCount; ++i)
        if (const auto& sounding = soundingNotes[(size_t) i]; sounding.endStep > timing.stepNumber)
            outputCapture.setLength (sounding.captureId, (double) timing.stepNumber);

    soundingNoteCount = 0;
    holdUntilStep = timing.stepNumber;
}

int HalcyraAudioProcessor::forcedLanesAt (Voice output, int stepInBar) const noexcept
{
    if (output != Voice::Drums || ! params.fourfloor->get())
        return 0;

    return (stepInBar % 4 == 0 ? 1 : 0) | (stepInBar % 8 == 4 ? 2 : 0);
}

void HalcyraAudioProcessor::decodeValue (juce::uint32 value, pelk::TokenPath path, const ModelInfo& info, int anchor,
                                         juce::MidiBuffer& midi, const StepTiming& timing, pelk::StepRecord& record)
{
    const int stepInBar = timing.stepInBar;
    const int note = fitToRange (anchor + pelk::intervalByte (value) - 12);
    const int length = pelk::tokenLength (value);

    record.valuePresent = true;
    record.value = (juce::int32) value;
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

    repeatHistory[(size_t) (timing.stepNumber & 31)] = { timing.stepNumber, record.value, record.pitch };

    if (length == 0)
        return;

    const int clamped = pelk::clampLength (length, params.minduration->get(), params.maxduration->get());
    phrase.length = clamped;
    phrase.count = 1;
    phrase.notes[0] = { note, clamped, getVelocity (stepInBar, clamped), 0 };

    const int maxPoly = params.maxpoly->get();

    if (maxPoly < 2 || ! params.chordhold->get())
        releaseHeldVoices (midi, timing, -1, false);

    if (maxPoly >= 2)
        buildChord (phrase, info, stepInBar, clamped);
}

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

    if (degree < 0)
    {
        currentChordDegree = -1;
    }
    else
    {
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

    const bool moveFromHeld = heldChord.count > 0 && heldChord.inversion == inversion;
    const int rotation = harmony::chooseRotation (shape, melody, rel, inversion, mask, lo, hi,
                                                  moveFromHeld ? heldChord.pitches.data() : nullptr,
                                                  moveFromHeld ? heldChord.count : 0);

    const int chordLength = hold ? std::max (16 - stepInBar, length) : length;
    phrase.notes[0].length = chordLength;

    for (int k = 0; k < shape.count; ++k)
    {
        if (k == shape.melodyIndex)
            continue;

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

int HalcyraAudioProcessor::chooseChord (int degree, int melodyNote, const ModelInfo& info, int root, int mask) const
{
    int lowest = -1;

    if (info.inputVoice != Voice::Drums)
    {
        for (int n = 0; n < 128 && lowest < 0; ++n)
            if (pitchedInput.heldInputNotes[(size_t) n])
                lowest = n;

        for (int i = 0; i < currentInputNotes.size(); ++i)
            if (const auto& input = currentInputNotes[i]; input.on != 0 && (lowest < 0 || input.note < lowest))
                lowest = input.note;
    }

    const bool bassOutput = info.outputVoice == Voice::Bass;

    if (lowest < 0)
        return bassOutput ? harmony::chooseRoot (7, degree, degree) : harmony::chooseRoot (degree, 7, degree);

    const int inputDegree = ((scale::degreeOf (scale::snap (lowest, mask), root, mask) % 7) + 7) % 7;
    const bool inputAbove = lowest > melodyNote || (lowest == melodyNote && bassOutput);

    return inputAbove ? harmony::chooseRoot (inputDegree, degree, degree)
                      : harmony::chooseRoot (degree, inputDegree, degree);
}

std::pair<int, int> HalcyraAudioProcessor::noteRange() const noexcept
{
    const int a = params.minnote->getIndex();
    const int b = params.maxnote->getIndex();
    return { std::min (a, b), std::max (a, b) };
}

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

//==============================================================================
void HalcyraAudioProcessor::playPhrase (const Phrase& phrase, Voice voice, int forcedLanes,
                                        const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                        juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate)
{
    if (voice == Voice::Drums)
        playDrums (phrase, forcedLanes, position, midi, timing, sampleRate);
    else
        playPitched (phrase, voice, position, midi, timing, sampleRate);
}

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
            const bool drawn = ((all >> lane) & 1) != 0
                               && pelk::densityRanks[(size_t) (pelk::firstDrumRankTable + lane)][(size_t) stepInBar] < threshold;

            if (! forced && ! drawn)
                continue;

            const int own = phrase.laneVelocity[(size_t) lane];
            playDrumLane (lane, own > 0 ? own : velocity, position, midi, timing, sampleRate);
        }
    }

    if (lanes != 0)
        holdUntilStep = timing.stepNumber + 1;
}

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
    outputCapture.add ({ (double) timing.stepNumber, 0.5, note, velocity, 10, lane });
}

void HalcyraAudioProcessor::playPitched (const Phrase& phrase, Voice voice,
                                         const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                         juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate)
{
    if (phrase.count <= 0 || phrase.length <= 0)
        return;

    const juce::int64 step = timing.stepNumber;
    holdUntilStep = step + phrase.length;
    anchorNote = toScale (fitToRange (phrase.notes[0].pitch));

    if (phrase.chord)
        releaseHeldVoices (midi, timing, -1, false);

    // A note thinned out by density still moves the anchor and holds the draw.
    const int table = juce::jlimit (0, pelk::firstDrumRankTable - 1, (int) voice - 1);
    if (pelk::densityRanks[(size_t) table][(size_t) (timing.stepInBar & 15)] >= pelk::densityThreshold (params.density->get()))
        return;

    const int count = std::min (juce::jlimit (1, Phrase::maxNotes, params.maxpoly->get()), phrase.count);
    soundingNoteCount = 0;

    if (phrase.chord)
        heldChord = { phrase.chordRoot, phrase.chordBase, barCounter, phrase.voices,
                      step + phrase.notes[0].length, {}, 0, phrase.inversion };

    const bool holdMode = params.chordhold->get() && heldChord.bar == barCounter && step < heldChord.endStep;

    std::array<int, Phrase::maxNotes> played {};
    int playedCount = 0;

    for (int j = 0; j < count; ++j)
    {
        const auto& note = phrase.notes[(size_t) j];
        const int pitch = toScale (fitToRange (note.pitch));

        if (std::find (played.begin(), played.begin() + playedCount, pitch) != played.begin() + playedCount)
            continue;

        int length = note.length;

        if (j == 0 && holdMode && ! phrase.chord)
        {
            const auto* held = std::find_if (heldVoices.begin(), heldVoices.begin() + heldVoiceCount,
                                             [pitch] (const pelk::HeldVoice& v) { return v.pitch == pitch; });

            if (held != heldVoices.begin() + heldVoiceCount)
            {
                if (held->endStep >= step + length)
                    continue;

                releaseHeldVoices (midi, timing, pitch, false);
            }
            else
            {
                releaseHeldVoices (midi, timing, -1, true);
            }

            length = (int) std::max ((juce::int64) length, (juce::int64) heldChord.endStep - step);
        }

        playNote (1, pitch, note.velocity, position, midi, timing.sampleOffset, 16, length, sampleRate);
        const auto id = outputCapture.add ({ (double) step, holdMode ? -1.0 : (double) length, pitch, note.velocity, 1, -1 });
        played[(size_t) playedCount++] = pitch;

        if (phrase.chord)
            heldChord.pitches[(size_t) heldChord.count++] = pitch;

        if (holdMode && heldVoiceCount < (int) heldVoices.size())
            heldVoices[(size_t) heldVoiceCount++] = { pitch, id, step + length, j == 0 };
        else if (holdMode)
            outputCapture.setLength (id, (double) (step + length));
        else
            soundingNotes[(size_t) soundingNoteCount++] = { id, step + length };
    }
}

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

            if (entry.isNoteOff() && (entry.bytes[0] & 0x0F) == 0 && entry.bytes[1] == (voice.pitch & 0x7F))
            {
                pendingNoteOffs.erase (e);
                midi.addEvent (juce::MidiMessage (0x80, voice.pitch & 0x7F, 0), timing.sampleOffset);
                break;
            }
        }

        outputCapture.setLength (voice.captureId, (double) std::min ((juce::int64) voice.endStep, (juce::int64) timing.stepNumber));
    }

    heldVoiceCount = kept;

    if (pitch < 0 && ! onlyFirstNotes)
        heldChord.bar = -1;
}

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

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalcyraAudioProcessor();
}
