#pragma once

#include <bitset>

class KorvaneAudioProcessor;

// The notes that the page has turned on and not yet off. The page sends its own note-offs while
// it can; when it goes without having done so (the editor is closed), the editor lets go of the
// rest here. Message thread only, as the page's calls are.
class PageNotes
{
public:
    explicit PageNotes (KorvaneAudioProcessor& processorToUse);

    // Queues the note as the page played it (velocity 0..127), and remembers whether it is on.
    void play (int midiNoteNumber, int velocity, bool isNoteOn);

    // A note-off through the keyboard state for every note still on, so that each releases
    // over the release time as if its key had been let go.
    void releaseAll();

private:
    KorvaneAudioProcessor& processor;
    std::bitset<128> held;
};
