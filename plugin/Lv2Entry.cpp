// The LV2 entry point. JUCE's LV2 client is built with its descriptor function renamed; the
// descriptor exported here wraps it, to give JUCE what it reads from the host in the form it
// reads it: time:Position objects completed with time:beat, and only saved states that its
// decoder can take. Its UI descriptor is wrapped too, to hand JUCE's UI JUCE's own instance.
#include "Lv2StateString.h"
#include "Lv2TimePosition.h"
#include "StateText.h"

#include <lv2/core/lv2.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

// C linkage keeps these names unmangled, so that they bind to the renamed functions when the
// plug-in is linked.
extern "C" const LV2_Descriptor* pelk_juce_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* pelk_juce_lv2ui_descriptor (uint32_t index);

namespace
{
    // The bundle's Turtle gives the atom input index 0, as JUCE's client numbers its ports
    // for a plug-in without audio channels.
    constexpr uint32_t inputPort = 0;

    // JUCE's client keeps its state in this one property, as base64 text.
    constexpr const char* stateKey = JucePlugin_LV2URI ":StateString";
    constexpr const char* turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

    // The whole state the processor accepts: its text and JUCE's 9-byte wrapper around it.
    constexpr size_t maxStateBytes = pelk::state::maxTextBytes + 9;

    // Room for the host's input sequence and the time:beat added to its positions.
    constexpr size_t defaultSequenceBytes = 64 * 1024;
    constexpr size_t maxSequenceBytes = 4 * 1024 * 1024;
    constexpr size_t completionRoom = 4096;

    // Fetched once, on first use. It must not be called when JUCE has no descriptor at index 0;
    // lv2_descriptor tests for that before it hands out anything that leads here.
    const LV2_Descriptor& juceDescriptor()
    {
        static const LV2_Descriptor* const descriptor = pelk_juce_lv2_descriptor (0);
        return *descriptor;
    }

    // Null when JUCE offers no state interface. extensionData then withholds this layer's too,
    // which is why save and restore can use the result without a test.
    const LV2_State_Interface* juceStateInterface()
    {
        static const auto* const state = static_cast<const LV2_State_Interface*> (
            juceDescriptor().extension_data != nullptr ? juceDescriptor().extension_data (LV2_STATE__interface) : nullptr);
        return state;
    }

    // The feature array ends with a null pointer and may itself be null. The first feature with
    // the URI wins. Data must be the type that the URI stands for, as the cast cannot check it.
    template <typename Data>
    const Data* findFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return static_cast<const Data*> ((*f)->data);

