#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// The audio thread's side: processes blocks until told to stop and counts the
// page notes merged into them.
struct AudioThread
{
    explicit AudioThread (KorvaneAudioProcessor& p)
        : processor (p)
    {
    }

    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (2048);

        while (! stop.load())
        {
            midi.clear();
            processor.processBlock (buffer, midi);

            for (const auto event : midi)
            {
                const auto message = event.getMessage();

                if (message.isNoteOn (true) && message.getVelocity() > 0)
                    ++noteOns;
                else if (message.isNoteOff (true))
                    ++noteOffs;
            }

            blocksProcessed.fetch_add (1);
        }
    }

    // Returns once at least one whole block has started after this call.
    void waitForAFreshBlock() const
    {
        const auto start = blocksProcessed.load();

        while (blocksProcessed.load() < start + 2)
            std::this_thread::yield();
    }

    KorvaneAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocksProcessed { 0 };
    int noteOns = 0, noteOffs = 0;
};
} // namespace

// One thread processes blocks without pause while another plays page notes and
// saves and restores the state, as a host's message thread may at any moment.
TEST (ProcessorConcurrency, PageNotesAndStateChangesWhileProcessing)
{
    KorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    juce::MemoryBlock savedState;
    processor.getStateInformation (savedState);

    AudioThread audio (processor);
    std::thread audioThread ([&audio] { audio.run(); });

    constexpr int notesPlayed = 200;
    auto* cutoff = processor.valueTreeState.getParameter (ParameterIds::cutoff);

    for (int i = 0; i < notesPlayed; ++i)
    {
        const auto note = 36 + i % 48;
        processor.handleWebMidiEvent (note, 100, true);

        if (i % 10 == 0)
        {
            cutoff->setValueNotifyingHost ((float) (i % 7) / 7.0f);
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
        }

        processor.handleWebMidiEvent (note, 0, false);

        // A queued note leaves the queue only when a block merges it, or when it
        // is 500 ms older than a newer one; waiting for a block keeps every note.
        audio.waitForAFreshBlock();
    }

    audio.waitForAFreshBlock();
    audio.stop.store (true);
    audioThread.join();

    EXPECT_EQ (audio.noteOns, notesPlayed);
    EXPECT_EQ (audio.noteOffs, notesPlayed);
    EXPECT_EQ (processor.valueTreeState.getRawParameterValue (ParameterIds::cutoff)->load(), 2000.0f);
}
