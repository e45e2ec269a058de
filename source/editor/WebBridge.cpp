#include "editor/WebBridge.h"

#include "editor/PageNotes.h"

#include <cmath>
#include <limits>

namespace
{
constexpr auto intMin = std::numeric_limits<int>::min();
constexpr auto intMax = std::numeric_limits<int>::max();

int saturate (juce::int64 value)
{
    return (int) juce::jlimit ((juce::int64) intMin, (juce::int64) intMax, value);
}

// The integer a text starts with, after white space and one sign. juce::var's own text
// conversion reads 0 for a leading plus and wraps round beyond int's range.
int readLeadingInteger (const juce::String& text)
{
    auto rest = text.trimStart();
    const auto isNegative = rest.startsWithChar ('-');

    if (isNegative || rest.startsWithChar ('+'))
        rest = rest.substring (1);

    const auto digits = rest.initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");

    // More than ten digits lie beyond int's range whatever they are.
    if (digits.length() > 10)
        return isNegative ? intMin : intMax;

    const auto magnitude = digits.getLargeIntValue();
    return saturate (isNegative ? -magnitude : magnitude);
}

// Numbers beyond int's range saturate: juce::var casts a double to int, which is undefined
// there, and keeps only the low 32 bits of a wide integer, which could turn a wild number
// into a playable note.
int toInt (const juce::var& value)
{
    if (value.isString())
        return readLeadingInteger (value.toString());

    if (value.isInt64())
        return saturate ((juce::int64) value);

    if (value.isDouble())
    {
        const auto number = (double) value;

        if (std::isnan (number))
            return 0;

        if (number >= (double) intMax)
            return intMax;

        if (number <= (double) intMin)
            return intMin;

        return (int) number;
    }

    return (int) value;
}

bool toFlag (const juce::var& value)
{
    if (value.isString())
    {
        const auto trimmed = value.toString().trim();
        return readLeadingInteger (trimmed) != 0 || trimmed.equalsIgnoreCase ("true") ||
               trimmed.equalsIgnoreCase ("yes");
    }

    return (bool) value;
}
} // namespace

namespace WebBridge
{
void sendMidiNote (PageNotes& notes, const juce::Array<juce::var>& arguments)
{
    if (arguments.size() != 3)
        return;

    // The velocity is limited to MIDI's range here: the keyboard state scales it to a float and
    // back, which overflows to 0 (a note-off) near int's limit.
    notes.play (toInt (arguments[0]), juce::jlimit (0, 127, toInt (arguments[1])), toFlag (arguments[2]));
}

std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String&)
{
    return std::nullopt;
}
} // namespace WebBridge
