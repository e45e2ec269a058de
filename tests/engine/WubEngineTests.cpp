/*
 * Checks WubEngine, an LFO-swept ladder filter, bit for bit against ReferenceWub, which does the
 * same work one sample at a time with the framework filter. processInBlocks drives the engine in
 * chosen block sizes and hands it the filter type before each block. buffersMatch and phasesMatch
 * compare the output and the LFO phase exactly. The tests cover block sizes and channel counts,
 * the first sample after prepare, zero depth, the 20 Hz and 20 kHz clamps, phase wrapping, empty
 * and channel-less buffers, per-channel filter state, filter-type switches and resuming after a
 * pause.
 */
#include "EngineTestHelpers.h"
#include "engine/WubEngine.h"

#include <iomanip>
#include <string>

namespace korvaneTest
{
namespace
{
using Mode = juce::dsp::LadderFilterMode;

juce::dsp::ProcessSpec specFor (int numChannels)
{
    // The spec holds the test sample rate, a 512-sample maximum block and the channel count.
    return { testSampleRate, 512, (juce::uint32) numChannels };
}

// Set up the way the engine's prepare() leaves its filter.
void prepareLikeTheEngine (juce::dsp::LadderFilter<float>& filter, const juce::dsp::ProcessSpec& spec)
{
    filter.prepare (spec);
    filter.setMode (Mode::LPF24);
    filter.setResonance (0.5f);
}

// Noise with a different seed per channel, so that channels never agree by accident.
juce::AudioBuffer<float> noise (int numChannels, int numSamples, juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Each channel is seeded with the seed plus its channel index. Values are uniform in
        // [-0.8, 0.8), since nextFloat gives [0, 1).
        juce::Random random (seed + ch);

        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);
    }

    return buffer;
}

void processInBlocks (WubEngine& engine, juce::AudioBuffer<float>& buffer, int blockSize, float rateHz, float depth,
                      float centreHz, int filterType = 0)
{
    // The last block is shorter when the length is not a multiple of blockSize: 12000 samples in
    // blocks of 37 give 324 full blocks and one of 12.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        // block points into buffer's own channels at offset start, so the engine writes its result
        // in place.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        // The type is set before every block, as the processor does.
        engine.setFilterType (filterType);
        engine.process (block, rateHz, depth, centreHz);
    }
}

::testing::AssertionResult buffersMatch (const juce::AudioBuffer<float>& actual,
                                         const juce::AudioBuffer<float>& expected)
{
    if (actual.getNumChannels() != expected.getNumChannels())
        return ::testing::AssertionFailure() << "channel counts differ";

    // Stops at the first channel that differs and names it in the failure.
    for (int ch = 0; ch < actual.getNumChannels(); ++ch)
        if (auto result = samplesMatch (channelSamples (actual, ch), channelSamples (expected, ch)); ! result)
            return result << " on channel " << ch;

    return ::testing::AssertionSuccess();
}

::testing::AssertionResult phasesMatch (double actual, double expected)
{
    // Equality is exact, and the failure prints 17 significant digits so that a difference in the
    // last bits of a double is visible.
    if (juce::exactlyEqual (actual, expected))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << std::setprecision (17) << "phase " << actual << ", expected " << expected;
}

//==============================================================================
// The effect written the plain way: per sample, the LFO is read at the phase
// before it advances, the cutoff is clamped and handed over, and the framework
// filter takes one step over a one-sample scratch buffer.
class ReferenceWub
{
public:
    explicit ReferenceWub (const juce::dsp::ProcessSpec& spec)
        : sampleRate (spec.sampleRate)
    {
        prepareLikeTheEngine (filter, spec);
    }

