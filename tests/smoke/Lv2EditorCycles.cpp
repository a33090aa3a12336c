// A small LV2 host for the smoke tests that embeds the plug-in's X11 UI the way LV2 hosts do:
// lilv loads the built bundle and suil wraps its UI in a GTK 3 window. The plug-in runs on an
// audio thread with a playing transport while its UI is opened and closed again and again,
// sometimes at once, sometimes after its page has had time to load.
//   pelk_lv2_editor_cycles BUNDLE URI CYCLES
// Prints "PASS: ..." when every cycle went through and no helper or WebKit process is left.
#include "CycleChecks.h"

#include <gtk/gtk.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <suil/suil.h>

#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace
{
using namespace pelk::smoke;
using namespace std::chrono_literals;

constexpr double sampleRate = 48000.0;
// The options hand the plug-in the addresses of this and sequenceBytes, so both must outlive the
// instance and have the 32-bit type that the options declare.
constexpr int32_t blockLength = 512;
constexpr int32_t sequenceBytes = 8192;

// Carries the library's free function as a template argument, so a unique_ptr needs no stored
// deleter; unique_ptr does not call it for null.
template <auto release>
struct Releaser
{
    template <typename Object>
    void operator() (Object* object) const
    {
        release (object);
    }
};

using World = std::unique_ptr<LilvWorld, Releaser<lilv_world_free>>;
using Node = std::unique_ptr<LilvNode, Releaser<lilv_node_free>>;
using Instance = std::unique_ptr<LilvInstance, Releaser<lilv_instance_free>>;
using Uis = std::unique_ptr<LilvUIs, Releaser<lilv_uis_free>>;
using Path = std::unique_ptr<char, Releaser<lilv_free>>;
using Host = std::unique_ptr<SuilHost, Releaser<suil_host_free>>;

/** The host's URIDs; the plug-in and its UI may map from any thread. */
class UridMap
{
public:
    // A new URI gets the count so far plus one: the first gets 1, the second 2, and a repeated one
    // keeps its id. Ids start at 1 because LV2 reserves 0 for "no URID".
    LV2_URID map (const char* uri)
    {
        const std::scoped_lock lock (mutex);
        const auto [entry, added] = ids.try_emplace (uri, (LV2_URID) ids.size() + 1);

        // A std::map never moves its entries, so the key's address stays good as more are added.
        // The id is its place in uris plus one, which unmap relies on; nothing may be erased from
        // ids.
        if (added)
            uris.push_back (&entry->first);

        return entry->second;
    }

    const char* unmap (LV2_URID id)
    {
        const std::scoped_lock lock (mutex);
        return id >= 1 && id <= uris.size() ? uris[id - 1]->c_str() : nullptr;
    }

    // Both features carry this object's address as their handle, so it must stay in place for as
    // long as a plug-in or UI may call them.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle self, const char* uri)
                              { return static_cast<UridMap*> (self)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle self, LV2_URID id)
                                  { return static_cast<UridMap*> (self)->unmap (id); } };

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::vector<const std::string*> uris;
};

/** The plug-in's instance and its ports' buffers, run block by block with the transport
    rolling at 120 bpm in 4/4 and a note played in every block. */
