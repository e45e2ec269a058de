#include "processor/StateGuards.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace StateGuards
{
bool isValidUtf8 (const void* data, int numBytes)
{
    const auto* text = static_cast<const juce::uint8*> (data);

    for (int i = 0; i < numBytes;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const auto numContinuationBytes = lead >= 0xc2 && lead <= 0xdf   ? 1
                                          : lead >= 0xe0 && lead <= 0xef ? 2
                                          : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                                         : 0;

        if (numContinuationBytes == 0 || i + numContinuationBytes >= numBytes)
            return false;

        for (int k = 1; k <= numContinuationBytes; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

        i += numContinuationBytes + 1;
    }

    return true;
}

bool hasValidText (const void* data, int sizeInBytes)
{
    // The layout copyXmlToBinary writes: a magic number, the text's length, the text.
    if (sizeInBytes <= 8)
        return true;

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    return textLength <= 0 ||
           isValidUtf8 (static_cast<const juce::uint8*> (data) + 8, juce::jmin (sizeInBytes - 8, textLength));
}

bool isRestorable (const juce::XmlElement& root)
{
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

void keepCurrentValuesInPlaceOfNan (juce::XmlElement& root, juce::AudioProcessorValueTreeState& tree)
{
    for (auto* child : root.getChildIterator())
    {
        if (! child->hasAttribute ("value") || ! std::isnan (child->getStringAttribute ("value").getDoubleValue()))
            continue;

        if (auto* current = tree.getRawParameterValue (child->getStringAttribute ("id")))
            child->setAttribute ("value", juce::var ((double) current->load()).toString());
    }
}
} // namespace StateGuards
