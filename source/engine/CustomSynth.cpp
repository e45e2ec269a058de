#include "engine/CustomSynth.h"

#include "engine/SynthVoice.h"

#include <utility>

CustomSynth::CustomSynth()
{
    heldNotes.ensureStorageAllocated (everyMidiNote);
}

SynthVoice* CustomSynth::getPhraseVoice()
{
    if (legatoNote < 0 || getNumVoices() == 0)
        return nullptr;

    auto* voice = dynamic_cast<SynthVoice*> (getVoice (0));

    if (voice == nullptr || voice->getCurrentlyPlayingNote() != legatoNote ||
        ! voice->isPlayingChannel (legatoChannel) || voice->isInRelease())
        return nullptr;

    return voice;
}

void CustomSynth::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    if (legatoEnabled && getNumVoices() > 0)
    {
        heldNotes.add (midiNoteNumber);

        if (auto* phraseVoice = getPhraseVoice())
        {
            phraseVoice->triggerGlide (midiNoteNumber);
            return;
        }

        // A new phrase, with an attack of its own: gliding a voice that is fading
        // out, or that another mode started, would leave the key silent once it
        // has faded.
        legatoNote = midiNoteNumber;
        legatoChannel = midiChannel;

        if (restartPhraseVoice (midiChannel, midiNoteNumber, velocity))
            return;
    }

    juce::Synthesiser::noteOn (midiChannel, midiNoteNumber, velocity);
}

bool CustomSynth::restartPhraseVoice (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (lock);

    auto* voice = dynamic_cast<SynthVoice*> (getVoice (0));

    if (voice == nullptr || ! voice->isVoiceActive())
        return false;

    juce::SynthesiserSound* sound = nullptr;

    for (auto* candidate : sounds)
    {
        if (candidate->appliesToNote (midiNoteNumber) && candidate->appliesToChannel (midiChannel) &&
            voice->canPlaySound (candidate))
        {
            sound = candidate;
            break;
        }
    }

    if (sound == nullptr)
        return false;

    // As the framework's noteOn does, a voice still ringing with this note is let go first.
    for (int i = 1; i < getNumVoices(); ++i)
    {
        auto* other = getVoice (i);

        if (other->getCurrentlyPlayingNote() == midiNoteNumber && other->isPlayingChannel (midiChannel))
            stopVoice (other, 1.0f, true);
    }

    // Cutting voice 0 and attacking from silence would click at every seam of a
    // line played back to back; the new attack rises from where the sound stands.
    voice->restartFromCurrentLevel();
    startVoice (voice, sound, midiChannel, midiNoteNumber, velocity);
    return true;
}

void CustomSynth::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    // The stack follows note-offs whatever the mode, so that switching legato off
    // and on while keys are down leaves no note sounding once they are all up.
    const auto numStacked = heldNotes.size();
    heldNotes.removeAllInstancesOf (midiNoteNumber);
    const auto wasStacked = heldNotes.size() < numStacked;

    if (wasStacked && heldNotes.isEmpty() && legatoNote >= 0)
    {
        const auto phraseNote = std::exchange (legatoNote, -1);
        juce::Synthesiser::noteOff (legatoChannel, phraseNote, velocity, allowTailOff);

        if (midiNoteNumber == phraseNote && midiChannel == legatoChannel)
            return;
    }
    else if (auto* phraseVoice = getPhraseVoice())
    {
        if (wasStacked)
            phraseVoice->triggerGlide (heldNotes.getLast());

        // The phrase's voice answers only to the phrase.
        if (midiNoteNumber == legatoNote && midiChannel == legatoChannel)
            return;
    }

    // A note that legato mode never took ends under its own number and channel.
    juce::Synthesiser::noteOff (midiChannel, midiNoteNumber, velocity, allowTailOff);
}

void CustomSynth::cutEveryNote()
{
    // The framework's all-notes-off also lets go of the sustain pedals; a voice
    // forgets its sostenuto when it next starts.
    allNotesOff (0, false);
    heldNotes.clearQuick();
    legatoNote = -1;
}
