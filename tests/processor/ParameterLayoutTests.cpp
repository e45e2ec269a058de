/*
 * Pins down the processor's fifteen parameters as hosts see them: their order, IDs, display names
 * and version hint, the float ranges and defaults, the choice and switch parameters, how written
 * values snap to range steps, and that lookup goes by ID. Each test builds a fresh processor and
 * reads through valueTreeState or the TestHelpers raw values. tableOrder serves both the ordering
 * test and the lookup test.
 */
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
class ParameterLayout : public TestHelpers::WithMessageManager
{
};

struct ParameterName
{
    const char* id;
    const char* displayName;
};

// Hosts and saved automation know the parameters by index and by ID, so both are fixed.
constexpr ParameterName tableOrder[] = {
    { "cutoff", "Cutoff" },
    { "resonance", "Resonance" },
    { "attack", "Attack" },
    { "decay", "Decay" },
    { "sustain", "Sustain" },
    { "release", "Release" },
    { "oscType", "Osc Type" },
    { "legato", "Legato" },
    { "glideTime", "Glide Time" },
    { "wubEnabled", "Wub Enabled" },
    { "wubRate", "Wub Rate" },
    { "wubDepth", "Wub Depth" },
    { "wubCenter", "Wub Center" },
    { "wubResonance", "Wub Resonance" },
    { "wubFilterType", "Wub Filter" },
};

TEST_F (ParameterLayout, FifteenParametersInTableOrderWithVersionHintOne)
{
    KorvaneAudioProcessor processor;
    const auto& parameters = processor.getParameters();

    // Asserting the count first keeps the loop from indexing past the fifteen tableOrder entries.
    ASSERT_EQ (parameters.size(), 15);

    for (int i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE (tableOrder[i].id);
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterIndex(), i);
        EXPECT_EQ (withId->paramID, tableOrder[i].id);
        // Allowing up to 100 characters means no display name is shortened before the comparison.
        EXPECT_EQ (withId->getName (100), tableOrder[i].displayName);
        EXPECT_EQ (withId->getVersionHint(), 1);
    }
}

// defaultInEffect is the raw value right after construction; normalisedDefault is the 0..1 value a
// host reads.
struct FloatCase
{
    const char* id;
    float start;
    float end;
    float interval;
    float skew;
    float defaultInEffect;
    float normalisedDefault;
};

// Stepped ranges snap the given defaults: attack, decay and release start at
// 0.001 with 0.01 steps, so 0.01 / 0.1 / 1 become 0.011 / 0.101 / 1.001.
constexpr FloatCase floatCases[] = {
    { "cutoff", 20.0f, 20000.0f, 1.0f, 0.3f, 2000.0f, 0.4998f },
    { "resonance", 0.0f, 1.0f, 0.01f, 1.0f, 0.1f, 0.1f },
    { "attack", 0.001f, 5.0f, 0.01f, 0.3f, 0.011f, 0.1550f },
    { "decay", 0.001f, 5.0f, 0.01f, 0.3f, 0.101f, 0.3093f },
    { "sustain", 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, 1.0f },
    { "release", 0.001f, 5.0f, 0.01f, 0.3f, 1.001f, 0.6171f },
    { "glideTime", 0.0f, 1000.0f, 1.0f, 0.3f, 50.0f, 0.4071f },
    { "wubRate", 0.1f, 20.0f, 0.01f, 0.5f, 2.0f, 0.3090f },
    { "wubDepth", 0.0f, 1.0f, 0.01f, 1.0f, 0.8f, 0.8f },
    { "wubCenter", 100.0f, 4000.0f, 1.0f, 0.4f, 500.0f, 0.4022f },
    { "wubResonance", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, 0.5f },
};

TEST_F (ParameterLayout, FloatRangesAndDefaults)
{
    KorvaneAudioProcessor processor;

    for (const auto& c : floatCases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (processor.valueTreeState.getParameter (c.id));
        ASSERT_NE (parameter, nullptr);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.start);
        EXPECT_FLOAT_EQ (range.end, c.end);
        EXPECT_FLOAT_EQ (range.interval, c.interval);
        EXPECT_FLOAT_EQ (range.skew, c.skew);
        EXPECT_FALSE (range.symmetricSkew);

        const juce::AudioProcessorParameter& asHostSeesIt = *parameter;
        // For linear ranges from 0 to 1 the normalised default equals the raw one, as with
        // resonance 0.1, sustain 1 and wubDepth 0.8.
        EXPECT_NEAR (asHostSeesIt.getDefaultValue(), c.normalisedDefault, 0.00005f);
        // Defaults are not snapped on construction, so large values are off by float rounding.
        EXPECT_NEAR (TestHelpers::rawValueOf (processor, c.id), c.defaultInEffect,
                     1.0e-6f * juce::jmax (10.0f, c.defaultInEffect));
        EXPECT_FALSE (asHostSeesIt.isDiscrete());
        EXPECT_FALSE (asHostSeesIt.isBoolean());
    }
}

