#pragma once

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Small shared tools for driving a processor the way a host does: one
// parameter write, one block, then look at what came out.
namespace TestHelpers
{
inline constexpr double sampleRate = 44100.0;
inline constexpr int blockSize = 512;

// Every processor starts the parameter state's timer, which belongs to a
// message manager. No message loop runs here, so no callback fires behind a
// test's back; needs no display.
class WithMessageManager : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

inline juce::RangedAudioParameter& parameterOf (KorvaneAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}

// Writes a value in the parameter's own units, as a host automation lane would.
inline void setRawValue (KorvaneAudioProcessor& processor, const char* id, float rawValue)
{
    auto& parameter = parameterOf (processor, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (rawValue));
}

// The value the audio thread reads.
inline float rawValueOf (KorvaneAudioProcessor& processor, const char* id)
{
    return processor.valueTreeState.getRawParameterValue (id)->load();
}

inline juce::AudioBuffer<float> processBlock (KorvaneAudioProcessor& processor, juce::MidiBuffer& midi,
                                              int numSamples = blockSize, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    processor.processBlock (buffer, midi);
    return buffer;
}

inline juce::AudioBuffer<float> processBlock (KorvaneAudioProcessor& processor)
{
    juce::MidiBuffer midi;
    return processBlock (processor, midi);
}

inline juce::AudioBuffer<float> processBlockWithNoteOn (KorvaneAudioProcessor& processor, int note, int numChannels = 2)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    return processBlock (processor, midi, blockSize, numChannels);
}

inline bool isExactlySilent (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! juce::exactlyEqual (buffer.getSample (ch, i), 0.0f))
                return false;

    return true;
}

inline float peakOf (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumSamples() > 0 ? buffer.getMagnitude (0, buffer.getNumSamples()) : 0.0f;
}

struct TimedMessage
{
    int samplePosition;
    juce::MidiMessage message;
};

inline std::vector<TimedMessage> messagesIn (const juce::MidiBuffer& midi)
{
    std::vector<TimedMessage> result;

    for (const auto metadata : midi)
        result.push_back ({ metadata.samplePosition, metadata.getMessage() });

    return result;
}

inline int countActiveVoices (KorvaneAudioProcessor& processor)
{
    auto& synth = processor.getSynth();
    int count = 0;

    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (synth.getVoice (i)->isVoiceActive())
            ++count;

    return count;
}

// True while some voice plays the note with its key still down.
inline bool isNoteHeld (KorvaneAudioProcessor& processor, int note)
{
    auto& synth = processor.getSynth();

    for (int i = 0; i < synth.getNumVoices(); ++i)
    {
        auto* voice = synth.getVoice (i);

        if (voice->isVoiceActive() && voice->getCurrentlyPlayingNote() == note && voice->isKeyDown())
            return true;
    }

    return false;
}
} // namespace TestHelpers
