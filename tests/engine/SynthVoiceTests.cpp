/*
 * Checks the synthesiser voice sample by sample against ReferenceVoice, a plain model driven
 * through the same notes, glides and settings changes. Each test builds a VoiceRig and hands
 * render a list of Actions, each a sample position paired with a callable that plays a note,
 * glides or edits rig.settings. The chosen channel is then compared with the reference output,
 * usually through samplesMatch. A few tests call a voice's renderNextBlock directly into a
 * pre-filled buffer to see what it adds. The tests cover waveform shapes and switches, unprepared
 * and stopped voices, release timing, the first-note ramp from 440 Hz and glide length.
 */
#include "../common/ReleaseCases.h"
#include "EngineTestHelpers.h"

#include <string>

namespace korvaneTest
{
namespace
{
using VoiceRig = SynthRig<juce::Synthesiser>;
using Action = VoiceRig::Action;

// The lambda holds rig by reference, so the rig must outlive the render that runs the action; the
// note plays on channel 1 at full velocity.
Action noteOnAt (VoiceRig& rig, int position, int midiNoteNumber)
{
    return { position, [&rig, midiNoteNumber] { rig.synth.noteOn (1, midiNoteNumber, 1.0f); } };
}

Action noteOffAt (VoiceRig& rig, int position, int midiNoteNumber)
{
    // allowTailOff is true, so the voice enters its release rather than stopping at once.
    return { position, [&rig, midiNoteNumber] { rig.synth.noteOff (1, midiNoteNumber, 0.0f, true); } };
}

Action glideAt (VoiceRig& rig, int position, int midiNoteNumber)
{
    // Only voice 0 is ever glided, bypassing the synthesiser's note handling; every glide test
    // here builds a one-voice rig.
    return { position, [&rig, midiNoteNumber] { rig.voice (0).triggerGlide (midiNoteNumber); } };
}

// Both channels are filled with value, and since a voice adds into the buffer, any output shows up
// as a departure from the fill.
juce::AudioBuffer<float> filledBuffer (int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

    return buffer;
}

// The comparison is exact per sample, so even a tiny added signal fails it.
bool holdsOnly (const juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! juce::exactlyEqual (buffer.getSample (ch, i), value))
                return false;

    return true;
}

// Counts rising zero crossings, i.e. whole cycles, between two sample positions.
int risingCrossings (const std::vector<float>& samples, int from, int to)
{
    int count = 0;

    // Sample i counts when the sample before it is negative and it is zero or above. For {-1, 1,
    // -1, 1} over 0..4, i = 1 and i = 3 count, giving 2.
    for (auto i = (size_t) from + 1; i < (size_t) to; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            ++count;

    return count;
}

//==============================================================================
struct WaveformCase
{
    const char* name;
    // index is the waveform number handed to the voice through settings, and waveform is the shape
    // the reference is built with, so each case pairs the two.
    int index;
    Waveform waveform;
};

class SynthVoiceWaveform : public ::testing::TestWithParam<WaveformCase>
{
};

// The reference starts its oscillator at x = -pi, so matching it also pins the
// first sample of each shape (Saw -1, Square -1, Sine just below zero).
TEST_P (SynthVoiceWaveform, OutputIsTheOscillatorThroughLadderGainAndEnvelope)
{
    const auto& param = GetParam();
    VoiceSettings settings;
    settings.waveform = param.index;
    VoiceRig rig (1, settings);

    // Short blocks hand the voice its unchanged waveform index many times mid-note.
    const auto out = rig.render (6000, 250, {}, { noteOnAt (rig, 0, 57), noteOffAt (rig, 4000, 57) });

    // The reference plays 4000 held samples, then a note-off and 2000 samples of release: the same
    // 6000 the rig renders.
    ReferenceVoice reference (param.waveform, settings);
    reference.noteOn (57);
    auto expected = reference.render (4000);
    reference.noteOff();
    append (expected, reference.render (2000));

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), expected));
    // Both output channels must carry the same signal.
    EXPECT_TRUE (channelsMatch (out));
}

