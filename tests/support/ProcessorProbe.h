#pragma once

#include "PluginProcessor.h"

/** Read access to the engine's working state, for tests only. */
class HalcyraProcessorProbe
{
public:
    explicit HalcyraProcessorProbe (const HalcyraAudioProcessor& p) : processor (p) {}

    int barCounter() const { return processor.barCounter; }
    juce::int64 currentStep() const { return processor.currentStep; }
    bool stepStarted() const { return processor.stepStarted; }
    bool newGroovePending() const { return processor.newGroovePending; }
    bool resetHistoryAtNextBar() const { return processor.resetHistoryAtNextBar; }
    const pelk::InputNoteList& currentInputNotes() const { return processor.currentInputNotes; }
    const pelk::InputNoteList& nextInputNotes() const { return processor.nextInputNotes; }
    const std::array<juce::uint64, 8>& stepSeeds() const { return processor.stepSeeds; }
    int pendingNoteOffs() const { return processor.pendingNoteOffs.size(); }
    const HalcyraModel* currentModel() const { return processor.currentModel.get(); }
    const HalcyraAudioProcessor::DrumKit& drumKit (size_t index) const { return processor.drumKits[index]; }

private:
    const HalcyraAudioProcessor& processor;
};
