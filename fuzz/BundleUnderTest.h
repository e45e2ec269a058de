#pragma once

// The built Korvane.vst3, loaded once for a fuzzing run through the bare VST3
// SDK host that the host tests use, with one connected component and
// controller: the fuzzers reach the bundle only through its VST3 entry points,
// as any DAW does. KORVANE_VST3_BUNDLE_PATH comes from the build.

#include "FuzzSupport.h"

#include "../tests/host/BareVst3Host.h"

#include <vector>

class BundleUnderTest
{
public:
    static constexpr int numPluginParameters = 15;

    // The plug-in's fifteen parameters and the bypass, as the host lists them first.
    static constexpr int numParameters = numPluginParameters + 1;

    using Values = std::vector<double>;

    // Built on first use; destroyed at exit, when the module's own leak
    // checks run as it is unloaded.
    static BundleUnderTest& get()
    {
        static BundleUnderTest instance;
        return instance;
    }

    ~BundleUnderTest()
    {
        plugin.terminate();

        if (! module.close())
            FuzzSupport::fail ("ModuleExit failed");
    }

    // Every normalised value the processor holds, as the host sees them once
    // the controller has been told to read them again.
    Values getValues()
    {
        const auto stream = Steinberg::owned (new Steinberg::MemoryStream());
        plugin.controller->setComponentState (stream);

        Values values;

        for (const auto id : hostIds)
            values.push_back (plugin.controller->getParamNormalized (id));

        return values;
    }

    void setValues (const Values& values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            plugin.controller->setParamNormalized (hostIds[i], values[i]);
    }

    static void checkFiniteAndInRange (const Values& values, const char* when)
    {
        for (size_t i = 0; i < values.size(); ++i)
            if (! std::isfinite (values[i]) || values[i] < 0.0 || values[i] > 1.0)
                FuzzSupport::fail (juce::String (when) + ": parameter " + juce::String ((int) i) + " is " +
                                   juce::String (values[i], 17));
    }

    BareVst3Host::Module module;
    BareVst3Host::Plugin plugin;

    // The host IDs of the fifteen parameters and the bypass, then of all.
    std::vector<Steinberg::Vst::ParamID> hostIds, allHostIds;

private:
    BundleUnderTest()
    {
        FuzzSupport::installAssertionLogger();

        auto error = module.open (BareVst3Host::getSharedLibrary (juce::File (KORVANE_VST3_BUNDLE_PATH)));

        if (error.isEmpty())
            error = plugin.initialise (module);

        if (error.isNotEmpty())
            FuzzSupport::fail (error);

        for (Steinberg::int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo info {};
            plugin.controller->getParameterInfo (i, info);
            allHostIds.push_back (info.id);

            if (i < numParameters)
                hostIds.push_back (info.id);
        }
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BundleUnderTest)
};
