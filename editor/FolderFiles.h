#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/** Files in the user's folders that a download or another program may fill: the theme folders
    and the settings folders. A name there may stand for a FIFO that never answers, a device
    that never ends, a file of any size or a link to anywhere; only regular files that lie,
    links resolved, inside the folder that holds them are read, and only up to a limit. */
namespace pelk
{

/** Whether file, every link resolved, is a regular file of at most maxBytes inside its parent
    folder (that folder's links resolved too). Opens nothing, so a FIFO cannot hold it up.
    Any thread; allocates. */
bool isPlainFileInItsFolder (const juce::File& file, size_t maxBytes);

/** The bytes of file when it passes isPlainFileInItsFolder; nothing otherwise. It is opened
    without waiting and checked again through the open handle, so something else swapped in
    meanwhile is refused too; its size is checked before anything is read, and a file that
    grows past maxBytes while it is read is refused. Any thread; allocates, reads the file. */
std::optional<juce::MemoryBlock> readPlainFileInItsFolder (const juce::File& file, size_t maxBytes);

} // namespace pelk
