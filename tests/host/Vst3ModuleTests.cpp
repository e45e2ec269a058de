// Talks to the bundle's .so through the bare VST3 SDK interfaces, as a host
// that is not built on JUCE would: what these tests see is what any DAW sees.

#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter", "-Wextra-semi")
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/iplugincompatibility.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

#if JUCE_LINUX
#include <sys/utsname.h>
#endif

namespace
{
namespace Vst = Steinberg::Vst;

using ClassId = std::array<unsigned char, 16>;

// "VSTBymwkorvane" and "VSEBymwkorvane": the IDs a VST2 build of the same
// plug-in codes would have had, so hosts treat this as its replacement.
constexpr ClassId componentClassId { 0x56, 0x53, 0x54, 0x42, 0x79, 0x6D, 0x77, 0x6B,
                                     0x6F, 0x72, 0x76, 0x61, 0x6E, 0x65, 0x00, 0x00 };
constexpr ClassId controllerClassId { 0x56, 0x53, 0x45, 0x42, 0x79, 0x6D, 0x77, 0x6B,
                                      0x6F, 0x72, 0x76, 0x61, 0x6E, 0x65, 0x00, 0x00 };

constexpr Steinberg::int32 manyInstances = 0x7FFFFFFF;
constexpr Vst::ParamID bypassId = 0x62797073;
constexpr Steinberg::int32 numParameters = 2096;

ClassId toClassId (const Steinberg::TUID tuid)
{
    ClassId id {};
    std::memcpy (id.data(), tuid, id.size());
    return id;
}

juce::String toString (const Vst::TChar* text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

juce::File getSharedLibrary()
{
    // The SDK names the folder after the machine, as uname reports it.
    juce::String machine = "x86_64";

#if JUCE_LINUX
    utsname names {};

    if (uname (&names) == 0)
        machine = names.machine;
#endif

    const juce::File bundle (KORVANE_VST3_BUNDLE_PATH);
    return bundle.getChildFile ("Contents").getChildFile (machine + "-linux").getChildFile ("Korvane.so");
}

// The least a host must offer: a name, and no extra objects.
class TestHostApplication final : public Vst::IHostApplication
{
public:
    Steinberg::tresult PLUGIN_API getName (Vst::String128 name) override
    {
        juce::String ("KorvaneHostTests")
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

    // Lives on the fixture, which outlives every reference the plug-in takes.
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

// Loads the module as the SDK's own hosting code does on Linux: dlopen,
// ModuleEntry with the library handle, GetPluginFactory; and the reverse.
class Vst3Module : public testing::Test
{
protected:
    using ModuleEntryProc = bool (PLUGIN_API*) (void*);
    using ModuleExitProc = bool (PLUGIN_API*)();

    void SetUp() override
    {
        const auto sharedLibrary = getSharedLibrary();
        ASSERT_TRUE (sharedLibrary.existsAsFile()) << sharedLibrary.getFullPathName();
        ASSERT_TRUE (library.open (sharedLibrary.getFullPathName()));

        const auto entry = (ModuleEntryProc) library.getFunction ("ModuleEntry");
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry (library.getNativeHandle()));
        entered = true;

        const auto getFactory = (::GetFactoryProc) library.getFunction ("GetPluginFactory");
        ASSERT_NE (getFactory, nullptr);

        // The host owns the reference GetPluginFactory hands out.
        factory = Steinberg::owned (getFactory());
        ASSERT_NE (factory, nullptr);

        if (Steinberg::FUnknownPtr<Steinberg::IPluginFactory3> factory3 (factory); factory3 != nullptr)
            factory3->setHostContext (&hostApplication);
    }

    void TearDown() override
    {
        factory = nullptr;

        if (entered)
        {
            const auto exit = (ModuleExitProc) library.getFunction ("ModuleExit");
            EXPECT_NE (exit, nullptr);

            if (exit != nullptr)
                EXPECT_TRUE (exit());
        }

        library.close();

        // Every reference the module took on the host has been given back.
        EXPECT_EQ (hostApplication.getReferenceCount(), 1u);
    }

    std::vector<Steinberg::PClassInfo2> getClasses() const
    {
        std::vector<Steinberg::PClassInfo2> classes;
        const Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> factory2 (factory);

        if (factory2 == nullptr)
            return classes;

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo2 info {};

            if (factory2->getClassInfo2 (i, &info) == Steinberg::kResultOk)
                classes.push_back (info);
        }

        return classes;
    }

    std::optional<Steinberg::PClassInfo2> findClass (const char* category) const
    {
        const auto classes = getClasses();
        const auto found =
            std::find_if (classes.begin(), classes.end(),
                          [category] (const auto& info) { return std::strcmp (info.category, category) == 0; });

        if (found == classes.end())
            return std::nullopt;

        return *found;
    }

    // Declared first so that it outlives the factory and the library.
    TestHostApplication hostApplication;
    juce::DynamicLibrary library;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;

private:
    bool entered = false;
};

TEST_F (Vst3Module, FactoryNamesTheVendorAndSpeaksUnicode)
{
    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);

    EXPECT_STREQ (info.vendor, "Mirelox");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode); // 16
}

