// IComponent::setState on the built bundle with arbitrary bytes, as a host
// hands over a damaged or crafted project. Each input is restored on top of
// two different states, low and high, which differ in every parameter.
//
// Checked for every input:
//  - nothing crashes, hangs or allocates beyond reason (the sanitizers and
//    libFuzzer's limits);
//  - afterwards every parameter is finite and inside its range;
//  - each of the plug-in's parameters either took a value from the input (the
//    same on both states) or kept the one it had (on both): an input is never
//    taken in part, whatever was there before;
//  - the state the bundle saves afterwards restores to the same values.

#include "BundleUnderTest.h"

#include <cstddef>
#include <cstdint>

namespace
{
using Values = BundleUnderTest::Values;

struct Baselines
{
    Baselines()
    {
        auto& bundle = BundleUnderTest::get();

        for (int i = 0; i < BundleUnderTest::numPluginParameters; ++i)
        {
            lowValues.push_back (0.1 + 0.01 * i);
            highValues.push_back (0.9 - 0.01 * i);
        }

        // The switches, exactly as a restore leaves them.
        for (const auto index : { 7, 9 })
        {
            lowValues[(size_t) index] = 0.0;
            highValues[(size_t) index] = 1.0;
        }

        bundle.setValues (lowValues);
        low = bundle.plugin.getState();
        bundle.setValues (highValues);
        high = bundle.plugin.getState();
    }

    Values lowValues, highValues;
    juce::MemoryBlock low, high;
};

Baselines& baselines()
{
    static Baselines instance;
    return instance;
}

Values restoredOnto (const juce::MemoryBlock& baseline, const std::uint8_t* data, std::size_t size, Values& before)
{
    auto& bundle = BundleUnderTest::get();
    bundle.plugin.setState (baseline);
    before = bundle.getValues();

    bundle.plugin.setState (data, size);
    auto after = bundle.getValues();
    BundleUnderTest::checkFiniteAndInRange (after, "after a restore");
    return after;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    baselines();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& bundle = BundleUnderTest::get();
    auto& b = baselines();

    Values low, high;
    const auto fromLow = restoredOnto (b.low, data, size, low);
    const auto saved = bundle.plugin.getState();
    const auto fromHigh = restoredOnto (b.high, data, size, high);

    for (int i = 0; i < BundleUnderTest::numPluginParameters; ++i)
    {
        const auto index = (size_t) i;
        const auto taken = juce::exactlyEqual (fromLow[index], fromHigh[index]);
        const auto kept =
            juce::exactlyEqual (fromLow[index], low[index]) && juce::exactlyEqual (fromHigh[index], high[index]);

        if (! taken && ! kept)
            FuzzSupport::fail ("parameter " + juce::String (i) + " went from " + juce::String (low[index], 17) +
                               " to " + juce::String (fromLow[index], 17) + ", but from " +
                               juce::String (high[index], 17) + " to " + juce::String (fromHigh[index], 17));
    }

    bundle.plugin.setState (b.high);
    bundle.plugin.setState (saved);
    const auto reloaded = bundle.getValues();

    for (int i = 0; i < BundleUnderTest::numPluginParameters; ++i)
        if (! juce::exactlyEqual (reloaded[(size_t) i], fromLow[(size_t) i]))
            FuzzSupport::fail ("the saved state restored parameter " + juce::String (i) + " as " +
                               juce::String (reloaded[(size_t) i], 17) + ", not " +
                               juce::String (fromLow[(size_t) i], 17));

    return 0;
}
