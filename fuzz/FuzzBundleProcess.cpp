// Process calls on the built bundle with arbitrary parameter changes and note
// events, as a sloppy or hostile host sends them: any parameter ID, any number
// of points at any offsets with any values (NaN and infinities included), and
// note events of any channel, pitch, velocity, note ID and offset. Block sizes
// stay within what setupProcessing allowed, as the VST3 rules ask.
//
// Checked for every input: nothing crashes or trips a sanitizer, the output is
// always finite, and so is the output of a note played with valid parameters
// afterwards (no value may poison the voices or the wub filter for later).

#include "BundleUnderTest.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{
namespace Vst = Steinberg::Vst;
using BareVst3Host::Processing;

// Fuzzes the built bundle's process call: one Session holds the Processing for the run and the
// bundle's state as it was before any input, and each input stops processing, restores that state
// and starts again. The input then drives one to four blocks, each with a sample count up to
// maxBlockSize, parameter changes from anyChanges and events from anyEvents, whose helpers mix
// in-range picks with arbitrary values. After each block both output channels must be finite, and
// afterwards the parameters read back must be finite and within 0..1. A block with every listed
// parameter at 0.5 and a note on, then an empty block, must also give finite output.
struct Session
{
    Session()
        : processing (BundleUnderTest::get().plugin)
    {
        auto& bundle = BundleUnderTest::get();
        // Taken before processing starts and before any input runs, so it holds the parameters the
        // bundle begins with.
        defaultState = bundle.plugin.getState();

        if (const auto error = processing.start(); error.isNotEmpty())
            FuzzSupport::fail (error);
    }

    Processing processing;
    juce::MemoryBlock defaultState;
};

// Built on first use, which LLVMFuzzerInitialize forces, so the state capture and the first start
// happen once per run.
Session& session()
{
    static Session instance;
    return instance;
}

double anyValue (FuzzedDataProvider& input)
{
    // Out of six outcomes, 0 picks an edge value, 1 and 2 a probability in 0..1, and 3 to 5 any
    // double, so about a third of the picks are valid normalised values.
    switch (input.ConsumeIntegralInRange (0, 5))
    {
        case 0:
            return input.PickValueInArray (
                { std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::max(), -1.0e300, 1.0e39, -0.0, std::numeric_limits<double>::denorm_min(),
                  1.0, 0.0, 0.5 });
        case 1:
        case 2:
            return input.ConsumeProbability<double>();
        default:
            return input.ConsumeFloatingPoint<double>();
    }
}

float anyFloat (FuzzedDataProvider& input)
{
    // Half the time a value in 0..1, otherwise whatever anyValue gives, narrowed to float.
    if (input.ConsumeBool())
        return input.ConsumeProbability<float>();

    return (float) anyValue (input);
}

Steinberg::int32 anyOffset (FuzzedDataProvider& input)
{
    // Half the offsets fall inside a block of maxBlockSize samples, though the block rendered may
    // be shorter; the rest are any int32, negatives included.
    if (input.ConsumeBool())
        return input.ConsumeIntegralInRange<Steinberg::int32> (0, Processing::maxBlockSize - 1);

    return input.ConsumeIntegral<Steinberg::int32>();
}

Vst::ParamID anyParameter (FuzzedDataProvider& input)
{
    const auto& bundle = BundleUnderTest::get();

    // 0 and 1 pick among the fifteen parameters and the bypass, 2 among everything the controller
    // lists, 3 any ID at all.
    switch (input.ConsumeIntegralInRange (0, 3))
    {
        case 0:
        case 1:
            return bundle.hostIds[input.ConsumeIntegralInRange<size_t> (0, bundle.hostIds.size() - 1)];
        case 2:
            // The MIDI controller parameters and the rest of the list.
            return bundle.allHostIds[input.ConsumeIntegralInRange<size_t> (0, bundle.allHostIds.size() - 1)];
        default:
            return input.ConsumeIntegral<Vst::ParamID>();
    }
}

BareVst3Host::ParameterChanges anyChanges (FuzzedDataProvider& input)
{
    BareVst3Host::ParameterChanges changes;
    // Up to eight queues of up to four points each; nothing stops the same ID from getting two
    // queues.
    const auto numQueues = input.ConsumeIntegralInRange (0, 8);

    for (int q = 0; q < numQueues; ++q)
    {
        const auto id = anyParameter (input);
        std::vector<BareVst3Host::ParamValueQueue::Point> points ((size_t) input.ConsumeIntegralInRange (0, 4));

        for (auto& point : points)
            point = { anyOffset (input), anyValue (input) };

        changes.add (id, std::move (points));
    }

    return changes;
}

