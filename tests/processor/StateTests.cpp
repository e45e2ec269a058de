/*
 * Tests the saved-state blob and how it restores. A save is the 4-byte magic "VC2!", a
 * little-endian 32-bit text length, the UTF-8 XML text, and a zero byte at the end. Each test
 * changes or builds a blob, restores it into the fixture's processor, and compares parameter
 * values read from the audio-thread atomics, or the XML of the next save. The helpers take the
 * text back out by skipping the 8-byte header and the final zero, so any blob they read has to
 * keep that layout.
 */
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace
{
// Same order as the processor registers its parameters; Snapshot slots and failure messages use
// this order.
constexpr const char* tableOrderIds[] = { "cutoff",  "resonance", "attack",    "decay",        "sustain",
                                          "release", "oscType",   "legato",    "glideTime",    "wubEnabled",
                                          "wubRate", "wubDepth",  "wubCenter", "wubResonance", "wubFilterType" };

// The tree keeps its children sorted by ID.
constexpr const char* savedOrderIds[] = { "attack",   "cutoff",     "decay",         "glideTime", "legato",
                                          "oscType",  "release",    "resonance",     "sustain",   "wubCenter",
                                          "wubDepth", "wubEnabled", "wubFilterType", "wubRate",   "wubResonance" };

// A parameter value in its own units, such as Hz or seconds, not normalised 0 to 1.
struct RawValue
{
    const char* id;
    float value;
};

// Every parameter away from its default, so that a restore that changes or
// resets anything shows.
constexpr RawValue nonDefaults[] = {
    { "cutoff", 5000.0f },    { "resonance", 0.5f },    { "attack", 0.501f },      { "decay", 0.201f },
    { "sustain", 0.6f },      { "release", 2.001f },    { "oscType", 2.0f },       { "legato", 1.0f },
    { "glideTime", 200.0f },  { "wubEnabled", 1.0f },   { "wubRate", 5.0f },       { "wubDepth", 0.3f },
    { "wubCenter", 1000.0f }, { "wubResonance", 0.2f }, { "wubFilterType", 1.0f },
};

using Snapshot = std::array<float, 15>;

// Fixture with one processor that is not prepared; only parameter state is used, so no audio runs.
class StateTests : public TestHelpers::WithMessageManager
{
protected:
    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block)
    {
        // The size is narrowed to int to match setStateInformation's signature.
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    // Wraps any XML text in the binary format through copyXmlToBinary, so tests can hand-write a
    // state without building the header by hand.
    static juce::MemoryBlock blobFromXmlText (const juce::String& text)
    {
        const auto xml = juce::parseXML (text);
        jassert (xml != nullptr);

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }

    // Skips the 8-byte header and leaves off the final zero; for example a 100-byte blob gives 91
    // bytes of text.
    static juce::String xmlTextOf (const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    static std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::parseXML (xmlTextOf (block));
    }

    // Each value is written through the host path, so it is snapped and clamped just as automation
    // would be.
    void setNonDefaults()
    {
        for (const auto& v : nonDefaults)
            TestHelpers::setRawValue (processor, v.id, v.value);
    }

    Snapshot snapshot()
    {
        Snapshot values {};

        for (size_t i = 0; i < values.size(); ++i)
            values[i] = TestHelpers::rawValueOf (processor, tableOrderIds[i]);

        return values;
    }

    // The tolerance is relative with a floor: 1e-5 for any value up to 10, and 0.02 for a 20000 Hz
    // cutoff.
    static void expectNear (const Snapshot& actual, const Snapshot& expected)
    {
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], 1.0e-6f * juce::jmax (10.0f, std::abs (expected[i])))
                << tableOrderIds[i];
    }

    KorvaneAudioProcessor processor;
};

