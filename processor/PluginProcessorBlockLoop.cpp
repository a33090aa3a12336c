// The block loop: requests, input, learning, transport start, stop and jumps, the steps of
// the block and the note-offs that fall due. Audio thread; never allocates.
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

    template <typename Value>
    std::optional<Value> toStd (const juce::Optional<Value>& value)
    {
        return value.hasValue() ? std::optional<Value> (*value) : std::nullopt;
    }

    pelk::HostTimeline timelineOf (const juce::AudioPlayHead::PositionInfo& position)
    {
        pelk::HostTimeline timeline { toStd (position.getTimeInSamples()), toStd (position.getPpqPosition()),
                                      toStd (position.getPpqPositionOfLastBarStart()), std::nullopt };

        if (const auto loop = position.getLoopPoints(); position.getIsLooping() && loop.hasValue() && loop->ppqEnd > loop->ppqStart)
            timeline.loopEndPpq = loop->ppqEnd;

        return timeline;
    }
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HalcyraAudioProcessor::readHostPosition (int numSamples)
{
    const auto given = readPosition (getPlayHead());

    // An LV2 host may send the position only when it changes; the other formats give one in every block.
    if (wrapperType != wrapperType_LV2)
        return given;

    return runningPosition.follow (given, numSamples, getSampleRate());
}

void HalcyraAudioProcessor::process (juce::MidiBuffer& midi, int numSamples)
{
    const double sampleRate = getSampleRate();
    const auto position = readHostPosition (numSamples);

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

    const pelk::RealtimeHandover<HalcyraModel>::Reader modelInForce (currentModel);
    const HalcyraModel* model = modelInForce.get();

    const auto steps = locateSteps (*position, sampleRate, numSamples);

    if (steps.jumped)
        followJump (midi);

    // Note-offs are timed in samples played since play start, so they fall due however the
    // host moves its timeline, or leaves its time out.
    auto notePosition = position;
    notePosition->setTimeInSamples (playedSamples);

    runInputPass (model, notePosition, midi, steps, sampleRate);
    sendDueNoteOffs (midi, numSamples, numSamples);
    playedSamples = pelk::saturatingAdd (playedSamples, numSamples);
}

pelk::BlockSteps HalcyraAudioProcessor::locateSteps (const juce::AudioPlayHead::PositionInfo& position,
                                                     double sampleRate, int numSamples)
{
    const auto grid = pelk::StepGrid::make (sampleRate, toStd (position.getBpm()));

    if (! grid.has_value())
        return {};

    return stepClock.locate (*grid, timelineOf (position), numSamples);
}

void HalcyraAudioProcessor::requestNewGroove() noexcept
{
    newGrooveRequested.exchange (true);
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
                ccMap[(size_t) message->data1].apply (message->data2, parameterSetter);
}

void HalcyraAudioProcessor::initCcMap()
{
    ccMap = pelk::makeControllerMap (parameters, [this] { requestNewGroove(); });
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
    pendingNoteOffs.clear();
    playedSamples = 0;

    stepClock.reset();
    barCounter = -1;
    restartEngine();

    livePlaying.exchange (true);
    postPlayStateChange();
}

// A jump of the host's timeline while playing (a loop, a relocation): what sounds ends at
// once, as at a stop, and the engine begins again at the new position, as at a play start.
// The groove seed, the remembered bars and the bar count go on.
void HalcyraAudioProcessor::followJump (juce::MidiBuffer& midi)
{
    flushNoteOffs (midi);
    restartEngine();
}

// What a play start and a jump begin again: the groove from its seed, the step bookkeeping,
// the histories, the phrase state, the posted scale moves and the captures.
void HalcyraAudioProcessor::restartEngine()
{
    startGroove();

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

    // Remembered bars survive a stop and restart, and a jump.
    barMemory.startPlay();

    outputCapture.reset();
    inputCapture.reset();
}

void HalcyraAudioProcessor::stopPlay (juce::MidiBuffer& midi)
{
    wasPlaying = false;

    if (newGroovePending)
    {
        newGroovePending = false;
        drawNewGroove();
    }

    flushNoteOffs (midi);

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

void HalcyraAudioProcessor::flushNoteOffs (juce::MidiBuffer& midi)
{
    pendingNoteOffs.takeAll ([&midi] (const pelk::NoteOffQueue::Entry& entry)
    {
        if (entry.isNoteOff())
            midi.addEvent (entry.bytes, 3, 0);
    });
}

void HalcyraAudioProcessor::runInputPass (const HalcyraModel* model,
                                          const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                          juce::MidiBuffer& midi, const pelk::BlockSteps& steps, double sampleRate)
{
    int started = 0;

    // Each step starts right before the first event at or after its sample, so the events
    // before it count for the step it ends.
    const auto startStepsUpTo = [&] (int sample)
    {
        for (; started < steps.count && steps.timing (started).sampleOffset <= sample; ++started)
            startBlockStep (model, position, midi, steps.timing (started), steps.numSamples, sampleRate);
    };

    for (const auto metadata : hostMidi.input())
    {
        startStepsUpTo (metadata.samplePosition);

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
        const double stepPosition = steps.hasGrid() ? steps.stepPositionOf (metadata.samplePosition, started)
                                                    : (double) currentStep + 1.0;

        const pelk::InputNote note { (juce::uint8) (message->isNoteOn() ? 1 : 0), message->data1, message->data2 };

        if (stepStarted && std::round (stepPosition) <= (double) currentStep)
            currentInputNotes.add (note);
        else
            nextInputNotes.add (note);

        captureInput (*message, stepPosition, model);
    }

    startStepsUpTo (steps.numSamples);
}

// The note-offs due before the step go out first, as they would in a block cut at the step.
void HalcyraAudioProcessor::startBlockStep (const HalcyraModel* model,
                                            const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                            juce::MidiBuffer& midi, const StepTiming& timing, int numSamples,
                                            double sampleRate)
{
    sendDueNoteOffs (midi, timing.sampleOffset, numSamples);

    if (timing.stepInBar == 0)
        ++barCounter;

    startStep (model, position, midi, timing, sampleRate);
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

void HalcyraAudioProcessor::sendDueNoteOffs (juce::MidiBuffer& midi, int before, int numSamples)
{
    const double blockStart = (double) playedSamples;

    pendingNoteOffs.takeDue (blockStart + before, [&] (const pelk::NoteOffQueue::Entry& entry)
    {
        const auto offset = pelk::roundHalfAwayLimited (entry.time - blockStart, 0, juce::jmax (0, numSamples - 1));
        midi.addEvent (entry.bytes, 3, offset);
    });
}
