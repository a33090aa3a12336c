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
#include <cstring>
#include <stdexcept>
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

    // At most one parameter with one point: what the audio thread automates.
    class ParameterChanges : public HostObject<Vst::IParameterChanges, Vst::IParameterChanges_iid>
    {
    public:
        bool hasChange = false;
        ParamValueQueue queue;

        int32 PLUGIN_API getParameterCount() override { return hasChange ? 1 : 0; }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return hasChange && index == 0 ? &queue : nullptr; }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }
    };

    class MemoryStream : public HostObject<IBStream, IBStream_iid>
    {
    public:
        std::vector<char> bytes;

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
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
            bytes.resize (std::max<size_t> (bytes.size(), (size_t) (position + numBytes)));
            std::copy (data, data + numBytes, bytes.begin() + position);
            position += numBytes;

            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;

            return kResultOk;
        }

        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            const int64 base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? (int64) bytes.size() : 0;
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

    template <typename Interface>
    Interface* queryFrom (FUnknown* object, const TUID iid)
    {
        void* result = nullptr;
        return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
    }

    struct Module
    {
        explicit Module (const std::string& binaryPath)
            : handle (dlopen (binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL))
        {
            if (handle == nullptr)
                throw std::runtime_error (std::string ("the module did not load: ") + dlerror());

            using EntryFunction = bool (*) (void*);
            using FactoryFunction = IPluginFactory* (*)();
            auto entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
            auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));

            if (entry == nullptr || getFactory == nullptr || ! entry (handle))
                throw std::runtime_error ("the module has no entry points");

            factory = getFactory();
            if (factory == nullptr)
                throw std::runtime_error ("the module gave no factory");
        }

        ~Module()
        {
            factory->release();

            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();

            dlclose (handle);
        }

        template <typename Interface>
        Interface* create (const TUID classId, const TUID iid) const
        {
            void* object = nullptr;
            if (factory->createInstance (reinterpret_cast<FIDString> (classId), reinterpret_cast<FIDString> (iid), &object) != kResultOk)
                throw std::runtime_error ("the factory made no instance");

            return static_cast<Interface*> (object);
        }

        void* handle;
        IPluginFactory* factory = nullptr;
    };

    class Vst3Instance : public HostedInstance
    {
    public:
        Vst3Instance (const Module& module, const std::vector<std::vector<char>>& savedStates)
            : states (savedStates)
        {
            for (int32 i = 0, n = module.factory->countClasses(); i < n; ++i)
            {
                PClassInfo info;
                if (module.factory->getClassInfo (i, &info) == kResultOk && std::string_view (info.category) == kVstAudioEffectClass)
                    component = module.create<Vst::IComponent> (info.cid, Vst::IComponent_iid);
            }

            if (component == nullptr || component->initialize (nullptr) != kResultOk)
                throw std::runtime_error ("no audio module class");

            TUID controllerId;
            if (component->getControllerClassId (controllerId) != kResultOk)
                throw std::runtime_error ("no edit controller class");

            controller = module.create<Vst::IEditController> (controllerId, Vst::IEditController_iid);
            controller->initialize (nullptr);

            componentConnection = queryFrom<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
            controllerConnection = queryFrom<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
            componentConnection->connect (controllerConnection);
            controllerConnection->connect (componentConnection);

            findModelParameter();

            processor = queryFrom<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
            component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
            component->activateBus (Vst::kEvent, Vst::kOutput, 0, true);

            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };
            processor->setupProcessing (setup);
            component->setActive (true);
            processor->setProcessing (true);
        }

        ~Vst3Instance() override
        {
            processor->setProcessing (false);
            component->setActive (false);

            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
            componentConnection->release();
            controllerConnection->release();

            processor->release();
            controller->terminate();
            component->terminate();
            controller->release();
            component->release();
        }

        void process (const Block& block) override
        {
            inputEvents.clear();
            outputEvents.clear();

            if (block.note >= 0)
            {
                addEvent (0, Vst::Event::kNoteOnEvent, [&] (Vst::Event& e) { e.noteOn = { 0, (int16) block.note, 0.0f, 0.8f, 0, -1 }; });
                addEvent (block.numSamples - 1, Vst::Event::kNoteOffEvent, [&] (Vst::Event& e) { e.noteOff = { 0, (int16) block.note, 0.0f, -1, 0.0f }; });
            }

            if (block.controller23.has_value())
                addEvent (1, Vst::Event::kLegacyMIDICCOutEvent, [&] (Vst::Event& e) { e.midiCCOut = { 23, 0, (int8) *block.controller23, 0 }; });

            parameterChanges.hasChange = block.model.has_value();
            parameterChanges.queue.id = modelId;
            parameterChanges.queue.value = block.model.value_or (0.0f);

            Vst::ProcessContext context {};
            context.state = (block.playing ? Vst::ProcessContext::kPlaying : 0) | Vst::ProcessContext::kTempoValid
                          | Vst::ProcessContext::kTimeSigValid;
            context.sampleRate = sampleRate;
            context.projectTimeSamples = block.position;
            context.tempo = 120.0;
            context.timeSigNumerator = 4;
            context.timeSigDenominator = 4;

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = block.numSamples;
            data.inputParameterChanges = &parameterChanges;
            data.inputEvents = &inputEvents;
            data.outputEvents = &outputEvents;
            data.processContext = &context;

            processor->process (data);
        }

        void changeModelFromHost (std::mt19937& random) override
        {
            // The controller reaches the processor only while the transport is stopped.
            if (random() % 2 == 0)
            {
                controller->setParamNormalized (modelId, std::uniform_real_distribution<double> (0.0, 1.0) (random));
                return;
            }

            MemoryStream stream;
            stream.bytes = states[std::uniform_int_distribution<size_t> (0, states.size() - 1) (random)];
            component->setState (&stream);
        }

        void setModel (double normalised) { controller->setParamNormalized (modelId, normalised); }

        std::vector<char> save()
        {
            MemoryStream stream;
            component->getState (&stream);
            return stream.bytes;
        }

    private:
        template <typename Fill>
        void addEvent (int32 sampleOffset, uint16 type, Fill&& fill)
        {
            Vst::Event e {};
            e.sampleOffset = sampleOffset;
            e.type = type;
            fill (e);
            inputEvents.addEvent (e);
        }

        void findModelParameter()
        {
            for (int32 i = 0, n = controller->getParameterCount(); i < n; ++i)
            {
                Vst::ParameterInfo info {};
                if (controller->getParameterInfo (i, info) == kResultOk
                    && std::u16string_view (reinterpret_cast<const char16_t*> (info.title)) == u"Model")
                {
                    modelId = info.id;
                    return;
                }
            }

            throw std::runtime_error ("no parameter \"Model\"");
        }

        const std::vector<std::vector<char>>& states;
        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
        Vst::IAudioProcessor* processor = nullptr;
        Vst::IConnectionPoint* componentConnection = nullptr;
        Vst::IConnectionPoint* controllerConnection = nullptr;
        Vst::ParamID modelId = 0;

        EventList inputEvents, outputEvents;
        ParameterChanges parameterChanges;
    };

    class Vst3Format : public HostedFormat
    {
    public:
        explicit Vst3Format (const std::string& binaryPath) : module (binaryPath)
        {
            // The states to restore: one per model, from an instance of their own.
            Vst3Instance maker (module, savedStates);
            for (const double model : { 0.0, 0.25, 0.5, 0.75, 1.0 })
            {
                maker.setModel (model);
                savedStates.push_back (maker.save());
            }
        }

        std::unique_ptr<HostedInstance> instantiate() override
        {
            return std::make_unique<Vst3Instance> (module, savedStates);
        }

    private:
        Module module;
        std::vector<std::vector<char>> savedStates;
    };
}

std::unique_ptr<HostedFormat> loadVst3 (const std::string& binaryPath)
{
    return std::make_unique<Vst3Format> (binaryPath);
}

} // namespace pelk::host