INSTANTIATE_TEST_SUITE_P (AllShapes, SynthVoiceWaveform,
                          ::testing::Values (WaveformCase { "Sine", 0, sineWave }, WaveformCase { "Saw", 1, sawWave },
                                             WaveformCase { "Square", 2, squareWave }),
                          CaseName());

TEST (SynthVoice, UnknownWaveformIndexKeepsTheShapeThatIsPlaying)
{
    VoiceSettings settings;
    settings.waveform = 1;
    VoiceRig rig (1, settings);

    // At 1000 the index goes to 5, which names no shape, and at 2000 it goes back to 1. The
    // reference plays saw throughout, so neither change may alter a sample.
    const auto out = rig.render (4000, 512, {},
                                 { noteOnAt (rig, 0, 57),
                                   { 1000, [&rig] { rig.settings.waveform = 5; } },
                                   { 2000, [&rig] { rig.settings.waveform = 1; } } });

    ReferenceVoice reference (sawWave, settings);
    reference.noteOn (57);

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), reference.render (4000)));
}

// Switched while the oscillator is still ramping: only the shape changes, the
// phase and the frequency run on.
TEST (SynthVoice, WaveformChangeMidNoteActsFromTheNextSample)
{
    VoiceSettings settings;
    settings.waveform = 0;
    VoiceRig rig (1, settings);

    const auto out = rig.render (3000, 512, {},
                                 { noteOnAt (rig, 0, 57),
                                   { 1000, [&rig] { rig.settings.waveform = 2; } },
                                   { 1700, [&rig] { rig.settings.waveform = 1; } } });

    // The reference swaps its oscillator's shape at the same positions, 1000 and 1700, so its
    // three runs add up to 1000 + 700 + 1300 = 3000 samples.
    ReferenceVoice reference (sineWave, settings);
    reference.noteOn (57);
    auto expected = reference.render (1000);
    reference.osc.initialise (squareWave, 0);
    append (expected, reference.render (700));
    reference.osc.initialise (sawWave, 0);
    append (expected, reference.render (1300));

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), expected));
}

//==============================================================================
TEST (SynthVoice, RenderBeforePrepareAddsNothingAndKeepsItsNote)
{
    // The rig is built with false as its last constructor argument. The voice takes note 60, but
    // the render must leave the 0.25 fill untouched and the note still held.
    VoiceRig rig (1, {}, 2, 512, false);
    rig.synth.noteOn (1, 60, 1.0f);

    auto buffer = filledBuffer (256, 0.25f);
    rig.synth.renderNextBlock (buffer, juce::MidiBuffer(), 0, 256);

    EXPECT_TRUE (holdsOnly (buffer, 0.25f));
    EXPECT_EQ (rig.voice (0).getCurrentlyPlayingNote(), 60);
}

TEST (SynthVoice, NoteOffWithoutReleaseIdlesTheEnvelopeAndTheNextRenderFreesTheVoice)
{
    VoiceSettings settings;
    settings.envelope.release = 0.0f;
    VoiceRig rig (1, settings);
    rig.render (1000, 512, {}, { noteOnAt (rig, 0, 60) });

    // With a zero release and tail-off allowed, the note-off alone does not free the voice: it
    // still reports note 60 until the next render.
    rig.synth.noteOff (1, 60, 0.0f, true);
    EXPECT_EQ (rig.voice (0).getCurrentlyPlayingNote(), 60);

    auto buffer = filledBuffer (256, 0.25f);
    // Rendered directly, the voice adds nothing and afterwards reports -1, meaning no note.
    rig.voice (0).renderNextBlock (buffer, 0, 256);

    EXPECT_TRUE (holdsOnly (buffer, 0.25f));
    EXPECT_EQ (rig.voice (0).getCurrentlyPlayingNote(), -1);
}

