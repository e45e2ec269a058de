#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The built Korvane.vst3, found and instantiated through JUCE's VST3 hosting as
// a JUCE-based host would. KORVANE_VST3_BUNDLE_PATH comes from the build.
class HostedBundle
{
public:
    HostedBundle()
    {
        formatManager.addFormat (new juce::VST3PluginFormat());
        formatManager.getFormat (0)->findAllTypesForFile (types, getFile().getFullPathName());
    }

    static juce::File getFile()
    {
        return juce::File (KORVANE_VST3_BUNDLE_PATH);
    }

    // The bundle's plug-in types as the host lists them: Korvane alone.
    const juce::OwnedArray<juce::PluginDescription>& getTypes() const noexcept
    {
        return types;
    }

    // The caller deletes the instance before this object and JUCE go.
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, juce::String& error)
    {
        if (types.size() != 1)
        {
            error = "expected one plug-in in " + getFile().getFullPathName();
            return {};
        }

        return formatManager.createPluginInstance (*types[0], sampleRate, blockSize, error);
    }

private:
    juce::AudioPluginFormatManager formatManager;
    juce::OwnedArray<juce::PluginDescription> types;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedBundle)
};