class Player
{
public:
    // Builds the feature list, instantiates the plug-in with it and, if that worked, connects the
    // ports and activates. The options end with an entry whose key is 0 and the feature list with
    // a null pointer, as LV2 reads both up to their terminator. A failed instantiation leaves
    // instance null, which callers must check with isLoaded before getHandle or runBlock.
    Player (LilvWorld& world, const LilvPlugin& plugin, UridMap& urids)
        : options { option (urids, LV2_BUF_SIZE__minBlockLength, blockLength),
                    option (urids, LV2_BUF_SIZE__maxBlockLength, blockLength),
                    option (urids, LV2_BUF_SIZE__sequenceSize, sequenceBytes),
                    LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } },
          features { LV2_Feature { LV2_URID__map, &urids.mapFeature },
                     LV2_Feature { LV2_URID__unmap, &urids.unmapFeature },
                     LV2_Feature { LV2_OPTIONS__options, options.data() },
                     LV2_Feature { LV2_BUF_SIZE__boundedBlockLength, nullptr } },
          featureList { &features[0], &features[1], &features[2], &features[3], nullptr },
          instance (lilv_plugin_instantiate (&plugin, sampleRate, featureList.data())),
          chunk (urids.map (LV2_ATOM__Chunk)),
          midiEvent (urids.map (LV2_MIDI__MidiEvent)),
          position (urids.map (LV2_TIME__Position)),
          keys { urids.map (LV2_TIME__frame), urids.map (LV2_TIME__speed), urids.map (LV2_TIME__bar),
                 urids.map (LV2_TIME__barBeat), urids.map (LV2_TIME__beat), urids.map (LV2_TIME__beatUnit),
                 urids.map (LV2_TIME__beatsPerBar), urids.map (LV2_TIME__beatsPerMinute) }
    {
        lv2_atom_forge_init (&forge, &urids.mapFeature);

        if (instance != nullptr)
        {
            connectPorts (world, plugin);
            lilv_instance_activate (instance.get());
        }
    }

    // Runs before the members are destroyed, so the plug-in is deactivated before it is freed and
    // while its port buffers still exist. No thread may be in runBlock by then.
    ~Player()
    {
        if (instance != nullptr)
            lilv_instance_deactivate (instance.get());
    }

    bool isLoaded() const { return instance != nullptr; }
    LV2_Handle getHandle() const { return lilv_instance_get_handle (instance.get()); }

    /** Audio thread. */
    void runBlock()
    {
        for (auto& input : atomInputs)
            writeEvents (input);

        for (auto& output : atomOutputs)
        {
            // On entry an output atom tells the plug-in how much room it has, and the plug-in
            // overwrites that with what it wrote, so it is set again for each block. The room
            // excludes the 8-byte header: 8192 - 8 = 8184.
            auto* sequence = reinterpret_cast<LV2_Atom*> (output.data());
            sequence->type = chunk;
            sequence->size = sequenceBytes - sizeof (LV2_Atom);
        }

        lilv_instance_run (instance.get(), blockLength);
        // Moved on only after the run, so the position written for a block is that of its first
        // sample.
        frame += blockLength;
    }

