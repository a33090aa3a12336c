#pragma once

#include <juce_core/juce_core.h>

namespace pelk
{

/** "pelk-halcyra-<user id>": the name of this user's private folder in a shared folder. */
juce::String privateFolderName();

/** A folder inside parent for this user only: the one of that name, or another.

    The temporary folder is shared between users, so a file written there by a fixed name
    could be read, planted or linked elsewhere by someone else. A missing folder is created
    owner-only; an existing one is used only when it is a folder, not a link, owned by this
    user, and is made owner-only. When the name is taken otherwise (another user could take
    it first), a folder of that name followed by "-" and a random part is made owner-only
    instead, and kept for later calls of this process. Returns File() when none can be had.
    Message thread; allocates. */
juce::File privateFolder (const juce::File& parent);

} // namespace pelk
