// setStateInformation on arbitrary bytes. The first byte picks how the rest is
// used: even, the rest is the blob as a host would hand it over; odd, the rest
// describes (id, value text) pairs that are wrapped into a well-formed blob, so
// that hostile values reach the parameters rather than dying in the XML parser.
//
// Checked for every input:
//  - a blob whose text is not valid UTF-8, that is not XML, or whose root is
//    not "Parameters" (any case) changes no parameter;
//  - afterwards every parameter's raw value is finite and inside its range;
//  - the state saved afterwards restores to the same raw values.

#include "FuzzSupport.h"

#include "processor/PluginProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
// One processor for the whole run: building it for each input would dominate
// the time. Each input starts from the default state, restored from the blob
// saved at start-up, so inputs stay independent.
struct Fixture
{
    Fixture()
    {
        processor.getStateInformation (defaultState);

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                parameters.push_back (ranged);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    KorvaneAudioProcessor processor;
    juce::MemoryBlock defaultState;
    std::vector<juce::RangedAudioParameter*> parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fixture)
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

struct Values
{
    std::vector<float> raw, normalised;
};

Values valuesOf (Fixture& f)
{
    Values values;

    for (auto* parameter : f.parameters)
    {
        values.raw.push_back (f.processor.valueTreeState.getRawParameterValue (parameter->paramID)->load());
        values.normalised.push_back (parameter->getValue());
    }

    return values;
}

void checkSame (Fixture& f, const Values& expected, const Values& actual, const char* what)
{
    for (size_t i = 0; i < f.parameters.size(); ++i)
        if (! juce::exactlyEqual (expected.raw[i], actual.raw[i]) ||
            ! juce::exactlyEqual (expected.normalised[i], actual.normalised[i]))
            FuzzSupport::fail (juce::String (what) + ": " + f.parameters[i]->paramID + " went from " +
                               juce::String (expected.raw[i], 9) + " to " + juce::String (actual.raw[i], 9));
}

void checkFiniteAndInRange (Fixture& f, const Values& values)
{
    for (size_t i = 0; i < f.parameters.size(); ++i)
    {
        const auto& range = f.parameters[i]->getNormalisableRange();
        const auto value = values.raw[i];

        if (! std::isfinite (value) || value < range.start || value > range.end)
            FuzzSupport::fail ("after a restore " + f.parameters[i]->paramID + " is " + juce::String (value, 9) +
                               ", outside " + juce::String (range.start) + " .. " + juce::String (range.end));
    }
}

// What the processor should refuse outright: text that is not valid UTF-8 or
// not one whole plain document (which JUCE's XML parser mishandles), no XML,
// or a root other than "Parameters" in any case.
bool isGarbage (const juce::MemoryBlock& blob)
{
    const auto* bytes = blob.getData();
    const auto size = (int) blob.getSize();

    if (! StateGuards::holdsWholePlainDocument (bytes, size))
        return true;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes, size);
    return xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Parameters");
}

juce::String randomText (FuzzedDataProvider& input, size_t maxLength)
{
    const auto text = input.ConsumeRandomLengthString (maxLength);
    return FuzzSupport::textFrom (text.data(), text.size());
}

// Element and attribute names come from fixed lists: JUCE writes an empty or
// malformed name out as broken XML (or, for an empty tag, as a text element),
// which the raw half of the input covers.
const char* pickName (FuzzedDataProvider& input, std::initializer_list<const char*> choices)
{
    return *(choices.begin() + input.ConsumeIntegralInRange<size_t> (0, choices.size() - 1));
}

// One of the choices or, now and then, a random text.
juce::String pick (FuzzedDataProvider& input, std::initializer_list<const char*> choices)
{
    const auto index = input.ConsumeIntegralInRange<size_t> (0, choices.size());

    if (index == choices.size())
        return randomText (input, 64);

    return *(choices.begin() + index);
}