TEST (SynthVoice, StopWithoutTailFreesAtOnceAndTheNextNoteAttacksFromSilence)
{
    VoiceRig rig (1);
    rig.render (1000, 512, {}, { noteOnAt (rig, 0, 60) });

    // allowTailOff false frees the voice at once, and the 500 samples after it are silent.
    rig.synth.noteOff (1, 60, 0.0f, false);
    EXPECT_FALSE (rig.voice (0).isVoiceActive());

    EXPECT_TRUE (allZero (channelSamples (rig.render (500), 0)));

    const auto next = rig.render (3000, 512, {}, { noteOnAt (rig, 0, 64) });

    // The reference also plays note 60 for 1000 samples before stop and note 64, so whatever note
    // 60 left in its oscillator carries into the expected output.
    ReferenceVoice reference (sawWave);
    reference.noteOn (60);
    reference.render (1000);
    reference.stop();
    reference.noteOn (64);

    EXPECT_TRUE (samplesMatch (channelSamples (next, 0), reference.render (3000)));
}

TEST (SynthVoice, ReleaseEndingInsideASubBlockLeavesSilenceAndFreesTheVoice)
{
    VoiceSettings settings;
    settings.envelope.release = 0.001f;
    VoiceRig rig (1, settings);
    rig.render (3000, 512, {}, { noteOnAt (rig, 0, 60) });
    rig.synth.noteOff (1, 60, 0.0f, true);

    // A 200-sample sub-block starts at 100 inside a 512-sample buffer filled with 0.25, and every
    // sample outside 100..299 must keep the fill.
    constexpr int start = 100, length = 200;
    auto buffer = filledBuffer (512, 0.25f);
    rig.voice (0).renderNextBlock (buffer, start, length);

    EXPECT_FALSE (rig.voice (0).isVoiceActive());

    ReferenceVoice reference (sawWave, settings);
    reference.noteOn (60);
    reference.render (3000);
    reference.noteOff();

    std::vector<float> expected (512, 0.25f);
    int samplesUntilIdle = -1;

    // Expected is the fill plus the reference's release, sample by sample. samplesUntilIdle
    // records the first sample at which the reference envelope has finished.
    for (int i = 0; i < length; ++i)
    {
        expected[(size_t) (start + i)] = 0.25f + reference.nextSample();

        if (samplesUntilIdle < 0 && ! reference.adsr.isActive())
            samplesUntilIdle = i;
    }

    // The 1 ms release must end after the first sample and before sample 100 of the sub-block, so
    // the later half of the sub-block checks what is written once the envelope has ended.
    ASSERT_GT (samplesUntilIdle, 0);
    ASSERT_LT (samplesUntilIdle, length / 2);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (samplesMatch (channelSamples (buffer, ch), expected)) << "channel " << ch;
}

TEST (SynthVoice, ZeroSampleSubBlockAddsNothingAndLeavesTheEnvelope)
{
    VoiceSettings settings;
    settings.envelope.attack = 0.1f;
    VoiceRig rig (1, settings);

    bool untouched = false;
    // Renders zero samples at offset 10 of a 64-sample buffer and records whether the fill
    // survived; the flag is read after the whole render.
    const auto renderEmptySubBlock = [&rig, &untouched]
    {
        auto buffer = filledBuffer (64, 0.25f);
        rig.voice (0).renderNextBlock (buffer, 10, 0);
        untouched = holdsOnly (buffer, 0.25f);
    };

    // In the middle of the attack.
    const auto out = rig.render (3000, 512, {}, { noteOnAt (rig, 0, 60), { 1000, renderEmptySubBlock } });

    EXPECT_TRUE (untouched);

    ReferenceVoice reference (sawWave, settings);
    reference.noteOn (60);

    // The output must equal an uninterrupted reference, so the empty sub-block advanced neither
    // the envelope nor the oscillator.
    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), reference.render (3000)));
}

