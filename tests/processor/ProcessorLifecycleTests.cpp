/*
 * Checks what a new processor tells a host and how it behaves around prepareToPlay: its buses and
 * layouts, its voice and parameter counts, running on a mono output, and preparing again. Each
 * test builds its own KorvaneAudioProcessor with a message manager alive. Where a test needs it,
 * the processor is prepared and then driven block by block through the shared TestHelpers. The
 * channel layout has to be set before prepareToPlay, because preparing reads the channel count
 * that the voices and the wub filter are then built for.
 */
#include "ProcessorTestHelpers.h"

#include "engine/SynthVoice.h"

#include <gtest/gtest.h>

namespace
{
// Adds nothing to the helper fixture; it only gives these tests a message manager, since
// constructing a processor starts a timer.
class ProcessorLifecycle : public TestHelpers::WithMessageManager
{
};

TEST_F (ProcessorLifecycle, IsAnInstrumentWithEightVoicesAndFifteenParameters)
{
    KorvaneAudioProcessor processor;

    // The argument true asks for input buses, and an instrument has none.
    EXPECT_EQ (processor.getBusCount (true), 0);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());

    auto& synth = processor.getSynth();
    EXPECT_EQ (synth.getNumSounds(), 1);
    ASSERT_EQ (synth.getNumVoices(), 8);

    // Each voice has to be a SynthVoice, because later tests cast to it to read how many channels
    // it was prepared for.
    for (int i = 0; i < synth.getNumVoices(); ++i)
        EXPECT_NE (dynamic_cast<SynthVoice*> (synth.getVoice (i)), nullptr) << "voice " << i;

    // Listed in the order the processor registers them, which StateTests also relies on as its
    // table order.
    const juce::StringArray expectedIds { "cutoff",  "resonance", "attack",    "decay",        "sustain",
                                          "release", "oscType",   "legato",    "glideTime",    "wubEnabled",
                                          "wubRate", "wubDepth",  "wubCenter", "wubResonance", "wubFilterType" };
    juce::StringArray ids;

    // Only parameters that carry an ID are collected, so one without an ID would show up as a
    // length mismatch against the list.
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            ids.add (withId->paramID);

    EXPECT_EQ (ids, expectedIds);
    // The tree type becomes the root tag of the saved XML, the "Parameters" element that
    // StateTests parses.
    EXPECT_EQ (processor.valueTreeState.state.getType().toString(), "Parameters");
}

struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet output;
    bool supported;
};

// Whether a layout is supported depends on the first output bus alone; the input buses are varied
// only to show they make no difference.
TEST_F (ProcessorLifecycle, AcceptsOnlyMonoOrStereoOutputWhateverTheInput)
{
    const LayoutCase cases[] = {
        { "mono", juce::AudioChannelSet::mono(), true },
        { "stereo", juce::AudioChannelSet::stereo(), true },
        { "disabled", juce::AudioChannelSet::disabled(), false },
        { "two discrete channels", juce::AudioChannelSet::discreteChannels (2), false },
        { "LCR", juce::AudioChannelSet::createLCR(), false },
        { "quadraphonic", juce::AudioChannelSet::quadraphonic(), false },
        { "5.1", juce::AudioChannelSet::create5point1(), false },
    };

    // The first entry is an empty array, meaning no input bus at all, which is different from a
    // single disabled bus.
    const juce::Array<juce::AudioChannelSet> inputSides[] = {
        {},
        { juce::AudioChannelSet::disabled() },
        { juce::AudioChannelSet::mono() },
        { juce::AudioChannelSet::stereo() },
        { juce::AudioChannelSet::quadraphonic() },
    };

    KorvaneAudioProcessor processor;

    for (const auto& c : cases)
    {
        for (const auto& inputs : inputSides)
        {
            SCOPED_TRACE (juce::String (c.name) + " output, " + juce::String (inputs.size()) + " input bus(es) " +
                          (inputs.isEmpty() ? juce::String() : inputs[0].getDescription()));

            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses = inputs;
            layout.outputBuses.add (c.output);

            EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported);
        }
    }

    // An empty outputBuses array has to be rejected, not read past.
    juce::AudioProcessor::BusesLayout noOutputBus;
    EXPECT_FALSE (processor.isBusesLayoutSupported (noOutputBus));
}