TEST_F (StateTests, BlobIsMagicLengthXmlTextAndTerminator)
{
    // Only the second write counts; the first shows that an earlier value leaves no trace in the
    // blob.
    TestHelpers::setRawValue (processor, "wubDepth", 0.5f);
    TestHelpers::setRawValue (processor, "wubDepth", 0.8f);
    const auto block = save();
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    // More than 9 bytes means the 8-byte header and the final zero, plus at least one byte of
    // text.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);

    // The length is little-endian in bytes 4 to 7; for example bytes 2A 03 00 00 give 0x032A,
    // which is 810.
    const auto length = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8) | ((juce::uint32) bytes[6] << 16) |
                        ((juce::uint32) bytes[7] << 24);
    // The length counts only the text, not the header or the final zero.
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // The only zero byte is the terminator, so the text cannot end early when read as a C string.
    EXPECT_EQ (std::memchr (bytes + 8, 0, block.getSize() - 9), nullptr);

    const auto text = xmlTextOf (block);
    // The XML declaration and the root tag sit on the same line, separated by one space.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>")) << text;

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), 15);

    // Every child is a PARAM with exactly two attributes, id and then value, and the ids come in
    // sorted order, not registration order.
    for (int i = 0; i < xml->getNumChildElements(); ++i)
    {
        const auto* child = xml->getChildElement (i);
        SCOPED_TRACE (child->toString());
        EXPECT_EQ (child->getTagName(), "PARAM");
        ASSERT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        EXPECT_EQ (child->getStringAttribute ("id"), savedOrderIds[i]);
    }

    const auto valueTextOf = [&xml] (const char* id)
    { return xml->getChildByAttribute ("id", id)->getStringAttribute ("value"); };

    // Choice and boolean parameters are written as their index in decimal form, for example "1.0"
    // or "0.0".
    EXPECT_EQ (valueTextOf ("oscType"), "1.0");
    EXPECT_EQ (valueTextOf ("legato"), "0.0");
    EXPECT_EQ (valueTextOf ("wubEnabled"), "0.0");
    EXPECT_EQ (valueTextOf ("wubFilterType"), "0.0");

    // Values are written as the exact double of the float in effect. Eighty
    // 0.01 steps land on the float just below 0.8.
    EXPECT_EQ (valueTextOf ("wubDepth"), "0.7999999523162842");
}

TEST_F (StateTests, SaveRestoreSaveGivesTheSameBytesAndValues)
{
    setNonDefaults();
    const auto saved = save();
    const auto values = snapshot();

    // A second processor shows that the restore depends only on the blob, not on state left in the
    // instance that saved it.
    KorvaneAudioProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock savedAgain;
    other.getStateInformation (savedAgain);
    // Byte-for-byte equal, so restoring changes neither the order, the formatting nor the
    // precision of what gets written.
    EXPECT_EQ (savedAgain, saved) << xmlTextOf (savedAgain);

    // Exact float equality: the values written out must read back to the very same floats.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (TestHelpers::rawValueOf (other, tableOrderIds[i]), values[i]) << tableOrderIds[i];
}

TEST_F (StateTests, MissingParameterReturnsToItsDefaultAndIsWrittenLast)
{
    // Starting from the default matters too: then restoring changes nothing, the
    // element carries only its id, and that still restores to the default.
    for (const auto startAway : { true, false })
    {
        SCOPED_TRACE (startAway ? "from 5 Hz" : "from the default");
        // Supplies the default state, which the lambda then strips of its wubRate child.
        KorvaneAudioProcessor fresh;
        const auto withoutRate = [&fresh]
        {
            juce::MemoryBlock full;
            fresh.getStateInformation (full);
            auto xml = juce::AudioProcessor::getXmlFromBinary (full.getData(), (int) full.getSize());
            // The second argument true also deletes the removed element.
            xml->removeChildElement (xml->getChildByAttribute ("id", "wubRate"), true);
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
            return block;
        }();

        if (startAway)
            TestHelpers::setRawValue (processor, "wubRate", 5.0f);

        save();
        restore (withoutRate);
        // A parameter absent from the blob goes back to its default, 2 Hz, not to the 5 Hz it held
        // before.
        EXPECT_FLOAT_EQ (TestHelpers::rawValueOf (processor, "wubRate"), 2.0f);

        const auto saved = save();
        const auto xml = xmlOf (saved);
        ASSERT_NE (xml, nullptr);
        // All 15 are there again, and wubRate, added back during the restore, now comes last, at
        // index 14.
        ASSERT_EQ (xml->getNumChildElements(), 15);
        const auto* last = xml->getChildElement (14);
        EXPECT_EQ (last->getStringAttribute ("id"), "wubRate");

        // When the restore changed nothing, the element may hold only its id, so the value is
        // checked only if it is present.
        if (last->hasAttribute ("value"))
        {
            EXPECT_FLOAT_EQ ((float) last->getDoubleAttribute ("value"), 2.0f);
        }

        // Moves away from 2 Hz, so the restore below has something visible to undo.
        TestHelpers::setRawValue (processor, "wubRate", 7.0f);
        restore (saved);
        EXPECT_FLOAT_EQ (TestHelpers::rawValueOf (processor, "wubRate"), 2.0f);
    }
}

