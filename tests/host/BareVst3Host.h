#pragma once

// A host written against the bare VST3 SDK interfaces, as a DAW that is not
// built on JUCE is: it loads the built bundle's shared library, creates the
// component and its controller, and feeds them states, parameter changes and
// events. The host tests and the fuzzers drive the bundle through it, so both
// reach the same entry points any DAW reaches.
//
// Needs the SDK's implementations that JUCE's VST3 hosting compiles in
// (JUCE_PLUGINHOST_VST3=1): the interface IDs and Steinberg::MemoryStream.

#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter", "-Wextra-semi")
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/iplugincompatibility.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>
#include <public.sdk/source/common/memorystream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#if JUCE_LINUX
#include <sys/utsname.h>
#endif

namespace BareVst3Host
{
namespace Vst = Steinberg::Vst;

using ClassId = std::array<unsigned char, 16>;

// "VSTBymwkorvane" and "VSEBymwkorvane": the IDs a VST2 build of the same
// plug-in codes would have had, so hosts treat this as its replacement.
inline constexpr ClassId componentClassId { 0x56, 0x53, 0x54, 0x42, 0x79, 0x6D, 0x77, 0x6B,
                                            0x6F, 0x72, 0x76, 0x61, 0x6E, 0x65, 0x00, 0x00 };
inline constexpr ClassId controllerClassId { 0x56, 0x53, 0x45, 0x42, 0x79, 0x6D, 0x77, 0x6B,
                                             0x6F, 0x72, 0x76, 0x61, 0x6E, 0x65, 0x00, 0x00 };

inline ClassId toClassId (const Steinberg::TUID tuid)
{
    ClassId id {};
    std::memcpy (id.data(), tuid, id.size());
    return id;
}

inline juce::String toString (const Vst::TChar* text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

// The shared library inside a bundle; the SDK names its folder after the
// machine, as uname reports it.
inline juce::File getSharedLibrary (const juce::File& bundle)
{
    juce::String machine = "x86_64";

#if JUCE_LINUX
    utsname names {};

    if (uname (&names) == 0)
        machine = names.machine;
#endif

    return bundle.getChildFile ("Contents").getChildFile (machine + "-linux").getChildFile ("Korvane.so");
}

// The least a host must offer: a name, and no extra objects.
class HostApplication final : public Vst::IHostApplication
{
public:
    Steinberg::tresult PLUGIN_API getName (Vst::String128 name) override
    {
        juce::String ("Korvane bare host")
            .copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (name), sizeof (Vst::String128));
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** obj) override
    {
        if (obj != nullptr)
            *obj = nullptr;

        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        QUERY_INTERFACE (iid, obj, Steinberg::FUnknown::iid, Vst::IHostApplication)
        QUERY_INTERFACE (iid, obj, Vst::IHostApplication::iid, Vst::IHostApplication)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    // Lives on its owner, which outlives every reference the plug-in takes.
    Steinberg::uint32 PLUGIN_API addRef() override
    {
        return ++references;
    }

    Steinberg::uint32 PLUGIN_API release() override
    {
        return --references;
    }

    Steinberg::uint32 getReferenceCount() const
    {
        return references;
    }

private:
    std::atomic<Steinberg::uint32> references { 1 };
};

// The module loaded as the SDK's own hosting code does on Linux: dlopen,
// ModuleEntry with the library handle, GetPluginFactory; close() reverses it.
class Module
{
public:
    Module() = default;

    ~Module()
    {
        close();
    }

    // Returns an error text, empty on success.
    juce::String open (const juce::File& sharedLibrary)
    {
        if (! sharedLibrary.existsAsFile())
            return "no shared library at " + sharedLibrary.getFullPathName();

        if (! library.open (sharedLibrary.getFullPathName()))
            return "cannot load " + sharedLibrary.getFullPathName();

        const auto entry = (ModuleEntryProc) library.getFunction ("ModuleEntry");

        if (entry == nullptr || ! entry (library.getNativeHandle()))
            return "ModuleEntry failed";

        entered = true;
        const auto getFactory = (::GetFactoryProc) library.getFunction ("GetPluginFactory");

        if (getFactory == nullptr)
            return "no GetPluginFactory";

        // The host owns the reference GetPluginFactory hands out.
        factory = Steinberg::owned (getFactory());

        if (factory == nullptr)
            return "no factory";

        if (Steinberg::FUnknownPtr<Steinberg::IPluginFactory3> factory3 (factory); factory3 != nullptr)
            factory3->setHostContext (&hostApplication);

        return {};
    }

    // Releases the factory, calls ModuleExit and unloads; false if ModuleExit
    // was missing or failed.
    bool close()
    {
        factory = nullptr;
        auto exitedCleanly = true;

        if (entered)
        {
            entered = false;
            const auto exit = (ModuleExitProc) library.getFunction ("ModuleExit");
            exitedCleanly = exit != nullptr && exit();
        }

        library.close();
        return exitedCleanly;
    }

    template <typename Interface>
    Steinberg::IPtr<Interface> createInstance (const ClassId& classId) const
    {
        void* object = nullptr;

        if (factory == nullptr || factory->createInstance (reinterpret_cast<Steinberg::FIDString> (classId.data()),
                                                           Interface::iid, &object) != Steinberg::kResultOk)
            return nullptr;

        return Steinberg::owned (static_cast<Interface*> (object));
    }

    // Declared first so that it outlives the factory and the library.
    HostApplication hostApplication;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;

private:
    using ModuleEntryProc = bool (PLUGIN_API*) (void*);
    using ModuleExitProc = bool (PLUGIN_API*)();

    juce::DynamicLibrary library;
    bool entered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Module)
};

// A component and its controller, created, initialised and connected the way
// hosts do before they use either; terminate() takes them down again.
class Plugin
{
public:
    Plugin() = default;

