// A sloppy or hostile host, driving the built bundle through its VST3 entry
// points: non-finite and out-of-range parameter values from the edit controller
// and from a process call, and damaged or crafted saved states. Nothing may
// crash, no parameter may leave its range, and a state that is refused must
// leave every parameter as it was.

#include "Vst3Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
namespace Vst = Steinberg::Vst;

constexpr int numPluginParameters = 15;
constexpr int bypassIndex = 15;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

using Values = std::vector<double>;

// Two sets of normalised values that differ in every parameter once each is
// snapped to its legal values: the low one leaves the switches off and the
// choices at their first entry, the high one turns them on and picks the last.
// The switches get exactly 0 or 1, which is what they report after a restore.
constexpr int switchIndices[] { 7, 9 };

Values valuesFrom (double first, double step, double switchValue)
{
    Values values;

    for (int i = 0; i < numPluginParameters; ++i)
        values.push_back (first + step * i);

    for (const auto index : switchIndices)
        values[(size_t) index] = switchValue;

    return values;
}

Values lowValues()
{
    return valuesFrom (0.1, 0.01, 0.0);
}

Values highValues()
{
    return valuesFrom (0.9, -0.01, 1.0);
}

void appendBigEndian (juce::MemoryBlock& block, juce::uint32 value)
{
    const auto bigEndian = juce::ByteOrder::swapIfLittleEndian (value);
    block.append (&bigEndian, sizeof (bigEndian));
}