TEST_F (ProcessorLifecycle, MonoOutputPreparesEngineAndVoicesForOneChannel)
{
    KorvaneAudioProcessor processor;

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout must be in place before prepareToPlay, so that preparing builds everything for
    // one channel.
    ASSERT_TRUE (processor.setBusesLayout (mono));
    ASSERT_EQ (processor.getTotalNumOutputChannels(), 1);

    // Switching wub on before preparing means the wub filter runs in the blocks below, so its
    // channel count and LFO both get used.
    TestHelpers::setRawValue (processor, "wubEnabled", 1.0f);
    processor.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);

    EXPECT_EQ (processor.getWubEngine().filter.getNumChannels(), 1u);

    for (int i = 0; i < processor.getSynth().getNumVoices(); ++i)
        EXPECT_EQ (dynamic_cast<SynthVoice&> (*processor.getSynth().getVoice (i)).getNumPreparedChannels(), 1)
            << "voice " << i;

    // Only the first block carries the note-on, so blocks 1 to 3 pass only if the note keeps
    // sounding: 4 × 512 samples is about 46 ms at 44.1 kHz.
    for (int block = 0; block < 4; ++block)
    {
        juce::MidiBuffer midi;

        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        // One channel, to match the mono layout the processor was prepared for.
        const auto output = TestHelpers::processBlock (processor, midi, TestHelpers::blockSize, 1);
        EXPECT_GT (TestHelpers::peakOf (output), 0.001f) << "block " << block;
    }

    // The phase moves only while the wub engine processes, so this proves the effect ran on the
    // mono path.
    EXPECT_GT (processor.getWubEngine().lfoPhase, 0.0);
}

// Prepares in its constructor, so every test that uses it starts ready to process at 44.1 kHz in
// 512-sample blocks.
class PreparedProcessor : public TestHelpers::WithMessageManager
{
protected:
    PreparedProcessor()
    {
        processor.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);
    }

    KorvaneAudioProcessor processor;
};

// A host prepares again only after a stretch without processing, in which note-offs may
// have been lost; at the same rate as at another, every voice stops at once.
TEST_F (ProcessorLifecycle, PreparingAgainStopsEveryVoiceWithoutRelease)
{
    // Covers both the same rate and a changed rate; the voices must be cut off in either case.
    for (const auto newRate : { TestHelpers::sampleRate, 48000.0 })
    {
        SCOPED_TRACE ("prepared again at " + std::to_string (newRate) + " Hz");
        // A new local processor each time round, so the second rate starts from a clean state.
        KorvaneAudioProcessor processor;
        processor.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 0);
        TestHelpers::processBlock (processor, midi);
        // Three note-ons at sample 0 of a single block take three of the eight voices.
        ASSERT_EQ (TestHelpers::countActiveVoices (processor), 3);

        // A release time of seconds would leave a tail if the voices were let go gently.
        TestHelpers::setRawValue (processor, "release", 5.0f);
        processor.releaseResources();
        processor.prepareToPlay (newRate, TestHelpers::blockSize);

        // Zero straight after preparing, with no block run in between, so the voices were stopped
        // outright and not left to finish a release stage.
        EXPECT_EQ (TestHelpers::countActiveVoices (processor), 0);
        // Exactly silent, so no release tail from the 5 s release setting survives.
        EXPECT_TRUE (TestHelpers::isExactlySilent (TestHelpers::processBlock (processor)));
    }
}

// A note queued with handleWebMidiEvent is normally merged into the next block's MIDI, and
// preparing again has to throw that queue away.
TEST_F (PreparedProcessor, PreparingDropsQueuedPageNotes)
{
    processor.handleWebMidiEvent (60, 100, true);
    processor.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);

    juce::MidiBuffer midi;
    const auto output = TestHelpers::processBlock (processor, midi);

    // The host buffer comes back empty, which shows the queued note-on was never merged into it.
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_TRUE (TestHelpers::isExactlySilent (output));
    // The on-screen keyboard state must not keep showing the dropped note as held.
    EXPECT_FALSE (processor.getKeyboardState().isNoteOn (1, 60));
}

TEST_F (ProcessorLifecycle, FixedAnswersToTheHost)
{
    KorvaneAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Korvane");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());

    // Even with a 5 s release the reported tail stays 0, so it does not follow the release
    // parameter.
    TestHelpers::setRawValue (processor, "release", 5.0f);
    ASSERT_FLOAT_EQ (TestHelpers::rawValueOf (processor, "release"), 5.0f);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);

    // One program only: a request to switch to program 3 is ignored, and the name stays empty even
    // after a rename.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    processor.changeProgramName (0, "Lead");
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
}
} // namespace
