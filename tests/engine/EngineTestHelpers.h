#pragma once

#include "engine/CustomSynth.h"
#include "engine/SynthSound.h"
#include "engine/SynthVoice.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvaneTest
{
constexpr double testSampleRate = 48000.0;

inline float noteHz (int midiNoteNumber)
{
    return (float) juce::MidiMessage::getMidiNoteInHertz (midiNoteNumber, 440.0);
}

// The three oscillator shapes, written from their definitions; x runs over [-pi, pi).
inline float sineWave (float x)
{
    return std::sin (x);
}

inline float sawWave (float x)
{
    return x / juce::MathConstants<float>::pi;
}

inline float squareWave (float x)
{
    return x < 0.0f ? -1.0f : 1.0f;
}

using Waveform = float (*) (float);

struct VoiceSettings
{
    float cutoffHz = 6000.0f;
    float resonance = 0.2f;
    juce::ADSR::Parameters envelope { 0.005f, 0.05f, 0.7f, 0.02f };
    int waveform = 1;
    float glideMs = 50.0f;
};

//==============================================================================
// A voice assembled by hand from the framework parts: oscillator -> ladder LPF24
// -> unity gain -> ADSR, with a multiplicative glide handing the oscillator one
// value per sample. A SynthVoice must match it sample for sample.
class ReferenceVoice
{
public:
    explicit ReferenceVoice (Waveform waveform, const VoiceSettings& settings = {})
    {
        const juce::dsp::ProcessSpec spec { testSampleRate, 1, 1 };

        osc.initialise (waveform, 0);
        osc.prepare (spec);
        filter.setMode (juce::dsp::LadderFilterMode::LPF24);
        filter.prepare (spec);
        filter.setCutoffFrequencyHz (settings.cutoffHz);
        filter.setResonance (settings.resonance);
        adsr.setSampleRate (testSampleRate);
        adsr.setParameters (settings.envelope);
    }

    // A new note: the oscillator ramps (its own linear ramp) to the note and the envelope attacks.
    void noteOn (int midiNoteNumber)
    {
        const auto frequency = noteHz (midiNoteNumber);
        glide.setCurrentAndTargetValue (frequency);
        osc.setFrequency (frequency);
        adsr.noteOn();
    }

    void noteOff()
    {
        adsr.noteOff();
    }

    void stop()
    {
        adsr.reset();
    }

    // A geometric run of lengthSamples values from where the glide stands to the note.
    void glideTo (int midiNoteNumber, int lengthSamples)
    {
        const auto from = glide.getCurrentValue();
        glide.reset (lengthSamples);
        glide.setCurrentAndTargetValue (from);
        glide.setTargetValue (noteHz (midiNoteNumber));
    }

    // A glide of no length: the oscillator is handed the note at once.
    void jumpTo (int midiNoteNumber)
    {
        const auto frequency = noteHz (midiNoteNumber);
        glide.setCurrentAndTargetValue (frequency);
        osc.setFrequency (frequency);
    }

    float nextSample()
    {
        if (glide.isSmoothing())
            osc.setFrequency (glide.getNextValue());

        float sample = osc.processSample (0.0f);

        float* channel[] = { &sample };
        juce::dsp::AudioBlock<float> block (channel, 1, 1);
        filter.process (juce::dsp::ProcessContextReplacing<float> (block));

        return sample * 1.0f * adsr.getNextSample();
    }

    std::vector<float> render (int numSamples)
    {
        std::vector<float> out;
        out.reserve ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
            out.push_back (nextSample());

        return out;
    }

    juce::dsp::Oscillator<float> osc;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> glide;
    juce::dsp::LadderFilter<float> filter;
    juce::ADSR adsr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceVoice)
};

//==============================================================================
// A synthesiser with SynthVoices, prepared and driven the way the processor does
// it: every block first hands each voice the current settings, then renders.
template <typename SynthType>
class SynthRig
{
public:
    struct Action
    {
        int position;
        std::function<void()> run;
    };

    struct TimedMidi
    {
        int position;
        juce::MidiMessage message;
    };

