#include "engine/WubEngine.h"

#include <cmath>

void WubEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    filter.prepare (spec);
    filter.setMode (juce::dsp::LadderFilterMode::LPF24);
    filter.setResonance (0.5f);
    lfoPhase = 0.0;
}

void WubEngine::setFilterType (int wubFilterIndex)
{
    filter.setMode (wubFilterIndex == 1 ? juce::dsp::LadderFilterMode::BPF24 : juce::dsp::LadderFilterMode::LPF24);
}

void WubEngine::process (juce::AudioBuffer<float>& buffer, float lfoRateHz, float depth, float centreHz)
{
    const auto increment = (double) lfoRateHz / sampleRate;
    const auto numSamples = buffer.getNumSamples();
    const auto swing = centreHz * depth;

    // The filter runs one sample at a time, in place, so that every sample is
    // filtered with its own cutoff and one cutoff serves all channels.
    juce::dsp::AudioBlock<float> block (buffer);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto lfo = (float) std::sin (6.283185307179586 * lfoPhase);

        lfoPhase += increment;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;

        const auto cutoff = std::fma (lfo, swing, centreHz);
        filter.setCutoffFrequencyHz (juce::jlimit (20.0f, 20000.0f, cutoff));

        auto oneSample = block.getSubBlock ((size_t) i, 1);
        filter.process (juce::dsp::ProcessContextReplacing<float> (oneSample));
    }
}
