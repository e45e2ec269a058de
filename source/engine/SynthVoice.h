#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// One voice: oscillator -> 24 dB/oct ladder low-pass -> unity gain -> ADSR,
// with a multiplicative pitch smoother for legato glides.
class SynthVoice : public juce::SynthesiserVoice
{
public:
    SynthVoice();
    ~SynthVoice() override = default;

    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                    int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    void prepareToPlay (double sampleRate, int samplesPerBlock, int numOutputChannels);
    void updateFilter (float cutoffHz, float resonance);
    void updateADSR (const juce::ADSR::Parameters& parameters);
    void updateOscType (int waveformIndex);
    void setGlideTime (float glideTimeMs);
    void triggerGlide (int midiNoteNumber);

    // True from a stop with tail until the tail has ended or the voice is stopped
    // or restarted: the voice still holds its note but is fading out.
    bool isInRelease() const noexcept;

    // Announces that the next stop without tail is the framework's handover to a
    // new start under another note (`juce::Synthesiser::startVoice` stops a voice
    // that still sounds before it starts it again). The envelope then keeps its
    // level, and the new attack rises from there instead of from silence.
    void restartFromCurrentLevel() noexcept;

    // The channels the voice was prepared for; the buffers it renders into may
    // have no more. For inspection by tests and tools.
    int getNumPreparedChannels() const noexcept
    {
        return (int) filter.getNumChannels();
    }

private:
    void installWaveform (int waveformIndex);
    void applyEnvelopeParameters();

    juce::dsp::Oscillator<float> osc;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> glide;
    juce::dsp::LadderFilter<float> filter;
    juce::ADSR adsr;
    juce::dsp::Gain<float> gain;
    bool isPrepared = false;
    int currentOscType = 0;

    // The envelope settings last given; the framework's envelope may hold others
    // while a release runs (see applyEnvelopeParameters).
    juce::ADSR::Parameters envelopeParameters;
    bool releasing = false;
    bool restartPending = false;

    // Length in samples of the next glide; kept apart from the smoother so that
    // changing it never disturbs a glide under way.
    int glideLengthSamples = 0;

    // Sized in prepareToPlay so rendering never allocates on the audio thread.
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthVoice)
};
