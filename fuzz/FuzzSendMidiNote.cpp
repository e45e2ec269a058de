// The page's "sendMidiNote" call: the input is the JSON the page passes (an
// array is the argument list, anything else a single argument), converted by
// WebBridge::sendMidiNote and merged into the next block by processBlock.
//
// Checked for every input: no crash or undefined behaviour on the way, every
// event merged into the block is a note on or off on channel 1 with a note in
// 0..127 inside the block, and the block's samples are finite.

#include "FuzzSupport.h"

#include "editor/PageNotes.h"
#include "editor/WebBridge.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

// One processor for the whole run: building it for each input would dominate the time.
struct Fixture
{
    Fixture()
    {
        processor.prepareToPlay (sampleRate, blockSize);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    KorvaneAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fixture)
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// Every input starts with all voices silent, nothing queued and every key on
// channel 1 down, so that a note-off from the page has a key to release.
void startFresh (Fixture& f)
{
    auto& keyboard = f.processor.getKeyboardState();
    keyboard.reset();

    for (int note = 0; note < 128; ++note)
        keyboard.noteOn (1, note, 1.0f);

    f.midi.clear();
    keyboard.processNextMidiBuffer (f.midi, 0, blockSize, true);
    f.midi.clear();

    f.processor.getSynth().allNotesOff (0, false);
}

void checkMergedEvents (const juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        const auto describe = [&] { return juce::String::toHexString (metadata.data, metadata.numBytes); };

        if (metadata.numBytes != 3 || ! message.isNoteOnOrOff())
            FuzzSupport::fail ("a merged event is not a note on or off: " + describe());

        if (message.getChannel() != 1)
            FuzzSupport::fail ("a merged note is not on channel 1: " + describe());

        if (! juce::isPositiveAndBelow (message.getNoteNumber(), 128) || (metadata.data[2] & 0x80) != 0)
            FuzzSupport::fail ("a merged note has a bad note or velocity: " + describe());

        if (! juce::isPositiveAndBelow (metadata.samplePosition, blockSize))
            FuzzSupport::fail ("a merged note lies outside the block at " + juce::String (metadata.samplePosition));
    }
}

void checkFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                FuzzSupport::fail ("the block has a sample that is not finite");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::installAssertionLogger();
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& f = fixture();
    startFresh (f);

    // The page's JSON is always valid UTF-8; other bytes are read as Latin-1.
    const auto parsed = juce::JSON::parse (FuzzSupport::textFrom (data, size));
    juce::Array<juce::var> arguments;

    if (const auto* list = parsed.getArray())
        arguments = *list;
    else
        arguments.add (parsed);

    PageNotes notes { f.processor };
    WebBridge::sendMidiNote (notes, arguments);

    f.buffer.clear();
    f.processor.processBlock (f.buffer, f.midi);

    checkMergedEvents (f.midi);
    checkFinite (f.buffer);
    return 0;
}
