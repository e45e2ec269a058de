/*
 * Plays the shared note sequences meant for the engine against a bare synthesiser rig.
 * EngineDriver answers the sequence driver's calls: sound and legato choices go into the rig's
 * settings or its synthesiser, each block applies those settings before rendering, and a rate
 * change re-prepares every voice. Calls that only a host or a page could make record a test
 * failure instead.
 */
#include "../common/NoteSequences.h"
#include "EngineTestHelpers.h"

namespace korvaneTest
{
namespace
{
// Cutoff and release come from the listening set-up, and resonance is held at zero.
VoiceSettings listeningSettings()
{
    namespace listening = NoteSequences::setUpForListening;

    VoiceSettings settings;
    settings.cutoffHz = listening::cutoffHz;
    settings.resonance = 0.0f;
    settings.envelope = { 0.011f, 0.101f, 1.0f, listening::releaseSeconds };
    return settings;
}

// The synthesiser and its eight voices, given their settings before every block
// as the processor gives them, and re-prepared at a new rate as a host's
// re-activation does.
class EngineDriver : public NoteSequences::Driver
{
public:
    EngineDriver() = default;

    double getSampleRate() const override
    {
        return sampleRate;
    }

    void setSound (const NoteSequences::Sound& sound) override
    {
        rig.settings.waveform = sound.waveform;
        rig.settings.envelope.sustain = sound.sustain;
    }

    void setLegato (bool on) override
    {
        rig.synth.legatoEnabled = on;
    }

    void changeSampleRate() override
    {
        // A rate above 46 kHz becomes 44.1 kHz and any other becomes 48 kHz, so repeated calls
        // alternate between the two.
        sampleRate = sampleRate > 46000.0 ? 44100.0 : 48000.0;
        rig.synth.setCurrentPlaybackSampleRate (sampleRate);

        // Each voice is re-prepared at the new rate, with block size 512 and the rig's channel
        // count.
        for (int i = 0; i < rig.synth.getNumVoices(); ++i)
            rig.voice (i).prepareToPlay (sampleRate, 512, rig.numChannels);
    }

    void queuePageNote (int, bool) override
    {
        ADD_FAILURE() << "the engine has no page";
    }

    void setBypass (bool) override
    {
        ADD_FAILURE() << "only a host bypasses the instrument";
    }

    void deactivate() override
    {
        ADD_FAILURE() << "only a host deactivates the instrument";
    }

    void reactivate() override
    {
        ADD_FAILURE() << "only a host activates the instrument";
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // Settings go in before each render, so changes made by setSound or setLegato act from the
        // next block.
        rig.applySettings();
        rig.synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
    }

    int countActiveVoices() override
    {
        int active = 0;

        for (int i = 0; i < rig.synth.getNumVoices(); ++i)
            active += rig.voice (i).isVoiceActive() ? 1 : 0;

        return active;
    }

private:
    SynthRig<CustomSynth> rig { 8, listeningSettings() };
    double sampleRate = testSampleRate;
};

class EngineNoteSequences : public ::testing::TestWithParam<NoteSequences::Sequence>
{
};

TEST_P (EngineNoteSequences, HeldKeysSoundAndReleasedKeysGoQuiet)
{
    EngineDriver driver;
    NoteSequences::play (driver, GetParam());
}

INSTANTIATE_TEST_SUITE_P (Everyday, EngineNoteSequences, ::testing::ValuesIn (NoteSequences::sequencesForTheEngine()),
                          CaseName());
} // namespace
} // namespace korvaneTest
