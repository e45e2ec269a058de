#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The one sound every voice plays: it applies to every note on every channel.
class SynthSound : public juce::SynthesiserSound
{
public:
    SynthSound() = default;
    ~SynthSound() override = default;

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int midiChannel) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthSound)
};
