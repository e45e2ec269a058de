// Talks to the bundle's .so through the bare VST3 SDK interfaces, as a host
// that is not built on JUCE would: what these tests see is what any DAW sees.

#include "Vst3Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
namespace Vst = Steinberg::Vst;

using BareVst3Host::ClassId;
using BareVst3Host::componentClassId;
using BareVst3Host::controllerClassId;
using BareVst3Host::toClassId;
using BareVst3Host::toString;

// The largest int32 value, which each listed class must report as its cardinality.
constexpr Steinberg::int32 manyInstances = 0x7FFFFFFF;
// The one parameter ID expected to carry the bypass flag.
constexpr Vst::ParamID bypassId = 0x62797073;
// The exact parameter count the controller must report.
constexpr Steinberg::int32 numParameters = 2096;

TEST_F (Vst3Module, FactoryNamesTheVendorAndSpeaksUnicode)
{
    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);

    EXPECT_STREQ (info.vendor, "Mirelox");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // Only the unicode flag may be set.
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode); // 16
}

// Pairs a factory category string with the class ID expected for it.
struct ExpectedClass
{
    const char* category;
    ClassId id;
};

constexpr ExpectedClass expectedClasses[] { { kVstAudioEffectClass, componentClassId },
                                            { kVstComponentControllerClass, controllerClassId } };

TEST_F (Vst3Module, FactoryListsTheComponentAndItsController)
{
    // The factory must also offer IPluginFactory3 before any class is checked.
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
        // The position of the matching ID in getClasses serves as the factory index. If no class
        // matches, it equals the list size, and the unicode query below must then fail.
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

// JUCE adds a third class that describes which plug-ins this one can stand in for; its ID
// follows from the manufacturer and plug-in codes ("Manu", "Bymw").
constexpr ClassId compatibilityClassId { 0xAB, 0xCD, 0xEF, 0x01, 0xC0, 0xDE, 0xF0, 0x0D,
                                         0x4D, 0x61, 0x6E, 0x75, 0x42, 0x79, 0x6D, 0x77 };

// Both counts must be 3, which also shows that no class was dropped from getClasses by a failed
// query.
TEST_F (Vst3Module, ListsTheComponentTheControllerAndTheCompatibilityInfoInThatOrder)
{
    const ExpectedClass expected[] { { kVstAudioEffectClass, componentClassId },
                                     { kVstComponentControllerClass, controllerClassId },
                                     { kPluginCompatibilityClass, compatibilityClassId } };

    const auto classes = getClasses();
    ASSERT_EQ (factory->countClasses(), 3);
    ASSERT_EQ (classes.size(), 3u);

    for (size_t i = 0; i < classes.size(); ++i)
    {
        SCOPED_TRACE (expected[i].category);
        EXPECT_STREQ (classes[i].category, expected[i].category);
        EXPECT_STREQ (classes[i].name, "Korvane");
        EXPECT_EQ (toClassId (classes[i].cid), expected[i].id);
    }
}

// JUCE 8.0.6 builds with version 3.7.12 of the VST3 SDK; a change of SDK must show up here.
TEST_F (Vst3Module, ClassesReportSdkVersion3_7_12)
{
    // Every listed class, the compatibility class included, must carry the same SDK version
    // string.
    const auto classes = getClasses();
    ASSERT_FALSE (classes.empty());

    for (const auto& info : classes)
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.12") << info.category;
}

// A component and its controller, created, initialised and connected the way
// hosts do before they use either.

struct SampleSizeCase
{
    Vst::SymbolicSampleSizes sampleSize;
    Steinberg::tresult expected;
};

// 32-bit processing must answer kResultTrue and 64-bit kResultFalse.
TEST_F (Vst3Component, ProcessesSinglePrecisionOnly)
{
    constexpr SampleSizeCase cases[] { { Vst::kSample32, Steinberg::kResultTrue },
                                       { Vst::kSample64, Steinberg::kResultFalse } };

    for (const auto& c : cases)
        EXPECT_EQ (processor->canProcessSampleSize (c.sampleSize), c.expected) << "sample size " << c.sampleSize;
}

// The expected bus count for one media type and direction; the name and channel count apply to the
// first bus only.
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
    // One 16-channel event input, no event output, no audio input, and one two-channel audio
    // output.
    constexpr BusCase cases[] { { Vst::kEvent, Vst::kInput, 1, "MIDI Input", 16 },
                                { Vst::kEvent, Vst::kOutput, 0, nullptr, 0 },
                                { Vst::kAudio, Vst::kInput, 0, nullptr, 0 },
                                { Vst::kAudio, Vst::kOutput, 1, "Output", 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type == Vst::kAudio ? "audio " : "event ") +
                      (c.direction == Vst::kInput ? "input" : "output"));

        // A wrong bus count stops the whole test before any name is read.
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
    // Checking the count first fixes how many indices the loop below walks.
    ASSERT_EQ (controller->getParameterCount(), numParameters);

    std::vector<Vst::ParamID> bypassIds;
    std::vector<Vst::ParamID> programChangeIds;

    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (i, info), Steinberg::kResultOk) << "index " << i;

        // A parameter can set both flags, so each flag is tested on its own.
        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            bypassIds.push_back (info.id);

        if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            programChangeIds.push_back (info.id);
    }

    // Exactly one parameter may carry the bypass flag, and it must have bypassId.
    EXPECT_EQ (bypassIds, std::vector<Vst::ParamID> { bypassId });
    EXPECT_TRUE (programChangeIds.empty());
}

TEST_F (Vst3Component, ControllerReportsTheRootUnitAndOneFactoryPreset)
{
    // The controller must expose IUnitInfo.
    const Steinberg::FUnknownPtr<Vst::IUnitInfo> units (controller);
    ASSERT_NE (units, nullptr);

    ASSERT_EQ (units->getUnitCount(), 1);
    Vst::UnitInfo root {};
    // The unit and program-list queries here are expected to answer kResultTrue, not kResultOk.
    ASSERT_EQ (units->getUnitInfo (0, root), Steinberg::kResultTrue);
    EXPECT_EQ (root.id, Vst::kRootUnitId);
    EXPECT_EQ (root.parentUnitId, Vst::kNoParentUnitId);
    EXPECT_EQ (toString (root.name), "Root Unit");

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo programs {};
    ASSERT_EQ (units->getProgramListInfo (0, programs), Steinberg::kResultTrue);
    EXPECT_EQ (toString (programs.name), "Factory Presets");
    EXPECT_EQ (programs.programCount, 1);
    // The root unit refers to the single program list through this ID.
    EXPECT_EQ (root.programListId, programs.id);
}
} // namespace
