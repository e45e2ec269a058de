/*
 * Screens a saved-state blob in two stages. Before parsing, isValidUtf8 and
 * holdsWholePlainDocument scan the raw bytes, so a blob can be refused before JUCE's parser reads
 * it. After parsing, isRestorable walks the element tree recursively, and replaceNonFiniteValues
 * rewrites the value attributes of the root's children in place, using the live parameter tree.
 */
#include "processor/StateGuards.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace StateGuards
{
bool isValidUtf8 (const void* data, int numBytes)
{
    // Read the bytes as unsigned so that comparisons such as lead < 0x80 hold for the upper half
    // of the range.
    const auto* text = static_cast<const juce::uint8*> (data);

    for (int i = 0; i < numBytes;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // Any other lead byte gives 0 and refuses the text: a continuation byte standing alone,
        // 0xc0, 0xc1, or anything above 0xf4.
        const auto numContinuationBytes = lead >= 0xc2 && lead <= 0xdf   ? 1
                                          : lead >= 0xe0 && lead <= 0xef ? 2
                                          : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                                         : 0;

        // A sequence must end before numBytes. With numBytes 5, a lead at index 2 announcing three
        // bytes gives 2 + 3 >= 5, because its last byte would sit at index 5.
        if (numContinuationBytes == 0 || i + numContinuationBytes >= numBytes)
            return false;

        for (int k = 1; k <= numContinuationBytes; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

        // Step past the lead byte and all of its continuation bytes.
        i += numContinuationBytes + 1;
    }

    return true;
}

bool holdsWholePlainDocument (const void* data, int sizeInBytes)
{
    // The layout copyXmlToBinary writes: a magic number, the text's length, the text.
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return false;

    // The length field sits right after the four-byte magic number.
    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    // Refuses an empty text, and a length larger than the bytes that follow the eight-byte header.
    if (textLength <= 0 || textLength > sizeInBytes - 8)
        return false;

    const auto* text = static_cast<const char*> (data) + 8;

    if (! isValidUtf8 (text, textLength))
        return false;

    // The parser reads the text up to its first null.
    const auto end = static_cast<int> (std::find (text, text + textLength, '\0') - text);
    // i is the one cursor that the lambdas and the loop below all move.
    int i = 0;

    const auto startsWith = [&] (const char* prefix)
    {
        const auto length = (int) std::strlen (prefix);
        // Matches only before the first null, so a prefix is never compared past end.
        return end - i >= length && std::memcmp (text + i, prefix, (size_t) length) == 0;
    };

    const auto skipPast = [&] (const char* terminator)
    {
        // On success, i lands just past the terminator; if the terminator is never found, i stays
        // where it was.
        const auto* found = std::search (text + i, text + end, terminator, terminator + std::strlen (terminator));

        if (found == text + end)
            return false;

        i = static_cast<int> (found - text) + (int) std::strlen (terminator);
        return true;
    };

    // depth counts the open elements. The scan succeeds as soon as the root closes.
    for (int depth = 0; i < end;)
    {
        if (text[i] != '<')
        {
            ++i;
        }
        else if (startsWith ("<?"))
        {
            if (! skipPast ("?>"))
                return false;
        }
        else if (startsWith ("<!--"))
        {
            if (! skipPast ("-->"))
                return false;
        }
        else if (startsWith ("<![CDATA["))
        {
            if (! skipPast ("]]>"))
                return false;
        }
        else if (startsWith ("<!"))
        {
            return false; // a document type or a declaration within one
        }
        else if (startsWith ("</"))
        {
            // A closing tag with no open element refuses the text, for example a "</a>" that comes
            // before any start tag.
            if (! skipPast (">") || --depth < 0)
                return false;

            if (depth == 0)
                return true; // the parser ignores what follows the root
        }
        else
        {
            // A start tag, up to its '>' outside quoted attribute values.
            char quote = 0;

            // quote holds the open quote character, so the '>' inside value="a>b" does not end the
            // tag.
            for (++i; i < end && (quote != 0 || text[i] != '>'); ++i)
            {
                if (quote != 0 && text[i] == quote)
                    quote = 0;
                else if (quote == 0 && (text[i] == '"' || text[i] == '\''))
                    quote = text[i];
            }

            if (i == end)
                return false;

            // A '/' just before the '>' marks an empty element. A lone "<root/>" is therefore a
            // whole document.
            const auto isEmptyElement = text[i - 1] == '/';
            ++i;

            if (isEmptyElement && depth == 0)
                return true;

            if (! isEmptyElement && ++depth > maxRestoredNesting)
                return false;
        }
    }

    return false; // the root was never closed
}

bool isRestorable (const juce::XmlElement& root)
{
    // Sorting puts repeated names next to each other. For example, b, a, b becomes a, b, b, which
    // adjacent_find catches.
    std::vector<juce::String> names;
    names.reserve ((size_t) root.getNumAttributes());

    for (int i = 0; i < root.getNumAttributes(); ++i)
    {
        const auto& name = root.getAttributeName (i);

        if (name.startsWith ("base64:"))
            return false;

        names.push_back (name);
    }

    std::sort (names.begin(), names.end());

    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return false;

    for (auto* child : root.getChildIterator())
        if (! isRestorable (*child))
            return false;

    return true;
}

// Only the root's direct children are examined, which is the level that holds the parameters.
void replaceNonFiniteValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& tree)
{
    for (auto* child : root.getChildIterator())
    {
        if (! child->hasAttribute ("value"))
            continue;

        const auto value = child->getStringAttribute ("value").getDoubleValue();

        if (std::isfinite (value))
            continue;

        const auto id = child->getStringAttribute ("id");
        // A child whose id matches no parameter is left unchanged.
        auto* current = tree.getRawParameterValue (id);

        if (current == nullptr)
            continue;

        // A NaN keeps the parameter's current value. An infinity takes the range end of its sign,
        // so -inf becomes range.start.
        if (std::isnan (value))
        {
            child->setAttribute ("value", juce::var ((double) current->load()).toString());
        }
        else
        {
            const auto& range = tree.getParameter (id)->getNormalisableRange();
            child->setAttribute ("value", juce::var ((double) (value > 0 ? range.end : range.start)).toString());
        }
    }
}
} // namespace StateGuards