struct ExpectedClass
{
    const char* category;
    ClassId id;
};

constexpr ExpectedClass expectedClasses[] { { kVstAudioEffectClass, componentClassId },
                                            { kVstComponentControllerClass, controllerClassId } };

TEST_F (Vst3Module, FactoryListsTheComponentAndItsController)
{
    const Steinberg::FUnknownPtr<Steinberg::IPluginFactory3> factory3 (factory);
    ASSERT_NE (factory3, nullptr);

    for (const auto& expected : expectedClasses)
    {
        SCOPED_TRACE (expected.category);

        const auto info = findClass (expected.category);
        ASSERT_TRUE (info.has_value());

        EXPECT_EQ (toClassId (info->cid), expected.id);
        EXPECT_STREQ (info->name, "Korvane");
        EXPECT_EQ (info->cardinality, manyInstances);
        EXPECT_STREQ (info->vendor, "Mirelox");
        EXPECT_STREQ (info->version, "0.0.1");
        EXPECT_STREQ (info->subCategories, "Instrument|Synth");
        EXPECT_EQ (info->classFlags, (Steinberg::uint32) Vst::kSimpleModeSupported); // 2

        // A unicode host reads the same class through IPluginFactory3.
        const auto classes = getClasses();
        const auto index = (Steinberg::int32) std::distance (
            classes.begin(), std::find_if (classes.begin(), classes.end(),
                                           [&] (const auto& c) { return toClassId (c.cid) == expected.id; }));

        Steinberg::PClassInfoW wide {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &wide), Steinberg::kResultOk);
        EXPECT_EQ (toClassId (wide.cid), expected.id);
        EXPECT_EQ (toString (wide.name), "Korvane");
        EXPECT_EQ (toString (wide.vendor), "Mirelox");
        EXPECT_EQ (toString (wide.version), "0.0.1");
        EXPECT_STREQ (wide.subCategories, "Instrument|Synth");
    }
}

TEST_F (Vst3Module, ListsNoClassBeyondTheFrameworksCompatibilityInfo)
{
    const auto classes = getClasses();
    ASSERT_EQ ((Steinberg::int32) classes.size(), factory->countClasses());

    std::cout << "[          ] the factory lists " << classes.size() << " classes" << std::endl;
    RecordProperty ("classCount", (int) classes.size());

    for (const auto& expected : expectedClasses)
        EXPECT_EQ (std::count_if (classes.begin(), classes.end(),
                                  [&] (const auto& info)
                                  { return std::strcmp (info.category, expected.category) == 0; }),
                   1)
            << expected.category;

    // JUCE adds a class describing which plug-ins this one can stand in for.
    for (const auto& info : classes)
    {
        const auto isExpected = std::any_of (std::begin (expectedClasses), std::end (expectedClasses),
                                             [&] (const auto& e) { return toClassId (info.cid) == e.id; });

        if (! isExpected)
            EXPECT_STREQ (info.category, kPluginCompatibilityClass);
    }
}

// The framework decides which SDK the plug-in reports; the check follows it, so
// moving to another SDK shows up here as a changed version, not a failure.
TEST_F (Vst3Module, ClassesReportTheSdkVersionTheFrameworkShips)
{
    const auto classes = getClasses();
    ASSERT_FALSE (classes.empty());

    std::cout << "[          ] SDK version: " << classes.front().sdkVersion << std::endl;
    RecordProperty ("sdkVersion", classes.front().sdkVersion);

    for (const auto& info : classes)
        EXPECT_STREQ (info.sdkVersion, kVstVersionString) << info.category;
}

// A component and its controller, created, initialised and connected the way
// hosts do before they use either.
class Vst3Component : public Vst3Module
{
protected:
    void SetUp() override
    {
        Vst3Module::SetUp();

        if (HasFatalFailure())
            return;

        component = createInstance<Vst::IComponent> (componentClassId);
        ASSERT_NE (component, nullptr);
        ASSERT_EQ (component->initialize (&hostApplication), Steinberg::kResultOk);
        componentInitialised = true;

        processor = Steinberg::FUnknownPtr<Vst::IAudioProcessor> (component);
        ASSERT_NE (processor, nullptr);

        Steinberg::TUID controllerId {};
        ASSERT_EQ (component->getControllerClassId (controllerId), Steinberg::kResultOk);
        EXPECT_EQ (toClassId (controllerId), controllerClassId);

        controller = createInstance<Vst::IEditController> (toClassId (controllerId));
        ASSERT_NE (controller, nullptr);
        ASSERT_EQ (controller->initialize (&hostApplication), Steinberg::kResultOk);
        controllerInitialised = true;

        componentConnection = Steinberg::FUnknownPtr<Vst::IConnectionPoint> (component);
        controllerConnection = Steinberg::FUnknownPtr<Vst::IConnectionPoint> (controller);
        ASSERT_NE (componentConnection, nullptr);
        ASSERT_NE (controllerConnection, nullptr);
        ASSERT_EQ (componentConnection->connect (controllerConnection), Steinberg::kResultOk);
        ASSERT_EQ (controllerConnection->connect (componentConnection), Steinberg::kResultOk);
        connected = true;
    }