    ~Plugin()
    {
        terminate();
    }

    // Returns an error text, empty on success.
    juce::String initialise (const Module& module)
    {
        auto& host = const_cast<HostApplication&> (module.hostApplication);

        component = module.createInstance<Vst::IComponent> (componentClassId);

        if (component == nullptr || component->initialize (&host) != Steinberg::kResultOk)
            return "cannot create the component";

        componentInitialised = true;
        processor = Steinberg::FUnknownPtr<Vst::IAudioProcessor> (component);

        if (processor == nullptr)
            return "the component is no audio processor";

        Steinberg::TUID controllerId {};

        if (component->getControllerClassId (controllerId) != Steinberg::kResultOk)
            return "the component names no controller";

        controller = module.createInstance<Vst::IEditController> (toClassId (controllerId));

        if (controller == nullptr || controller->initialize (&host) != Steinberg::kResultOk)
            return "cannot create the controller";

        controllerInitialised = true;
        componentConnection = Steinberg::FUnknownPtr<Vst::IConnectionPoint> (component);
        controllerConnection = Steinberg::FUnknownPtr<Vst::IConnectionPoint> (controller);

        if (componentConnection == nullptr || controllerConnection == nullptr ||
            componentConnection->connect (controllerConnection) != Steinberg::kResultOk ||
            controllerConnection->connect (componentConnection) != Steinberg::kResultOk)
            return "cannot connect the component and the controller";

        connected = true;
        return {};
    }

    void terminate()
    {
        if (connected)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
            connected = false;
        }

        componentConnection = nullptr;
        controllerConnection = nullptr;

        if (controllerInitialised)
            controller->terminate();

        if (componentInitialised)
            component->terminate();

        controllerInitialised = componentInitialised = false;
        processor = nullptr;
        controller = nullptr;
        component = nullptr;
    }

    // The component's state as the host stores it.
    juce::MemoryBlock getState() const
    {
        const auto stream = Steinberg::owned (new Steinberg::MemoryStream());

        if (component->getState (stream) != Steinberg::kResultOk)
            return {};

        Steinberg::int64 size = 0;
        stream->seek (0, Steinberg::IBStream::kIBSeekEnd, &size);
        return { stream->getData(), (size_t) size };
    }

    // Hands bytes to the component as a host loading a project does, then
    // gives the controller the same stream, as the VST3 rules ask.
    Steinberg::tresult setState (const void* data, size_t size)
    {
        const auto stream = Steinberg::owned (new Steinberg::MemoryStream());
        stream->write (const_cast<void*> (data), (Steinberg::int32) size, nullptr);
        stream->seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
        const auto result = component->setState (stream);

        stream->seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (stream);
        return result;
    }

    Steinberg::tresult setState (const juce::MemoryBlock& state)
    {
        return setState (state.getData(), state.getSize());
    }

    Steinberg::IPtr<Vst::IComponent> component;
    Steinberg::IPtr<Vst::IAudioProcessor> processor;
    Steinberg::IPtr<Vst::IEditController> controller;

private:
    Steinberg::IPtr<Vst::IConnectionPoint> componentConnection, controllerConnection;
    bool componentInitialised = false, controllerInitialised = false, connected = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Plugin)
};

// The host's objects for one process call live on the caller's stack: the
// plug-in only borrows them for the call, so reference counts are not kept.
#define KORVANE_BARE_HOST_BORROWED_OBJECT(Interface)                                                                   \
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override                      \
    {                                                                                                                  \
        QUERY_INTERFACE (iid, obj, Steinberg::FUnknown::iid, Interface)                                                \
        QUERY_INTERFACE (iid, obj, Interface::iid, Interface)                                                          \
        *obj = nullptr;                                                                                                \
        return Steinberg::kNoInterface;                                                                                \
    }                                                                                                                  \
    Steinberg::uint32 PLUGIN_API addRef() override                                                                     \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }                                                                                                                  \
    Steinberg::uint32 PLUGIN_API release() override                                                                    \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }

// One parameter's automation points for one block.
class ParamValueQueue final : public Vst::IParamValueQueue
{
public:
    struct Point
    {
        Steinberg::int32 offset;
        Vst::ParamValue value;
    };