        return nullptr;
    }

    // The size the host gives its sequences, when it says.
    std::optional<size_t> sequenceSize (const LV2_Feature* const* features, const LV2_URID_Map& map)
    {
        const auto* options = findFeature<LV2_Options_Option> (features, LV2_OPTIONS__options);
        const auto key = map.map (map.handle, LV2_BUF_SIZE__sequenceSize);
        const auto intType = map.map (map.handle, LV2_ATOM__Int);
        const auto longType = map.map (map.handle, LV2_ATOM__Long);

        // The option array ends with an entry whose key is 0. An option of the right key but an
        // unexpected type or size is passed over, and the search goes on.
        for (auto* option = options; option != nullptr && option->key != 0; ++option)
        {
            if (option->key != key || option->value == nullptr)
                continue;

            if (option->type == intType && option->size == sizeof (int32_t))
                return (size_t) std::max<int32_t> (0, *static_cast<const int32_t*> (option->value));

            // Clamped while still 64 bits wide, so the conversion to size_t cannot cut off high
            // bits. An Int has no upper limit here; the caller applies it.
            if (option->type == longType && option->size == sizeof (int64_t))
                return (size_t) std::clamp<int64_t> (*static_cast<const int64_t*> (option->value), 0, (int64_t) maxSequenceBytes);
        }

        return std::nullopt;
    }

    // What the host holds as its plug-in handle: JUCE's instance together with what this layer
    // needs around the calls to it. The two URIDs are mapped once, at instantiation, and restore
    // compares against them.
    struct Instance
    {
        LV2_Handle juce;
        pelk::lv2::PositionCompleter completer;
        LV2_URID stateKey;
        LV2_URID stringType;
        // The host's own buffer, not owned; null until the host connects the input port.
        const LV2_Atom_Sequence* hostInput = nullptr;
    };

    // The handle must be one that instantiate returned. JUCE's own handle is a different object,
    // so every call passed on to JUCE takes the juce member instead.
    Instance& instanceOf (LV2_Handle handle)
    {
        return *static_cast<Instance*> (handle);
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
    {
        // Looked up before JUCE's instance is made, so that a host without URID mapping is turned
        // away with nothing to undo.
        const auto* map = findFeature<LV2_URID_Map> (features, LV2_URID__map);
        if (map == nullptr)
            return nullptr;

        const auto& juce = juceDescriptor();
        LV2_Handle handle = juce.instantiate (&juce, sampleRate, bundlePath, features);
        if (handle == nullptr)
            return nullptr;

        // A host that names no size gets 65536 + 4096 = 69632 bytes. A very large size is held to
        // 4 MiB plus the same room, and a size of 0 still leaves the room.
        const size_t capacity = std::min (sequenceSize (features, *map).value_or (defaultSequenceBytes), maxSequenceBytes) + completionRoom;

        try
        {
            // The initialisers follow the order of Instance's members. The stateKey mapped here is
            // the URI text of this namespace, and its URID goes into the member of the same name.
            return new Instance { handle, pelk::lv2::PositionCompleter (*map, capacity),
                                  map->map (map->handle, stateKey), map->map (map->handle, LV2_ATOM__String) };
        }
        catch (const std::exception&)
        {
            // JUCE's instance is a plain handle that nothing else would release if the allocation
            // or the completer throws. The exception ends here because the caller is a C
            // interface.
            juce.cleanup (handle);
            return nullptr;
        }
    }

    void connectPort (LV2_Handle handle, uint32_t port, void* data)
    {
        auto& instance = instanceOf (handle);

        // Kept because run has to read the host's sequence itself before JUCE does. JUCE's
        // connection to this port is replaced in run.
        if (port == inputPort)
            instance.hostInput = static_cast<const LV2_Atom_Sequence*> (data);

        juceDescriptor().connect_port (instance.juce, port, data);
    }

    void activate (LV2_Handle handle)
    {
        // LV2 lets a plug-in leave activate null, while this layer's descriptor names a function
        // in any case, so the test is made here.
        if (juceDescriptor().activate != nullptr)
            juceDescriptor().activate (instanceOf (handle).juce);
    }

    void run (LV2_Handle handle, uint32_t sampleCount)
    {
        auto& instance = instanceOf (handle);
        const auto* input = instance.completer.complete (instance.hostInput);

        // Repeated for each run, after the completion: a host may connect its port once and run
        // many times, and JUCE must read this run's completed sequence, not the host's. The cast
        // is needed because connect_port takes a pointer to non-const data.
        juceDescriptor().connect_port (instance.juce, inputPort, const_cast<LV2_Atom_Sequence*> (input));
        juceDescriptor().run (instance.juce, sampleCount);
    }

    void deactivate (LV2_Handle handle)
    {
        if (juceDescriptor().deactivate != nullptr)
            juceDescriptor().deactivate (instanceOf (handle).juce);
    }

    void cleanup (LV2_Handle handle)
    {
        // Takes ownership back from the host. The instance is freed at the end of the scope, after
        // JUCE's cleanup has used the handle in it.
        const std::unique_ptr<Instance> instance (&instanceOf (handle));
        juceDescriptor().cleanup (instance->juce);
    }

    LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle storeHandle,
                           uint32_t flags, const LV2_Feature* const* features)
    {
        return juceStateInterface()->save (instanceOf (handle).juce, store, storeHandle, flags, features);
    }

    // A state string JUCE's decoder cannot take safely is refused whole: nothing changes.
    LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle retrieveHandle,
                              uint32_t flags, const LV2_Feature* const* features)
    {
        auto& instance = instanceOf (handle);
        size_t size = 0;
        uint32_t type = 0, valueFlags = 0;
        // This retrieval serves the check alone; JUCE asks the host again through the same
        // function when the call is passed on.
        const void* value = retrieve (retrieveHandle, instance.stateKey, &size, &type, &valueFlags);

        // The check applies to a value that is present and typed as a string. With no value or
        // another type, the call goes on to JUCE, whose status is returned.
        if (value != nullptr && type == instance.stringType
            && ! pelk::lv2::isDecodableStateString (static_cast<const char*> (value), size, maxStateBytes))
            return LV2_STATE_ERR_UNKNOWN;

        return juceStateInterface()->restore (instance.juce, retrieve, retrieveHandle, flags, features);
    }

    // Only what takes no instance passes through unwrapped: anything else of JUCE's would be
    // handed this layer's instance.
    const void* extensionData (const char* uri)
    {
        // Static because the host keeps the pointer after this call returns. Its functions are
        // this layer's, as they receive this layer's handle.
        static const LV2_State_Interface state { save, restore };

        // Offered only if JUCE has a state interface to pass the calls to.
        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return juceStateInterface() != nullptr ? &state : nullptr;

        if (std::strcmp (uri, turtleRecallUri) == 0 && juceDescriptor().extension_data != nullptr)
            return juceDescriptor().extension_data (uri);

        return nullptr;
    }

    // As with the plug-in's descriptor, lv2ui_descriptor must have found one at index 0 before
    // this is used.
    const LV2UI_Descriptor& juceUiDescriptor()
    {
        static const LV2UI_Descriptor* const descriptor = pelk_juce_lv2ui_descriptor (0);
        return *descriptor;
    }

    // A host gives the UI the instance that instantiate returned, which is this layer's.
    LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                                LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                const LV2_Feature* const* features)
    {
        try
        {
            std::vector<LV2_Feature> copies;
            std::vector<const LV2_Feature*> list;

            // All copies are made before any address is taken: a later push_back could move the
            // vector's elements and leave pointers in the list dangling. The host's own features
            // stay as they are.
            for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
                if (std::strcmp ((*f)->URI, LV2_INSTANCE_ACCESS_URI) == 0 && (*f)->data != nullptr)
                    copies.push_back ({ (*f)->URI, instanceOf ((*f)->data).juce });

            auto copy = copies.begin();
            // The condition is the same as in the loop above, so the iterator meets exactly one
            // copy per match. Features A, instance access, B become A, the copy, B, with the order
            // kept.
            for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
                list.push_back (std::strcmp ((*f)->URI, LV2_INSTANCE_ACCESS_URI) == 0 && (*f)->data != nullptr ? &*copy++ : *f);

            // The terminator that feature arrays end with; without features from the host it is
            // the whole list.
            list.push_back (nullptr);

            const auto& juce = juceUiDescriptor();
            // JUCE receives its own descriptor in place of the one the host passed. The handle it
            // returns goes to the host unwrapped.
            return juce.instantiate (&juce, pluginUri, bundlePath, write, controller, widget, list.data());
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
    }
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // There is one plug-in, at index 0, and null tells the host that the list has ended. The test
    // for JUCE's descriptor has to come before the static below, whose initialiser dereferences
    // it.
    if (index != 0 || pelk_juce_lv2_descriptor (0) == nullptr)
        return nullptr;

    // Static, since the host goes on using the descriptor after this call. The URI is JUCE's own,
    // so the host finds the plug-in under the name JUCE gives it.
    static const LV2_Descriptor descriptor { juceDescriptor().URI, instantiate, connectPort, activate, run,
                                             deactivate, cleanup, extensionData };
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0 || pelk_juce_lv2ui_descriptor (0) == nullptr)
        return nullptr;

    // Only instantiation needs a wrapper. The UI handle the host holds is JUCE's, so JUCE's
    // cleanup, port_event and extension_data can be called with it directly.
    static const LV2UI_Descriptor descriptor { juceUiDescriptor().URI, instantiateUi, juceUiDescriptor().cleanup,
                                               juceUiDescriptor().port_event, juceUiDescriptor().extension_data };
    return &descriptor;
}