BareVst3Host::EventList anyEvents (FuzzedDataProvider& input)
{
    BareVst3Host::EventList events;
    const auto numEvents = input.ConsumeIntegralInRange (0, 12);

    for (int i = 0; i < numEvents; ++i)
    {
        Vst::Event e {};
        // Ranges over -1 to 1, so indices on either side of 0 occur as well.
        e.busIndex = input.ConsumeIntegralInRange<Steinberg::int32> (-1, 1);
        e.sampleOffset = anyOffset (input);
        // Note on appears twice in the list, so it is picked twice as often as each other type.
        e.type = input.PickValueInArray<Steinberg::uint16> ({ Vst::Event::kNoteOnEvent, Vst::Event::kNoteOnEvent,
                                                              Vst::Event::kNoteOffEvent, Vst::Event::kPolyPressureEvent,
                                                              Vst::Event::kLegacyMIDICCOutEvent });
        // Channel and pitch are each half the time in MIDI range and otherwise any int16.
        const auto channel = input.ConsumeBool() ? input.ConsumeIntegralInRange<Steinberg::int16> (0, 15)
                                                 : input.ConsumeIntegral<Steinberg::int16>();
        const auto pitch = input.ConsumeBool() ? input.ConsumeIntegralInRange<Steinberg::int16> (0, 127)
                                               : input.ConsumeIntegral<Steinberg::int16>();

        switch (e.type)
        {
            case Vst::Event::kNoteOnEvent:
                // The fields go in NoteOnEvent order: channel, pitch, tuning, velocity, length,
                // note ID; tuning and velocity both come from anyFloat.
                e.noteOn = { channel,           pitch,
                             anyFloat (input),  anyFloat (input),
                             anyOffset (input), input.ConsumeIntegral<Steinberg::int32>() };
                break;
            case Vst::Event::kNoteOffEvent:
                e.noteOff = { channel, pitch, anyFloat (input), input.ConsumeIntegral<Steinberg::int32>(),
                              anyFloat (input) };
                break;
            case Vst::Event::kPolyPressureEvent:
                e.polyPressure = { channel, pitch, anyFloat (input), input.ConsumeIntegral<Steinberg::int32>() };
                break;
            default:
                // Legacy CC out takes a control number, channel and two values, all raw bytes, so
                // channel and pitch drawn above go unused here.
                e.midiCCOut = { input.ConsumeIntegral<Steinberg::uint8>(), input.ConsumeIntegral<Steinberg::int8>(),
                                input.ConsumeIntegral<Steinberg::int8>(), input.ConsumeIntegral<Steinberg::int8>() };
                break;
        }

        events.add (e);
    }

    return events;
}

void checkFinite (const Processing& processing, int numSamples, const char* when)
{
    // Only the first numSamples of each of the two channels are read; with zero samples nothing is
    // checked.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (processing.getChannel (ch)[(size_t) i]))
                FuzzSupport::fail (juce::String (when) + ": sample " + juce::String (i) + " of channel " +
                                   juce::String (ch) + " is " + juce::String (processing.getChannel (ch)[(size_t) i]));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& s = session();
    auto& bundle = BundleUnderTest::get();
    FuzzedDataProvider input (data, size);

    // Each input starts from the default parameters and fresh voices.
    s.processing.stop();
    // Restored while processing is stopped, so the next start begins with the default parameters.
    bundle.plugin.setState (s.defaultState);

    if (const auto error = s.processing.start(); error.isNotEmpty())
        FuzzSupport::fail (error);

    // At least one block, so every input reaches the process call.
    const auto numBlocks = input.ConsumeIntegralInRange (1, 4);

    for (int block = 0; block < numBlocks; ++block)
    {
        const auto numSamples = input.ConsumeIntegralInRange (0, Processing::maxBlockSize);
        auto changes = anyChanges (input);
        auto events = anyEvents (input);

        s.processing.render (numSamples, &changes, &events);
        checkFinite (s.processing, numSamples, "a hostile block");
    }

    // getValues makes the controller reread the processor's state, so this checks what the hostile
    // changes left in the processor.
    BundleUnderTest::checkFiniteAndInRange (bundle.getValues(), "after the hostile blocks");

    // Valid parameters and a new note: whatever came before, the output stays finite.
    BareVst3Host::ParameterChanges valid;

    // Every listed parameter at 0.5 at offset 0, so the note below plays with valid settings from
    // its first sample.
    for (const auto id : bundle.hostIds)
        valid.add (id, { { 0, 0.5 } });

    BareVst3Host::EventList note;
    note.add (BareVst3Host::noteOn (64, 0.9f));

    s.processing.render (Processing::maxBlockSize, &valid, &note);
    checkFinite (s.processing, Processing::maxBlockSize, "a block with valid values after them");
    // An empty block after the note, so anything the previous input left in the voices or filter
    // still has to stay finite.
    s.processing.render (Processing::maxBlockSize);
    checkFinite (s.processing, Processing::maxBlockSize, "the next block");
    return 0;
}
