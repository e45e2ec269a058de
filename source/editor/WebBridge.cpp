#include "editor/WebBridge.h"

#include "processor/PluginProcessor.h"

namespace WebBridge
{
void sendMidiNote (KorvaneAudioProcessor& processor, const juce::Array<juce::var>& arguments)
{
    if (arguments.size() != 3)
        return;

    processor.handleWebMidiEvent ((int) arguments[0], (int) arguments[1], (bool) arguments[2]);
}

std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String&)
{
    return std::nullopt;
}
} // namespace WebBridge
