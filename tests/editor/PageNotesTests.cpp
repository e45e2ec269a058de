#include "editor/PageNotes.h"

#include "processor/PluginProcessor.h"
#include "processor/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class PageNotesRelease : public TestHelpers::WithMessageManager
{
};

struct PlayedNote
{
    int note;
    int velocity;
    bool isNoteOn;
};

struct ReleaseCase
{
    const char* name;
    std::vector<PlayedNote> played;
    std::vector<int> expectedNoteOffs;
};

// What the page played before it went, and the note-offs that letting go of it queues: one for
// each note still on, none for a note the page ended itself, with a note-on without velocity or
// outside MIDI's range.
TEST_F (PageNotesRelease, EndsOnlyTheNotesStillOn)
{
    const ReleaseCase cases[] {
        { "one note held", { { 60, 100, true } }, { 60 } },
        { "a chord, one let go",
          { { 60, 100, true }, { 64, 90, true }, { 67, 80, true }, { 64, 0, false } },
          { 60, 67 } },
        { "every note let go", { { 60, 100, true }, { 60, 0, false } }, {} },
        { "a note-on without velocity", { { 60, 100, true }, { 60, 0, true } }, {} },
        { "notes outside MIDI's range", { { -1, 100, true }, { 128, 100, true } }, {} },
        { "a note played twice", { { 60, 100, true }, { 60, 90, true } }, { 60 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KorvaneAudioProcessor processor;
        processor.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);
        PageNotes notes { processor };

        for (const auto& played : c.played)
            notes.play (played.note, played.velocity, played.isNoteOn);

        TestHelpers::processBlock (processor);

        notes.releaseAll();
        juce::MidiBuffer midi;
        TestHelpers::processBlock (processor, midi);

        std::vector<int> noteOffs;

        for (const auto& message : TestHelpers::messagesIn (midi))
        {
            EXPECT_TRUE (message.message.isNoteOff (false));
            EXPECT_EQ (message.message.getChannel(), 1);
            noteOffs.push_back (message.message.getNoteNumber());
        }

        EXPECT_EQ (noteOffs, c.expectedNoteOffs);

        // Let go of once: a second time queues nothing.
        notes.releaseAll();
        juce::MidiBuffer again;
        TestHelpers::processBlock (processor, again);
        EXPECT_TRUE (TestHelpers::messagesIn (again).empty());
    }
}
} // namespace
