#pragma once

#include "engine/CustomSynth.h"
#include "engine/WubEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

// One plug-in instance: owns the engine, the fifteen parameters and the queue
// through which notes played on the editor's page reach the audio thread.
class KorvaneAudioProcessor : public juce::AudioProcessor
{
public:
    KorvaneAudioProcessor();
    ~KorvaneAudioProcessor() override = default;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    // While the host bypasses the plug-in the engine goes on playing the notes it
    // is sent, unheard, so that none hangs or goes missing once the bypass ends.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameters();

    // Queues a note played on the page (velocity 0..127) for the next block.
    // Message thread; safe while the audio thread processes.
    void handleWebMidiEvent (int midiNoteNumber, int velocity, bool isNoteOn);

    // For inspection by tests and tools; the audio thread owns these while processing.
    CustomSynth& getSynth() noexcept
    {
        return synth;
    }
    WubEngine& getWubEngine() noexcept
    {
        return wubEngine;
    }
    juce::MidiKeyboardState& getKeyboardState() noexcept
    {
        return keyboardState;
    }

private:
    // Every parameter's raw value, looked up by ID once, so that processBlock
    // reads each with one atomic load and no search.
    struct RawValues
    {
        explicit RawValues (juce::AudioProcessorValueTreeState& tree);

        std::atomic<float>& cutoff;
        std::atomic<float>& resonance;
        std::atomic<float>& attack;
        std::atomic<float>& decay;
        std::atomic<float>& sustain;
        std::atomic<float>& release;
        std::atomic<float>& oscType;
        std::atomic<float>& legato;
        std::atomic<float>& glideTime;
        std::atomic<float>& wubEnabled;
        std::atomic<float>& wubRate;
        std::atomic<float>& wubDepth;
        std::atomic<float>& wubCenter;
        std::atomic<float>& wubResonance;
        std::atomic<float>& wubFilterType;
    };

    // Everything a block does but the bypass fade.
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages);
    // Fades the output in, or out to the bypass's silence.
    void fadeOutput (bool audible, juce::AudioBuffer<float>& buffer);

    juce::MidiKeyboardState keyboardState;

public:
    juce::AudioProcessorValueTreeState valueTreeState;

private:
    CustomSynth synth;
    WubEngine wubEngine;
    const RawValues rawValues { valueTreeState };
    // Switching the bypass fades over a fixed time, across blocks if need be.
    juce::SmoothedValue<float> outputGain { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaneAudioProcessor)
};
