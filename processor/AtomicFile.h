#pragma once

#include <juce_core/juce_core.h>

namespace pelk
{

/** Puts exactly size bytes at target, whole or not at all.

    The bytes go to a new hidden file beside target, every write's result and the final size
    are checked, the file is flushed to the disk, and only then is it renamed over target.
    On any shortfall (a full disk, a file-size limit, a folder in target's place) the
    temporary file is removed and target stays as it was. JUCE's own streams cannot be
    trusted with this: FileOutputStream drops a short write's result on flush.

    Returns whether target now holds the bytes. Any thread but the audio thread; allocates
    and writes to disk. */
bool writeFileAtomically (const juce::File& target, const void* data, size_t size);

} // namespace pelk