TEST (SynthVoice, EnvelopeChangesMidNoteActAtOnceFromTheCurrentLevel)
{
    VoiceSettings settings;
    settings.envelope = { 0.1f, 0.05f, 0.7f, 0.3f };
    VoiceRig rig (1, settings);

    const juce::ADSR::Parameters faster { 0.01f, 0.05f, 0.5f, 0.3f };
    const juce::ADSR::Parameters shortRelease { 0.01f, 0.05f, 0.5f, 0.05f };

    // faster arrives at 2000, inside the 0.1 s attack; the note-off comes at 6000 and shortRelease
    // at 7000, inside the release.
    const auto out = rig.render (12000, 512, {},
                                 { noteOnAt (rig, 0, 60),
                                   { 2000, [&rig, faster] { rig.settings.envelope = faster; } },
                                   noteOffAt (rig, 6000, 60),
                                   { 7000, [&rig, shortRelease] { rig.settings.envelope = shortRelease; } } });

    ReferenceVoice reference (sawWave, settings);
    reference.noteOn (60);
    auto expected = reference.render (2000);
    // The reference switches parameters at the same samples, and its four runs add up to 2000 +
    // 4000 + 1000 + 5000 = 12000.
    reference.adsr.setParameters (faster);
    append (expected, reference.render (4000));
    reference.noteOff();
    append (expected, reference.render (1000));
    // A release under way is re-timed from the level it has reached.
    reference.adsr.setParameters (shortRelease);
    reference.adsr.noteOff();
    append (expected, reference.render (5000));

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), expected));
}

//==============================================================================
using ReleaseCases::Stage;

class SynthVoiceRelease : public ::testing::TestWithParam<ReleaseCases::ReleaseCase>
{
};

// The envelope is read off the voice itself: its output divided, sample by
// sample, by the same voice played with a flat envelope. Whatever the sustain
// level, the release must run in a straight line from the level at the note-off
// to silence over the release time, the voice handed the settings every block.
TEST_P (SynthVoiceRelease, FallsFromTheNoteOffLevelToSilenceOverTheReleaseTime)
{
    constexpr int blockSize = 512, releaseSamples = 12000, length = 48000;
    const auto& param = GetParam();

    VoiceSettings settings;
    settings.waveform = 0;
    // The release time in seconds is releaseSamples / testSampleRate, so it lasts 12000 samples at
    // whatever rate the tests use.
    settings.envelope = { 0.01f, 0.1f, param.sustain, (float) releaseSamples / (float) testSampleRate };

    // A long attack or decay keeps the envelope in that stage when the note-off comes at sample
    // 12000.
    if (param.noteOffDuring == Stage::attack)
        settings.envelope.attack = 0.5f;
    else if (param.noteOffDuring == Stage::decay)
        settings.envelope.decay = 1.0f;

    constexpr int noteOff = 12000;

    VoiceRig rig (1, settings);
    const auto out =
        channelSamples (rig.render (length, blockSize, {}, { noteOnAt (rig, 0, 69), noteOffAt (rig, noteOff, 69) }), 0);

    auto flatSettings = settings;
    // The flat rig's envelope stays at full level with no note-off, so its output is the bare
    // signal that out is divided by.
    flatSettings.envelope = { 0.0f, 0.0f, 1.0f, 1.0f };
    VoiceRig flat (1, flatSettings);
    const auto raw = channelSamples (flat.render (length, blockSize, {}, { noteOnAt (flat, 0, 69) }), 0);

    const auto levelAt = [&] (int i) { return out[(size_t) i] / raw[(size_t) i]; };
    // Samples where the bare signal is within 0.2 of zero are skipped, which keeps the ratio away
    // from division by near-zero values.
    const auto readable = [&] (int i) { return std::abs (raw[(size_t) i]) > 0.2f; };

    // noteOffLevel is the envelope at the last readable sample before the note-off.
    int before = noteOff - 1;
    while (! readable (before))
        --before;

    const auto noteOffLevel = levelAt (before);

    for (int i = noteOff; i < noteOff + releaseSamples - 2; ++i)
    {
        if (! readable (i))
            continue;

        // The fall is a straight line: halfway, 6000 samples in, the expected level is half the
        // note-off level. The tolerance is 0.002 plus 1% of that level.
        const auto expected = noteOffLevel * (1.0f - (float) (i - noteOff) / (float) releaseSamples);
        ASSERT_NEAR (levelAt (i), expected, 0.002f + 0.01f * noteOffLevel)
            << "sample " << i - noteOff << " of the release";
    }

    // Two samples of slack are allowed at the end of the release; everything after that must be
    // exact silence, with the voice freed.
    EXPECT_TRUE (allZero ({ out.begin() + noteOff + releaseSamples + 2, out.end() }));
    EXPECT_FALSE (rig.voice (0).isVoiceActive());

    // With a zero note-off level the release is silent throughout, so only a sounding release is
    // checked for ending early, using samples 40 and 20 before its end.
    if (noteOffLevel > 0.0f)
    {
        EXPECT_GT (std::abs (out[(size_t) (noteOff + releaseSamples - 40)]) +
                       std::abs (out[(size_t) (noteOff + releaseSamples - 20)]),
                   0.0f)
            << "the release ends early";
    }
}