    void TearDown() override
    {
        if (connected)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
        }

        componentConnection = nullptr;
        controllerConnection = nullptr;

        if (controllerInitialised)
            controller->terminate();

        if (componentInitialised)
            component->terminate();

        processor = nullptr;
        controller = nullptr;
        component = nullptr;

        Vst3Module::TearDown();
    }

    template <typename Interface>
    Steinberg::IPtr<Interface> createInstance (const ClassId& classId)
    {
        void* object = nullptr;

        if (factory->createInstance (reinterpret_cast<Steinberg::FIDString> (classId.data()), Interface::iid,
                                     &object) != Steinberg::kResultOk)
            return nullptr;

        return Steinberg::owned (static_cast<Interface*> (object));
    }

    juce::String getBusName (Vst::MediaType type, Vst::BusDirection direction, Steinberg::int32 index) const
    {
        Vst::BusInfo info {};

        if (component->getBusInfo (type, direction, index, info) != Steinberg::kResultOk)
            return "<no bus>";

        return toString (info.name);
    }

    Steinberg::int32 getBusChannelCount (Vst::MediaType type, Vst::BusDirection direction, Steinberg::int32 index) const
    {
        Vst::BusInfo info {};

        if (component->getBusInfo (type, direction, index, info) != Steinberg::kResultOk)
            return -1;

        return info.channelCount;
    }

    Steinberg::IPtr<Vst::IComponent> component;
    Steinberg::IPtr<Vst::IAudioProcessor> processor;
    Steinberg::IPtr<Vst::IEditController> controller;

private:
    Steinberg::IPtr<Vst::IConnectionPoint> componentConnection, controllerConnection;
    bool componentInitialised = false, controllerInitialised = false, connected = false;
};

struct SampleSizeCase
{
    Vst::SymbolicSampleSizes sampleSize;
    Steinberg::tresult expected;
};

TEST_F (Vst3Component, ProcessesSinglePrecisionOnly)
{
    constexpr SampleSizeCase cases[] { { Vst::kSample32, Steinberg::kResultTrue },
                                       { Vst::kSample64, Steinberg::kResultFalse } };

    for (const auto& c : cases)
        EXPECT_EQ (processor->canProcessSampleSize (c.sampleSize), c.expected) << "sample size " << c.sampleSize;
}

struct BusCase
{
    Vst::MediaType type;
    Vst::BusDirection direction;
    Steinberg::int32 count;
    const char* firstName;
    Steinberg::int32 firstChannels;
};

TEST_F (Vst3Component, HasOneMidiInputAndOneStereoOutput)
{
    constexpr BusCase cases[] { { Vst::kEvent, Vst::kInput, 1, "MIDI Input", 16 },
                                { Vst::kEvent, Vst::kOutput, 0, nullptr, 0 },
                                { Vst::kAudio, Vst::kInput, 0, nullptr, 0 },
                                { Vst::kAudio, Vst::kOutput, 1, "Output", 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type == Vst::kAudio ? "audio " : "event ") +
                      (c.direction == Vst::kInput ? "input" : "output"));

        ASSERT_EQ (component->getBusCount (c.type, c.direction), c.count);

        if (c.count > 0)
        {
            EXPECT_EQ (getBusName (c.type, c.direction, 0), c.firstName);
            EXPECT_EQ (getBusChannelCount (c.type, c.direction, 0), c.firstChannels);
        }
    }
}

TEST_F (Vst3Component, ControllerHasOneBypassAndNoProgramChangeParameter)
{
    ASSERT_EQ (controller->getParameterCount(), numParameters);

    std::vector<Vst::ParamID> bypassIds;
    std::vector<Vst::ParamID> programChangeIds;

    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (i, info), Steinberg::kResultOk) << "index " << i;

        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            bypassIds.push_back (info.id);

        if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            programChangeIds.push_back (info.id);
    }

    EXPECT_EQ (bypassIds, std::vector<Vst::ParamID> { bypassId });
    EXPECT_TRUE (programChangeIds.empty());
}

TEST_F (Vst3Component, ControllerReportsTheRootUnitAndOneFactoryPreset)
{
    const Steinberg::FUnknownPtr<Vst::IUnitInfo> units (controller);
    ASSERT_NE (units, nullptr);

    ASSERT_EQ (units->getUnitCount(), 1);
    Vst::UnitInfo root {};
    ASSERT_EQ (units->getUnitInfo (0, root), Steinberg::kResultTrue);
    EXPECT_EQ (root.id, Vst::kRootUnitId);
    EXPECT_EQ (root.parentUnitId, Vst::kNoParentUnitId);
    EXPECT_EQ (toString (root.name), "Root Unit");

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo programs {};
    ASSERT_EQ (units->getProgramListInfo (0, programs), Steinberg::kResultTrue);
    EXPECT_EQ (toString (programs.name), "Factory Presets");
    EXPECT_EQ (programs.programCount, 1);
    EXPECT_EQ (root.programListId, programs.id);
}
} // namespace