    explicit SynthRig (int numVoices, const VoiceSettings& initialSettings = {}, int channels = 2,
                       int maximumBlockSize = 512, bool prepareVoices = true)
        : settings (initialSettings)
        , numChannels (channels)
    {
        synth.addSound (juce::SynthesiserSound::Ptr (new SynthSound()));

        for (int i = 0; i < numVoices; ++i)
            synth.addVoice (new SynthVoice());

        synth.setCurrentPlaybackSampleRate (testSampleRate);

        if (prepareVoices)
        {
            for (int i = 0; i < numVoices; ++i)
                voice (i).prepareToPlay (testSampleRate, maximumBlockSize, numChannels);

            applySettings();
        }
    }

    SynthVoice& voice (int index)
    {
        return *dynamic_cast<SynthVoice*> (synth.getVoice (index));
    }

    void applySettings()
    {
        for (int i = 0; i < synth.getNumVoices(); ++i)
        {
            auto& v = voice (i);
            v.updateFilter (settings.cutoffHz, settings.resonance);
            v.updateADSR (settings.envelope);
            v.updateOscType (settings.waveform);
            v.setGlideTime (settings.glideMs);
        }
    }

    // Renders numSamples in blocks of at most blockSize. A block is cut short where
    // an action is due, so actions run exactly at their sample position; MIDI
    // positions count from the start of this call.
    juce::AudioBuffer<float> render (int numSamples, int blockSize = 512, const std::vector<TimedMidi>& midi = {},
                                     const std::vector<Action>& actions = {})
    {
        juce::AudioBuffer<float> out (numChannels, numSamples);
        out.clear();

        size_t nextAction = 0;

        for (int position = 0; position < numSamples;)
        {
            while (nextAction < actions.size() && actions[nextAction].position <= position)
                actions[nextAction++].run();

            auto end = juce::jmin (position + blockSize, numSamples);

            if (nextAction < actions.size())
                end = juce::jmin (end, actions[nextAction].position);

            juce::MidiBuffer blockMidi;

            for (const auto& event : midi)
                if (event.position >= position && event.position < end)
                    blockMidi.addEvent (event.message, event.position - position);

            applySettings();

            juce::AudioBuffer<float> block (numChannels, end - position);
            block.clear();
            synth.renderNextBlock (block, blockMidi, 0, end - position);

            for (int ch = 0; ch < numChannels; ++ch)
                out.copyFrom (ch, position, block, ch, 0, end - position);

            position = end;
        }

        while (nextAction < actions.size())
            actions[nextAction++].run();

        return out;
    }

    SynthType synth;
    VoiceSettings settings;
    int numChannels;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthRig)
};

//==============================================================================
inline std::vector<float> channelSamples (const juce::AudioBuffer<float>& buffer, int channel)
{
    const auto* data = buffer.getReadPointer (channel);
    return { data, data + buffer.getNumSamples() };
}

inline void append (std::vector<float>& destination, const std::vector<float>& source)
{
    destination.insert (destination.end(), source.begin(), source.end());
}

// Bit-exact comparison that names the first sample that differs.
inline ::testing::AssertionResult samplesMatch (const std::vector<float>& actual, const std::vector<float>& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "length " << actual.size() << " differs from expected " << expected.size();

    for (size_t i = 0; i < actual.size(); ++i)
        if (! juce::exactlyEqual (actual[i], expected[i]))
            return ::testing::AssertionFailure() << "sample " << i << " is " << actual[i] << ", expected "
                                                 << expected[i] << " (difference " << actual[i] - expected[i] << ")";

    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult channelsMatch (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
        if (auto result = samplesMatch (channelSamples (buffer, ch), channelSamples (buffer, 0)); ! result)
            return result << " on channel " << ch;

    return ::testing::AssertionSuccess();
}

// Names each case of a parameterised test after its table entry's name field.
struct CaseName
{
    template <typename Case>
    std::string operator() (const ::testing::TestParamInfo<Case>& paramInfo) const
    {
        return paramInfo.param.name;
    }
};

inline bool allZero (const std::vector<float>& samples)
{
    for (auto s : samples)
        if (! juce::exactlyEqual (s, 0.0f))
            return false;

    return true;
}
} // namespace korvaneTest
