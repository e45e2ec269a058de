#include "editor/WebBridge.h"

#include "processor/PluginProcessor.h"

#include <limits>

namespace
{
// juce::var turns a double into an int with a plain cast, which is undefined
// beyond int's range; the page can send any number.
bool convertsToInt (const juce::var& value)
{
    if (! value.isDouble())
        return true;

    const auto number = (double) value;
    return number > (double) std::numeric_limits<int>::min() - 1.0 &&
           number < (double) std::numeric_limits<int>::max() + 1.0;
}
} // namespace

namespace WebBridge
{
void sendMidiNote (KorvaneAudioProcessor& processor, const juce::Array<juce::var>& arguments)
{
    if (arguments.size() != 3 || ! convertsToInt (arguments[0]) || ! convertsToInt (arguments[1]))
        return;

    processor.handleWebMidiEvent ((int) arguments[0], (int) arguments[1], (bool) arguments[2]);
}

std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String&)
{
    return std::nullopt;
}
} // namespace WebBridge
