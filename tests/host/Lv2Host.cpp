// The LV2 side of the test host: the bundle through lilv, with the features JUCE's wrapper
// asks for, atom sequences forged for every block and read back, and the state interface.
#include "HostedPlugin.h"
#include "UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pelk::host
{
namespace
{
    // The URI comes from the build. It must be defined above stateKeyUri, which is built from it
    // in order of definition; the parameters' URIs are formed the same way, with a colon and the
    // id.
    const std::string pluginUri = PELK_LV2_URI;
    const std::string stateKeyUri = pluginUri + ":StateString";

    // A parameter as the bundle describes it.
    struct ParameterRange
    {
        float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;

        // With a range of 0 to 8, plain 2 gives 0.25, and plain (0.25) gives 2 again. An empty
        // range gives 0 instead of dividing by zero. Neither direction clamps.
        float normalised (float plain) const { return maximum > minimum ? (plain - minimum) / (maximum - minimum) : 0.0f; }
        float plain (float normalised) const { return minimum + normalised * (maximum - minimum); }
    };

    struct Lv2World
    {
        explicit Lv2World (const std::string& bundlePath)
        {
            // The closing slash is needed: lilv takes a bundle's URI as that of a folder.
            LilvNode* bundle = lilv_new_file_uri (world, nullptr, (bundlePath + "/").c_str());
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);

            LilvNode* uri = lilv_new_uri (world, pluginUri.c_str());
            // The plug-in belongs to the world, so it is not freed here and is valid only as long
            // as the world is.
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);

            if (plugin == nullptr)
                throw std::runtime_error ("the bundle holds no plug-in " + pluginUri);

            // Ports are found by symbol, the name LV2 keeps stable, so a new port order in the
            // bundle does not matter. Each pair carries the address of the member that receives
            // the index.
            for (const auto& [symbol, index] : { std::pair { "in", &inPort }, { "out", &outPort }, { "latency", &latencyPort },
                                                 { "freeWheeling", &freeWheelingPort }, { "enabled", &enabledPort } })
            {
                LilvNode* name = lilv_new_string (world, symbol);
                const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, name);
                lilv_node_free (name);

                if (port == nullptr)
                    throw std::runtime_error (std::string ("no port ") + symbol);

                *index = lilv_port_get_index (plugin, port);
            }

            // Only these parameters are known to the host: patchSet throws for any other id, and
            // readOutput passes over values for them.
            for (const auto& parameter : knownParameters)
                ranges[parameter.id] = rangeOf (parameter.id);
        }

        ~Lv2World() { lilv_world_free (world); }

        // Reads the three limits as statements about the parameter's own URI. One that the bundle
        // does not state keeps the default of ParameterRange, so a parameter without any runs from
        // 0 to 1 and starts at 0.
        ParameterRange rangeOf (const std::string& id) const
        {
            LilvNode* parameter = lilv_new_uri (world, (pluginUri + ":" + id).c_str());
            ParameterRange range;

            for (const auto& [property, value] : { std::pair { LV2_CORE__minimum, &range.minimum },
                                                   { LV2_CORE__maximum, &range.maximum }, { LV2_CORE__default, &range.defaultValue } })
            {
                LilvNode* predicate = lilv_new_uri (world, property);
                // lilv_world_get returns a node the caller owns, hence the free once the number is
                // read.
                if (LilvNode* found = lilv_world_get (world, parameter, predicate, nullptr))
                {
                    *value = lilv_node_as_float (found);
                    lilv_node_free (found);
                }
                lilv_node_free (predicate);
            }

            lilv_node_free (parameter);
            return range;
        }

        LilvWorld* world = lilv_world_new();
        const LilvPlugin* plugin = nullptr;
        uint32_t inPort = 0, outPort = 0, latencyPort = 0, freeWheelingPort = 0, enabledPort = 0;
        std::map<std::string, ParameterRange> ranges;
    };

    class Lv2Instance : public HostedInstance
    {
    public:
        // The world and the list of states are kept by reference and must outlive the instance.
        // The list may still be empty now: Lv2Format creates its keeper first and fills the list
        // afterwards, and the instance sees what is added.
        Lv2Instance (const Lv2World& lv2, UridMap& uridMap, const LV2_Feature* const* features,
                     const std::vector<SavedState>& savedStates, double sampleRate)
            : world (lv2),
              states (savedStates),
              instance (lilv_plugin_instantiate (lv2.plugin, sampleRate, features))
        {
            if (instance == nullptr)
                throw std::runtime_error ("the plug-in did not instantiate");

            // All ids are mapped once here, so that process and the state callbacks only compare
            // and write numbers.
            urids.midiEvent = uridMap.map (LV2_MIDI__MidiEvent);
            urids.position = uridMap.map (LV2_TIME__Position);
            urids.frame = uridMap.map (LV2_TIME__frame);
            urids.speed = uridMap.map (LV2_TIME__speed);
            urids.beatsPerMinute = uridMap.map (LV2_TIME__beatsPerMinute);
            urids.beat = uridMap.map (LV2_TIME__beat);
            urids.bar = uridMap.map (LV2_TIME__bar);
            urids.barBeat = uridMap.map (LV2_TIME__barBeat);
            urids.beatsPerBar = uridMap.map (LV2_TIME__beatsPerBar);
            urids.beatUnit = uridMap.map (LV2_TIME__beatUnit);
            urids.set = uridMap.map (LV2_PATCH__Set);
            urids.property = uridMap.map (LV2_PATCH__property);
            urids.value = uridMap.map (LV2_PATCH__value);
            urids.chunk = uridMap.map (LV2_ATOM__Chunk);
            urids.object = uridMap.map (LV2_ATOM__Object);
            urids.floatType = uridMap.map (LV2_ATOM__Float);
            urids.string = uridMap.map (LV2_ATOM__String);
            urids.stateKey = uridMap.map (stateKeyUri.c_str());
            lv2_atom_forge_init (&forge, &uridMap.feature);

            // Until something is set or reported, the host's view is the bundle's defaults,
            // normalised.
            for (const auto& [id, range] : world.ranges)
            {
                parameterUrids[uridMap.map ((pluginUri + ":" + id).c_str())] = id;
                view[id] = range.normalised (range.defaultValue);
            }

            // The ports point at members of this object, so it must stay at one address while the
            // plug-in lives. LV2 wants the ports connected before the first run.
            lilv_instance_connect_port (instance, world.inPort, input.data());
            lilv_instance_connect_port (instance, world.outPort, output.data());
            lilv_instance_connect_port (instance, world.latencyPort, &latency);
            lilv_instance_connect_port (instance, world.freeWheelingPort, &freeWheeling);
            lilv_instance_connect_port (instance, world.enabledPort, &enabled);
            lilv_instance_activate (instance);

            stateInterface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
            if (stateInterface == nullptr)
                throw std::runtime_error ("the plug-in has no state interface");
        }

        ~Lv2Instance() override
        {
            // An activated instance has to be deactivated before it is freed.
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }

        // Forges the input sequence, runs the plug-in once and reads its answer. When a parameter
        // is set more than once in a block the last message stands in the view: block.model first,
        // then the pending values, then block.parameters.
        std::vector<MidiEvent> process (const Block& block) override
        {
            // Starts the forge again at the front of the 16384-byte input, so nothing of the
            // previous block remains.
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), sizeof (input));

            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);

            // JUCE's wrapper forgets the position after every block: every block carries one.
            writePosition (block);

            if (block.model.has_value())
                patchSet ("model", *block.model);

            // Values set between blocks go out with the next one, all at frame 0, and are cleared
            // below so that they are sent once.
            for (const auto& [id, value] : pendingParameters)
                patchSet (id, value);

            for (const auto& [id, value] : block.parameters)
                patchSet (id, value);

            pendingParameters.clear();

            if (block.note >= 0)
                midiEvent (0, { 0x90, (uint8_t) block.note, 100 });

            // Frame 1 puts the controller after the note-on at frame 0.
            if (block.controller23.has_value())
                midiEvent (1, { 0xB0, 23, (uint8_t) *block.controller23 });

            // Written in the order given, as nothing here sorts: block.input must already be in
            // time order and fit between the events around it.
            for (const auto& event : block.input)
                midiEvent (event.sample, event.bytes);

            // The last frame inside the block, 255 for 256 samples; numSamples itself would belong
            // to the next block.
            if (block.note >= 0)
                midiEvent (block.numSamples - 1, { 0x80, (uint8_t) block.note, 0 });

            lv2_atom_forge_pop (&forge, &sequence);

            // The output's size tells the plug-in how much room it has.
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
            // The room is 16384 - 8 = 16376 bytes, as an atom's size leaves out its header. Size
            // and type are set again for each block because the plug-in writes its own sequence
            // header over them.
            out->atom.size = (uint32_t) (sizeof (output) - sizeof (LV2_Atom));
            out->atom.type = urids.chunk;

            lilv_instance_run (instance, (uint32_t) block.numSamples);
            return readOutput();
        }

        void changeModelFromHost (std::mt19937& random) override
        {
            // Needs at least one saved state, so the format must have been loaded with
            // stressStates: with an empty list, size() - 1 would wrap round to a huge index.
            restore (states[std::uniform_int_distribution<size_t> (0, states.size() - 1) (random)]);
        }

        void setParameterFromHost (const std::string& id, float value) override
        {
            // Only queued: the plug-in and hostView() learn of it in the next process. The queue
            // has no lock, so this must not run at the same time as process.
            pendingParameters.emplace_back (id, value);
        }

        std::map<std::string, float> hostView() override { return view; }

        SavedState save() override
        {
            SavedState saved;
            // The plug-in calls store during this call, with this as the handle, and store leaves
            // the bytes in lastSaved.
            stateInterface->save (lilv_instance_get_handle (instance), store, this, LV2_STATE_IS_POD, nullptr);
            // The swap also empties lastSaved, so a later save in which the plug-in stores nothing
            // returns an empty state and not the previous one.
            std::swap (saved, lastSaved);
            return saved;
        }

        bool restore (const SavedState& state) override
        {
            // retrieve reads the caller's state through this pointer, which is set only for the
            // length of the call. The view is not touched: it follows when the plug-in reports its
            // values in a later block.
            restoring = &state;
            const auto status = stateInterface->restore (lilv_instance_get_handle (instance), retrieve, this, LV2_STATE_IS_POD, nullptr);
            restoring = nullptr;
            return status == LV2_STATE_SUCCESS;
        }

    private:
        void writePosition (const Block& block)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.position);
            lv2_atom_forge_key (&forge, urids.frame);
            lv2_atom_forge_long (&forge, block.position);
            lv2_atom_forge_key (&forge, urids.speed);
            lv2_atom_forge_float (&forge, block.playing ? 1.0f : 0.0f);
            lv2_atom_forge_key (&forge, urids.beatsPerMinute);
            lv2_atom_forge_float (&forge, (float) block.bpm);

            // Three forms: time:beat alone, bar and bar beat, or, without quarters, just the
            // frame, speed and tempo written above.
            if (block.quarters.has_value() && block.lv2Position == Lv2Position::beat)
            {
                lv2_atom_forge_key (&forge, urids.beat);
                lv2_atom_forge_double (&forge, *block.quarters);
            }
            else if (block.quarters.has_value())
            {
                // Quarters 50.25 give bar 12 and bar beat 2.25. Rounding down keeps the bar beat
                // from going negative before the timeline's start: -1 gives bar -1 and bar beat 3.
                const double bar = std::floor (*block.quarters / 4.0);
                lv2_atom_forge_key (&forge, urids.bar);
                lv2_atom_forge_long (&forge, (int64_t) bar);
                lv2_atom_forge_key (&forge, urids.barBeat);
                lv2_atom_forge_float (&forge, (float) (*block.quarters - bar * 4.0));
                lv2_atom_forge_key (&forge, urids.beatUnit);
                lv2_atom_forge_int (&forge, 4);
                lv2_atom_forge_key (&forge, urids.beatsPerBar);
                lv2_atom_forge_float (&forge, 4.0f);
            }

            lv2_atom_forge_pop (&forge, &object);
        }

        void patchSet (const std::string& id, float normalised)
        {
            // Throws for an id that is not in knownParameters, before any of the message is
            // written.
            const auto& range = world.ranges.at (id);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.set);
            lv2_atom_forge_key (&forge, urids.property);
            lv2_atom_forge_urid (&forge, parameterUrid (id));
            lv2_atom_forge_key (&forge, urids.value);
            // LV2 carries the plain value: 0.5 in a range of 0 to 4 is sent as 2.
            lv2_atom_forge_float (&forge, range.plain (normalised));
            lv2_atom_forge_pop (&forge, &object);
            // The view takes the value at once, without waiting for the plug-in to confirm it; a
            // value it reports in this block's output replaces it.
            view[id] = normalised;
        }

        LV2_URID parameterUrid (const std::string& id) const
        {
            // The map is keyed by URID for readOutput, so this direction has to search; with so
            // few parameters that costs little.
            for (const auto& [urid, parameter] : parameterUrids)
                if (parameter == id)
                    return urid;

            throw std::runtime_error ("no parameter " + id);
        }

        void midiEvent (int frame, std::array<uint8_t, 3> bytes)
        {
            lv2_atom_forge_frame_time (&forge, frame);
            lv2_atom_forge_atom (&forge, 3, urids.midiEvent);
            // The atom's size stays 3 while the forge pads the body to 8 bytes, keeping the next
            // event aligned.
            lv2_atom_forge_write (&forge, bytes.data(), 3);
        }

        // The plug-in's MIDI, and the parameter values it tells the host.
        std::vector<MidiEvent> readOutput()
        {
            std::vector<MidiEvent> midi;
            const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (output.data());

            LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
            {
                // Of a longer message only the first three bytes are kept. A shorter one falls
                // through to the object test below and is dropped there.
                if (event->body.type == urids.midiEvent && event->body.size >= 3)
                {
                    const auto* bytes = reinterpret_cast<const uint8_t*> (event + 1);
                    midi.push_back ({ (int) event->time.frames, { bytes[0], bytes[1], bytes[2] } });
                    continue;
                }

                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                // otype is read only once the type has proved to be an object, as other atoms need
                // not have that field.
                if (event->body.type != urids.object || object->body.otype != urids.set)
                    continue;

                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                // Both pointers stay null for keys the object lacks; the closing 0 ends the list
                // of keys.
                lv2_atom_object_get (object, urids.property, &property, urids.value, &value, 0);

                if (property == nullptr || value == nullptr || value->type != urids.floatType)
                    continue;

                const auto found = parameterUrids.find (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
                // Parameters outside knownParameters are passed over. The rest go into the view
                // normalised, the same scale patchSet stores.
                if (found != parameterUrids.end())
                    view[found->second] = world.ranges.at (found->second).normalised (reinterpret_cast<const LV2_Atom_Float*> (value)->body);
            }

            return midi;
        }

        // The callback behind save. Only the state string is kept, copied because the value is the
        // plug-in's and need not last beyond the call; other keys are accepted and dropped.
        static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
        {
            auto& self = *static_cast<Lv2Instance*> (handle);

            if (key == self.urids.stateKey && type == self.urids.string)
            {
                const auto* bytes = static_cast<const char*> (value);
                self.lastSaved.assign (bytes, bytes + size);
            }

            return LV2_STATE_SUCCESS;
        }

        // The callback behind restore. A null return tells the plug-in that there is no value for
        // the key.
        static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
        {
            const auto& self = *static_cast<const Lv2Instance*> (handle);

            if (key != self.urids.stateKey || self.restoring == nullptr)
                return nullptr;

            *size = self.restoring->size();
            *type = self.urids.string;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            // No copy: the plug-in reads the caller's bytes, which last at least until restore
            // returns.
            return self.restoring->data();
        }

        const Lv2World& world;
        const std::vector<SavedState>& states;
        LilvInstance* const instance;
        const LV2_State_Interface* stateInterface = nullptr;

        struct
        {
            LV2_URID midiEvent, position, frame, speed, beatsPerMinute, beat, bar, barBeat, beatsPerBar, beatUnit;
            LV2_URID set, property, value, chunk, object, floatType, string, stateKey;
        } urids {};

        // From URID to id for reading the output; the view then goes from id to normalised value.
        std::map<LV2_URID, std::string> parameterUrids;
        std::map<std::string, float> view;
        std::vector<std::pair<std::string, float>> pendingParameters;
        SavedState lastSaved;
        const SavedState* restoring = nullptr;

        LV2_Atom_Forge forge {};
        // 2048 * 8 = 16384 bytes each, the same figure Lv2Format announces as sequenceSize; the
        // two must change together.
        std::array<uint64_t, 2048> input {}, output {};   // atom sequences, 8-byte aligned
        float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    };

    class Lv2Format : public HostedFormat
    {
    public:
        Lv2Format (const std::string& bundlePath, bool stressStates) : world (bundlePath)
        {
            // Without stress states there is no keeper and the list stays empty, so
            // changeModelFromHost has nothing to choose from.
            if (! stressStates)
                return;

            // The states to restore, one per model, saved by an instance that then stays
            // loaded, as a second instance of a project would.
            keeper = makeInstance (48000.0);

            const auto& range = world.ranges.at ("model");
            // Counts the models from 0 to the maximum: a maximum of 4 means 5 models.
            const int models = (int) range.maximum + 1;
            for (int model = 0; model < models; ++model)
            {
                Block block;
                block.playing = false;
                // Model 1 of 5 is sent as 0.25, which patchSet turns back into 1 for a range of 0
                // to 4. A single model gets 0, as the division would be 0 by 0.
                block.model = models > 1 ? (float) model / (float) (models - 1) : 0.0f;
                // The model travels as a message in a block, so a block has to run before the
                // state is saved.
                keeper->process (block);
                savedStates.push_back (keeper->save());
            }
        }

        std::unique_ptr<HostedInstance> instantiate (double sampleRate) override { return makeInstance (sampleRate); }

    private:
        std::unique_ptr<Lv2Instance> makeInstance (double sampleRate)
        {
            // The instance is given references and pointers into this object, so the format must
            // outlive every instance it makes.
            return std::make_unique<Lv2Instance> (world, uridMap, features.data(), savedStates, sampleRate);
        }

        // The order of the members matters. Each is initialised from those above it: the ids need
        // uridMap, the options need the ids, the features need the options. Destruction runs the
        // other way, so keeper, declared last, goes before the world, map and states it refers to.
        Lv2World world;
        UridMap uridMap;

        // Blocks given to process must keep to these limits, 1 to 8192 samples, since the plug-in
        // may size its buffers by them.
        int32_t maxBlockLength = maximumBlockSize, minBlockLength = 1, sequenceSize = sizeof (uint64_t) * 2048;
        const LV2_URID intType = uridMap.map (LV2_ATOM__Int);
        // The options hold pointers to the three numbers above, not copies, and the zeroed entry
        // marks the end of the list.
        const std::array<LV2_Options_Option, 4> options {
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockLength },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockLength },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        const LV2_Feature mapFeature { LV2_URID__map, &uridMap.feature };
        // The feature's data field is a pointer to non-const, hence the cast.
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options.data()) };
        const LV2_Feature boundedBlockLength { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        // Ended by a null pointer, as LV2 expects; makeInstance passes only the address, without a
        // count.
        const std::array<const LV2_Feature*, 4> features { &mapFeature, &optionsFeature, &boundedBlockLength, nullptr };

        std::vector<SavedState> savedStates;
        std::unique_ptr<Lv2Instance> keeper;
    };
}

std::unique_ptr<HostedFormat> loadLv2 (const std::string& bundlePath, bool stressStates)
{
    // A missing plug-in, port or state interface surfaces here as an exception. With stressStates
    // the call also creates the keeper and runs one block for each model before it returns.
    return std::make_unique<Lv2Format> (bundlePath, stressStates);
}

} // namespace pelk::host