    void process (juce::AudioBuffer<float>& buffer, float rateHz, float depth, float centreHz)
    {
        const auto numChannels = buffer.getNumChannels();
        // A one-sample buffer holds every channel, so the filter steps all channels once under the
        // same cutoff and keeps each channel's own state.
        juce::AudioBuffer<float> scratch (numChannels, 1);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto lfo = (float) std::sin (juce::MathConstants<double>::twoPi * phase);

            phase += (double) rateHz / sampleRate;

            // A single subtraction wraps the phase, which is correct only while rateHz /
            // sampleRate stays below 1.
            if (phase >= 1.0)
                phase -= 1.0;

            // fma computes lfo × (centre × depth) + centre with one rounding, and the
            // bit-identical checks hold only if the engine reaches the same float. For example,
            // centre 100, depth 1 and lfo -1 give 0, which the clamp raises to 20 Hz.
            const auto cutoff = std::fma (lfo, centreHz * depth, centreHz);
            filter.setCutoffFrequencyHz (juce::jlimit (lowestCutoffHz, 20000.0f, cutoff));

            for (int ch = 0; ch < numChannels; ++ch)
                scratch.setSample (ch, 0, buffer.getSample (ch, i));

            juce::dsp::AudioBlock<float> block (scratch);
            filter.process (juce::dsp::ProcessContextReplacing<float> (block));

            for (int ch = 0; ch < numChannels; ++ch)
                buffer.setSample (ch, i, scratch.getSample (ch, 0));
        }
    }

    // These members are public so that tests can change the filter mode, read the phase or set it.
    juce::dsp::LadderFilter<float> filter;
    double sampleRate;
    double phase = 0.0;
    // This is the lower clamp bound; one test lowers it to 1 Hz to build an unclamped twin.
    float lowestCutoffHz = 20.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceWub)
};

//==============================================================================
struct WubCase
{
    const char* name;
    // name labels the case, and filterType is the integer handed to setFilterType; the reference's
    // filter is set to band-pass only when it is 1.
    int numChannels;
    int blockSize;
    int filterType;
    float rateHz;
    float depth;
    float centreHz;
};

class WubEngineAgainstReference : public ::testing::TestWithParam<WubCase>
{
};

TEST_P (WubEngineAgainstReference, OutputAndPhaseAreBitIdentical)
{
    const auto& param = GetParam();
    const auto spec = specFor (param.numChannels);

    WubEngine engine;
    engine.prepare (spec);
    ReferenceWub reference (spec);

    // For every other filterType the reference keeps its low-pass mode.
    if (param.filterType == 1)
        reference.filter.setMode (Mode::BPF24);

    const auto input = noise (param.numChannels, 12000, 7);
    juce::AudioBuffer<float> actual (input), expected (input);

    processInBlocks (engine, actual, param.blockSize, param.rateHz, param.depth, param.centreHz, param.filterType);
    reference.process (expected, param.rateHz, param.depth, param.centreHz);

    EXPECT_TRUE (buffersMatch (actual, expected));
    EXPECT_TRUE (phasesMatch (engine.lfoPhase, reference.phase));
}

// In StereoClampedAt20kHz a 12000 Hz centre at depth 1 swings up to 24000 Hz, so the upper clamp
// is reached.
INSTANTIATE_TEST_SUITE_P (Settings, WubEngineAgainstReference,
                          ::testing::Values (WubCase { "MonoLowPassSingleSamples", 1, 1, 0, 3.0f, 0.8f, 500.0f },
                                             WubCase { "StereoLowPassOddBlocks", 2, 37, 0, 7.5f, 1.0f, 1200.0f },
                                             WubCase { "StereoBandPassLargeBlocks", 2, 512, 1, 2.0f, 0.6f, 800.0f },
                                             WubCase { "MonoBandPassOddBlocks", 1, 37, 1, 15.0f, 0.9f, 3000.0f },
                                             WubCase { "StereoClampedAt20kHz", 2, 64, 1, 20.0f, 1.0f, 12000.0f }),
                          CaseName());