INSTANTIATE_TEST_SUITE_P (SustainLevels, SynthVoiceRelease, ::testing::ValuesIn (ReleaseCases::all()), CaseName());

// Settings that change while a release runs re-time the rest of it from the level
// reached: no jump, and silence once the new release time has passed.
TEST (SynthVoice, ReleaseSettingChangedMidReleaseRetimesTheRestFromTheLevelReached)
{
    VoiceSettings settings;
    // Sustain 0 with a 2 s decay leaves the level still falling at the note-off at 24000. The
    // release starts at 1 s and is shortened to 0.25 s at 36000, 12000 samples into it.
    settings.envelope = { 0.01f, 0.1f, 0.0f, 1.0f };
    settings.envelope.decay = 2.0f;
    VoiceRig rig (1, settings);

    auto shorter = settings.envelope;
    shorter.release = 0.25f;

    const auto out =
        rig.render (60000, 512, {}, { noteOnAt (rig, 0, 60), noteOffAt (rig, 24000, 60), { 36000, [&rig, shorter] {
                                                                                              rig.settings.envelope =
                                                                                                  shorter;
                                                                                          } } });

    ReferenceVoice reference (sawWave, settings);
    reference.noteOn (60);
    auto expected = reference.render (24000);
    reference.noteOff();
    append (expected, reference.render (12000));
    // The reference takes the shorter times with sustain 1.0, and a second noteOff restarts its
    // release from where it stands; 24000 + 12000 + 24000 = 60000 samples.
    reference.adsr.setParameters ({ shorter.attack, shorter.decay, 1.0f, shorter.release });
    reference.adsr.noteOff();
    append (expected, reference.render (24000));

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), expected));
    // These two checks are on the reference itself: it is silent once 12000 samples have passed
    // after the change, yet still sounding shortly before. Matching it therefore shows that the
    // rig re-timed the rest of the release from the level reached.
    EXPECT_TRUE (allZero ({ expected.begin() + 36000 + 12000 + 1, expected.end() }));
    EXPECT_FALSE (allZero ({ expected.begin() + 36000 + 11000, expected.begin() + 36000 + 11500 }));
}

//==============================================================================
class SynthVoiceFirstNote : public ::testing::TestWithParam<int>
{
};

// A fresh oscillator stands at 440 Hz and takes its own 0.05 s linear ramp to the note.
TEST_P (SynthVoiceFirstNote, RampsLinearlyFrom440HzToTheNote)
{
    VoiceRig rig (1);
    const auto out = rig.render (6000, 512, {}, { noteOnAt (rig, 0, GetParam()) });

    ReferenceVoice reference (sawWave);
    reference.noteOn (GetParam());

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), reference.render (6000)));
}

