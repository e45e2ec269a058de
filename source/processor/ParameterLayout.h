#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The fifteen parameter IDs, shared by the layout, the per-block reads, the
// saved state and the editor's relays.
namespace ParameterIds
{
inline constexpr const char* cutoff = "cutoff";
inline constexpr const char* resonance = "resonance";
inline constexpr const char* attack = "attack";
inline constexpr const char* decay = "decay";
inline constexpr const char* sustain = "sustain";
inline constexpr const char* release = "release";
inline constexpr const char* oscType = "oscType";
inline constexpr const char* legato = "legato";
inline constexpr const char* glideTime = "glideTime";
inline constexpr const char* wubEnabled = "wubEnabled";
inline constexpr const char* wubRate = "wubRate";
inline constexpr const char* wubDepth = "wubDepth";
inline constexpr const char* wubCenter = "wubCenter";
inline constexpr const char* wubResonance = "wubResonance";
inline constexpr const char* wubFilterType = "wubFilterType";

inline constexpr int versionHint = 1;
} // namespace ParameterIds

// Builds the fifteen parameters in table order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