// hugeTextsLeft caps how far one small input can blow up: JUCE's XML parser
// takes quadratic time over long texts, which is not what this target is for.
juce::String valueText (FuzzedDataProvider& input, int& hugeTextsLeft)
{
    switch (input.ConsumeIntegralInRange (0, 5))
    {
        case 0:
            return pick (input, { "nan",   "-nan",   "NaN",  "nan(0x1)", "inf",   "-inf",       "Infinity",    "1e38",
                                  "-1e38", "3.5e38", "1e39", "-1e39",    "1e308", "1e-45",      "-0",          "0",
                                  "0.5",   "1",      "2",    "14",       "-1",    "2147483648", "-2147483649", "",
                                  " ",     "0x10",   "1e",   "--1",      "." });
        case 1:
            return juce::String (input.ConsumeFloatingPoint<double>(), 17);
        case 2:
            return juce::String (input.ConsumeFloatingPoint<float>(), 9);
        case 3:
            if (hugeTextsLeft > 0)
            {
                // Long runs of digits, which parse to huge or tiny numbers.
                --hugeTextsLeft;
                const auto length = input.ConsumeIntegralInRange (1, 20000);
                return pick (input, { "", "-", "0.", "1e" }) +
                       juce::String::repeatedString (pickName (input, { "9", "0", "12" }), length);
            }

            return "1e999999999999";
        case 4:
            // What a "base64:" attribute holds: a byte count, a dot, the data.
            return pick (input, { "3.AAAA", "-5.AA", "2000000000.A", "0.", "1.AAAAAAAAAAAA", "AAAA" });
        default:
            return randomText (input, 256);
    }
}

juce::MemoryBlock wrappedPairs (FuzzedDataProvider& input)
{
    juce::XmlElement root (pickName (input, { "Parameters", "parameters", "PARAMETERS", "Parameter", "PARAM" }));
    const auto numChildren = input.ConsumeIntegralInRange (0, 48);
    int hugeTextsLeft = 2;

    for (int i = 0; i < numChildren && input.remaining_bytes() > 0; ++i)
    {
        auto* child =
            root.createNewChildElement (pickName (input, { "PARAM", "PARAM", "PARAM", "param", "Parameters" }));

        if (input.ConsumeIntegralInRange (0, 15) != 0)
            child->setAttribute (
                "id", pick (input, { "cutoff", "resonance", "attack", "decay", "sustain", "release", "oscType",
                                     "legato", "glideTime", "wubEnabled", "wubRate", "wubDepth", "wubCenter",
                                     "wubResonance", "wubFilterType", "", "Cutoff", "unknown", "value" }));

        if (input.ConsumeIntegralInRange (0, 7) != 0)
            child->setAttribute ("value", valueText (input, hugeTextsLeft));

        if (input.ConsumeIntegralInRange (0, 7) == 0)
            child->setAttribute (pickName (input, { "base64:value", "base64:id", "base64:", "Value", "extra" }),
                                 valueText (input, hugeTextsLeft));
    }

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (root, blob);

    // Now and then a blob cut short, as a broken host or file would hand over.
    if (input.ConsumeIntegralInRange (0, 7) == 0)
        blob.setSize (input.ConsumeIntegralInRange<size_t> (0, blob.getSize()));

    return blob;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::installAssertionLogger();
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    auto& f = fixture();
    juce::MemoryBlock blob;

    if ((data[0] & 1) == 0)
    {
        blob.append (data + 1, size - 1);
    }
    else
    {
        FuzzedDataProvider input (data + 1, size - 1);
        blob = wrappedPairs (input);
    }

    f.processor.setStateInformation (f.defaultState.getData(), (int) f.defaultState.getSize());
    const auto before = valuesOf (f);

    f.processor.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto after = valuesOf (f);

    checkFiniteAndInRange (f, after);

    if (isGarbage (blob))
        checkSame (f, before, after, "a rejected blob changed a parameter");

    juce::MemoryBlock saved;
    f.processor.getStateInformation (saved);
    f.processor.setStateInformation (f.defaultState.getData(), (int) f.defaultState.getSize());
    f.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    checkSame (f, after, valuesOf (f), "the saved state did not restore");

    return 0;
}