// MIDI note 69 is 440 Hz, so the middle case has no ramp to travel, while 45 and 93 ramp two
// octaves down and up.
INSTANTIATE_TEST_SUITE_P (Notes, SynthVoiceFirstNote, ::testing::Values (45, 69, 93));

// Counted from the sound itself, apart from any reference: a linear 440 -> 1760 Hz
// ramp over 2400 samples gives 55 cycles (an exponential one about 48), then 1760 Hz.
TEST (SynthVoice, PitchHeardFollowsTheLinearRampAndSettlesOnTheNote)
{
    VoiceSettings settings;
    settings.waveform = 0;
    // A sine with the cutoff at 20 kHz and no resonance, so each rising zero crossing is one
    // oscillator cycle.
    settings.cutoffHz = 20000.0f;
    settings.resonance = 0.0f;

    // Note 69 stays at 440 Hz: 9600 × 440 / 48000 = 88 cycles. Note 93 gives the ramp's 55 cycles
    // plus 7200 × 1760 / 48000 = 264 after it, and the 2-cycle tolerance covers the ends.
    for (const auto& [note, expectedCycles] : { std::pair { 69, 88.0 }, std::pair { 93, 55.0 + 264.0 } })
    {
        VoiceRig rig (1, settings);
        const auto out = channelSamples (rig.render (9600, 512, {}, { noteOnAt (rig, 0, note) }), 0);

        EXPECT_NEAR (risingCrossings (out, 0, 9600), expectedCycles, 2.0) << "note " << note;
    }
}

TEST (SynthVoice, LaterNoteStartsFromTheFrequencyTheVoiceLastSoundedAt)
{
    VoiceSettings settings;
    settings.envelope.release = 0.0f;
    VoiceRig rig (1, settings);

    // Note 60 is cut off halfway through the ramp down from 440 Hz.
    const auto out =
        rig.render (6000, 512, {}, { noteOnAt (rig, 0, 60), noteOffAt (rig, 1200, 60), noteOnAt (rig, 2000, 72) });

    // The reference keeps the same oscillator through the note-off and 800 samples of silence, so
    // note 72 starts its ramp from the frequency note 60 had reached, not from 440 Hz.
    ReferenceVoice reference (sawWave, settings);
    reference.noteOn (60);
    auto expected = reference.render (1200);
    reference.noteOff();
    append (expected, std::vector<float> (800, 0.0f));
    reference.noteOn (72);
    append (expected, reference.render (4000));

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), expected));
}

//==============================================================================
class SynthVoiceGlide : public ::testing::TestWithParam<int>
{
};

// Every block hands the voice the same glide time again, as the processor does.
TEST_P (SynthVoiceGlide, TenMillisecondsLast480SamplesWhateverTheBlockSize)
{
    VoiceSettings settings;
    settings.glideMs = 10.0f;
    VoiceRig rig (1, settings);

    // The block sizes are 1, 64 and 512 samples. 10 ms is 480 samples, and the glide at 3000 must
    // last exactly that in each case.
    const auto out = rig.render (6000, GetParam(), {}, { noteOnAt (rig, 0, 60), glideAt (rig, 3000, 64) });

    ReferenceVoice reference (sawWave, settings);
    reference.noteOn (60);
    auto expected = reference.render (3000);
    reference.glideTo (64, 480);
    append (expected, reference.render (3000));

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), expected));
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, SynthVoiceGlide, ::testing::Values (1, 64, 512));