private:
    using AtomBuffer = std::array<uint64_t, sequenceBytes / sizeof (uint64_t)>;

    // Keeps the address of value, not a copy, so pass only something that outlives the instance,
    // never a temporary.
    static LV2_Options_Option option (UridMap& urids, const char* key, const int32_t& value)
    {
        return { LV2_OPTIONS_INSTANCE, 0, urids.map (key), sizeof (int32_t), urids.map (LV2_ATOM__Int), &value };
    }

    // Gives each port a buffer by its class and connects it once; runBlock then uses the same
    // buffers every time. A port of another class is connected to null.
    void connectPorts (LilvWorld& world, const LilvPlugin& plugin)
    {
        const Node audioPort (lilv_new_uri (&world, LV2_CORE__AudioPort));
        const Node controlPort (lilv_new_uri (&world, LV2_CORE__ControlPort));
        const Node atomPort (lilv_new_uri (&world, LV2_ATOM__AtomPort));
        const Node inputPort (lilv_new_uri (&world, LV2_CORE__InputPort));

        const auto count = lilv_plugin_get_num_ports (&plugin);
        std::vector<float> defaults (count);
        lilv_plugin_get_port_ranges_float (&plugin, nullptr, nullptr, defaults.data());
        // Sized in full before the loop, as growing it later would move the values that ports
        // already point to.
        controls.resize (count);

        for (uint32_t index = 0; index < count; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (&plugin, index);
            const auto is = [&] (const Node& kind) { return lilv_port_is_a (&plugin, port, kind.get()); };
            void* buffer = nullptr;

            if (is (audioPort))
                buffer = audio.emplace_back (blockLength).data();
            else if (is (controlPort))
                buffer = &(controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index]);
            else if (is (atomPort))
                buffer = (is (inputPort) ? atomInputs : atomOutputs).emplace_back().data();

            lilv_instance_connect_port (instance.get(), index, buffer);
        }
    }

    // Writes one sequence from the start of the buffer: the position, a note-on at frame 0 and its
    // note-off at frame 400. Events must go in by rising time, and both frames must lie inside the
    // 512 of the block. The pop closes the sequence opened by the head.
    void writeEvents (AtomBuffer& buffer)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), sizeof (buffer));

        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        writePosition();

        for (const auto& [time, message] : { std::pair { 0, std::array<uint8_t, 3> { 0x90, 48, 90 } },
                                             std::pair { 400, std::array<uint8_t, 3> { 0x80, 48, 0 } } })
        {
            lv2_atom_forge_frame_time (&forge, time);
            lv2_atom_forge_atom (&forge, (uint32_t) message.size(), midiEvent);
            // Also pads the body to 64 bits, 3 bytes to 8, so the next event starts aligned.
            lv2_atom_forge_write (&forge, message.data(), (uint32_t) message.size());
        }

        lv2_atom_forge_pop (&forge, &sequence);
    }

    // The position as LV2 hosts send it, with the beat counted from the start as well.
    void writePosition()
    {
        // 120 bpm is two beats a second. Frame 256000 is beat 10.67, which gives bar 2, counted
        // from 0, and bar beat 2.67.
        const auto beats = (double) frame / sampleRate * 2.0;

        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, position);
        lv2_atom_forge_key (&forge, keys.frame);
        lv2_atom_forge_long (&forge, frame);
        lv2_atom_forge_key (&forge, keys.speed);
        lv2_atom_forge_float (&forge, 1.0f);
        lv2_atom_forge_key (&forge, keys.bar);
        lv2_atom_forge_long (&forge, (int64_t) (beats / 4.0));
        lv2_atom_forge_key (&forge, keys.barBeat);
        lv2_atom_forge_float (&forge, (float) std::fmod (beats, 4.0));
        lv2_atom_forge_key (&forge, keys.beat);
        lv2_atom_forge_double (&forge, beats);
        lv2_atom_forge_key (&forge, keys.beatUnit);
        lv2_atom_forge_int (&forge, 4);
        lv2_atom_forge_key (&forge, keys.beatsPerBar);
        lv2_atom_forge_float (&forge, 4.0f);
        lv2_atom_forge_key (&forge, keys.beatsPerMinute);
        lv2_atom_forge_float (&forge, 120.0f);
        lv2_atom_forge_pop (&forge, &object);
    }

    // The order of these members matters, as they are initialised in it: features points into
    // options, featureList into features, and instance is created from featureList.
    std::array<LV2_Options_Option, 4> options;
    const std::array<LV2_Feature, 4> features;
    const std::array<const LV2_Feature*, 5> featureList;
    Instance instance;

    const LV2_URID chunk, midiEvent, position;
    const struct
    {
        LV2_URID frame, speed, bar, barBeat, beat, beatUnit, beatsPerBar, beatsPerMinute;
    } keys;

    // Deques, because adding at the end leaves the earlier elements where they are, and ports keep
    // pointers to them. The 64-bit words of AtomBuffer give atoms the alignment they need.
    std::deque<std::vector<float>> audio;
    std::vector<float> controls;
    std::deque<AtomBuffer> atomInputs, atomOutputs;
    LV2_Atom_Forge forge {};
    int64_t frame = 0;
};

/** The plug-in's UI that suil can embed in a GTK 3 window (its X11 UI), and where it lies. */
struct UiChoice
{
    std::string uri, type, bundlePath, binaryPath;
};

// Takes the first UI that suil says it can wrap for a GTK 3 container, and nothing if there is
// none. The strings are copied into the result, since the list of UIs is freed on return.
std::optional<UiChoice> chooseUi (LilvWorld& world, const LilvPlugin& plugin)
{
    const Node gtk3 (lilv_new_uri (&world, LV2_UI__Gtk3UI));
    const Uis uis (lilv_plugin_get_uis (&plugin));

    LILV_FOREACH (uis, i, uis.get())
    {
        const auto* ui = lilv_uis_get (uis.get(), i);
        const LilvNode* type = nullptr;

        if (lilv_ui_is_supported (ui, suil_ui_supported, gtk3.get(), &type))
        {
            // lilv allocates the parsed paths, so Path frees them once they are copied.
            const Path bundle (lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr));
            const Path binary (lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr));
            return UiChoice { lilv_node_as_uri (lilv_ui_get_uri (ui)), lilv_node_as_uri (type), bundle.get(), binary.get() };
        }
    }

    return std::nullopt;
}

// Runs the GTK main loop for about the given time. The timer sets the flag and removes itself, and
// the function returns only after that, so the flag on the stack outlives the timer.
void pump (std::chrono::milliseconds time)
{
    auto done = false;
    g_timeout_add ((guint) time.count(), [] (gpointer flag) -> gboolean
    {
        *static_cast<bool*> (flag) = true;
        return G_SOURCE_REMOVE;
    }, &done);

    // TRUE blocks until a source is ready instead of spinning; the timer makes sure that one
    // comes.
    while (! done)
        g_main_context_iteration (nullptr, TRUE);
}

