/*
 * Plays each everyday note sequence from NoteSequences against a real KorvaneAudioProcessor.
 * ProcessorDriver maps the sequence's actions (sound, legato, sample-rate change, deactivation,
 * page notes, bypass and block processing) onto processor calls, and NoteSequences::play does the
 * playing and checking.
 */
#include "ProcessorTestHelpers.h"

#include "../common/NoteSequences.h"
#include "processor/ParameterLayout.h"

namespace
{
class ProcessorDriver : public NoteSequences::Driver
{
public:
    // Sets the listening cutoff, zero resonance and release before the first prepareToPlay at
    // 48000 Hz.
    ProcessorDriver()
    {
        namespace id = ParameterIds;
        namespace listening = NoteSequences::setUpForListening;
        TestHelpers::setRawValue (processor, id::cutoff, listening::cutoffHz);
        TestHelpers::setRawValue (processor, id::resonance, 0.0f);
        TestHelpers::setRawValue (processor, id::release, listening::releaseSeconds);
        processor.prepareToPlay (sampleRate, 512);
    }

    double getSampleRate() const override
    {
        return sampleRate;
    }

    void setSound (const NoteSequences::Sound& sound) override
    {
        TestHelpers::setRawValue (processor, ParameterIds::oscType, (float) sound.waveform);
        TestHelpers::setRawValue (processor, ParameterIds::sustain, sound.sustain);
    }

    void setLegato (bool on) override
    {
        TestHelpers::setRawValue (processor, ParameterIds::legato, on ? 1.0f : 0.0f);
    }

    void changeSampleRate() override
    {
        // Alternates between 48000 and 44100 Hz; 46000 lies between the two. The processor is
        // prepared again at the new rate.
        sampleRate = sampleRate > 46000.0 ? 44100.0 : 48000.0;
        processor.prepareToPlay (sampleRate, 512);
    }

    // What the framework's VST3 client calls on the host's setActive.
    void deactivate() override
    {
        processor.releaseResources();
    }

    void reactivate() override
    {
        processor.prepareToPlay (sampleRate, 512);
    }

    void queuePageNote (int note, bool isNoteOn) override
    {
        processor.handleWebMidiEvent (note, 100, isNoteOn);
    }

    // The framework calls processBlockBypassed in place of processBlock while
    // its bypass parameter is on.
    void setBypass (bool on) override
    {
        // Only a flag, which takes effect on the next processBlock call.
        bypassed = on;
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
    }

    int countActiveVoices() override
    {
        return TestHelpers::countActiveVoices (processor);
    }

private:
    KorvaneAudioProcessor processor;
    double sampleRate = 48000.0;
    bool bypassed = false;
};

class ProcessorNoteSequences : public ::testing::TestWithParam<NoteSequences::Sequence>
{
protected:
    // Keeps JUCE's GUI-side systems initialised for the whole of each test.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

TEST_P (ProcessorNoteSequences, HeldKeysSoundAndReleasedKeysGoQuiet)
{
    ProcessorDriver driver;
    NoteSequences::play (driver, GetParam());
}

// Each case is named after its sequence's name, so those names must be valid test names.
INSTANTIATE_TEST_SUITE_P (Everyday, ProcessorNoteSequences, ::testing::ValuesIn (NoteSequences::everydaySequences()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