// The framework's state blob around some XML text: magic, text length, text
// and terminator, as the plug-in itself writes it.
juce::MemoryBlock stateBlob (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out << xmlText;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// A host chunk as the bundle writes it, taken apart: the VST2-compatible
// header, the plug-in's state blob and the framework's private tail.
struct HostChunk
{
    explicit HostChunk (const juce::MemoryBlock& chunk)
    {
        const auto* bytes = static_cast<const char*> (chunk.getData());

        for (size_t i = 0; i + 8 < chunk.getSize(); ++i)
        {
            if (std::memcmp (bytes + i, "VC2!", 4) == 0)
            {
                const auto textLength = juce::ByteOrder::littleEndianInt (bytes + i + 4);
                header.append (bytes, i - 4); // up to the chunk size field
                blob.append (bytes + i, 8 + textLength + 1);
                tail.append (bytes + i + blob.getSize(), chunk.getSize() - i - blob.getSize());
                break;
            }
        }
    }

    juce::String getText() const
    {
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }

    // The chunk again, with another state blob and private tail: the chunk
    // size field and the bank's size follow the new contents.
    juce::MemoryBlock with (const juce::MemoryBlock& newBlob, const juce::MemoryBlock& newTail) const
    {
        juce::MemoryBlock inner (newBlob);
        inner.append (newTail.getData(), newTail.getSize());

        juce::MemoryBlock result (header);
        appendBigEndian (result, (juce::uint32) inner.getSize());
        result.append (inner.getData(), inner.getSize());

        // The bank's size counts what follows it: 16 bytes of the bypass
        // record, the bank magic and the size field itself come first.
        const auto bankSize = juce::ByteOrder::swapIfLittleEndian ((juce::uint32) (result.getSize() - 24));
        result.copyFrom (&bankSize, 20, sizeof (bankSize));
        return result;
    }

    juce::MemoryBlock withText (const juce::String& xmlText) const
    {
        return with (stateBlob (xmlText), tail);
    }

    juce::MemoryBlock header, blob, tail;
};

class HostileInput : public Vst3Component
{
protected:
    void SetUp() override
    {
        Vst3Component::SetUp();

        if (HasFatalFailure())
            return;

        for (Steinberg::int32 i = 0; i <= bypassIndex; ++i)
        {
            Vst::ParameterInfo info {};
            ASSERT_EQ (controller->getParameterInfo (i, info), Steinberg::kResultOk);
            ids.push_back (info.id);
        }
    }

    // Sets the plug-in's fifteen parameters as a host's generic editor would.
    void setValues (const Values& values)
    {
        for (int i = 0; i < numPluginParameters; ++i)
            controller->setParamNormalized (ids[(size_t) i], values[(size_t) i]);
    }

    // The values the processor holds, as the host sees them once the
    // controller has been told to read them again.
    Values getValues (int count = numPluginParameters)
    {
        const auto stream = Steinberg::owned (new Steinberg::MemoryStream());
        controller->setComponentState (stream);

        Values values;

        for (int i = 0; i < count; ++i)
            values.push_back (controller->getParamNormalized (ids[(size_t) i]));

        return values;
    }

    Values valuesAfterSetting (const Values& values)
    {
        setValues (values);
        return getValues();
    }

    HostChunk saveChunk (const Values& values)
    {
        setValues (values);
        return HostChunk (plugin.getState());
    }

    // Every "value" the bundle would save right now.
    juce::StringArray getSavedValueTexts()
    {
        const HostChunk chunk (plugin.getState());
        juce::StringArray texts;

        if (const auto xml = juce::parseXML (chunk.getText()))
            for (const auto* param : xml->getChildIterator())
                texts.add (param->getStringAttribute ("value"));

        return texts;
    }

    std::vector<Vst::ParamID> ids;
};

::testing::AssertionResult allFiniteAndInRange (const Values& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        if (! std::isfinite (values[i]) || values[i] < 0.0 || values[i] > 1.0)
            return ::testing::AssertionFailure() << "parameter " << i << " is " << values[i];

    return ::testing::AssertionSuccess();
}

//==============================================================================
// What a non-finite or out-of-range normalised value from the host must do: a
// non-finite one is ignored, a finite one is clamped into the range.
enum class Expected
{
    unchanged,
    top,
    bottom
};

struct HostValueCase
{
    const char* name;
    double value;
    Expected expected;
};

constexpr HostValueCase hostValueCases[] { { "NaN", nan, Expected::unchanged },
                                           { "-NaN", -nan, Expected::unchanged },
                                           { "+infinity", infinity, Expected::unchanged },
                                           { "-infinity", -infinity, Expected::unchanged },
                                           { "7", 7.0, Expected::top },
                                           { "-3", -3.0, Expected::bottom },
                                           { "1e300", 1e300, Expected::top } };

Values expectedAfter (const HostValueCase& c, const Values& before)
{
    switch (c.expected)
    {
        case Expected::top:
            return Values (before.size(), 1.0);
        case Expected::bottom:
            return Values (before.size(), 0.0);
        case Expected::unchanged:
            break;
    }

    return before;
}

TEST_F (HostileInput, EditControllerIgnoresNonFiniteValuesAndClampsTheRest)
{
    for (const auto& c : hostValueCases)
    {
        SCOPED_TRACE (c.name);
        const auto before = valuesAfterSetting (highValues());

        for (int i = 0; i < numPluginParameters; ++i)
            controller->setParamNormalized (ids[(size_t) i], c.value);

        // The controller's own copy, which the host reads, and the processor's.
        Values hostView;

        for (int i = 0; i < numPluginParameters; ++i)
            hostView.push_back (controller->getParamNormalized (ids[(size_t) i]));

        EXPECT_EQ (hostView, expectedAfter (c, before));
        EXPECT_EQ (getValues(), expectedAfter (c, before));

        for (const auto& text : getSavedValueTexts())
            EXPECT_TRUE (std::isfinite (text.getDoubleValue())) << "saved " << text;
    }
}

// One process call's automation of the fifteen parameters and the bypass:
// each gets the given points, 100 samples apart.
BareVst3Host::ParameterChanges automation (const std::vector<Vst::ParamID>& ids, const std::vector<Values>& points)
{
    BareVst3Host::ParameterChanges changes;

    for (int i = 0; i <= bypassIndex; ++i)
    {
        std::vector<BareVst3Host::ParamValueQueue::Point> queue;

        for (const auto value : points[(size_t) i])
            queue.push_back ({ (Steinberg::int32) queue.size() * 100, value });

        changes.add (ids[(size_t) i], queue);
    }

    return changes;
}

std::vector<Values> forEveryParameter (const Values& points)
{
    return std::vector<Values> ((size_t) bypassIndex + 1, points);
}

// The high values, which turn the wub on so that its filter sees the values
// too, with the bypass off.
std::vector<Values> highValuesNotBypassed()
{
    std::vector<Values> points;

    for (const auto value : highValues())
        points.push_back ({ value });

    points.push_back ({ 0.0 });
    return points;
}

bool isFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}

float peak (const std::vector<float>& samples)
{
    float result = 0.0f;

    for (auto s : samples)
        result = juce::jmax (result, std::abs (s));

    return result;
}

