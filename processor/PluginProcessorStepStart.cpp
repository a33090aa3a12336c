// Step start: the ended step's input, bar starts, the drum kit, key detection, scale moves
// and the bar gate. Audio thread; never allocates.
#include "PluginProcessor.h"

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
    // The model's own generation: modelGeneration may already count a model put in force after it.
    const int generation = model.generation;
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
    const auto* kit = drumKitsLoaded.load() ? &drumKits[(size_t) juce::jlimit (0, (int) drumKits.size() - 1, kitIndex)]
                                            : nullptr;
    const auto* kitRoot = kit != nullptr ? kit->trieRoot : nullptr;

    // The kits loading (with a drum voice put in force) changes the kit as a new choice does.
    if (kitIndex != activeKitIndex || kitRoot != activeKitRoot)
    {
        activeKitIndex = kitIndex;
        activeKitRoot = kitRoot;
        activeKitChildren = kit != nullptr ? &kit->rootChildren : nullptr;
        activeKitFoldLevels = kit != nullptr && kit->foldLevels;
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

