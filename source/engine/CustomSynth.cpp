#include "engine/CustomSynth.h"

#include "engine/SynthVoice.h"

CustomSynth::CustomSynth()
{
    heldNotes.ensureStorageAllocated (everyMidiNote);
}

void CustomSynth::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    if (legatoEnabled && getNumVoices() > 0)
    {
        heldNotes.add (midiNoteNumber);

        auto* voice = getVoice (0);

        if (voice->isVoiceActive())
        {
            if (auto* synthVoice = dynamic_cast<SynthVoice*> (voice))
                synthVoice->triggerGlide (midiNoteNumber);

            return;
        }

        legatoNote = midiNoteNumber;
    }

    juce::Synthesiser::noteOn (midiChannel, midiNoteNumber, velocity);
}

void CustomSynth::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    if (legatoEnabled)
    {
        heldNotes.removeAllInstancesOf (midiNoteNumber);

        if (heldNotes.isEmpty())
        {
            // Voice 0 is known to the framework by the note it was started with.
            juce::Synthesiser::noteOff (midiChannel, legatoNote, velocity, allowTailOff);
            legatoNote = -1;
            return;
        }

        auto* voice = getVoice (0);

        if (voice != nullptr && voice->isVoiceActive())
        {
            if (auto* synthVoice = dynamic_cast<SynthVoice*> (voice))
                synthVoice->triggerGlide (heldNotes.getLast());

            return;
        }
    }

    juce::Synthesiser::noteOff (midiChannel, midiNoteNumber, velocity, allowTailOff);
}
