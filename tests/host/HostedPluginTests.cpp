// Loads the built bundle through JUCE's VST3 hosting, as a JUCE-based DAW would.
// Everything runs on the message thread (the test thread; see HostTestMain.cpp).

#include "HostedBundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Where the parameters sit in the host's list: the plug-in's fifteen, then the
// wrapper's bypass, then one parameter per MIDI channel and controller.
constexpr int numPluginParameters = 15;
constexpr int bypassIndex = 15;
constexpr int firstMidiCcIndex = 16;
constexpr int numMidiChannels = 16;
constexpr int numMidiControllers = 130;
constexpr int numParameters = firstMidiCcIndex + numMidiChannels * numMidiControllers;
constexpr juce::uint32 firstMidiCcId = 0x6D636D00;

// Fills the output with a marker first: a host does not promise cleared
// buffers, so silence has to come from the plug-in.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const juce::MidiBuffer& firstBlockMidi,
                                 int numBlocks)
{
    const auto numChannels = instance.getTotalNumOutputChannels();
    juce::AudioBuffer<float> output (numChannels, blockSize * numBlocks);
    juce::AudioBuffer<float> block (numChannels, blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, blockSize);

        juce::MidiBuffer midi;

        if (b == 0)
            midi = firstBlockMidi;

        instance.processBlock (block, midi);

        for (int ch = 0; ch < numChannels; ++ch)
            output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }

    return output;
}

juce::MidiBuffer middleCOn()
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    return midi;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

bool isExactlySilent (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (ch, i) != 0.0f)
                return false;

    return true;
}

class HostedKorvane : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (HostedBundle::getFile().isDirectory()) << HostedBundle::getFile().getFullPathName();
        ASSERT_EQ (bundle.getTypes().size(), 1);
    }

    // The caller owns the instance and deletes it before the test ends, so it
    // never outlives the format manager or JUCE itself.
    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = bundle.createInstance (sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    std::unique_ptr<juce::AudioPluginInstance> createPreparedInstance()
    {
        auto instance = createInstance();

        if (instance != nullptr)
            instance->prepareToPlay (sampleRate, blockSize);

        return instance;
    }

    HostedBundle bundle;
};

// JUCE reads this from the bundle's moduleinfo.json without loading the .so;
// that file carries no channel counts, so those are checked on an instance.
TEST_F (HostedKorvane, BundleDescribesOneKorvaneInstrument)
{
    const auto& description = *bundle.getTypes()[0];

    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, "Korvane");
    EXPECT_EQ (description.descriptiveName, "Korvane");
    EXPECT_EQ (description.manufacturerName, "Mirelox");
    EXPECT_EQ (description.version, "0.0.1");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.category, "Instrument|Synth");
    EXPECT_EQ (juce::File (description.fileOrIdentifier), HostedBundle::getFile());
}

TEST_F (HostedKorvane, InstanceIsAStereoInstrumentWithoutAudioInput)
{
    const auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Korvane");
    EXPECT_EQ (instance->getPluginDescription().name, "Korvane");
    EXPECT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelCountOfBus (false, 0), 2);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    // JUCE's host finds programs only through a program-change parameter;
    // with a single program there is none, so there is nothing to switch.
    EXPECT_EQ (instance->getNumPrograms(), 0);
}

TEST_F (HostedKorvane, RefusesDoublePrecisionProcessing)
{
    const auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_FALSE (instance->supportsDoublePrecisionProcessing());
}

TEST_F (HostedKorvane, NoteOnSoundsInBothChannels)
{
    const auto instance = createPreparedInstance();
    ASSERT_NE (instance, nullptr);

    const auto output = render (*instance, middleCOn(), 2);
    instance->releaseResources();

    ASSERT_TRUE (allFinite (output));

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        EXPECT_GT (output.getMagnitude (ch, 0, blockSize), 0.01f) << "channel " << ch;
}

TEST_F (HostedKorvane, WithoutNotesTheOutputIsExactlySilent)
{
    const auto instance = createPreparedInstance();
    ASSERT_NE (instance, nullptr);

    const auto output = render (*instance, {}, 4);
    instance->releaseResources();

    EXPECT_TRUE (isExactlySilent (output));
}

struct ExpectedParameter
{
    int index;
    juce::uint32 id;
    const char* name;
};

// The host stores automation and presets under these IDs: they must never change.
constexpr ExpectedParameter expectedParameters[] {
    { 0, 0x2F96EBED, "Cutoff" },      { 1, 0x0962884E, "Resonance" },      { 2, 0x2C1EEE48, "Attack" },
    { 3, 0x05B097BA, "Decay" },       { 4, 0x119E6223, "Sustain" },        { 5, 0x41012807, "Release" },
    { 6, 0x39AC1AD9, "Osc Type" },    { 7, 0x3E0AF5CE, "Legato" },         { 8, 0x5D519012, "Glide Time" },
    { 9, 0x18E5A15D, "Wub Enabled" }, { 10, 0x64384C44, "Wub Rate" },      { 11, 0x220DB7DF, "Wub Depth" },
    { 12, 0x1DF382B9, "Wub Center" }, { 13, 0x250B876A, "Wub Resonance" }, { 14, 0x7CE53736, "Wub Filter" },
    { 15, 0x62797073, "Bypass" },
};