TEST_F (ParameterLayout, ChoicesAndSwitches)
{
    KorvaneAudioProcessor processor;

    auto* oscType = dynamic_cast<juce::AudioParameterChoice*> (processor.valueTreeState.getParameter ("oscType"));
    ASSERT_NE (oscType, nullptr);
    EXPECT_EQ (oscType->choices, juce::StringArray ({ "Sine", "Saw", "Square" }));
    // The default index 1 is Saw. With three choices the indices 0, 1 and 2 map to 0, 0.5 and 1,
    // hence the 0.5 default.
    EXPECT_EQ (oscType->getIndex(), 1);
    EXPECT_FLOAT_EQ (static_cast<const juce::AudioProcessorParameter*> (oscType)->getDefaultValue(), 0.5f);
    EXPECT_EQ (static_cast<const juce::AudioProcessorParameter*> (oscType)->getNumSteps(), 3);
    EXPECT_TRUE (static_cast<const juce::AudioProcessorParameter*> (oscType)->isDiscrete());

    auto* wubFilterType =
        dynamic_cast<juce::AudioParameterChoice*> (processor.valueTreeState.getParameter ("wubFilterType"));
    ASSERT_NE (wubFilterType, nullptr);
    EXPECT_EQ (wubFilterType->choices, juce::StringArray ({ "LPF", "BPF" }));
    EXPECT_EQ (wubFilterType->getIndex(), 0);
    EXPECT_FLOAT_EQ (static_cast<const juce::AudioProcessorParameter*> (wubFilterType)->getDefaultValue(), 0.0f);
    EXPECT_EQ (static_cast<const juce::AudioProcessorParameter*> (wubFilterType)->getNumSteps(), 2);
    EXPECT_TRUE (static_cast<const juce::AudioProcessorParameter*> (wubFilterType)->isDiscrete());

    for (const auto* id : { "legato", "wubEnabled" })
    {
        SCOPED_TRACE (id);
        auto* toggle = dynamic_cast<juce::AudioParameterBool*> (processor.valueTreeState.getParameter (id));
        ASSERT_NE (toggle, nullptr);
        // Both switches start off, at normalised 0.
        EXPECT_FALSE (toggle->get());
        EXPECT_FLOAT_EQ (static_cast<const juce::AudioProcessorParameter*> (toggle)->getDefaultValue(), 0.0f);
        EXPECT_EQ (static_cast<const juce::AudioProcessorParameter*> (toggle)->getNumSteps(), 2);
        EXPECT_TRUE (static_cast<const juce::AudioProcessorParameter*> (toggle)->isBoolean());
        EXPECT_TRUE (static_cast<const juce::AudioProcessorParameter*> (toggle)->isDiscrete());
    }
}

struct SnapCase
{
    const char* id;
    float requested;
    float inEffect;
};

TEST_F (ParameterLayout, ValuesSnapToTheRangeSteps)
{
    constexpr SnapCase cases[] = {
        { "attack", 0.014f, 0.011f },     { "attack", 0.02f, 0.021f },   { "attack", 4.995f, 4.991f },
        { "attack", 4.998f, 5.0f },       { "attack", 0.0005f, 0.001f }, { "attack", -1.0f, 0.001f },
        { "glideTime", 50.4f, 50.0f },    { "glideTime", 50.5f, 51.0f }, { "cutoff", 10.0f, 20.0f },
        { "cutoff", 30000.0f, 20000.0f },
    };

    KorvaneAudioProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.requested));
        TestHelpers::setRawValue (processor, c.id, c.requested);
        EXPECT_NEAR (TestHelpers::rawValueOf (processor, c.id), c.inEffect, 1.0e-5f);
    }
}

struct NormalisedCase
{
    const char* id;
    float normalised;
    float rawInEffect;
};

TEST_F (ParameterLayout, NormalisedValuesOfChoicesAndSwitchesRoundToTheirSteps)
{
    constexpr NormalisedCase cases[] = {
        { "oscType", 0.25f, 0.0f },      { "oscType", 0.26f, 1.0f },       { "oscType", 0.75f, 2.0f },
        { "wubFilterType", 0.5f, 0.0f }, { "wubFilterType", 0.51f, 1.0f }, { "legato", 0.5f, 1.0f },
        { "legato", 0.49f, 0.0f },       { "wubEnabled", 0.5f, 1.0f },     { "wubEnabled", 0.49f, 0.0f },
    };

    KorvaneAudioProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.normalised));
        auto& parameter = TestHelpers::parameterOf (processor, c.id);

        // Start from the other end so that a write that does nothing cannot pass.
        parameter.setValueNotifyingHost (c.rawInEffect > 0.0f ? 0.0f : 1.0f);
        ASSERT_NE (TestHelpers::rawValueOf (processor, c.id), c.rawInEffect);

        parameter.setValueNotifyingHost (c.normalised);
        EXPECT_EQ (TestHelpers::rawValueOf (processor, c.id), c.rawInEffect);
    }
}

TEST_F (ParameterLayout, LookupIsByIdNotByDisplayName)
{
    KorvaneAudioProcessor processor;

    // Every ID in the table must find both a parameter and a raw value pointer.
    for (const auto& name : tableOrder)
    {
        SCOPED_TRACE (name.id);
        auto* parameter = processor.valueTreeState.getParameter (name.id);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->paramID, name.id);
        EXPECT_NE (processor.valueTreeState.getRawParameterValue (name.id), nullptr);
    }

    // Display names must not resolve, even where they differ from their ID only by spacing or
    // case.
    EXPECT_EQ (processor.valueTreeState.getParameter ("Wub Filter"), nullptr);
    EXPECT_EQ (processor.valueTreeState.getParameter ("Cutoff"), nullptr);
    EXPECT_EQ (processor.valueTreeState.getRawParameterValue ("Wub Filter"), nullptr);
}
} // namespace
