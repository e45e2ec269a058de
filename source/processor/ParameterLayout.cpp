/*
 * Builds the plug-in's fifteen parameters: small helpers wrap the framework's float, choice and
 * bool parameter types, each under an ID paired with the one shared version hint, and
 * createParameterLayout lists them in a fixed order and moves them into a layout. Float ranges are
 * either skewed, giving the low end of the range more of the control's travel, or linear.
 */
#include "processor/ParameterLayout.h"

#include <memory>
#include <vector>

namespace
{
// Every parameter carries the same version hint from ParameterIds.
juce::ParameterID idOf (const char* id)
{
    return { id, ParameterIds::versionHint };
}

std::unique_ptr<juce::RangedAudioParameter> makeFloat (const char* id, const char* name,
                                                       juce::NormalisableRange<float> range, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (idOf (id), name, range, defaultValue,
                                                        juce::AudioParameterFloatAttributes());
}

// The final false makes the skew one-sided, bending from the start of the range rather than around
// its midpoint.
juce::NormalisableRange<float> skewed (float start, float end, float interval, float skew)
{
    return { start, end, interval, skew, false };
}

// Without a skew, values snap evenly to the interval: 0 to 1 in steps of 0.01 gives 101 positions.
juce::NormalisableRange<float> linear (float start, float end, float interval)
{
    return { start, end, interval };
}

// The stored raw value is the chosen index as a float, which the processor truncates back to an
// int.
std::unique_ptr<juce::RangedAudioParameter> makeChoice (const char* id, const char* name,
                                                        const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (idOf (id), name, choices, defaultIndex,
                                                         juce::AudioParameterChoiceAttributes());
}

// The raw value is 0 or 1; the processor tests it against 0.5.
std::unique_ptr<juce::RangedAudioParameter> makeSwitch (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (idOf (id), name, defaultValue,
                                                       juce::AudioParameterBoolAttributes());
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace id = ParameterIds;

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    // With skew 0.3 the halfway point of the control maps to 20 + 19980 × 0.5^(1/0.3) ≈ 20 + 19980
    // × 0.099 ≈ 2002 Hz, so the 2000 Hz default sits near the middle.
    parameters.push_back (makeFloat (id::cutoff, "Cutoff", skewed (20.0f, 20000.0f, 1.0f, 0.3f), 2000.0f));
    parameters.push_back (makeFloat (id::resonance, "Resonance", linear (0.0f, 1.0f, 0.01f), 0.1f));
    parameters.push_back (makeFloat (id::attack, "Attack", skewed (0.001f, 5.0f, 0.01f, 0.3f), 0.01f));
    parameters.push_back (makeFloat (id::decay, "Decay", skewed (0.001f, 5.0f, 0.01f, 0.3f), 0.1f));
    parameters.push_back (makeFloat (id::sustain, "Sustain", linear (0.0f, 1.0f, 0.01f), 1.0f));
    parameters.push_back (makeFloat (id::release, "Release", skewed (0.001f, 5.0f, 0.01f, 0.3f), 1.0f));
    // The choice order must match the voice's waveform indices: 0 sine, 1 saw, 2 square; the
    // default picks saw.
    parameters.push_back (makeChoice (id::oscType, "Osc Type", { "Sine", "Saw", "Square" }, 1));
    parameters.push_back (makeSwitch (id::legato, "Legato", false));
    // A glide time of 0 gives a glide length of 0 samples, and the voice then jumps straight to
    // the new pitch.
    parameters.push_back (makeFloat (id::glideTime, "Glide Time", skewed (0.0f, 1000.0f, 1.0f, 0.3f), 50.0f));
    parameters.push_back (makeSwitch (id::wubEnabled, "Wub Enabled", false));
    parameters.push_back (makeFloat (id::wubRate, "Wub Rate", skewed (0.1f, 20.0f, 0.01f, 0.5f), 2.0f));
    parameters.push_back (makeFloat (id::wubDepth, "Wub Depth", linear (0.0f, 1.0f, 0.01f), 0.8f));
    parameters.push_back (makeFloat (id::wubCenter, "Wub Center", skewed (100.0f, 4000.0f, 1.0f, 0.4f), 500.0f));
    parameters.push_back (makeFloat (id::wubResonance, "Wub Resonance", linear (0.0f, 1.0f, 0.01f), 0.5f));
    // Index 1 selects the band-pass mode in WubEngine::setFilterType; any other index gives the
    // low-pass.
    parameters.push_back (makeChoice (id::wubFilterType, "Wub Filter", { "LPF", "BPF" }, 0));

    // The parameters are moved, not copied, since each is held by a unique_ptr.
    return { std::make_move_iterator (parameters.begin()), std::make_move_iterator (parameters.end()) };
}