TEST_F (HostileInput, ProcessCallIgnoresNonFiniteValuesAndClampsTheRest)
{
    BareVst3Host::Processing processing (plugin);
    ASSERT_EQ (processing.start(), "");
    constexpr auto blockSize = BareVst3Host::Processing::maxBlockSize;
    constexpr int numParameters = bypassIndex + 1;

    for (const auto withEarlierPoint : { false, true })
    {
        for (const auto& c : hostValueCases)
        {
            SCOPED_TRACE (juce::String (c.name) + (withEarlierPoint ? " after a valid point" : " alone"));
            auto baseline = automation (ids, highValuesNotBypassed());

            // What the queues' valid points alone leave behind.
            ASSERT_EQ (processing.render (blockSize, &baseline), Steinberg::kResultOk);

            if (withEarlierPoint)
            {
                auto validPoints = automation (ids, forEveryParameter ({ 0.5 }));
                ASSERT_EQ (processing.render (blockSize, &validPoints), Steinberg::kResultOk);
            }

            const auto expected = c.expected == Expected::unchanged ? getValues (numParameters)
                                  : c.expected == Expected::top     ? Values (numParameters, 1.0)
                                                                    : Values (numParameters, 0.0);

            // A note is playing when the value arrives.
            ASSERT_EQ (processing.render (blockSize, &baseline), Steinberg::kResultOk);
            BareVst3Host::EventList notes;
            notes.add (BareVst3Host::noteOn (60, 0.8f));
            ASSERT_EQ (processing.render (blockSize, nullptr, &notes), Steinberg::kResultOk);

            auto hostile =
                automation (ids, forEveryParameter (withEarlierPoint ? Values { 0.5, c.value } : Values { c.value }));
            ASSERT_EQ (processing.render (blockSize, &hostile), Steinberg::kResultOk);

            EXPECT_EQ (getValues (numParameters), expected);

            for (const auto& text : getSavedValueTexts())
                EXPECT_TRUE (std::isfinite (text.getDoubleValue())) << "saved " << text;

            // Valid values again: whatever came before, the note sounds, finitely.
            ASSERT_EQ (processing.render (blockSize, &baseline), Steinberg::kResultOk);
            float loudest = 0.0f;

            for (int block = 0; block < 8; ++block)
            {
                ASSERT_EQ (processing.render (blockSize), Steinberg::kResultOk);

                for (int ch = 0; ch < 2; ++ch)
                {
                    ASSERT_TRUE (isFinite (processing.getChannel (ch))) << "block " << block << ", channel " << ch;
                    loudest = juce::jmax (loudest, peak (processing.getChannel (ch)));
                }
            }

            EXPECT_GT (loudest, 1.0e-3f) << "the held note fell silent";

            BareVst3Host::EventList release;
            release.add (BareVst3Host::noteOff (60));
            ASSERT_EQ (processing.render (blockSize, nullptr, &release), Steinberg::kResultOk);
        }
    }
}

//==============================================================================
// Damaged and crafted states: each is refused, and every parameter keeps the
// value it had.
TEST_F (HostileInput, RealChunkRestoresWhileEveryPrefixOfItChangesNothing)
{
    const auto low = valuesAfterSetting (lowValues());
    const auto chunk = plugin.getState();
    const auto high = valuesAfterSetting (highValues());
    ASSERT_NE (low, high);

    for (size_t size = 0; size < chunk.getSize(); ++size)
    {
        plugin.setState (chunk.getData(), size);
        ASSERT_EQ (getValues(), high) << "the first " << size << " of " << chunk.getSize() << " bytes changed it";
    }

    // The whole chunk, as a control.
    plugin.setState (chunk);
    EXPECT_EQ (getValues(), low);
}

struct DamagedTextCase
{
    const char* name;
    juce::String (*damage) (const juce::String& realText);
};

juce::String insertAfterDeclaration (const juce::String& realText, const juce::String& insertion)
{
    const auto rootStart = realText.indexOf ("<Parameters");
    return realText.substring (0, rootStart) + insertion + realText.substring (rootStart);
}

juce::String nested (int depth)
{
    return juce::String::repeatedString ("<n>", depth) + juce::String::repeatedString ("</n>", depth);
}

