#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class SynthVoice;

// The framework's polyphonic synthesiser with a legato mode: while legato is on,
// held notes are stacked and voice 0 glides between them instead of re-attacking.
class CustomSynth : public juce::Synthesiser
{
public:
    CustomSynth();
    ~CustomSynth() override = default;

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) override;

    // Cuts every voice at once, without release, and forgets every held key and
    // pedal: after a stretch in which note-offs may have been lost, nothing is
    // left to wait for one.
    void cutEveryNote();

    bool legatoEnabled = false;
    float glideTimeMs = 50.0f;

private:
    // Voice 0, while it sounds the phrase's first note with no release begun.
    SynthVoice* getPhraseVoice();

    // Starts a new phrase on voice 0 while it still sounds, from the level it has
    // reached; false when voice 0 is idle and the framework's noteOn starts it.
    bool restartPhraseVoice (int midiChannel, int midiNoteNumber, float velocity);

    // Room for every MIDI note is reserved up front and never given back, so the
    // audio thread only allocates when notes are stacked more than once beyond
    // that. The array reserves half again of what it is asked for, and is told
    // never to shrink below what it reserved.
    static constexpr int everyMidiNote = 128;
    static constexpr int reservedCapacity = (everyMidiNote + everyMidiNote / 2 + 8) & ~7;

    juce::Array<int, juce::DummyCriticalSection, reservedCapacity> heldNotes;

    // The note and channel a phrase started voice 0 with: the framework knows the
    // voice by them until the phrase's last note-off releases it.
    int legatoNote = -1;
    int legatoChannel = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomSynth)
};
