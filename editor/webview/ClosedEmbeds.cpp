#include "ClosedEmbeds.h"

#include <algorithm>

namespace pelk
{

JUCE_IMPLEMENT_SINGLETON (ClosedEmbeds)

ClosedEmbeds::~ClosedEmbeds()
{
    clearSingletonInstance();
}

void ClosedEmbeds::close (std::unique_ptr<juce::XEmbedComponent> component)
{
    if (component == nullptr)
        return;

    component->removeClient();

    if (auto* parent = component->getParentComponent())
        parent->removeChildComponent (component.get());

    const auto* key = component.get();
    getInstance()->closed.push_back (std::move (component));

    // Only the pointer goes with the message: dropped undelivered at shutdown, it deletes
    // nothing, and the list goes with JUCE's other singletons.
    juce::MessageManager::callAsync ([key]
    {
        if (auto* embeds = getInstanceWithoutCreating())
            embeds->remove (key);
    });
}

size_t ClosedEmbeds::waiting()
{
    const auto* embeds = getInstanceWithoutCreating();
    return embeds != nullptr ? embeds->closed.size() : 0;
}

void ClosedEmbeds::remove (const juce::XEmbedComponent* component)
{
    std::erase_if (closed, [component] (const auto& c) { return c.get() == component; });
}

} // namespace pelk
