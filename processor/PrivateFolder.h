#pragma once

#include <juce_core/juce_core.h>

namespace pelk
{

/** "pelk-halcyra-<user id>": the name of this user's private folder in a shared folder. */
juce::String privateFolderName();

/** The folder of that name inside parent, for this user only.

    The temporary folder is shared between users, so a file written there by a fixed name
    could be read, planted or linked elsewhere by someone else. A missing folder is created
    owner-only; an existing one is used only when it is a folder, not a link, owned by this
    user, and is made owner-only. Returns File() when it cannot be had.
    Message thread; allocates. */
juce::File privateFolder (const juce::File& parent);

} // namespace pelk
