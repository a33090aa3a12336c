/*
 * Turns a model's output voice into a list of parameter ids and plain values, which applyPreset
 * sets one by one in list order. Each voice adds its own row, and the shared values follow for
 * every model.
 */
#include "Presets.h"

#include "../engine/DrumLanes.h"

namespace pelk
{

namespace
{
    struct PitchedPreset
    {
        // Rows below fill these by position, so a change of order here must be made in each row
        // too.
        float minNote, maxNote, maxPoly, minDuration, maxDuration, velocityLo, velocityMid, velocityHi;
    };

    void addPitched (std::vector<PresetValue>& values, const PitchedPreset& p)
    {
        values.insert (values.end(), { { "minnote", p.minNote }, { "maxnote", p.maxNote }, { "maxpoly", p.maxPoly },
                                       { "minduration", p.minDuration }, { "maxduration", p.maxDuration },
                                       { "velocitylo", p.velocityLo }, { "velocitymid", p.velocityMid },
                                       { "velocityhi", p.velocityHi } });
    }
}

std::vector<PresetValue> presetFor (const ModelInfo& model)
{
    // The drum output ids as parameter ids, built once: "note" + lane id.
    static const auto drumNoteIds = []
    {
        std::array<juce::String, drumOutputIds.size()> ids;
        for (size_t i = 0; i < ids.size(); ++i)
            ids[i] = "note" + juce::String (drumOutputIds[i]);
        return ids;
    }();

    std::vector<PresetValue> values;

    switch (model.outputVoice)
    {
        case Voice::Drums:
            // PresetValue keeps only a pointer to the id. It stays valid because the strings are
            // static and never change after they are built.
            for (size_t i = 0; i < drumNoteIds.size(); ++i)
                values.push_back ({ drumNoteIds[i].toRawUTF8(), (float) drumOutputNotes[i] });

            values.insert (values.end(), { { "fourfloor", model.fourOnTheFloor ? 1.0f : 0.0f },
                                           { "velocitylo", 80.0f }, { "velocitymid", 105.0f }, { "velocityhi", 127.0f } });
            break;

        // Pitched rows leave fourfloor and the drum notes as they were. This one gives notes 28 to
        // 52, one voice, durations 1 to 8.
        case Voice::Bass:   addPitched (values, { 28, 52, 1, 1, 8, 80, 100, 120 }); break;
        case Voice::Melody: addPitched (values, { 60, 84, 1, 1, 8, 70, 95, 115 }); break;
        case Voice::FX:     addPitched (values, { 48, 84, 3, 2, 16, 60, 85, 105 }); break;

        default:
            break;
    }

    values.insert (values.end(), { { "density", 1.0f }, { "norest", 0.0f } });
    return values;
}

} // namespace pelk
