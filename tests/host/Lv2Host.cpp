// The LV2 side of the test host: the bundle through lilv, with the features JUCE's wrapper
// asks for, atom sequences forged for every block and the state interface for restores.
#include "HostedPlugin.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pelk::host
{
namespace
{
    const char* const pluginUri = PELK_LV2_URI;
    const char* const modelParameterUri = PELK_LV2_URI ":model";

    class UridMap
    {
    public:
        LV2_URID map (const char* uri)
        {
            const std::scoped_lock lock (mutex);

            for (size_t i = 0; i < uris.size(); ++i)
                if (uris[i] == uri)
                    return (LV2_URID) i + 1;

            uris.emplace_back (uri);
            return (LV2_URID) uris.size();
        }

        LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri)
                                     { return static_cast<UridMap*> (handle)->map (uri); } };

    private:
        std::mutex mutex;
        std::vector<std::string> uris;
    };

    // One saved property of the plug-in's state.
    struct SavedProperty
    {
        uint32_t key = 0, type = 0, flags = 0;
        std::vector<char> value;
    };

    struct Lv2World
    {
        explicit Lv2World (const std::string& bundlePath)
        {
            LilvNode* bundle = lilv_new_file_uri (world, nullptr, (bundlePath + "/").c_str());
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);

            LilvNode* uri = lilv_new_uri (world, pluginUri);
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);

            if (plugin == nullptr)
                throw std::runtime_error ("the bundle holds no plug-in " + std::string (pluginUri));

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

            LilvNode* model = lilv_new_uri (world, modelParameterUri);
            LilvNode* maximum = lilv_new_uri (world, LV2_CORE__maximum);
            LilvNode* value = lilv_world_get (world, model, maximum, nullptr);
            lastModel = value != nullptr ? lilv_node_as_float (value) : 0.0f;
            lilv_node_free (value);
            lilv_node_free (maximum);
            lilv_node_free (model);
        }

        ~Lv2World() { lilv_world_free (world); }

        LilvWorld* world = lilv_world_new();
        const LilvPlugin* plugin = nullptr;
        uint32_t inPort = 0, outPort = 0, latencyPort = 0, freeWheelingPort = 0, enabledPort = 0;
        float lastModel = 0.0f;
    };

    class Lv2Instance : public HostedInstance
    {
    public:
        Lv2Instance (const Lv2World& world, UridMap& uridMap, const LV2_Feature* const* features,
                     const std::vector<std::vector<SavedProperty>>& savedStates)
            : states (savedStates),
              lastModel (world.lastModel),
              instance (lilv_plugin_instantiate (world.plugin, sampleRate, features))
        {
            if (instance == nullptr)
                throw std::runtime_error ("the plug-in did not instantiate");

            urids.midiEvent = uridMap.map (LV2_MIDI__MidiEvent);
            urids.position = uridMap.map (LV2_TIME__Position);
            urids.frame = uridMap.map (LV2_TIME__frame);
            urids.speed = uridMap.map (LV2_TIME__speed);
            urids.beatsPerMinute = uridMap.map (LV2_TIME__beatsPerMinute);
            urids.set = uridMap.map (LV2_PATCH__Set);
            urids.property = uridMap.map (LV2_PATCH__property);
            urids.value = uridMap.map (LV2_PATCH__value);
            urids.chunk = uridMap.map (LV2_ATOM__Chunk);
            urids.model = uridMap.map (modelParameterUri);
            lv2_atom_forge_init (&forge, &uridMap.feature);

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
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }

        void process (const Block& block) override
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), sizeof (input));

            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);

            // JUCE's wrapper forgets the position after every block: every block carries one.
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.position);
            lv2_atom_forge_key (&forge, urids.frame);
            lv2_atom_forge_long (&forge, block.position);
            lv2_atom_forge_key (&forge, urids.speed);
            lv2_atom_forge_float (&forge, block.playing ? 1.0f : 0.0f);
            lv2_atom_forge_key (&forge, urids.beatsPerMinute);
            lv2_atom_forge_float (&forge, 120.0f);
            lv2_atom_forge_pop (&forge, &object);

            if (block.model.has_value())
            {
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &object, 0, urids.set);
                lv2_atom_forge_key (&forge, urids.property);
                lv2_atom_forge_urid (&forge, urids.model);
                lv2_atom_forge_key (&forge, urids.value);
                lv2_atom_forge_float (&forge, *block.model * lastModel);
                lv2_atom_forge_pop (&forge, &object);
            }

            if (block.note >= 0)
                midiEvent (0, { 0x90, (uint8_t) block.note, 100 });

            if (block.controller23.has_value())
                midiEvent (1, { 0xB0, 23, (uint8_t) *block.controller23 });

            if (block.note >= 0)
                midiEvent (block.numSamples - 1, { 0x80, (uint8_t) block.note, 0 });

            lv2_atom_forge_pop (&forge, &sequence);

            // The output's size tells the plug-in how much room it has.
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
            out->atom.size = (uint32_t) (sizeof (output) - sizeof (LV2_Atom));
            out->atom.type = urids.chunk;

            lilv_instance_run (instance, (uint32_t) block.numSamples);
        }

        void changeModelFromHost (std::mt19937& random) override
        {
            const auto& state = states[std::uniform_int_distribution<size_t> (0, states.size() - 1) (random)];
            stateInterface->restore (lilv_instance_get_handle (instance), retrieve, const_cast<std::vector<SavedProperty>*> (&state),
                                     LV2_STATE_IS_POD, nullptr);
        }

        // The state as the plug-in saves it. The host's main thread.
        std::vector<SavedProperty> save()
        {
            std::vector<SavedProperty> saved;
            stateInterface->save (lilv_instance_get_handle (instance), store, &saved, LV2_STATE_IS_POD, nullptr);
            return saved;
        }

    private:
        void midiEvent (int frame, std::array<uint8_t, 3> bytes)
        {
            lv2_atom_forge_frame_time (&forge, frame);
            lv2_atom_forge_atom (&forge, 3, urids.midiEvent);
            lv2_atom_forge_write (&forge, bytes.data(), 3);
        }

        static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
        {
            const auto* bytes = static_cast<const char*> (value);
            static_cast<std::vector<SavedProperty>*> (handle)->push_back ({ key, type, flags, { bytes, bytes + size } });
            return LV2_STATE_SUCCESS;
        }

        static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
        {
            for (const auto& property : *static_cast<const std::vector<SavedProperty>*> (handle))
            {
                if (property.key == key)
                {
                    *size = property.value.size();
                    *type = property.type;
                    *flags = property.flags;
                    return property.value.data();
                }
            }

            return nullptr;
        }

        const std::vector<std::vector<SavedProperty>>& states;
        const float lastModel;
        LilvInstance* const instance;
        const LV2_State_Interface* stateInterface = nullptr;

        struct
        {
            LV2_URID midiEvent, position, frame, speed, beatsPerMinute, set, property, value, chunk, model;
        } urids {};

        LV2_Atom_Forge forge {};
        std::array<uint64_t, 2048> input {}, output {};   // atom sequences, 8-byte aligned
        float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    };

    class Lv2Format : public HostedFormat
    {
    public:
        explicit Lv2Format (const std::string& bundlePath) : world (bundlePath)
        {
            // The states to restore, one per model, saved by an instance that then stays
            // loaded, as a second instance of a project would.
            keeper = makeInstance();

            const int models = (int) world.lastModel + 1;
            for (int model = 0; model < models; ++model)
            {
                Block block;
                block.playing = false;
                block.model = models > 1 ? (float) model / (float) (models - 1) : 0.0f;
                keeper->process (block);
                savedStates.push_back (keeper->save());
            }
        }

        std::unique_ptr<HostedInstance> instantiate() override { return makeInstance(); }

    private:
        std::unique_ptr<Lv2Instance> makeInstance()
        {
            return std::make_unique<Lv2Instance> (world, uridMap, features.data(), savedStates);
        }

        Lv2World world;
        UridMap uridMap;

        int32_t maxBlockLength = maximumBlockSize, minBlockLength = 1, sequenceSize = sizeof (uint64_t) * 2048;
        const LV2_URID intType = uridMap.map (LV2_ATOM__Int);
        const std::array<LV2_Options_Option, 4> options {
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockLength },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockLength },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        const LV2_Feature mapFeature { LV2_URID__map, &uridMap.feature };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options.data()) };
        const LV2_Feature boundedBlockLength { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const std::array<const LV2_Feature*, 4> features { &mapFeature, &optionsFeature, &boundedBlockLength, nullptr };

        std::vector<std::vector<SavedProperty>> savedStates;
        std::unique_ptr<Lv2Instance> keeper;
    };
}

std::unique_ptr<HostedFormat> loadLv2 (const std::string& bundlePath)
{
    return std::make_unique<Lv2Format> (bundlePath);
}

} // namespace pelk::host
