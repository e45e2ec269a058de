#include "AllocationCounter.h"

#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maximumBlockSize = 4096;

// The framework's VST3 client reserves this much room for a block's MIDI.
constexpr int reservedMidiBytes = 2048;

void setParameter (KorvaneAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Drives one instance through notes that start, glide, release and steal voices,
// with the wub effect on and off, and counts what processBlock allocates.
class ProcessBlockAllocation : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (sampleRate, maximumBlockSize);
        buffer.setSize (2, maximumBlockSize);
        midi.ensureSize (reservedMidiBytes);
    }

    // Renders about `seconds` of audio in blocks of the test's size and returns
    // the allocations made inside processBlock; `events` adds host MIDI to the
    // first block.
    std::size_t render (double seconds, const std::function<void (juce::MidiBuffer&)>& events = {})
    {
        const auto blockSize = GetParam();
        const auto numBlocks = juce::jmax (1, (int) (seconds * sampleRate) / blockSize);
        std::size_t allocations = 0;

        for (int block = 0; block < numBlocks; ++block)
        {
            buffer.setSize (2, blockSize, false, false, true);
            midi.clear();

            if (block == 0 && events)
                events (midi);

            AllocationCounter::arm();

            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            allocations += AllocationCounter::disarm();
        }

        return allocations;
    }

    KorvaneAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    // The framework calls processBlockBypassed instead while its bypass is on.
    bool bypassed = false;
};

void notesOn (juce::MidiBuffer& midi, std::initializer_list<int> notes)
{
    for (auto note : notes)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
}

void notesOff (juce::MidiBuffer& midi, std::initializer_list<int> notes)
{
    for (auto note : notes)
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
}
} // namespace

TEST_P (ProcessBlockAllocation, SteadyStateProcessingNeverAllocates)
{
    namespace id = ParameterIds;
    std::size_t allocations = 0;

    setParameter (processor, id::release, 0.05f);
    allocations += render (0.05);

    // Polyphony, then a ninth and tenth note that steal voices.
    allocations += render (0.1, [] (auto& hostMidi) { notesOn (hostMidi, { 48, 52, 55, 59, 62, 64, 67, 71 }); });
    allocations += render (0.1, [] (auto& hostMidi) { notesOn (hostMidi, { 74, 76 }); });

    // Waveform and filter changes while notes sound, with the wub effect on.
    setParameter (processor, id::oscType, 2.0f);
    setParameter (processor, id::cutoff, 800.0f);
    setParameter (processor, id::wubEnabled, 1.0f);
    setParameter (processor, id::wubFilterType, 1.0f);
    allocations += render (0.1);

    allocations += render (0.2, [] (auto& hostMidi) { notesOff (hostMidi, { 48, 52, 55, 59, 62, 64, 67, 71, 74, 76 }); });

    // Legato glides between held notes, notes from the page merged into the block.
    setParameter (processor, id::legato, 1.0f);
    setParameter (processor, id::glideTime, 30.0f);
    allocations += render (0.1, [] (auto& hostMidi) { notesOn (hostMidi, { 60 }); });
    processor.handleWebMidiEvent (64, 100, true);
    processor.handleWebMidiEvent (67, 90, true);
    allocations += render (0.1);
    processor.handleWebMidiEvent (67, 0, false);
    allocations += render (0.1, [] (auto& hostMidi) { notesOff (hostMidi, { 60 }); });

    // The host bypasses the plug-in while notes start and end, then lets it play again.
    bypassed = true;
    allocations += render (0.1, [] (auto& hostMidi) { notesOn (hostMidi, { 62 }); });
    processor.handleWebMidiEvent (64, 0, false);
    allocations += render (0.1, [] (auto& hostMidi) { notesOff (hostMidi, { 62 }); });
    bypassed = false;

    setParameter (processor, id::wubEnabled, 0.0f);
    allocations += render (0.2);

    EXPECT_EQ (allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, ProcessBlockAllocation, ::testing::Values (1, 64, 512, 4096));

TEST (AllocationCounter, SeesAllocationsWhileArmed)
{
    AllocationCounter::arm();
    juce::AudioBuffer<float> allocating (2, 512);
    std::vector<int> alsoAllocating (16);
    EXPECT_GE (AllocationCounter::disarm(), 2u);
}