const DamagedTextCase damagedTextCases[] {
    { "cut inside the root's start tag, after its name",
      [] (const juce::String& t) { return t.upToFirstOccurrenceOf ("<Parameters", true, false); } },
    { "cut inside the root's start tag, after a space",
      [] (const juce::String& t) { return t.upToFirstOccurrenceOf ("<Parameters", true, false) + " "; } },
    { "cut inside the root's start tag, after an attribute",
      [] (const juce::String& t) { return t.upToFirstOccurrenceOf ("<Parameters", true, false) + " a=\"1\""; } },
    { "cut inside the closing tag, after '</'", [] (const juce::String& t) { return t.dropLastCharacters (12); } },
    { "cut inside the closing tag, after '</Param'", [] (const juce::String& t) { return t.dropLastCharacters (6); } },
    { "cut inside the closing tag, before its '>'", [] (const juce::String& t) { return t.dropLastCharacters (1); } },
    { "a self-referencing entity",
      [] (const juce::String& t)
      {
          return insertAfterDeclaration (t, "<!DOCTYPE Parameters [<!ENTITY a \"&a;\">]>")
              .replace ("id=\"cutoff\"", "id=\"cutoff\" note=\"&a;\"");
      } },
    { "a document type naming entities",
      [] (const juce::String& t)
      {
          return insertAfterDeclaration (t, "<!DOCTYPE Parameters [<!ENTITY half \"0.5\">]>")
              .replace ("id=\"sustain\" value=\"", "id=\"sustain\" value=\"&half;\" was=\"");
      } },
    { "a document type with an external entity",
      [] (const juce::String& t)
      {
          return insertAfterDeclaration (t, "<!DOCTYPE Parameters [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>")
              .replace ("id=\"cutoff\"", "id=\"cutoff\" note=\"&x;\"");
      } },
    { "a document type that names an external definition", [] (const juce::String& t)
      { return insertAfterDeclaration (t, "<!DOCTYPE Parameters SYSTEM \"korvane.dtd\">"); } },
    { "a bare document type",
      [] (const juce::String& t) { return insertAfterDeclaration (t, "<!DOCTYPE Parameters>"); } },
    { "200 000 nested elements",
      [] (const juce::String& t) { return t.replace ("</Parameters>", nested (200000) + "</Parameters>"); } },
};

TEST_F (HostileInput, DamagedOrCraftedXmlIsRefusedWithEveryParameterUnchanged)
{
    const auto chunk = saveChunk (lowValues());
    const auto realText = chunk.getText();
    ASSERT_TRUE (realText.endsWith ("</Parameters>")) << realText;

    // The real text, re-wrapped, restores: the cases below fail for their damage alone.
    const auto high = valuesAfterSetting (highValues());
    plugin.setState (chunk.withText (realText));
    ASSERT_NE (getValues(), high);

    for (const auto& c : damagedTextCases)
    {
        SCOPED_TRACE (c.name);
        const auto damaged = c.damage (realText);
        ASSERT_NE (damaged, realText);

        // In the host's VST2-compatible chunk, and handed over as bare bytes.
        for (const auto& state : { chunk.withText (damaged), stateBlob (damaged) })
        {
            EXPECT_EQ (valuesAfterSetting (highValues()), high);
            plugin.setState (state);
            EXPECT_EQ (getValues(), high);
        }
    }
}

// The framework's private tail ends in the size of its tree and a marker; a
// size that does not fit the chunk must not send the reader elsewhere.
TEST_F (HostileInput, PrivateTailWithAnImpossibleSizeIsIgnoredAndTheStateRestores)
{
    const auto chunk = saveChunk (lowValues());
    const auto lowNotBypassed = getValues (bypassIndex + 1);
    ASSERT_EQ (lowNotBypassed.back(), 0.0);

    // The size sits before the 15 bytes of the marker; it counts the tree,
    // which follows 8 zero bytes after the state blob.
    const auto sizeOffset = chunk.tail.getSize() - 15 - 8;
    const auto treeSize = (juce::uint64) sizeOffset - 8;

    const juce::uint64 sizes[] { treeSize + 1, treeSize + 8 + 1, treeSize + 8 + chunk.blob.getSize() + 1, 0x7FFFFFFFull,
                                 0x100000000ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
                                 // wrap what is left round to the end of the chunk and beyond
                                 0xFFFFFFFFFFFFFFFFull - 22, 0xFFFFFFFFFFFFFFFFull - 23, 0xFFFFFFFFFFFFFFFFull };

    for (const auto size : sizes)
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) size));
        auto tail = chunk.tail;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (size);
        tail.copyFrom (&littleEndian, (int) sizeOffset, sizeof (littleEndian));

        setValues (highValues());
        plugin.setState (chunk.with (chunk.blob, tail));
        EXPECT_EQ (getValues (bypassIndex + 1), lowNotBypassed);
    }
}

