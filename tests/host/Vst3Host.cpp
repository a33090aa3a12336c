// The VST3 side of the test host: the bundle's module through its factory, a component and an
// edit controller connected to each other, fixed-capacity event and parameter lists, and a
// memory stream for states.
#include "HostedPlugin.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelk::host
{
namespace
{
    using namespace Steinberg;

    // The host's own objects live as long as the calls that get them: they count no
    // references, and the plug-in never frees them.
    template <typename Interface, const TUID& interfaceId>
    class HostObject : public Interface
    {
    public:
        // Answers for the one interface of the template and for FUnknown. Any other request gets a
        // null pointer along with the error, so the caller is not left with an unset one.
        tresult PLUGIN_API queryInterface (const TUID requested, void** object) override
        {
            const bool known = FUnknownPrivate::iidEqual (requested, interfaceId) || FUnknownPrivate::iidEqual (requested, FUnknown_iid);
            *object = known ? this : nullptr;
            return known ? kResultOk : kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    class EventList : public HostObject<Vst::IEventList, Vst::IEventList_iid>
    {
    public:
        // Resets only the count. Old events stay in the array, but getEvent refuses any index from
        // count upwards.
        void clear() { count = 0; }

        int32 PLUGIN_API getEventCount() override { return count; }

        tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
        {
            if (index < 0 || index >= count)
                return kInvalidArgument;

            e = events[(size_t) index];
            return kResultOk;
        }

        // Full, the list refuses more: it never grows on the audio thread.
        tresult PLUGIN_API addEvent (Vst::Event& e) override
        {
            if (count == (int32) events.size())
                return kOutOfMemory;

            events[(size_t) count++] = e;
            return kResultOk;
        }

    private:
        // Held inline, so filling the list during a block allocates nothing.
        std::array<Vst::Event, 1024> events {};
        int32 count = 0;
    };

    class ParamValueQueue : public HostObject<Vst::IParamValueQueue, Vst::IParamValueQueue_iid>
    {
    public:
        Vst::ParamID id = 0;
        Vst::ParamValue value = 0.0;

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }

        // The single point sits at offset 0, so the value holds from the block's first sample.
        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
        {
            if (index != 0)
                return kInvalidArgument;

            sampleOffset = 0;
            pointValue = value;
            return kResultOk;
        }

        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
    };

    // A few parameters with one point each at the block's start: what the audio thread automates.
    class ParameterChanges : public HostObject<Vst::IParameterChanges, Vst::IParameterChanges_iid>
    {
    public:
        void clear() { count = 0; }

        // A parameter past the sixteenth in a block is dropped without a word. Equal ids are not
        // merged: a block that sets "model" both by its own field and in its parameter list fills
        // two queues, in that order.
        void add (Vst::ParamID id, Vst::ParamValue value)
        {
            if (count == (int32) queues.size())
                return;

            auto& queue = queues[(size_t) count++];
            queue.id = id;
            queue.value = value;
        }

        int32 PLUGIN_API getParameterCount() override { return count; }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < count ? &queues[(size_t) index] : nullptr;
        }
        // This list is input for the plug-in, so it gets no queue to write to.
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    private:
        std::array<ParamValueQueue, 16> queues;
        int32 count = 0;
    };

    // What the plug-in tells the host of its parameters in a block: the host applies each
    // change's last point to its view.
    class OutputParameterChanges : public HostObject<Vst::IParameterChanges, Vst::IParameterChanges_iid>
    {
    public:
        // Keeps only the newest value while counting the points: after 0.2 and then 0.7 the count
        // is 2 and the value 0.7. Sample offsets are not kept.
        class Queue : public HostObject<Vst::IParamValueQueue, Vst::IParamValueQueue_iid>
        {
        public:
            Vst::ParamID id = 0;
            Vst::ParamValue value = 0.0;
            int32 points = 0;

            Vst::ParamID PLUGIN_API getParameterId() override { return id; }
            int32 PLUGIN_API getPointCount() override { return points; }

            tresult PLUGIN_API getPoint (int32, int32& sampleOffset, Vst::ParamValue& pointValue) override
            {
                sampleOffset = 0;
                pointValue = value;
                return points > 0 ? kResultOk : kInvalidArgument;
            }

            tresult PLUGIN_API addPoint (int32, Vst::ParamValue pointValue, int32& index) override
            {
                value = pointValue;
                // The plug-in gets the new point's index, 0 for the first, before the count goes
                // up.
                index = points++;
                return kResultOk;
            }
        };

        void clear() { count = 0; }

        // Skips queues that were asked for but never given a point; their value may still be one
        // from an earlier block.
        template <typename Apply>
        void forEach (Apply&& apply) const
        {
            for (int32 i = 0; i < count; ++i)
                if (queues[(size_t) i].points > 0)
                    apply (queues[(size_t) i].id, queues[(size_t) i].value);
        }

        int32 PLUGIN_API getParameterCount() override { return count; }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < count ? &queues[(size_t) index] : nullptr;
        }

        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
        {
            // A parameter asked for twice in a block gets its first queue again, so forEach meets
            // each id once.
            for (int32 i = 0; i < count; ++i)
                if (queues[(size_t) i].id == id)
                    return &queues[(size_t) (index = i)];

            // With all 128 queues taken the plug-in gets null and the change is not recorded.
            if (count == (int32) queues.size())
                return nullptr;

            auto& queue = queues[(size_t) (index = count++)];
            queue.id = id;
            // clear() leaves the queues' contents alone, so the point count is reset here.
            // Otherwise a reused queue would pass off its old value as a fresh change.
            queue.points = 0;
            return &queue;
        }

    private:
        std::array<Queue, 128> queues;
        int32 count = 0;
    };

    // Reading and writing share one position, so whatever was just read or written must be
    // followed by a seek to the start before it can be read from the beginning. Filling bytes
    // directly on a new stream leaves the position at 0.
    class MemoryStream : public HostObject<IBStream, IBStream_iid>
    {
    public:
        std::vector<char> bytes;

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            // With 10 bytes, position 8 and a request for 4, this gives 2. At the end it gives 0
            // and the call still returns kResultOk, so a reader learns of a short read only from
            // numBytesRead.
            const auto available = (int32) std::min<int64> (numBytes, (int64) bytes.size() - position);
            std::memcpy (buffer, bytes.data() + position, (size_t) std::max (0, available));
            position += std::max (0, available);

            if (numBytesRead != nullptr)
                *numBytesRead = std::max (0, available);

            return kResultOk;
        }

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            const auto* data = static_cast<const char*> (buffer);
            // Grows the buffer but never shrinks it: writing 3 bytes at position 4 of 10
            // overwrites bytes 4 to 6 and keeps the size at 10.
            bytes.resize (std::max<size_t> (bytes.size(), (size_t) (position + numBytes)));
            std::copy (data, data + numBytes, bytes.begin() + position);
            position += numBytes;

            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;

            return kResultOk;
        }

        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            // A mode other than current or end counts from the start.
            const int64 base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? (int64) bytes.size() : 0;
            // Clamping keeps the position within the buffer, on which the pointer arithmetic in
            // read and write relies. Seeking to -5 lands on 0, and seeking past the end lands on
            // the end.
            position = std::clamp<int64> (base + pos, 0, (int64) bytes.size());

            if (result != nullptr)
                *result = position;

            return kResultOk;
        }

        tresult PLUGIN_API tell (int64* pos) override
        {
            *pos = position;
            return kResultOk;
        }

    private:
        int64 position = 0;
    };

    // Gives null when the object is null or lacks the interface. By the rules of queryInterface a
    // pointer it does give carries a reference of its own, which the caller must release.
    template <typename Interface>
    Interface* queryFrom (FUnknown* object, const TUID iid)
    {
        void* result = nullptr;
        return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
    }

    // Holds the loaded library and its factory for as long as plug-in objects exist. Their code
    // lives in the library, so every component and controller must be released before this is
    // destroyed.
    struct Module
    {
        // RTLD_NOW resolves all function symbols at once, so a missing one fails here with a
        // message and not in the middle of a block. RTLD_LOCAL keeps the plug-in's symbols from
        // being used by libraries loaded later.
        explicit Module (const std::string& binaryPath)
            : handle (dlopen (binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL))
        {
            if (handle == nullptr)
                throw std::runtime_error (std::string ("the module did not load: ") + dlerror());

            using EntryFunction = bool (*) (void*);
            using FactoryFunction = IPluginFactory* (*)();
            auto entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
            auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));

            // The order of the tests matters: entry runs only when both functions were found, and
            // it must succeed before the factory is asked for.
            if (entry == nullptr || getFactory == nullptr || ! entry (handle))
                throw std::runtime_error ("the module has no entry points");

            factory = getFactory();
            if (factory == nullptr)
                throw std::runtime_error ("the module gave no factory");
        }

        ~Module()
        {
            // The reverse of the constructor: the factory goes first, then the module's own
            // clean-up, and the library is unloaded last because the two calls before it run code
            // inside it.
            factory->release();

            // Unlike the two entry functions, this one may be absent; then the library is just
            // closed.
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();

            dlclose (handle);
        }

        // Throws when the factory refuses. On success the caller owns the reference that comes
        // with the object and must release it.
        template <typename Interface>
        Interface* create (const TUID classId, const TUID iid) const
        {
            void* object = nullptr;
            // The casts pass the raw 16 bytes of the ids, not text, so they must not be handled as
            // C strings.
            if (factory->createInstance (reinterpret_cast<FIDString> (classId), reinterpret_cast<FIDString> (iid), &object) != kResultOk)
                throw std::runtime_error ("the factory made no instance");

            return static_cast<Interface*> (object);
        }

        void* handle;
        IPluginFactory* factory = nullptr;
    };

    // The MIDI bytes of an event the plug-in sent; none for kinds it never sends.
    std::optional<MidiEvent> midiOf (const Vst::Event& e)
    {
        // Scales 0..1 to 0..127 with rounding, so 0.8 becomes 101.6 and then 102. The clamp keeps
        // an out-of-range velocity from wrapping in the byte.
        const auto velocity = [] (float v) { return (uint8_t) std::clamp ((int) std::lround (v * 127.0f), 0, 127); };

        // The status byte joins the kind and the channel: a note on channel 9 gives 0x99.
        if (e.type == Vst::Event::kNoteOnEvent)
            return MidiEvent { e.sampleOffset, { (uint8_t) (0x90 | (e.noteOn.channel & 0x0F)), (uint8_t) e.noteOn.pitch, velocity (e.noteOn.velocity) } };

        if (e.type == Vst::Event::kNoteOffEvent)
            return MidiEvent { e.sampleOffset, { (uint8_t) (0x80 | (e.noteOff.channel & 0x0F)), (uint8_t) e.noteOff.pitch, velocity (e.noteOff.velocity) } };

        return std::nullopt;
    }

    // One playing plug-in. process() is for the audio thread while the other methods may run on
    // another host thread. The two sides share the reported map, under its mutex, and
    // parameterIds, which is read without a lock because it no longer changes once the constructor
    // is done.
    class Vst3Instance : public HostedInstance
    {
    public:
        // The steps follow the order VST3 asks for: create and initialize both halves, connect
        // them, then set up processing, activate and start. The saved states are kept by reference
        // and may still be empty here.
        Vst3Instance (const Module& module, const std::vector<std::vector<char>>& savedStates, double sampleRate)
            : states (savedStates)
        {
            for (int32 i = 0, n = module.factory->countClasses(); i < n; ++i)
            {
                PClassInfo info;
                // A factory also lists other classes, such as edit controllers; the category tells
                // the audio component apart.
                if (module.factory->getClassInfo (i, &info) == kResultOk && std::string_view (info.category) == kVstAudioEffectClass)
                    component = module.create<Vst::IComponent> (info.cid, Vst::IComponent_iid);
            }

            if (component == nullptr || component->initialize (nullptr) != kResultOk)
                throw std::runtime_error ("no audio module class");

            TUID controllerId;
            // The component names its own controller class, so the two halves belong together.
            if (component->getControllerClassId (controllerId) != kResultOk)
                throw std::runtime_error ("no edit controller class");

            controller = module.create<Vst::IEditController> (controllerId, Vst::IEditController_iid);
            controller->initialize (nullptr);

            componentConnection = queryFrom<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
            controllerConnection = queryFrom<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
            // Each side is given the other, since a connection carries messages in one direction
            // only.
            componentConnection->connect (controllerConnection);
            controllerConnection->connect (componentConnection);

            // Needs the initialized controller, and throws if a parameter the tests set is not
            // there.
            findParameters();

            processor = queryFrom<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
            // Buses are inactive until the host switches them on. Only the event buses are used,
            // in keeping with process(), which hands over no audio buffers.
            component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
            component->activateBus (Vst::kEvent, Vst::kOutput, 0, true);

            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };
            // The setup must reach the processor while the component is inactive, and processing
            // may start only once it is active. maximumBlockSize is the largest block the plug-in
            // is told to expect.
            processor->setupProcessing (setup);
            component->setActive (true);
            processor->setProcessing (true);
            rate = sampleRate;
        }

        ~Vst3Instance() override
        {
            // Takes the constructor's steps back in reverse. The threads that call process() and
            // the other methods must have ended before this starts.
            processor->setProcessing (false);
            component->setActive (false);

            // Disconnecting comes before terminate, so neither half can message a partner that has
            // already shut down.
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
            componentConnection->release();
            controllerConnection->release();

            // This reference came from queryFrom and is separate from the component's own, which
            // is released last.
            processor->release();
            controller->terminate();
            component->terminate();
            controller->release();
            component->release();
        }

        // Turns the block into VST3 events, parameter changes and a transport context, runs the
        // processor, stores what it reported for the main thread and returns the notes it sent.
        // The lists passed to the plug-in are members with fixed capacity, so filling them
        // allocates nothing.
        std::vector<MidiEvent> process (const Block& block) override
        {
            // The lists are reused from block to block; without clearing, the previous block's
            // notes and changes would be played again.
            inputEvents.clear();
            outputEvents.clear();
            parameterChanges.clear();
            outputChanges.clear();

            // A negative note means none. A note lasts one block: with 256 samples it starts at
            // offset 0 and ends at 255. The -1 is the VST3 value for a note without an id.
            if (block.note >= 0)
            {
                addEvent (0, Vst::Event::kNoteOnEvent, [&] (Vst::Event& e) { e.noteOn = { 0, (int16) block.note, 0.0f, 0.8f, 0, -1 }; });
                addEvent (block.numSamples - 1, Vst::Event::kNoteOffEvent, [&] (Vst::Event& e) { e.noteOff = { 0, (int16) block.note, 0.0f, -1, 0.0f }; });
            }

            // Controller 23 goes in on channel 0 at sample 1, just after a note that starts the
            // block.
            if (block.controller23.has_value())
                addEvent (1, Vst::Event::kLegacyMIDICCOutEvent, [&] (Vst::Event& e) { e.midiCCOut = { 23, 0, (int8) *block.controller23, 0 }; });

            for (const auto& event : block.input)
                addMidi (event);

            // at() throws for an id that findParameters did not store, so a misspelt parameter
            // does not pass unnoticed.
            if (block.model.has_value())
                parameterChanges.add (parameterIds.at ("model"), *block.model);

            for (const auto& [id, value] : block.parameters)
                parameterChanges.add (parameterIds.at (id), value);

            // The plug-in may trust only the fields whose flag is set in state; the rest stay
            // zero.
            Vst::ProcessContext context {};
            context.state = (block.playing ? Vst::ProcessContext::kPlaying : 0) | Vst::ProcessContext::kTempoValid
                          | Vst::ProcessContext::kTimeSigValid;
            context.sampleRate = rate;
            context.projectTimeSamples = block.position;
            context.tempo = block.bpm;
            context.timeSigNumerator = 4;
            context.timeSigDenominator = 4;

            // Without a musical position both flags stay off. The bar start assumes the 4/4 set
            // above: 9.5 quarters / 4 is 2.375, floored to 2, so the bar began at quarter 8.
            if (block.quarters.has_value())
            {
                context.state |= Vst::ProcessContext::kProjectTimeMusicValid | Vst::ProcessContext::kBarPositionValid;
                context.projectTimeMusic = *block.quarters;
                context.barPositionMusic = std::floor (*block.quarters / 4.0) * 4.0;
            }

            // Zeroed, so the bus counts are 0 and the audio buffer pointers null: the plug-in is
            // run for its events alone.
            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = block.numSamples;
            data.inputParameterChanges = &parameterChanges;
            data.outputParameterChanges = &outputChanges;
            data.inputEvents = &inputEvents;
            data.outputEvents = &outputEvents;
            data.processContext = &context;

            processor->process (data);

            // The host's main thread takes these over into its view.
            {
                // Taken only after the processor has returned, so the plug-in never runs under
                // this lock. A parameter reported in several blocks keeps just its newest value.
                const std::scoped_lock lock (reportedMutex);
                outputChanges.forEach ([this] (Vst::ParamID id, Vst::ParamValue value) { reported[id] = value; });
            }

            // Events that midiOf does not translate are left out, so the result holds note-ons and
            // note-offs only, in the order the plug-in sent them.
            std::vector<MidiEvent> output;
            for (int32 i = 0; i < outputEvents.getEventCount(); ++i)
            {
                Vst::Event e {};
                if (outputEvents.getEvent (i, e) == kResultOk)
                    if (const auto midi = midiOf (e))
                        output.push_back (*midi);
            }

            return output;
        }

        // Half the calls move the parameter through the edit controller, the other half load a
        // saved state into the component. The second way draws from the saved states, so the
        // format must have been loaded with stressStates.
        void changeModelFromHost (std::mt19937& random) override
        {
            // The controller reaches the processor only while the transport is stopped.
            if (random() % 2 == 0)
            {
                controller->setParamNormalized (parameterIds.at ("model"), std::uniform_real_distribution<double> (0.0, 1.0) (random));
                return;
            }

            // Only the component gets this state; unlike restore(), the edit controller is not
            // told.
            MemoryStream stream;
            stream.bytes = states[std::uniform_int_distribution<size_t> (0, states.size() - 1) (random)];
            component->setState (&stream);
        }

        void setParameterFromHost (const std::string& id, float value) override
        {
            controller->setParamNormalized (parameterIds.at (id), value);
        }

        // Takes over what the plug-in reported first, so the values include changes made while
        // processing and not just those the host set.
        std::map<std::string, float> hostView() override
        {
            takeReportedChanges();

            std::map<std::string, float> values;
            for (const auto& [id, vstId] : parameterIds)
                values[id] = (float) controller->getParamNormalized (vstId);
            return values;
        }

        // The state comes from the component alone; the edit controller's own state is not asked
        // for.
        SavedState save() override
        {
            MemoryStream stream;
            component->getState (&stream);
            return stream.bytes;
        }

        // As hosts do: the component takes the state, then the edit controller reads it.
        bool restore (const SavedState& state) override
        {
            // Older reports are applied before the restore. Left waiting, they would be written
            // over the restored values by the next hostView().
            takeReportedChanges();

            MemoryStream stream;
            stream.bytes = state;

            // On failure the edit controller is left as it was, so it does not show a state the
            // component refused.
            if (component->setState (&stream) != kResultOk)
                return false;

            // The component's reading has moved the position, so the controller would otherwise
            // start where the component stopped.
            stream.seek (0, IBStream::kIBSeekSet, nullptr);
            controller->setComponentState (&stream);
            return true;
        }

    private:
        // What the plug-in reported while processing, into the edit controller, as a host's
        // main thread takes it over.
        void takeReportedChanges()
        {
            // Held through the calls into the controller, so a process() that finishes meanwhile
            // waits to store its reports. Clearing under the same lock applies each report once
            // and loses none that arrive later.
            const std::scoped_lock lock (reportedMutex);
            for (const auto& [id, value] : reported)
                controller->setParamNormalized (id, value);
            reported.clear();
        }

        // The event is zeroed first, so fill needs to set only the part of the union that belongs
        // to the type. An event beyond the list's capacity is dropped, as the result is not
        // checked.
        template <typename Fill>
        void addEvent (int32 sampleOffset, uint16 type, Fill&& fill)
        {
            Vst::Event e {};
            e.sampleOffset = sampleOffset;
            e.type = type;
            fill (e);
            inputEvents.addEvent (e);
        }

        // Only notes are passed on; other MIDI kinds are ignored.
        void addMidi (const MidiEvent& event)
        {
            const auto kind = event.bytes[0] & 0xF0;
            const auto channel = (int16) (event.bytes[0] & 0x0F);

            // By MIDI custom a note-on with velocity 0 is a note-off, so 0x90 with a third byte of
            // 0 falls through to the branch below. A velocity of 64 becomes about 0.504.
            if (kind == 0x90 && event.bytes[2] > 0)
                addEvent (event.sample, Vst::Event::kNoteOnEvent, [&] (Vst::Event& e)
                          { e.noteOn = { channel, (int16) event.bytes[1], 0.0f, event.bytes[2] / 127.0f, 0, -1 }; });
            else if (kind == 0x80 || kind == 0x90)
                addEvent (event.sample, Vst::Event::kNoteOffEvent, [&] (Vst::Event& e)
                          { e.noteOff = { channel, (int16) event.bytes[1], 0.0f, -1, 0.0f }; });
        }

        // Finds the plug-in's numeric ids by parameter title, so the tests can use the string ids
        // of knownParameters.
        void findParameters()
        {
            for (int32 i = 0, n = controller->getParameterCount(); i < n; ++i)
            {
                Vst::ParameterInfo info {};
                if (controller->getParameterInfo (i, info) != kResultOk)
                    continue;

                // VST3 titles are zero-terminated UTF-16, and the view ends at that zero. The
                // known name is widened char by char, which matches for plain ASCII names.
                const std::u16string_view title (reinterpret_cast<const char16_t*> (info.title));
                for (const auto& parameter : knownParameters)
                    if (title == std::u16string (parameter.name, parameter.name + std::strlen (parameter.name)))
                        parameterIds[parameter.id] = info.id;
            }

            // The map holds one entry per string id, so equal sizes mean that every known
            // parameter was found.
            if (parameterIds.size() != knownParameters.size())
                throw std::runtime_error ("the edit controller lacks parameters the host sets");
        }

        // Refers to the list in the format that made this instance, so the format must outlive it.
        const std::vector<std::vector<char>>& states;
        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
        Vst::IAudioProcessor* processor = nullptr;
        Vst::IConnectionPoint* componentConnection = nullptr;
        Vst::IConnectionPoint* controllerConnection = nullptr;
        std::map<std::string, Vst::ParamID> parameterIds;
        double rate = 48000.0;

        EventList inputEvents, outputEvents;
        ParameterChanges parameterChanges;
        OutputParameterChanges outputChanges;
        std::mutex reportedMutex;
        // Newest value by parameter, written by process() and emptied by takeReportedChanges(),
        // both under reportedMutex.
        std::map<Vst::ParamID, Vst::ParamValue> reported;
    };

    // Keeps the library loaded and hands out instances. Each instance refers to savedStates and
    // runs code from the module, so all of them must be destroyed before this object.
    class Vst3Format : public HostedFormat
    {
    public:
        Vst3Format (const std::string& binaryPath, bool stressStates) : module (binaryPath)
        {
            if (! stressStates)
                return;

            // The states to restore: one per model, from an instance of their own.
            Vst3Instance maker (module, savedStates, 48000.0);
            for (const float model : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
            {
                // The value is set on the controller but saved from the component, so each saved
                // state depends on the two being connected.
                maker.setParameterFromHost ("model", model);
                savedStates.push_back (maker.save());
            }
        }

        std::unique_ptr<HostedInstance> instantiate (double sampleRate) override
        {
            return std::make_unique<Vst3Instance> (module, savedStates, sampleRate);
        }

    private:
        // Declared first and so destroyed last. The maker in the constructor is a local, gone
        // before the module can be unloaded.
        Module module;
        std::vector<std::vector<char>> savedStates;
    };
}

std::unique_ptr<HostedFormat> loadVst3 (const std::string& binaryPath, bool stressStates)
{
    // A library that cannot be loaded or lacks its entry points shows up here as a
    // std::runtime_error, not as a null result.
    return std::make_unique<Vst3Format> (binaryPath, stressStates);
}

} // namespace pelk::host
