/*
 * Checks the bridge from the page to the processor. Each case gives WebBridge::sendMidiNote an
 * argument list through a PageNotes wrapper over a freshly prepared processor. It then processes
 * one block and expects either no MIDI or exactly one message at sample 0 on channel 1 with the
 * expected note and velocity. The cases cover argument counts, numbers given as text or fractions,
 * how the on/off flag's values read as on or off, null values, notes outside MIDI's range, and
 * numbers beyond int. A second test expects provideResource to serve nothing for the root, index
 * and empty paths.
 */
#include "editor/WebBridge.h"

#include "editor/PageNotes.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
class WebBridgeFunctions : public TestHelpers::WithMessageManager
{
};

// What a case expects the block after the call to hold: no message, one note-on or one note-off.
enum class Queued
{
    nothing,
    noteOn,
    noteOff
};

struct BridgeCase
{
    const char* name;
    juce::Array<juce::var> arguments;
    // Set for every note-off case and for the cases with too few values, so that note 60 is
    // already sounding before the bridge is called.
    bool note60AlreadyOn;
    Queued expected;
    // Checked only when a message is expected; the velocity is compared only for note-ons.
    int note;
    int velocity;
};

// Used as the on/off flag, an empty array and an empty object are both expected to count as on.
juce::var emptyArray()
{
    return juce::var (juce::Array<juce::var>());
}

juce::var emptyObject()
{
    return juce::var (new juce::DynamicObject());
}

TEST_F (WebBridgeFunctions, SendMidiNoteConvertsThePagesValues)
{
    // Worked examples from the table: 60.9 gives note 60, not 61; velocity 300 is held at 127;
    // text "+-64" gives note 0 yet still plays; text " -64" plays nothing, as note -1 does.
    const BridgeCase cases[] = {
        { "note on", { 60, 100, true }, false, Queued::noteOn, 60, 100 },
        { "no values", {}, true, Queued::nothing, 0, 0 },
        { "two values", { 60, 100 }, true, Queued::nothing, 0, 0 },
        { "four values", { 60, 100, true, 1 }, false, Queued::nothing, 0, 0 },
        { "fractional note", { 60.9, 100, true }, false, Queued::noteOn, 60, 100 },
        { "note as text", { "64", 100, true }, false, Queued::noteOn, 64, 100 },
        { "text without a number", { "abc", 100, true }, false, Queued::noteOn, 0, 100 },
        { "velocity above range", { 60, 300, true }, false, Queued::noteOn, 60, 127 },
        { "flag yes", { 60, 100, "yes" }, false, Queued::noteOn, 60, 100 },
        { "flag TRUE", { 60, 100, "TRUE" }, false, Queued::noteOn, 60, 100 },
        { "flag 2", { 60, 100, 2 }, false, Queued::noteOn, 60, 100 },
        { "flag array", { 60, 100, emptyArray() }, false, Queued::noteOn, 60, 100 },
        { "flag object", { 60, 100, emptyObject() }, false, Queued::noteOn, 60, 100 },
        { "flag false", { 60, 100, false }, true, Queued::noteOff, 60, 0 },
        { "flag text false", { 60, 100, "false" }, true, Queued::noteOff, 60, 0 },
        { "flag no", { 60, 100, "no" }, true, Queued::noteOff, 60, 0 },
        { "flag 0", { 60, 100, 0 }, true, Queued::noteOff, 60, 0 },
        { "flag 0.0", { 60, 100, 0.0 }, true, Queued::noteOff, 60, 0 },
        { "flag null", { 60, 100, juce::var() }, true, Queued::noteOff, 60, 0 },
        { "note null", { juce::var(), 100, true }, false, Queued::noteOn, 0, 100 },
        { "velocity null", { 60, juce::var(), true }, false, Queued::noteOn, 60, 0 },
        { "note -1", { -1, 100, true }, false, Queued::nothing, 0, 0 },
        { "note 128", { 128, 100, true }, false, Queued::nothing, 0, 0 },
        { "note as text with a plus", { "+64", 100, true }, false, Queued::noteOn, 64, 100 },
        { "velocity as text with a plus", { 60, " +90", true }, false, Queued::noteOn, 60, 90 },
        { "note as text with two signs", { "+-64", 100, true }, false, Queued::noteOn, 0, 100 },
        { "note as negative text", { " -64", 100, true }, false, Queued::nothing, 0, 0 },
        { "flag as text +1", { 60, 100, "+1" }, false, Queued::noteOn, 60, 100 },
        { "flag as text +0", { 60, 100, "+0" }, true, Queued::noteOff, 60, 0 },
        // Beyond int's range numbers saturate: far too high a note plays nothing, far too
        // high a velocity plays at full velocity, and a note-off ignores its velocity.
        { "note beyond int", { 3.0e22, 100, true }, false, Queued::nothing, 0, 0 },
        { "note as text beyond int", { "4294967356", 100, true }, false, Queued::nothing, 0, 0 },
        { "note as a wide integer", { (juce::int64) 4294967356, 100, true }, false, Queued::nothing, 0, 0 },
        { "velocity beyond int", { 60, 1.0e10, true }, false, Queued::noteOn, 60, 127 },
        { "velocity as a wide integer", { 60, (juce::int64) 4294967396, true }, false, Queued::noteOn, 60, 127 },
        { "note-off velocity beyond int", { 60, 1.0e10, false }, true, Queued::noteOff, 60, 0 },
        { "note-off velocity below int", { 60, -1.0e300, false }, true, Queued::noteOff, 60, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KorvaneAudioProcessor processor;
        processor.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);

        // The first block takes this direct note-on out of the queue, so the block read below
        // holds only what the bridge queues.
        if (c.note60AlreadyOn)
        {
            processor.handleWebMidiEvent (60, 100, true);
            TestHelpers::processBlock (processor);
        }

        PageNotes notes { processor };
        WebBridge::sendMidiNote (notes, c.arguments);

        juce::MidiBuffer midi;
        TestHelpers::processBlock (processor, midi);
        const auto messages = TestHelpers::messagesIn (midi);

        if (c.expected == Queued::nothing)
        {
            EXPECT_TRUE (messages.empty());
            continue;
        }

        // ASSERT_EQ returns from the whole test on failure, so a wrong count also skips every case
        // after this one.
        ASSERT_EQ (messages.size(), 1u);
        const auto& message = messages[0].message;
        EXPECT_EQ (messages[0].samplePosition, 0);
        EXPECT_EQ (message.getChannel(), 1);
        EXPECT_EQ (message.getNoteNumber(), c.note);

        if (c.expected == Queued::noteOn)
        {
            EXPECT_TRUE (message.isNoteOn (true));
            EXPECT_EQ (message.getVelocity(), c.velocity);
        }
        else
        {
            // With false, a note-on of velocity 0 does not pass, so a note-off case needs a true
            // note-off; its velocity is not checked.
            EXPECT_TRUE (message.isNoteOff (false));
        }
    }
}

// Each path, the empty one included, must give an empty optional.
TEST_F (WebBridgeFunctions, ServesNoResources)
{
    for (const auto* path : { "/", "/index.html", "" })
        EXPECT_FALSE (WebBridge::provideResource (path).has_value()) << "path \"" << path << "\"";
}
} // namespace