// Entries the processor doesn't know, and attributes on the root, are kept in the state and
// written out again.
TEST_F (StateTests, UnknownEntriesAndRootAttributesSurviveARoundTrip)
{
    restore (blobFromXmlText ("<Parameters build=\"7\"><PARAM id=\"cutoff\" value=\"5000\"/>"
                              "<PARAM id=\"unknown\" value=\"3\"/></Parameters>"));

    EXPECT_FLOAT_EQ (TestHelpers::rawValueOf (processor, "cutoff"), 5000.0f);

    const auto xml = xmlOf (save());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("build"), "7");
    ASSERT_NE (xml->getChildByAttribute ("id", "unknown"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "unknown")->getStringAttribute ("value"), "3");
    // Sixteen children: the fifteen parameters plus the unknown entry.
    EXPECT_EQ (xml->getNumChildElements(), 16);
}

struct ConversionCase
{
    const char* id;
    const char* storedText;
    float inEffect;
};

// Stored text goes through the same conversion as a host value: out-of-range numbers clamp, for
// example cutoff 50000 becomes 20000 and oscType 7 becomes 2; text that isn't a number lands at
// the bottom of the range, 20; attack 0.01 snaps to 0.011; booleans round, 0.7 to on and 0.3 to
// off.
TEST_F (StateTests, StoredValuesAreClampedAndSnappedLikeHostValues)
{
    constexpr ConversionCase cases[] = {
        { "cutoff", "50000", 20000.0f }, { "cutoff", "abc", 20.0f },    { "cutoff", "inf", 20000.0f },
        { "cutoff", "-inf", 20.0f },     { "attack", "0.01", 0.011f },  { "oscType", "2", 2.0f },
        { "oscType", "7", 2.0f },        { "oscType", "0", 0.0f },      { "legato", "0.7", 1.0f },
        { "legato", "0.3", 0.0f },       { "wubEnabled", "0.7", 1.0f }, { "wubFilterType", "1", 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + c.storedText);
        // Reset away from the defaults each time, so a case whose expected value is a default
        // cannot pass just because of the test before it.
        setNonDefaults();
        restore (blobFromXmlText ("<Parameters><PARAM id=\"" + juce::String (c.id) + "\" value=\"" +
                                  juce::String (c.storedText) + "\"/></Parameters>"));

        EXPECT_NEAR (TestHelpers::rawValueOf (processor, c.id), c.inEffect, 1.0e-6f * juce::jmax (10.0f, c.inEffect));

        // What the next save writes is a number.
        const auto xml = xmlOf (save());
        ASSERT_NE (xml, nullptr);
        // Even a stored "inf" or "-inf" comes back out as a finite number.
        EXPECT_TRUE (std::isfinite (xml->getChildByAttribute ("id", c.id)->getDoubleAttribute ("value")));
    }
}

TEST_F (StateTests, SnappedValueStaysPutOverAnotherRoundTrip)
{
    restore (blobFromXmlText ("<Parameters><PARAM id=\"attack\" value=\"0.01\"/></Parameters>"));
    ASSERT_NEAR (TestHelpers::rawValueOf (processor, "attack"), 0.011f, 1.0e-6f);

    const auto saved = save();
    KorvaneAudioProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_NEAR (TestHelpers::rawValueOf (other, "attack"), 0.011f, 1.0e-6f);
}

TEST_F (StateTests, RootNameIsMatchedWithoutRegardToCase)
{
    // The root tag is matched without regard to case, and the tag as written is kept, so the next
    // save writes "parameters" in lower case.
    restore (blobFromXmlText ("<parameters><PARAM id=\"cutoff\" value=\"5000\"/></parameters>"));

    EXPECT_FLOAT_EQ (TestHelpers::rawValueOf (processor, "cutoff"), 5000.0f);

    const auto xml = xmlOf (save());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "parameters");
}

TEST_F (StateTests, RootWithAnotherNameIsIgnored)
{
    setNonDefaults();
    const auto before = snapshot();

    // A root with a different name is ignored as a whole, so even its valid cutoff entry is not
    // applied.
    restore (blobFromXmlText ("<Preset><PARAM id=\"cutoff\" value=\"300\"/></Preset>"));

    expectNear (snapshot(), before);
    // The rejected blob does not replace the tree either, so the next save still has the usual
    // root.
    EXPECT_EQ (xmlOf (save())->getTagName(), "Parameters");
}

struct DamagedBlobCase
{
    const char* name;
    // Changes a copy of the default blob in place; each case damages exactly one thing.
    std::function<void (juce::MemoryBlock&)> damage;
};

