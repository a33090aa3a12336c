#pragma once

namespace pelk
{

/** Scale learning from notes played on the learn channel.

    "Auto" (mode 0): the first key held sets the root and a one-note scale, further
    keys toggle their pitch classes, releasing the first key ends learning.
    "Edit" (mode 1): pressing the root arms it and the next key sets a new root;
    any other key toggles its pitch class; releases are ignored.

    Plain value logic: the processor keeps the scale in its atomics and publishes.
    Audio thread; never allocates. */
class ScaleLearner
{
public:
    enum class Mode { autoLearn = 0, edit = 1 };

    struct Scale
    {
        int root = 0;      // pitch class 0..11
        int mask = 0xFFF;  // absolute 12-bit pitch-class mask
    };

    enum class Outcome
    {
        none,       // nothing changed that others must hear of
        changed,    // the scale changed: publish it
        finished    // learning ended: return the scale mode to "Select"
    };

    /** Call for every block with the current learn mode: a change of mode disarms. */
    void setMode (int newMode) noexcept;

    /** Not in scale mode "Learn": forget the key that started or armed learning. */
    void disarm() noexcept { learnKey = -1; }

    /** One note on the learn channel; note is 0..127, noteOn false for releases
        (note-offs and note-ons with velocity 0). */
    Outcome apply (bool noteOn, int note, Scale& scale) noexcept;

    int getLearnKey() const noexcept { return learnKey; }

private:
    int learnKey = -1;
    int lastMode = 0;
};

} // namespace pelk