//==============================================================================
TEST (WubEngine, FirstSampleAfterPrepareHandsTheCentreToTheFilter)
{
    // At phase 0 the LFO reads sin(0) = 0, so the first cutoff is exactly the centre.
    constexpr float rateHz = 20.0f, depth = 1.0f, centreHz = 4000.0f;
    const auto spec = specFor (1);

    WubEngine engine;
    engine.prepare (spec);

    juce::AudioBuffer<float> buffer (1, 1);
    buffer.setSample (0, 0, 0.5f);
    engine.process (buffer, rateHz, depth, centreHz);

    const auto firstSampleWithCutoff = [&spec] (float cutoffHz)
    {
        juce::dsp::LadderFilter<float> filter;
        prepareLikeTheEngine (filter, spec);
        filter.setCutoffFrequencyHz (cutoffHz);

        juce::AudioBuffer<float> one (1, 1);
        one.setSample (0, 0, 0.5f);
        juce::dsp::AudioBlock<float> block (one);
        filter.process (juce::dsp::ProcessContextReplacing<float> (block));
        return one.getSample (0, 0);
    };

    EXPECT_TRUE (juce::exactlyEqual (buffer.getSample (0, 0), firstSampleWithCutoff (centreHz)));

    // The cutoff one LFO step later must be told apart, or the check above proves nothing.
    const auto oneStepOn =
        centreHz + centreHz * depth * (float) std::sin (juce::MathConstants<double>::twoPi * rateHz / testSampleRate);
    EXPECT_FALSE (juce::exactlyEqual (firstSampleWithCutoff (oneStepOn), firstSampleWithCutoff (centreHz)));

    // Preparing again starts the LFO over.
    juce::AudioBuffer<float> more (1, 300);
    // 300 samples move the phase off zero before prepare is called again.
    more.clear();
    engine.process (more, rateHz, depth, centreHz);
    engine.prepare (spec);
    EXPECT_TRUE (phasesMatch (engine.lfoPhase, 0.0));
}

TEST (WubEngine, ZeroDepthHoldsTheCutoffOnTheCentre)
{
    const auto spec = specFor (2);
    WubEngine engine;
    engine.prepare (spec);

    auto actual = noise (2, 8000, 3);
    auto expected = actual;
    // Depth 0 makes every cutoff equal the centre, so one pass of a filter fixed at 700 Hz over
    // the whole buffer must give the same samples.
    processInBlocks (engine, actual, 256, 6.0f, 0.0f, 700.0f);

    juce::dsp::LadderFilter<float> filter;
    prepareLikeTheEngine (filter, spec);
    filter.setCutoffFrequencyHz (700.0f);
    juce::dsp::AudioBlock<float> block (expected);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));

    EXPECT_TRUE (buffersMatch (actual, expected));
}

// At 1 Hz the LFO's low point falls on sample 36000; 100 Hz swung by 100 Hz
// would reach 0 Hz there.
TEST (WubEngine, LowCentreAtFullDepthClampsTheCutoffAt20Hz)
{
    const auto spec = specFor (1);
    WubEngine engine;
    engine.prepare (spec);
    // unclamped is identical except for its 1 Hz floor, and its output must differ, which shows
    // the 20 Hz clamp actually comes into play.
    ReferenceWub reference (spec), unclamped (spec);
    unclamped.lowestCutoffHz = 1.0f;

    const auto input = noise (1, 48000, 11);
    juce::AudioBuffer<float> actual (input), expected (input), withoutClamp (input);

    processInBlocks (engine, actual, 512, 1.0f, 1.0f, 100.0f);
    reference.process (expected, 1.0f, 1.0f, 100.0f);
    unclamped.process (withoutClamp, 1.0f, 1.0f, 100.0f);

    EXPECT_TRUE (buffersMatch (actual, expected));
    EXPECT_FALSE (buffersMatch (expected, withoutClamp));
}

struct WrapCase
{
    double phaseBefore;
    double phaseAfter;
};

class WubEnginePhaseWrap : public ::testing::TestWithParam<WrapCase>
{
};

// 12 kHz at 48 kHz steps the phase by exactly 0.25.
TEST_P (WubEnginePhaseWrap, WrapsByOneSubtraction)
{
    WubEngine engine;
    engine.prepare (specFor (1));
    // Each case sets the phase before one sample. 0.75 + 0.25 = 1.0 wraps to 0.0, 0.875 + 0.25 =
    // 1.125 wraps to 0.125, and 0.5 + 0.25 = 0.75 stays. All of these are exact in binary, so
    // exact equality is fair.
    engine.lfoPhase = GetParam().phaseBefore;

    juce::AudioBuffer<float> buffer (1, 1);
    buffer.clear();
    engine.process (buffer, 12000.0f, 0.5f, 1000.0f);

    EXPECT_TRUE (phasesMatch (engine.lfoPhase, GetParam().phaseAfter));
}

INSTANTIATE_TEST_SUITE_P (Steps, WubEnginePhaseWrap,
                          ::testing::Values (WrapCase { 0.75, 0.0 }, WrapCase { 0.875, 0.125 },
                                             WrapCase { 0.5, 0.75 }));