// Rewrites the text inside a blob, keeping its wrapper consistent.
void replaceText (juce::MemoryBlock& block, const char* from, const char* to)
{
    // The text starts after the 8-byte header and leaves out the final zero.
    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8),
                             block.getSize() - 9);
    const auto replaced = text.replace (from, to);
    const auto* bytes = replaced.toRawUTF8();
    const auto numBytes = replaced.getNumBytesAsUTF8();

    // The header is rebuilt with the new length, so the only damage is to the text itself.
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    // writeInt writes little-endian, the same layout that the length check in the earlier test
    // reads.
    out.writeInt ((int) numBytes);
    out.write (bytes, numBytes);
    out.writeByte (0);
    block = out.getMemoryBlock();
}

TEST_F (StateTests, DamagedBlobsChangeNothing)
{
    // Writes the length into bytes 4 to 7, low byte first.
    const auto setLength = [] (juce::MemoryBlock& block, juce::uint32 length)
    {
        for (size_t i = 0; i < 4; ++i)
            block[4 + i] = (char) ((length >> (8 * i)) & 0xff);
    };

    // The cases cover: too short to hold the header, a wrong magic, a length that disagrees with
    // the data, text cut in half, a lone 0xC3 lead byte followed by a plain letter, a duplicate
    // attribute, and an attribute with a base64: name prefix.
    const DamagedBlobCase cases[] = {
        { "empty", [] (juce::MemoryBlock& b) { b.setSize (0); } },
        { "four bytes", [] (juce::MemoryBlock& b) { b.setSize (4); } },
        { "eight bytes", [] (juce::MemoryBlock& b) { b.setSize (8); } },
        { "wrong magic", [] (juce::MemoryBlock& b) { b[0] = 'X'; } },
        { "length zero", [&setLength] (juce::MemoryBlock& b) { setLength (b, 0); } },
        { "length with top bit set",
          [&setLength] (juce::MemoryBlock& b) { setLength (b, 0x80000000u | (juce::uint32) (b.getSize() - 9)); } },
        { "truncated text", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 2); } },
        { "text not valid UTF-8", [] (juce::MemoryBlock& b) { replaceText (b, "cutoff", "\xc3utoff"); } },
        { "attribute given twice", [] (juce::MemoryBlock& b)
          { replaceText (b, "<PARAM id=\"attack\"", "<PARAM id=\"cutoff\" id=\"attack\""); } },
        { "binary attribute", [] (juce::MemoryBlock& b)
          { replaceText (b, "<PARAM id=\"attack\"", "<PARAM base64:blob=\"2000000000.A\" id=\"attack\""); } },
    };

    // A valid blob that would reset every value.
    KorvaneAudioProcessor fresh;
    // Restoring this blob undamaged would move every value back to its default, so any partial
    // acceptance of a damaged copy shows up.
    juce::MemoryBlock defaults;
    fresh.getStateInformation (defaults);

    setNonDefaults();
    const auto before = snapshot();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new copy for each case, so damage does not build up from one case to the next.
        auto block = defaults;
        c.damage (block);
        restore (block);
        expectNear (snapshot(), before);
    }

    // Control case: the undamaged blob must change the values, which proves that the unchanged
    // snapshots above came from rejecting the damage.
    restore (defaults);
    EXPECT_NE (snapshot(), before) << "the undamaged blob must change the values";
}

TEST_F (StateTests, NanKeepsTheCurrentValueWhileTheRestApplies)
{
    // Covers a continuous float, a rate, a choice and a boolean parameter.
    for (const auto* nanId : { "cutoff", "wubRate", "oscType", "legato" })
    {
        SCOPED_TRACE (nanId);
        setNonDefaults();
        const auto kept = TestHelpers::rawValueOf (processor, nanId);

        restore (blobFromXmlText ("<Parameters><PARAM id=\"" + juce::String (nanId) +
                                  "\" value=\"nan\"/><PARAM id=\"resonance\" value=\"0.25\"/></Parameters>"));

        // A NaN entry leaves the current value exactly as it was, while the same blob still
        // applies the other entries.
        EXPECT_EQ (TestHelpers::rawValueOf (processor, nanId), kept);
        EXPECT_FLOAT_EQ (TestHelpers::rawValueOf (processor, "resonance"), 0.25f);
        // wubDepth is absent from this blob, so it goes back to its default, 0.8.
        EXPECT_FLOAT_EQ (TestHelpers::rawValueOf (processor, "wubDepth"), 0.8f) << "missing: back to its default";

        const auto xml = xmlOf (save());
        ASSERT_NE (xml, nullptr);
        // The value kept from before is written back as a number, never as NaN.
        EXPECT_FALSE (std::isnan (xml->getChildByAttribute ("id", nanId)->getDoubleAttribute ("value")));
    }
}
} // namespace
