/*
 * Gives tests a view of the processor's internal fields without a way to change them through it.
 * The probe keeps a const reference and caches nothing, so every getter reads the state of the
 * moment, and the processor must outlive the probe. The getters add no locking, so read them while
 * no other thread is processing a block.
 */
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
    /* The getters that return references show later changes as well: to compare the state before
       and after a block, copy the value first. */
    const pelk::InputNoteList& currentInputNotes() const { return processor.currentInputNotes; }
    const pelk::InputNoteList& nextInputNotes() const { return processor.nextInputNotes; }
    const std::array<juce::uint64, 8>& stepSeeds() const { return processor.stepSeeds; }
    int pendingNoteOffs() const { return processor.pendingNoteOffs.size(); }
    /* The processor keeps ownership, so the pointer is good only while it holds on to that model;
       null means it holds none. */
    const HalcyraModel* currentModel() const { return processor.currentModel.get(); }
    const HalcyraAudioProcessor::DrumKit& drumKit (size_t index) const { return processor.drumKits[index]; }
    bool drumKitsLoaded() const { return processor.drumKitsLoaded.load(); }
    const std::vector<uint32_t>& inputHistory() const { return processor.inputHistory.keys(); }
    const std::vector<uint32_t>& ownHistory() const { return processor.ownHistory.keys(); }
    const pelk::BarInput& barInput() const { return processor.barInput; }
    const pelk::TrieNode* activeKitRoot() const { return processor.activeKitRoot; }
    std::optional<juce::uint32> drawnValue() const { return processor.drawnValue; }
    int anchorNote() const { return processor.anchorNote; }
    juce::int64 holdUntilStep() const { return processor.holdUntilStep; }
    int heldVoiceCount() const { return processor.heldVoiceCount; }
    const pelk::HeldChord& heldChord() const { return processor.heldChord; }
    /* The index counts from the start of the bar and is not checked here; the cast would turn -1
       into a huge index. */
    const pelk::StepRecord& stepRecord (int stepInBar) const { return processor.barMemory.currentBarSteps[(size_t) stepInBar]; }
    const pelk::BarMemory& barMemory() const { return processor.barMemory; }
    const scale::Detector& keyDetector() const { return processor.keyDetector; }
    int degreeOffset() const { return processor.degreeOffset; }


private:
    const HalcyraAudioProcessor& processor;
};