TEST (WubEngine, EmptyBlockChangesNothing)
{
    const auto spec = specFor (2);
    // twin sees the same inputs without the empty block, so equal outputs afterwards show the
    // empty block touched neither the phase nor the filter state.
    WubEngine engine, twin;
    engine.prepare (spec);
    twin.prepare (spec);

    auto first = noise (2, 1000, 5), twinFirst = first;
    engine.process (first, 4.0f, 0.7f, 900.0f);
    twin.process (twinFirst, 4.0f, 0.7f, 900.0f);

    const auto phaseBefore = engine.lfoPhase;
    juce::AudioBuffer<float> empty (2, 0);
    engine.process (empty, 4.0f, 0.7f, 900.0f);
    EXPECT_TRUE (phasesMatch (engine.lfoPhase, phaseBefore));

    auto second = noise (2, 1000, 6), twinSecond = second;
    engine.process (second, 4.0f, 0.7f, 900.0f);
    twin.process (twinSecond, 4.0f, 0.7f, 900.0f);

    EXPECT_TRUE (buffersMatch (second, twinSecond));
}

TEST (WubEngine, BufferWithoutChannelsStillRunsTheLfoAndTheFilterSmoothing)
{
    const auto spec = specFor (2);
    WubEngine engine;
    engine.prepare (spec);
    ReferenceWub reference (spec), phaseOnly (spec);

    // There are no channels but 300 samples, and the engine must advance the LFO by 300 steps just
    // as the reference does.
    juce::AudioBuffer<float> noChannels (0, 300), referenceNoChannels (0, 300);
    engine.process (noChannels, 5.0f, 0.8f, 900.0f);
    reference.process (referenceNoChannels, 5.0f, 0.8f, 900.0f);

    EXPECT_GT (engine.lfoPhase, 0.0);
    EXPECT_TRUE (phasesMatch (engine.lfoPhase, reference.phase));

    // A version that only moved the phase, leaving the filter's smoothing where it was.
    phaseOnly.phase = reference.phase;

    const auto input = noise (2, 2000, 9);
    juce::AudioBuffer<float> actual (input), expected (input), expectedPhaseOnly (input);
    engine.process (actual, 5.0f, 0.8f, 900.0f);
    reference.process (expected, 5.0f, 0.8f, 900.0f);
    phaseOnly.process (expectedPhaseOnly, 5.0f, 0.8f, 900.0f);

    EXPECT_TRUE (buffersMatch (actual, expected));
    // phaseOnly starts with a fresh filter, so its different output shows that the channel-less
    // block also moved the filter state the engine carries.
    EXPECT_FALSE (buffersMatch (expected, expectedPhaseOnly));
}

TEST (WubEngine, StereoChannelsShareOneCutoffAndKeepTheirOwnState)
{
    const auto input = noise (2, 6000, 21);

    juce::AudioBuffer<float> identical (2, 6000);
    identical.copyFrom (0, 0, input, 0, 0, 6000);
    // Both channels get channel 0 of the noise, so they must come out identical.
    identical.copyFrom (1, 0, input, 0, 0, 6000);

    WubEngine sameInput;
    sameInput.prepare (specFor (2));
    processInBlocks (sameInput, identical, 128, 6.0f, 0.9f, 1500.0f);

    EXPECT_TRUE (samplesMatch (channelSamples (identical, 1), channelSamples (identical, 0)));

    // Each channel of a stereo run equals a mono run over that channel alone.
    auto stereo = input;
    WubEngine stereoEngine;
    stereoEngine.prepare (specFor (2));
    processInBlocks (stereoEngine, stereo, 128, 6.0f, 0.9f, 1500.0f);

    // Each stereo channel must equal a mono engine run over that channel alone, so the channels
    // share the cutoff but not the filter memory.
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::AudioBuffer<float> mono (1, 6000);
        mono.copyFrom (0, 0, input, ch, 0, 6000);
        WubEngine monoEngine;
        monoEngine.prepare (specFor (1));
        processInBlocks (monoEngine, mono, 128, 6.0f, 0.9f, 1500.0f);

        EXPECT_TRUE (samplesMatch (channelSamples (stereo, ch), channelSamples (mono, 0))) << "channel " << ch;
    }
}