TEST (SynthVoice, GlideLengthIsTheGlideTimeInWholeSamplesRoundedDown)
{
    VoiceSettings settings;
    settings.glideMs = 10.35f; // 496.8 samples
    VoiceRig rig (1, settings);

    const auto out = channelSamples (rig.render (5000, 512, {}, { noteOnAt (rig, 0, 60), glideAt (rig, 3000, 64) }), 0);

    const auto referenceWithLength = [&settings] (int glideLength)
    {
        ReferenceVoice reference (sawWave, settings);
        reference.noteOn (60);
        auto expected = reference.render (3000);
        reference.glideTo (64, glideLength);
        append (expected, reference.render (2000));
        return expected;
    };

    // 496 matches and 497 does not, so 496.8 samples is truncated, not rounded.
    EXPECT_TRUE (samplesMatch (out, referenceWithLength (496)));
    EXPECT_FALSE (samplesMatch (out, referenceWithLength (497)));
}

TEST (SynthVoice, GlideTimeChangedMidGlideAppliesToTheNextGlide)
{
    VoiceSettings settings;
    settings.glideMs = 10.0f;
    VoiceRig rig (1, settings);

    // The glide time rises to 40 ms 200 samples into the first glide. That glide keeps its 480
    // samples, and the next, at 5000, takes 1920.
    const auto out = rig.render (9000, 512, {},
                                 { noteOnAt (rig, 0, 60),
                                   glideAt (rig, 3000, 64),
                                   { 3200, [&rig] { rig.settings.glideMs = 40.0f; } },
                                   glideAt (rig, 5000, 67) });

    ReferenceVoice reference (sawWave, settings);
    reference.noteOn (60);
    auto expected = reference.render (3000);
    reference.glideTo (64, 480);
    append (expected, reference.render (2000));
    reference.glideTo (67, 1920);
    append (expected, reference.render (4000));

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), expected));
}

TEST (SynthVoice, GlideToTheNoteAlreadyTargetedDoesNotRestart)
{
    VoiceSettings settings;
    settings.glideMs = 10.0f;
    VoiceRig rig (1, settings);

    // The repeated glide to 64 at 3200 must not restart the 480-sample glide, and the reference
    // has only one glide.
    const auto out =
        rig.render (5000, 512, {}, { noteOnAt (rig, 0, 60), glideAt (rig, 3000, 64), glideAt (rig, 3200, 64) });

    ReferenceVoice reference (sawWave, settings);
    reference.noteOn (60);
    auto expected = reference.render (3000);
    reference.glideTo (64, 480);
    append (expected, reference.render (2000));

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), expected));
}

TEST (SynthVoice, GlideRetargetedMidwayStartsFromWhereThePitchStands)
{
    VoiceSettings settings;
    settings.glideMs = 10.0f;
    VoiceRig rig (1, settings);

    const auto out =
        rig.render (5000, 512, {}, { noteOnAt (rig, 0, 60), glideAt (rig, 3000, 64), glideAt (rig, 3200, 67) });

    ReferenceVoice reference (sawWave, settings);
    reference.noteOn (60);
    auto expected = reference.render (3000);
    // After 200 samples of the glide to 64, the new glide to 67 starts from the pitch reached and
    // takes the full 480 samples again.
    reference.glideTo (64, 480);
    append (expected, reference.render (200));
    reference.glideTo (67, 480);
    append (expected, reference.render (1800));

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), expected));
}

TEST (SynthVoice, ZeroGlideTimeHandsTheOscillatorTheNoteAtOnce)
{
    VoiceSettings settings;
    settings.glideMs = 0.0f;
    VoiceRig rig (1, settings);

    // A zero glide time turns the glide at 3000 into a jump, matched by the reference's jumpTo.
    const auto out = rig.render (6000, 512, {}, { noteOnAt (rig, 0, 60), glideAt (rig, 3000, 64) });

    ReferenceVoice reference (sawWave, settings);
    reference.noteOn (60);
    auto expected = reference.render (3000);
    reference.jumpTo (64);
    append (expected, reference.render (3000));

    EXPECT_TRUE (samplesMatch (channelSamples (out, 0), expected));
}
} // namespace
} // namespace korvaneTest