juce::String hostIdOf (const juce::AudioProcessorParameter& parameter)
{
    if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return "<not a hosted parameter>";
}

TEST_F (HostedKorvane, ParametersKeepTheirHostIdsAndNames)
{
    const auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), numParameters);

    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.name);
        const auto& parameter = *parameters[expected.index];

        // JUCE reports a VST3 ParamID as its decimal text.
        EXPECT_EQ (hostIdOf (parameter), juce::String (expected.id));
        EXPECT_EQ (parameter.getName (1024), expected.name);
    }

    EXPECT_EQ (instance->getBypassParameter(), parameters[bypassIndex]);
}

TEST_F (HostedKorvane, MidiControllersAreParametersAfterTheBypass)
{
    const auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), numParameters);

    juce::StringArray mismatches;

    for (int channel = 0; channel < numMidiChannels; ++channel)
    {
        for (int controller = 0; controller < numMidiControllers; ++controller)
        {
            const auto offset = channel * numMidiControllers + controller;
            const auto& parameter = *parameters[firstMidiCcIndex + offset];
            const auto expectedId = juce::String (firstMidiCcId + (juce::uint32) offset);
            const auto expectedName = "MIDI CC " + juce::String (channel) + "|" + juce::String (controller);

            if (hostIdOf (parameter) != expectedId || parameter.getName (1024) != expectedName)
                mismatches.add (juce::String (firstMidiCcIndex + offset) + ": " + hostIdOf (parameter) + " " +
                                parameter.getName (1024));
        }
    }

    EXPECT_TRUE (mismatches.isEmpty()) << mismatches.joinIntoString ("\n");

    const auto& last = *parameters[numParameters - 1];
    EXPECT_EQ (hostIdOf (last), juce::String (0x6D63751Fu));
    EXPECT_EQ (last.getName (1024), "MIDI CC 15|129");
}

struct HostEdit
{
    int index;
    float normalisedValue;
};

// Cutoff to a quarter of its travel, Osc Type to Square (the last of three
// choices), Legato on, Wub Depth down.
constexpr HostEdit hostEdits[] { { 0, 0.25f }, { 6, 1.0f }, { 7, 1.0f }, { 11, 0.3f } };

TEST_F (HostedKorvane, StateSavedByTheHostRestoresIntoAFreshInstance)
{
    const auto original = createPreparedInstance();
    ASSERT_NE (original, nullptr);

    for (const auto& edit : hostEdits)
        original->getParameters()[edit.index]->setValue (edit.normalisedValue);

    juce::MemoryBlock state;
    original->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    const auto restored = createPreparedInstance();
    ASSERT_NE (restored, nullptr);

    // The fresh instance starts elsewhere, so the restore has something to do.
    for (const auto& edit : hostEdits)
        ASSERT_GT (std::abs (restored->getParameters()[edit.index]->getValue() - edit.normalisedValue), 0.01f);

    restored->setStateInformation (state.getData(), (int) state.getSize());

    const auto& before = original->getParameters();
    const auto& after = restored->getParameters();
    ASSERT_EQ (after.size(), before.size());

    for (int i = 0; i < before.size(); ++i)
    {
        SCOPED_TRACE (before[i]->getName (1024));
        // The plug-in snaps values to its steps (a whole Hertz for the cutoff),
        // so the edited value and the restored one agree to within a step.
        EXPECT_NEAR (after[i]->getValue(), before[i]->getValue(), 1.0e-3f);
        EXPECT_EQ (after[i]->getCurrentValueAsText(), before[i]->getCurrentValueAsText());
    }

    EXPECT_EQ (after[6]->getCurrentValueAsText(), "Square");

    // The restore reaches the sound, not only the controller's view of it:
    // the same note sounds the same as on the edited instance, and unlike
    // an untouched one.
    const auto untouched = createPreparedInstance();
    ASSERT_NE (untouched, nullptr);

    const auto originalSound = render (*original, middleCOn(), 2);
    const auto restoredSound = render (*restored, middleCOn(), 2);
    const auto untouchedSound = render (*untouched, middleCOn(), 2);

    for (auto* instance : { original.get(), restored.get(), untouched.get() })
        instance->releaseResources();

    ASSERT_EQ (restoredSound.getNumChannels(), originalSound.getNumChannels());
    ASSERT_EQ (untouchedSound.getNumChannels(), originalSound.getNumChannels());

    auto sameAsOriginal = [&originalSound] (const juce::AudioBuffer<float>& sound)
    {
        for (int ch = 0; ch < originalSound.getNumChannels(); ++ch)
            for (int i = 0; i < originalSound.getNumSamples(); ++i)
                if (sound.getSample (ch, i) != originalSound.getSample (ch, i))
                    return false;

        return true;
    };

    EXPECT_TRUE (sameAsOriginal (restoredSound));
    EXPECT_FALSE (sameAsOriginal (untouchedSound));
}
} // namespace
