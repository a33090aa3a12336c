// The processor's parameter side: presets, the listeners on "scaleroot", "scale" and "model",
// and keeping those parameters in line with the scale in force.
#include "PluginProcessor.h"

#include "Presets.h"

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
        parameterListeners.push_back (std::make_unique<pelk::ParameterListener> (parameter, mailbox, [this, callback] (float)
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

    putScaleInForce (oldRoot, oldMask, newRoot, newMask);
}

void HalcyraAudioProcessor::putScaleInForce (int oldRoot, int oldMask, int newRoot, int newMask) noexcept
{
    scaleMoved (oldRoot, oldMask, newRoot, newMask);
    scaleRoot.exchange (newRoot);
    scaleMask.exchange (newMask);
    ++scaleVersion;
}

void HalcyraAudioProcessor::moveScaleAndSync (int oldRoot, int oldMask, int newRoot, int newMask) noexcept
{
    putScaleInForce (oldRoot, oldMask, newRoot, newMask);
    scaleSyncPending.exchange (true);
    triggerAsyncUpdate();
}

void HalcyraAudioProcessor::setScale (int root, int mask) noexcept
{
    const int newRoot = scale::pitchClass (root);
    const int newMask = (mask & 0xfff) | (1 << newRoot);
    const int oldRoot = scaleRoot.load();
    const int oldMask = scaleMask.load();

    if (newRoot != oldRoot || newMask != oldMask)
        moveScaleAndSync (oldRoot, oldMask, newRoot, newMask);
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

    putScaleInForce (root, oldMask, root, newMask);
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