// The framework's private data is a tree in JUCE's binary form, whose counts
// come from the bytes: counts beyond what the data holds must not make the
// reader loop or allocate for them.
juce::MemoryBlock privateTail (std::initializer_list<juce::uint8> tree)
{
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    out << "JUCEPrivateData";
    out.writeByte (0);
    out.write (std::data (tree), tree.size());
    out.writeInt64 ((juce::int64) (16 + tree.size()));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

TEST_F (HostileInput, PrivateDataClaimingMoreThanItHoldsIsIgnoredAndTheStateRestores)
{
    // A count of 0x7fffffff, as JUCE writes it: its byte count, then little-endian bytes.
#define KORVANE_HUGE_COUNT 4, 0xff, 0xff, 0xff, 0x7f
    // One property, "Bypass", then the value given.
#define KORVANE_BYPASS 1, 1, 'B', 'y', 'p', 'a', 's', 's', 0

    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "0x7fffffff properties", privateTail ({ KORVANE_HUGE_COUNT }) },
        { "0x7fffffff children", privateTail ({ KORVANE_BYPASS, 1, 1, 3, KORVANE_HUGE_COUNT }) },
        { "a value of 0x7fffffff bytes", privateTail ({ KORVANE_BYPASS, KORVANE_HUGE_COUNT, 8, 0, 0 }) },
        { "an array of 0x7fffffff values", privateTail ({ KORVANE_BYPASS, 1, 6, 7, KORVANE_HUGE_COUNT, 0 }) },
    };

#undef KORVANE_HUGE_COUNT
#undef KORVANE_BYPASS

    const auto chunk = saveChunk (lowValues());
    const auto lowNotBypassed = getValues (bypassIndex + 1);
    ASSERT_EQ (lowNotBypassed.back(), 0.0);

    for (const auto& [name, tail] : cases)
    {
        SCOPED_TRACE (name);
        setValues (highValues());
        plugin.setState (chunk.with (chunk.blob, tail));
        EXPECT_EQ (getValues (bypassIndex + 1), lowNotBypassed);
    }
}

// VST2 banks and programs whose counts claim far more than the bytes hold.
struct Vst2Case
{
    const char* name;
    bool chunkBank;
    juce::uint32 count;
    bool withProgram;
    juce::uint32 programParams;
};

juce::MemoryBlock vst2Bank (const Vst2Case& c)
{
    juce::MemoryBlock bank;
    const char* magics[] { "CcnK", c.chunkBank ? "FBCh" : "FxBk" };

    bank.append (magics[0], 4);
    appendBigEndian (bank, 0); // the bank's size, which loaders do not check
    bank.append (magics[1], 4);
    appendBigEndian (bank, 2);       // bank version
    bank.append ("Bymw", 4);         // plug-in ID
    appendBigEndian (bank, 1);       // plug-in version
    appendBigEndian (bank, c.count); // number of programs
    appendBigEndian (bank, 0);       // current program
    bank.append (std::vector<char> (124).data(), 124);

    if (c.chunkBank)
        appendBigEndian (bank, c.count); // the chunk's size

    if (c.withProgram)
    {
        bank.append ("CcnK", 4);
        appendBigEndian (bank, 0);
        bank.append ("FxCk", 4);
        appendBigEndian (bank, 1);
        bank.append ("Bymw", 4);
        appendBigEndian (bank, 1);
        appendBigEndian (bank, c.programParams);
        bank.append (std::vector<char> (28).data(), 28);
        appendBigEndian (bank, 0x3f000000); // one value, 0.5
    }

    bank.append ("some bytes", 10);
    return bank;
}

TEST_F (HostileInput, Vst2BanksClaimingMoreThanTheyHoldAreRefused)
{
    constexpr Vst2Case cases[] { { "0x7fffffff programs", false, 0x7FFFFFFF, false, 0 },
                                 { "0x7fffffff programs, the first one whole", false, 0x7FFFFFFF, true, 1 },
                                 { "a program of 0x7fffffff values", false, 1, true, 0x7FFFFFFF },
                                 { "a chunk of 0xffffffff bytes", true, 0xFFFFFFFF, false, 0 },
                                 { "a chunk of 0x7fffffff bytes", true, 0x7FFFFFFF, false, 0 } };

    const auto high = valuesAfterSetting (highValues());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plugin.setState (vst2Bank (c));
        EXPECT_EQ (getValues(), high);
    }
}
} // namespace
