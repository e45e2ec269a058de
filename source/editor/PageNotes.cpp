#include "editor/PageNotes.h"

#include "processor/PluginProcessor.h"

PageNotes::PageNotes (KorvaneAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

void PageNotes::play (int midiNoteNumber, int velocity, bool isNoteOn)
{
    processor.handleWebMidiEvent (midiNoteNumber, velocity, isNoteOn);

    // The keyboard state plays no other note numbers.
    if (! juce::isPositiveAndBelow (midiNoteNumber, (int) held.size()))
        return;

    // A note-on without velocity ends the note in the synthesiser, as a note-off does.
    held[(size_t) midiNoteNumber] = isNoteOn && velocity > 0;
}

void PageNotes::releaseAll()
{
    for (size_t note = 0; note < held.size(); ++note)
        if (held[note])
            processor.handleWebMidiEvent ((int) note, 0, false);

    held.reset();
}