//==============================================================================
struct FilterSwitchCase
{
    const char* name;
    int firstType;
    int secondType;
    Mode firstMode;
    Mode secondMode;
};

class WubEngineFilterType : public ::testing::TestWithParam<FilterSwitchCase>
{
};

// The processor hands the type over every block: a new mode starts from a clean
// filter, the same mode carries on untouched.
TEST_P (WubEngineFilterType, SwitchClearsTheFilterAndTheSameTypeKeepsIt)
{
    const auto& param = GetParam();
    const auto spec = specFor (2);

    WubEngine engine;
    engine.prepare (spec);
    ReferenceWub reference (spec);

    auto actual = noise (2, 6000, 13);
    auto expected = actual;
    // The four buffers are views on actual and expected at 0 and 3000, so processing them fills
    // the whole buffers that are compared at the end.
    juce::AudioBuffer<float> actualFirst (actual.getArrayOfWritePointers(), 2, 0, 3000);
    juce::AudioBuffer<float> actualSecond (actual.getArrayOfWritePointers(), 2, 3000, 3000);
    juce::AudioBuffer<float> expectedFirst (expected.getArrayOfWritePointers(), 2, 0, 3000);
    juce::AudioBuffer<float> expectedSecond (expected.getArrayOfWritePointers(), 2, 3000, 3000);

    processInBlocks (engine, actualFirst, 256, 3.0f, 0.8f, 1000.0f, param.firstType);
    processInBlocks (engine, actualSecond, 256, 3.0f, 0.8f, 1000.0f, param.secondType);

    reference.filter.setMode (param.firstMode);
    reference.process (expectedFirst, 3.0f, 0.8f, 1000.0f);
    reference.filter.setMode (param.secondMode);
    reference.process (expectedSecond, 3.0f, 0.8f, 1000.0f);

    EXPECT_TRUE (buffersMatch (actual, expected));
}

// 1 selects band-pass, while 0, 2 and -1 all give low-pass.
INSTANTIATE_TEST_SUITE_P (Types, WubEngineFilterType,
                          ::testing::Values (FilterSwitchCase { "LowPassKept", 0, 0, Mode::LPF24, Mode::LPF24 },
                                             FilterSwitchCase { "BandPassKept", 1, 1, Mode::BPF24, Mode::BPF24 },
                                             FilterSwitchCase { "OneIsBandPass", 0, 1, Mode::LPF24, Mode::BPF24 },
                                             FilterSwitchCase { "ZeroIsLowPass", 1, 0, Mode::BPF24, Mode::LPF24 },
                                             FilterSwitchCase { "TwoIsLowPass", 1, 2, Mode::BPF24, Mode::LPF24 },
                                             FilterSwitchCase { "MinusOneIsLowPass", 1, -1, Mode::BPF24, Mode::LPF24 }),
                          CaseName());

// While the effect is off the processor stops calling it; the LFO then resumes
// where it paused instead of starting over.
TEST (WubEngine, ResumedEffectContinuesTheLfoPhase)
{
    const auto spec = specFor (2);
    WubEngine engine;
    engine.prepare (spec);
    ReferenceWub reference (spec);

    auto before = noise (2, 3000, 17), after = noise (2, 3000, 19);
    auto expectedBefore = before, expectedAfter = after;

    engine.process (before, 4.0f, 0.8f, 1000.0f);
    // pausedAt is the phase after 3000 samples at 4 Hz. Requiring it above 0.2 keeps it away from
    // zero, so an LFO restarted at zero would not match.
    const auto pausedAt = engine.lfoPhase;
    engine.process (after, 4.0f, 0.8f, 1000.0f);

    reference.process (expectedBefore, 4.0f, 0.8f, 1000.0f);
    // The reference runs both buffers back to back, so the engine must carry its phase across the
    // pause.
    reference.process (expectedAfter, 4.0f, 0.8f, 1000.0f);

    EXPECT_GT (pausedAt, 0.2);
    EXPECT_TRUE (buffersMatch (after, expectedAfter));
    EXPECT_TRUE (phasesMatch (engine.lfoPhase, reference.phase));
}
} // namespace
} // namespace korvaneTest
