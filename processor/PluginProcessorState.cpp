// Saving and restoring the host's project state.
#include "PluginProcessor.h"

#include "SavedState.h"

void HalcyraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    pelk::state::Attributes attributes;

    const int modelIndex = params.model->getIndex();
    if (modelIndex >= 0 && modelIndex < (int) models.size())
        attributes.modelFile = models[(size_t) modelIndex].sourceFile.getFileName();

    attributes.scaleRoot = scaleRoot.load();
    attributes.scaleMask = scaleMask.load();
    attributes.grooveSeed = grooveSeed.load();

    pelk::state::ParameterValues values;

    for (auto* p : getParameters())
        if (const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (p))
            values.emplace_back (parameter->paramID, parameter->convertFrom0to1 (parameter->getValue()));

    destData = pelk::state::encode (parameters.copyState(), attributes, values);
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
    setEveryParameterTo (restored->tree);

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

// The tree's replace-state leaves a parameter alone when its value, snapped, did not change:
// a switch the host last set to 0.49 would still read 0.49 after a restore to 0, and a host
// that believes a value the plug-in snapped (an LV2 host that sent 0.49) would never learn
// otherwise. So every parameter takes exactly its restored value, and the host hears of each.
void HalcyraAudioProcessor::setEveryParameterTo (const juce::ValueTree& tree)
{
    static const juce::Identifier idTag ("id"), valueTag ("value");

    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;

        const auto* value = tree.getChildWithProperty (idTag, parameter->paramID).getPropertyPointer (valueTag);
        parameter->setValueNotifyingHost (value != nullptr ? parameter->convertTo0to1 ((float) *value)
                                                           : parameter->getDefaultValue());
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

    // Posted after the model listener's call, so it runs after it.
    mailbox.post (restoredModelIndexSlot);
}