    ParamValueQueue (Vst::ParamID idToUse, std::vector<Point> pointsToUse)
        : id (idToUse)
        , points (std::move (pointsToUse))
    {
    }

    virtual ~ParamValueQueue() = default;

    Vst::ParamID PLUGIN_API getParameterId() override
    {
        return id;
    }

    Steinberg::int32 PLUGIN_API getPointCount() override
    {
        return (Steinberg::int32) points.size();
    }

    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                            Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return Steinberg::kResultFalse;

        sampleOffset = points[(size_t) index].offset;
        value = points[(size_t) index].value;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Vst::ParamValue, Steinberg::int32&) override
    {
        return Steinberg::kResultFalse;
    }

    KORVANE_BARE_HOST_BORROWED_OBJECT (Vst::IParamValueQueue)

private:
    Vst::ParamID id;
    std::vector<Point> points;
};

// The parameter changes of one block, read-only for the plug-in.
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    ParameterChanges() = default;
    virtual ~ParameterChanges() = default;

    void add (Vst::ParamID id, std::vector<ParamValueQueue::Point> points)
    {
        queues.emplace_back (id, std::move (points));
    }

    Steinberg::int32 PLUGIN_API getParameterCount() override
    {
        return (Steinberg::int32) queues.size();
    }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, Steinberg::int32&) override
    {
        return nullptr;
    }

    KORVANE_BARE_HOST_BORROWED_OBJECT (Vst::IParameterChanges)

private:
    std::vector<ParamValueQueue> queues;
};

// The events of one block, read-only for the plug-in.
class EventList final : public Vst::IEventList
{
public:
    EventList() = default;
    virtual ~EventList() = default;

    void add (const Vst::Event& event)
    {
        events.push_back (event);
    }

    Steinberg::int32 PLUGIN_API getEventCount() override
    {
        return (Steinberg::int32) events.size();
    }

    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return Steinberg::kResultFalse;

        e = events[(size_t) index];
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API addEvent (Vst::Event&) override
    {
        return Steinberg::kResultFalse;
    }

    KORVANE_BARE_HOST_BORROWED_OBJECT (Vst::IEventList)

private:
    std::vector<Vst::Event> events;
};

#undef KORVANE_BARE_HOST_BORROWED_OBJECT

inline Vst::Event noteOn (Steinberg::int16 pitch, float velocity, Steinberg::int32 offset = 0)
{
    Vst::Event e {};
    e.type = Vst::Event::kNoteOnEvent;
    e.sampleOffset = offset;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = -1;
    return e;
}

inline Vst::Event noteOff (Steinberg::int16 pitch, Steinberg::int32 offset = 0)
{
    Vst::Event e {};
    e.type = Vst::Event::kNoteOffEvent;
    e.sampleOffset = offset;
    e.noteOff.pitch = pitch;
    e.noteOff.noteId = -1;
    return e;
}

// A processing set-up: 32-bit samples on the stereo output, as the component
// was activated with; render() runs one process call into it.
class Processing
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int maxBlockSize = 512;

    explicit Processing (Plugin& pluginToUse)
        : plugin (pluginToUse)
    {
        for (auto& channel : channels)
            channel.resize ((size_t) maxBlockSize);
    }

    ~Processing()
    {
        stop();
    }

    // Returns an error text, empty on success.
    juce::String start()
    {
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };

        if (plugin.processor->setupProcessing (setup) != Steinberg::kResultOk)
            return "setupProcessing failed";

        if (plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != Steinberg::kResultOk ||
            plugin.component->activateBus (Vst::kEvent, Vst::kInput, 0, true) != Steinberg::kResultOk)
            return "cannot activate the buses";

        if (plugin.component->setActive (true) != Steinberg::kResultOk)
            return "setActive failed";

        active = true;
        plugin.processor->setProcessing (true);
        return {};
    }

    void stop()
    {
        if (! active)
            return;

        plugin.processor->setProcessing (false);
        plugin.component->setActive (false);
        active = false;
    }

    // Fills the output with a marker first (hosts do not clear it), then runs
    // one block; the output is left in getChannel().
    Steinberg::tresult render (int numSamples, ParameterChanges* changes = nullptr, EventList* events = nullptr)
    {
        float* pointers[2] = { channels[0].data(), channels[1].data() };

        for (auto& channel : channels)
            std::fill (channel.begin(), channel.end(), 0.5f);

        Vst::AudioBusBuffers output {};
        output.numChannels = 2;
        output.channelBuffers32 = pointers;

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numOutputs = 1;
        data.outputs = &output;
        data.inputParameterChanges = changes;
        data.inputEvents = events;
        return plugin.processor->process (data);
    }

    const std::vector<float>& getChannel (int index) const
    {
        return channels[(size_t) index];
    }

private:
    Plugin& plugin;
    std::array<std::vector<float>, 2> channels;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processing)
};
} // namespace BareVst3Host
