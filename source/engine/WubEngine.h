#pragma once

#include <juce_dsp/juce_dsp.h>

// The wub effect: a 24 dB/oct ladder filter (low-pass or band-pass) whose cutoff
// a sine LFO sweeps around a centre frequency, recomputed for every sample.
class WubEngine
{
public:
    WubEngine() = default;
    ~WubEngine() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void setFilterType (int wubFilterIndex);
    void process (juce::AudioBuffer<float>& buffer, float lfoRateHz, float depth, float centreHz);

    juce::dsp::LadderFilter<float> filter;
    double sampleRate = 44100.0;
    double lfoPhase = 0.0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WubEngine)
};