GtkWidget* newWindow()
{
    auto* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size (GTK_WINDOW (window), 900, 600);
    return window;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: pelk_lv2_editor_cycles BUNDLE URI CYCLES\n";
        return 2;
    }

    adoptOrphans();
    gtk_init (&argc, &argv);

    // lilv expects a bundle's URI to end in a slash.
    const auto bundle = std::filesystem::weakly_canonical (argv[1]).string() + "/";
    const std::string pluginUri (argv[2]);
    const auto cycles = std::atoi (argv[3]);

    const World world (lilv_world_new());
    const Node bundleUri (lilv_new_file_uri (world.get(), nullptr, bundle.c_str()));
    const Node pluginNode (lilv_new_uri (world.get(), pluginUri.c_str()));
    lilv_world_load_bundle (world.get(), bundleUri.get());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginNode.get());

    if (plugin == nullptr)
        return fail ("no plug-in " + pluginUri + " in " + bundle);

    const auto ui = chooseUi (*world, *plugin);

    if (! ui)
        return fail ("no UI that a GTK 3 host can embed");

    // Declared before the player, so it is destroyed after the plug-in that holds its features.
    UridMap urids;
    std::optional<Player> player;
    player.emplace (*world, *plugin, urids);

    if (! player->isLoaded())
        return fail ("could not instantiate " + pluginUri);

    // Stopped and joined on every way out, before the plug-in goes.
    std::jthread audio ([&] (std::stop_token stop)
    {
        while (! stop.stop_requested())
        {
            // A block is 512 / 48000 s, about 10.7 ms, so a sleep of 10 ms keeps the transport
            // near real time.
            player->runBlock();
            std::this_thread::sleep_for (10ms);
        }
    });

    // The UI reaches its plug-in directly, so the values it writes to ports are not needed.
    const Host host (suil_host_new ([] (SuilController, uint32_t, uint32_t, uint32_t, const void*) {},
                                    nullptr, nullptr, nullptr));
    // Instance access hands the UI the plug-in's own handle, so every UI must be freed before the
    // player is reset.
    const LV2_Feature map { LV2_URID__map, &urids.mapFeature }, unmap { LV2_URID__unmap, &urids.unmapFeature },
                      instanceAccess { LV2_INSTANCE_ACCESS_URI, player->getHandle() };
    const LV2_Feature* const uiFeatures[] { &map, &unmap, &instanceAccess, nullptr };

    // Half of the UIs live in a window that stays, as in a host's rack, and are freed in it;
    // the others in a window of their own that is closed before the UI is freed, as jalv does.
    auto* rack = newWindow();
    // A fixed seed, so each run draws the same open times.
    std::mt19937 random (7);
    auto longest = 0ms;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto start = std::chrono::steady_clock::now();
        auto* instance = suil_instance_new (host.get(), nullptr, LV2_UI__Gtk3UI, pluginUri.c_str(), ui->uri.c_str(),
                                            ui->type.c_str(), ui->bundlePath.c_str(), ui->binaryPath.c_str(), uiFeatures);

        if (instance == nullptr)
            return fail ("no UI in cycle " + std::to_string (cycle));

        const auto inRack = cycle % 2 == 0;
        auto* window = inRack ? rack : newWindow();
        // A GtkWindow holds a single child, so the UI of one even cycle must have left the rack
        // before the next even cycle adds its own.
        gtk_container_add (GTK_CONTAINER (window), static_cast<GtkWidget*> (suil_instance_get_widget (instance)));
        gtk_widget_show_all (window);

        pump (openTime (cycle, random));

        if (! inRack)
            gtk_widget_destroy (window);

        suil_instance_free (instance);
        // Includes the time the editor stayed open, so a run of ten cycles or more reports at
        // least 1500 ms.
        longest = std::max (longest, elapsedSince (start));
        pump (5ms);
    }

    // The audio thread must be out of runBlock before the player goes, and the player must be gone
    // before verdict, which counts any child process still running as a failure.
    audio.request_stop();
    audio.join();
    gtk_widget_destroy (rack);
    player.reset();

    return verdict ("LV2", cycles, longest, [] { pump (50ms); });
}
