// The block loop: requests, input, learning, transport start and stop, the step clock and
// the note-offs that fall due. Audio thread; never allocates.
#include "PluginProcessor.h"

#include "../engine/Groove.h"

namespace
{
    juce::Optional<juce::AudioPlayHead::PositionInfo> readPosition (juce::AudioPlayHead* playHead)
    {
        if (playHead == nullptr)
            return {};

        return playHead->getPosition();
    }
}

void HalcyraAudioProcessor::process (juce::MidiBuffer& midi, int numSamples)
{
    const double sampleRate = getSampleRate();
    const auto position = readPosition (getPlayHead());

    takeGrooveRequests();

    hostMidi.take (midi);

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
    for (const auto metadata : hostMidi.input())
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

    for (const auto metadata : hostMidi.input())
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
    postPlayStateChange();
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
    postPlayStateChange();
}

void HalcyraAudioProcessor::runInputPass (const HalcyraModel* model,
                                          const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                          juce::MidiBuffer& midi, const pelk::BlockSteps& steps,
                                          const pelk::StepGrid* grid, double sampleRate, bool& stepDone)
{
    const bool stepDue = steps.timing.sampleOffset >= 0;

    for (const auto metadata : hostMidi.input())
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

void HalcyraAudioProcessor::sendDueNoteOffs (juce::MidiBuffer& midi, juce::int64 blockStart, int numSamples)
{
    pendingNoteOffs.takeDue ((double) blockStart + numSamples, [&] (const pelk::NoteOffQueue::Entry& entry)
    {
        const auto offset = pelk::roundHalfAwayLimited (entry.time - (double) blockStart, 0, juce::jmax (0, numSamples - 1));
        midi.addEvent (entry.bytes, 3, offset);
    });
}

