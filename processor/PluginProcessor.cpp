#include "PluginProcessor.h"

#include "../engine/Groove.h"
#include "MidiExport.h"
#include "PluginResources.h"
#include "Presets.h"

namespace
{
    // JUCE host types 1..7 (the Live detections) and 19..21.
    constexpr juce::uint32 midiBusHostTypes = 0x3800FE;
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

    setModel (params.model->getIndex());

    if (! models.empty())
        applyPreset (models[(size_t) params.model->getIndex()]);

    // Last, so that nothing is delivered to a half-built processor.
    mailbox.start();
    messageThreadHold.release();
}

// The host may destroy the processor on a thread other than the message thread (LV2 on
// Linux): from here on no callback of the message thread may run into it, neither the
// mailbox's nor the parameter tree's own timer.
HalcyraAudioProcessor::~HalcyraAudioProcessor()
{
    messageThreadHold.hold (messageThreadWaitMilliseconds);
    mailbox.stop();

    while (! parameterListeners.empty())
        parameterListeners.pop_back();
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
    if (drumKitsLoaded.load())
        return;

    for (size_t i = 0; i < drumKits.size(); ++i)
    {
        drumKits[i] = DrumKit::loadFirst (pelk::findPluginResources ("_Models", pelk::drumKitFiles[i]));
        pelk::rehearseStep (drumKits[i]);
    }

    drumKitsLoaded.store (true);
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

    if (model->info.outputVoice == Voice::Drums)
        loadDrumKits();

    // Its first playing block then finds the step's code and the model's pages in memory.
    pelk::rehearseStep (*model);

    // The previous model is destroyed here, once no block reads it.
    model->generation = modelGeneration.load() + 1;
    currentModel.exchange (std::move (model));
    ++modelGeneration;
}

//==============================================================================
void HalcyraAudioProcessor::prepareToPlay (double, int samplesPerBlock)
{
    hostMidi.reserve ((size_t) juce::jmax (0, samplesPerBlock));
    wasPlaying = false;
    runningPosition.reset();
    pendingNoteOffs.clear();
}

void HalcyraAudioProcessor::releaseResources()
{
    liveStep.store (-1);
    wasPlaying = false;
    runningPosition.reset();

    if (livePlaying.exchange (false))
        postPlayStateChange();
}

void HalcyraAudioProcessor::postPlayStateChange() noexcept
{
    mailbox.post (playStateSlot);
}

void HalcyraAudioProcessor::triggerAsyncUpdate() noexcept
{
    mailbox.post (scaleSyncSlot);
}

void HalcyraAudioProcessor::deliverPosted()
{
    mailbox.deliver();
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
    bypass (midi, audio.getNumSamples());
}

void HalcyraAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& audio, juce::MidiBuffer& midi)
{
    audio.clear();
    bypass (midi, audio.getNumSamples());
}

// Bypassed, the plug-in plays nothing and passes nothing through; notes it left sounding
// are ended as at a transport stop. The host's timeline moves on all the same.
void HalcyraAudioProcessor::bypass (juce::MidiBuffer& midi, int numSamples)
{
    midi.clear();
    readHostPosition (numSamples);
    liveStep.store (-1);

    if (wasPlaying)
        stopPlay (midi);
}

bool HalcyraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannels() == 0;
}

//==============================================================================
juce::String HalcyraAudioProcessor::exportMidiFile() const
{
    return pelk::midiexport::exportCapture (outputCapture, params.exportbars->getIndex(),
                                            juce::File::getSpecialLocation (juce::File::tempDirectory));
}
