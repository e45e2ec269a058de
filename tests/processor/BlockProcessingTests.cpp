/*
 * Tests that drive a KorvaneAudioProcessor block by block, feeding it host MIDI buffers and notes
 * queued through handleWebMidiEvent. They check what reaches the output MIDI buffer, which voices
 * are held and what audio comes out. The settings tests build a CustomSynth voice or a WubEngine
 * by hand from the processor's own raw parameter values and compare its output sample by sample,
 * so a mismatch shows which setting the processor reads wrongly. BypassFade runs a bypassed
 * processor next to an identical twin in several block sizes and measures the fade's gain as the
 * ratio between their outputs.
 */
#include "ProcessorTestHelpers.h"

#include "engine/CustomSynth.h"
#include "engine/SynthSound.h"
#include "engine/SynthVoice.h"
#include "engine/WubEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Each case builds its own processors.
class BlockProcessingSettings : public TestHelpers::WithMessageManager
{
};

// Each test gets a processor that the constructor has already prepared at the helpers' sample rate
// and block size, so the test can call processBlock straight away.
class BlockProcessing : public TestHelpers::WithMessageManager
{
protected:
    BlockProcessing()
    {
        processor.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);
    }

    // Requires exactly one note-on in the buffer, at sample 0 on channel 1, with the given note
    // and velocity. A failing ASSERT returns only from this helper, so the calling test keeps
    // running after a count mismatch.
    void expectSingleNoteOn (const juce::MidiBuffer& midi, int note, int velocity)
    {
        const auto messages = TestHelpers::messagesIn (midi);
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].samplePosition, 0);
        EXPECT_TRUE (messages[0].message.isNoteOn());
        EXPECT_EQ (messages[0].message.getChannel(), 1);
        EXPECT_EQ (messages[0].message.getNoteNumber(), note);
        EXPECT_EQ (messages[0].message.getVelocity(), velocity);
    }

    KorvaneAudioProcessor processor;
};

TEST_F (BlockProcessing, NothingSoundingGivesExactSilenceOverWhateverWasInTheBuffer)
{
    juce::AudioBuffer<float> buffer (2, TestHelpers::blockSize);

    // The pattern 0.5f - ((i + ch) % 3) gives 0.5, -0.5 and -1.5, none of them zero. The processor
    // must therefore overwrite its input rather than leave it or add to it, or isExactlySilent
    // fails.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f - (float) ((i + ch) % 3));

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_TRUE (TestHelpers::isExactlySilent (buffer));
}

TEST_F (BlockProcessing, HostNoteOnRendersSound)
{
    const auto output = TestHelpers::processBlockWithNoteOn (processor, 60);

    EXPECT_GT (TestHelpers::peakOf (output), 0.01f);
    EXPECT_TRUE (TestHelpers::isNoteHeld (processor, 60));
}

TEST_F (BlockProcessing, PageNoteOnSoundsFromTheFirstSampleOfTheNextBlock)
{
    // This confirms the output is silent before the page note, so any sound in the next block must
    // come from the queued note.
    ASSERT_TRUE (TestHelpers::isExactlySilent (TestHelpers::processBlock (processor)));

    processor.handleWebMidiEvent (60, 100, true);

    juce::MidiBuffer midi;
    const auto output = TestHelpers::processBlock (processor, midi);

    expectSingleNoteOn (midi, 60, 100);
    EXPECT_NE (output.getSample (0, 0), 0.0f);
    EXPECT_NE (output.getSample (1, 0), 0.0f);
    EXPECT_GT (TestHelpers::peakOf (output), 0.01f);
}

// The keyboard state stamps page notes with the millisecond counter, which
// cannot be faked. Each note is queued inside one millisecond that is read
// before and after it, so the stamps are known exactly; an attempt in which
// the counter moved at the wrong moment is thrown away and started again.
bool queuePageNotesExactlyTenMillisecondsApart (KorvaneAudioProcessor& processor, int note)
{
    // Allows up to 200 tries. Each try prepares the processor again, so it starts from a freshly
    // prepared processor rather than one holding a half-finished earlier try.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        processor.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);

        const auto previous = juce::Time::getMillisecondCounter();

        // Busy-waits for the counter to tick, so the note-on is queued at the start of a fresh
        // millisecond and has the most room to stay inside it.
        while (juce::Time::getMillisecondCounter() == previous)
        {
        }

        const auto onTime = juce::Time::getMillisecondCounter();
        processor.handleWebMidiEvent (note, 100, true);

        // If the counter ticked during the call, the note-on's stamp could be onTime or onTime +
        // 1, so this try is abandoned.
        if (juce::Time::getMillisecondCounter() != onTime)
            continue;

        // This wait can overshoot, for example to 11 ms if the thread is descheduled. The next
        // check then rejects any offTime other than exactly onTime + 10.
        while (juce::Time::getMillisecondCounter() - onTime < 10)
        {
        }

        const auto offTime = juce::Time::getMillisecondCounter();

        if (offTime != onTime + 10)
            continue;

        processor.handleWebMidiEvent (note, 0, false);

        // The note-off's stamp is known only if the counter did not move during the call. After
        // 200 failed tries the function returns false, and the test's ASSERT turns that into a
        // failure.
        if (juce::Time::getMillisecondCounter() == offTime)
            return true;
    }

    return false;
}

TEST_F (BlockProcessing, PageNotesKeepTheirSpacingAcrossTheBlock)
{
    // If the timing could not be arranged, the test stops here rather than checking positions
    // built on unknown stamps.
    ASSERT_TRUE (queuePageNotesExactlyTenMillisecondsApart (processor, 60));

    juce::MidiBuffer midi;
    TestHelpers::processBlock (processor, midi);
    const auto messages = TestHelpers::messagesIn (midi);

    // Eleven milliseconds of stamps spread over 512 samples: 10 ms lands at 465.
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_TRUE (messages[0].message.isNoteOn());
    EXPECT_EQ (messages[0].samplePosition, 0);
    EXPECT_TRUE (messages[1].message.isNoteOff());
    EXPECT_EQ (messages[1].message.getNoteNumber(), 60);
    EXPECT_EQ (messages[1].samplePosition, 465);
}

TEST_F (BlockProcessing, PageNotesOutsideTheMidiRangeQueueNothing)
{
    // Tries -1 and 128, one step either side of the 0..127 note range, each as a note-on and as a
    // note-off. Every pass processes a block, so a stray note left over from one pass would show
    // up in the next.
    for (const auto note : { -1, 128 })
    {
        for (const auto isNoteOn : { true, false })
        {
            SCOPED_TRACE (juce::String (note) + (isNoteOn ? " on" : " off"));
            processor.handleWebMidiEvent (note, 100, isNoteOn);

            juce::MidiBuffer midi;
            const auto output = TestHelpers::processBlock (processor, midi);

            EXPECT_TRUE (midi.isEmpty());
            EXPECT_TRUE (TestHelpers::isExactlySilent (output));
        }
    }
}

TEST_F (BlockProcessing, PageVelocityAboveTheMidiRangeIsClamped)
{
    // A velocity of 300 must come out as 127, the largest MIDI velocity.
    processor.handleWebMidiEvent (60, 300, true);

    juce::MidiBuffer midi;
    TestHelpers::processBlock (processor, midi);

    expectSingleNoteOn (midi, 60, 127);
}

TEST_F (BlockProcessing, PageNoteOnWithVelocityZeroEndsTheNote)
{
    // The shortest release makes the voice end within the following block, so the block after that
    // can be required to be exactly silent.
    TestHelpers::setRawValue (processor, "release", 0.001f);
    processor.handleWebMidiEvent (60, 100, true);
    TestHelpers::processBlock (processor);
    ASSERT_TRUE (TestHelpers::isNoteHeld (processor, 60));

    processor.handleWebMidiEvent (60, 0, true);

    juce::MidiBuffer midi;
    TestHelpers::processBlock (processor, midi);
    const auto messages = TestHelpers::messagesIn (midi);

    ASSERT_EQ (messages.size(), 1u);
    // isNoteOn (true) still counts a velocity-0 note-on as a note-on. The page's velocity-0
    // note-on is therefore passed through as it is, not turned into a note-off, and it still ends
    // the held note.
    EXPECT_TRUE (messages[0].message.isNoteOn (true));
    EXPECT_EQ (messages[0].message.getVelocity(), 0);
    EXPECT_FALSE (TestHelpers::isNoteHeld (processor, 60));
    EXPECT_TRUE (TestHelpers::isExactlySilent (TestHelpers::processBlock (processor)));
}

TEST_F (BlockProcessing, PageNoteOffForANoteNeverSwitchedOnQueuesNothing)
{
    // A page note-off with no matching page note-on must not reach the output MIDI.
    processor.handleWebMidiEvent (60, 0, false);

    juce::MidiBuffer midi;
    TestHelpers::processBlock (processor, midi);

    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (BlockProcessing, HostNoteOffEndsAPageNoteAndTheLaterPageNoteOffIsDropped)
{
    // A note started from the page and ended by the host must also be cleared from the keyboard
    // state. The page's own later note-off is then dropped rather than sent as a second note-off.
    processor.handleWebMidiEvent (60, 100, true);
    TestHelpers::processBlock (processor);
    ASSERT_TRUE (TestHelpers::isNoteHeld (processor, 60));

    juce::MidiBuffer hostNoteOff;
    hostNoteOff.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    TestHelpers::processBlock (processor, hostNoteOff);

    EXPECT_FALSE (TestHelpers::isNoteHeld (processor, 60));
    EXPECT_FALSE (processor.getKeyboardState().isNoteOn (1, 60));

    processor.handleWebMidiEvent (60, 0, false);

    juce::MidiBuffer midi;
    TestHelpers::processBlock (processor, midi);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (BlockProcessing, ZeroSampleBlockLeavesQueuedPageNotesForTheNextBlock)
{
    processor.handleWebMidiEvent (60, 100, true);

    // A zero-length buffer must neither emit the queued page note nor start a voice from it. The
    // note has to stay queued and arrive at sample 0 of the next block that has samples.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer emptyBlockMidi;
    processor.processBlock (empty, emptyBlockMidi);

    EXPECT_TRUE (emptyBlockMidi.isEmpty());
    EXPECT_EQ (TestHelpers::countActiveVoices (processor), 0);

    juce::MidiBuffer midi;
    const auto output = TestHelpers::processBlock (processor, midi);

    expectSingleNoteOn (midi, 60, 100);
    EXPECT_GT (TestHelpers::peakOf (output), 0.01f);
}

TEST_F (BlockProcessing, HostNoteOnInAZeroSampleBlockCanBeEndedFromThePage)
{
    // Page note 60 is queued before a zero-sample block that carries a host note-on for 64.
    processor.handleWebMidiEvent (60, 100, true);

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer hostNoteOn;
    hostNoteOn.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    processor.processBlock (empty, hostNoteOn);

    // The host's note must still start, and be marked in the keyboard state, even though the block
    // has no samples.
    ASSERT_TRUE (TestHelpers::isNoteHeld (processor, 64)) << "the host's note did not start";
    EXPECT_TRUE (processor.getKeyboardState().isNoteOn (1, 64));
    // One event means the buffer holds only the host's note. The page's note 60 has not been
    // merged into it and is still waiting for a block with samples.
    EXPECT_EQ (hostNoteOn.getNumEvents(), 1) << "the queued page note left its queue early";

    processor.handleWebMidiEvent (64, 0, false);

    juce::MidiBuffer midi;
    TestHelpers::processBlock (processor, midi);
    const auto messages = TestHelpers::messagesIn (midi);

    // The next real block must emit the held-over page note-on for 60 before the page note-off for
    // 64, and that note-off must end the host's note.
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_TRUE (messages[0].message.isNoteOn());
    EXPECT_EQ (messages[0].message.getNoteNumber(), 60);
    EXPECT_TRUE (messages[1].message.isNoteOff());
    EXPECT_EQ (messages[1].message.getNoteNumber(), 64);
    EXPECT_FALSE (TestHelpers::isNoteHeld (processor, 64));
}

// One voice of the engine driven directly with the processor's current
// settings: what a voice playing the given waveform must sound like.
juce::AudioBuffer<float> renderReferenceNote (KorvaneAudioProcessor& settings, int waveformIndex, int note)
{
    // The synth takes ownership of the sound and the voice. The raw voice pointer is kept only to
    // configure the voice before rendering.
    CustomSynth synth;
    synth.addSound (new SynthSound());
    auto* voice = new SynthVoice();
    synth.addVoice (voice);
    synth.setCurrentPlaybackSampleRate (TestHelpers::sampleRate);
    voice->prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize, 2);

    // Every setting is read from the processor's raw values, so the reference voice uses the same
    // units and the same snapped values as the processor.
    juce::ADSR::Parameters envelope;
    envelope.attack = TestHelpers::rawValueOf (settings, "attack");
    envelope.decay = TestHelpers::rawValueOf (settings, "decay");
    envelope.sustain = TestHelpers::rawValueOf (settings, "sustain");
    envelope.release = TestHelpers::rawValueOf (settings, "release");

    voice->updateFilter (TestHelpers::rawValueOf (settings, "cutoff"), TestHelpers::rawValueOf (settings, "resonance"));
    voice->updateADSR (envelope);
    voice->updateOscType (waveformIndex);
    voice->setGlideTime (TestHelpers::rawValueOf (settings, "glideTime"));

    juce::MidiBuffer midi;
    // A difference below 1e-6 is only possible if this note, velocity and timing match what the
    // processor received.
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    juce::AudioBuffer<float> buffer (2, TestHelpers::blockSize);
    // Cleared so the reference renders into silence, as the processor's buffer does.
    buffer.clear();
    synth.renderNextBlock (buffer, midi, 0, TestHelpers::blockSize);
    return buffer;
}

// Returns the largest absolute sample difference over all of a's channels and samples. b must have
// at least as many channels and samples as a.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return largest;
}

TEST_F (BlockProcessingSettings, OscTypeValueSelectsTheWaveform)
{
    // Each oscType value from 0 to 2 must match the reference voice using that same waveform
    // within 1e-6, and differ from the other two waveforms by more than 0.01. A shifted mapping
    // between choice index and waveform would therefore fail.
    for (int index = 0; index < 3; ++index)
    {
        SCOPED_TRACE ("oscType " + juce::String (index));
        KorvaneAudioProcessor processor;
        processor.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);
        TestHelpers::setRawValue (processor, "oscType", (float) index);
        ASSERT_EQ (TestHelpers::rawValueOf (processor, "oscType"), (float) index);

        const auto output = TestHelpers::processBlockWithNoteOn (processor, 57);

        for (int waveform = 0; waveform < 3; ++waveform)
        {
            const auto difference = largestDifference (output, renderReferenceNote (processor, waveform, 57));

            if (waveform == index)
                EXPECT_LT (difference, 1.0e-6f) << "waveform " << waveform;
            else
                EXPECT_GT (difference, 0.01f) << "waveform " << waveform;
        }
    }
}

TEST_F (BlockProcessingSettings, WubFilterTypeValueSelectsTheFilterMode)
{
    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE ("wubFilterType " + juce::String (index));

        // The same notes through a processor with the effect off give the
        // effect's input, which reference engines then filter both ways.
        KorvaneAudioProcessor dry, wet;
        dry.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);
        wet.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);
        TestHelpers::setRawValue (wet, "wubEnabled", 1.0f);
        TestHelpers::setRawValue (wet, "wubFilterType", (float) index);
        ASSERT_EQ (TestHelpers::rawValueOf (wet, "wubFilterType"), (float) index);

        const juce::dsp::ProcessSpec spec { TestHelpers::sampleRate, (juce::uint32) TestHelpers::blockSize, 2 };
        // The two reference engines get the same spec and the same wubResonance, and differ only
        // in their filter type, 0 or 1.
        WubEngine lowPass, bandPass;

        for (auto* reference : { &lowPass, &bandPass })
        {
            reference->prepare (spec);
            reference->filter.setResonance (TestHelpers::rawValueOf (wet, "wubResonance"));
        }

        lowPass.setFilterType (0);
        bandPass.setFilterType (1);

        float differenceFromLowPass = 0.0f;
        float differenceFromBandPass = 0.0f;

        // Runs four blocks with the note-on only in the first, so the filters' internal state and
        // the LFO carry across blocks exactly as they do inside the wet processor.
        for (int block = 0; block < 4; ++block)
        {
            const auto input =
                block == 0 ? TestHelpers::processBlockWithNoteOn (dry, 45) : TestHelpers::processBlock (dry);
            const auto output =
                block == 0 ? TestHelpers::processBlockWithNoteOn (wet, 45) : TestHelpers::processBlock (wet);

            for (auto* reference : { &lowPass, &bandPass })
            {
                // Each reference filters a copy of the dry block using the wet processor's rate,
                // depth and center. The largest difference seen over all blocks is kept.
                auto expected = input;
                reference->process (expected, TestHelpers::rawValueOf (wet, "wubRate"),
                                    TestHelpers::rawValueOf (wet, "wubDepth"),
                                    TestHelpers::rawValueOf (wet, "wubCenter"));

                auto& difference = reference == &lowPass ? differenceFromLowPass : differenceFromBandPass;
                difference = juce::jmax (difference, largestDifference (output, expected));
            }
        }

        // The matching mode must agree within 1e-6, and the other mode must be more than 0.01
        // away.
        EXPECT_LT (index == 0 ? differenceFromLowPass : differenceFromBandPass, 1.0e-6f);
        EXPECT_GT (index == 0 ? differenceFromBandPass : differenceFromLowPass, 0.01f);
    }
}

// A raw legato value and the number of voices that two overlapping notes should leave active.
struct LegatoCase
{
    float rawLegato;
    int expectedVoices;
};

TEST_F (BlockProcessingSettings, LegatoIsOnOnlyAboveHalf)
{
    // 0.0 and 0.5 both give two voices and only 1.0 gives one, so legato switches on only for
    // values strictly above 0.5.
    constexpr LegatoCase cases[] = { { 0.0f, 2 }, { 0.5f, 2 }, { 1.0f, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("legato " + juce::String (c.rawLegato));
        KorvaneAudioProcessor processor;
        processor.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);

        // Written straight into the value the audio thread reads, as no
        // switch would ever hold 0.5 itself.
        processor.valueTreeState.getRawParameterValue ("legato")->store (c.rawLegato);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 100);
        TestHelpers::processBlock (processor, midi);

        EXPECT_EQ (TestHelpers::countActiveVoices (processor), c.expectedVoices);
        // In every case voice 0, the one that took the first note, must still be sounding.
        EXPECT_TRUE (processor.getSynth().getVoice (0)->isVoiceActive());
    }
}

TEST_F (BlockProcessing, LegatoSwitchedOnBetweenBlocksAppliesToTheNextBlocksNotes)
{
    // One block runs before legato is switched on, so the change really happens between blocks.
    TestHelpers::processBlock (processor);
    TestHelpers::setRawValue (processor, "legato", 1.0f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // With legato set, the second note 10 samples later must reuse the first note's voice instead
    // of taking a second one.
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 10);
    TestHelpers::processBlock (processor, midi);

    EXPECT_EQ (TestHelpers::countActiveVoices (processor), 1);
    EXPECT_TRUE (processor.getSynth().getVoice (0)->isVoiceActive());
}

// Counts sign changes on channel 0 only, treating 0.0 as non-negative. A sine completing 5 cycles
// in the buffer gives about 10 crossings, so the count rises with pitch.
int countZeroCrossings (const juce::AudioBuffer<float>& buffer)
{
    int count = 0;

    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if ((buffer.getSample (0, i - 1) < 0.0f) != (buffer.getSample (0, i) < 0.0f))
            ++count;

    return count;
}

struct GlideCase
{
    float glideBefore;
    float glideAfter;
    bool expectFastRise;
};

TEST_F (BlockProcessingSettings, GlideTimeChangedBetweenBlocksAppliesToTheNextBlocksNotes)
{
    // A legato sine from C3 to C6, counted over the four blocks after the
    // second note. The oscillator itself eases every frequency change over
    // 50 ms, so without a glide the pitch is near C6 within 2205 samples
    // (about 50 crossings); a one-second glide has barely left C3 (about 13).
    constexpr GlideCase cases[] = { { 1000.0f, 0.0f, true }, { 0.0f, 1000.0f, false } };
    // Six blocks let the first note settle at C3 before the glide time changes.
    constexpr int blocksToSettle = 6;
    constexpr int blocksToCount = 4;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("glide " + juce::String (c.glideBefore) + " -> " + juce::String (c.glideAfter));
        KorvaneAudioProcessor processor;
        processor.prepareToPlay (TestHelpers::sampleRate, TestHelpers::blockSize);
        TestHelpers::setRawValue (processor, "oscType", 0.0f);
        TestHelpers::setRawValue (processor, "legato", 1.0f);
        TestHelpers::setRawValue (processor, "glideTime", c.glideBefore);
        TestHelpers::processBlockWithNoteOn (processor, 48);

        for (int block = 1; block < blocksToSettle; ++block)
            TestHelpers::processBlock (processor);

        // The glide time changes only after the first note, so the second note must use the new
        // value. Going from 1000 to 0 must rise fast (at least 35 crossings); going from 0 to 1000
        // must rise slowly (at most 20).
        TestHelpers::setRawValue (processor, "glideTime", c.glideAfter);
        int crossings = countZeroCrossings (TestHelpers::processBlockWithNoteOn (processor, 84));

        for (int block = 1; block < blocksToCount; ++block)
            crossings += countZeroCrossings (TestHelpers::processBlock (processor));

        EXPECT_EQ (TestHelpers::countActiveVoices (processor), 1);

        if (c.expectFastRise)
            EXPECT_GE (crossings, 35);
        else
            EXPECT_LE (crossings, 20);
    }
}

TEST_F (BlockProcessing, WubIsLeftAloneWhileOffAndResumesFromTheSamePhase)
{
    const auto rate = TestHelpers::rawValueOf (processor, "wubRate");
    TestHelpers::processBlockWithNoteOn (processor, 60);
    TestHelpers::processBlock (processor);
    // While the wub is off its LFO phase is not advanced, so the phase stays at 0 through two
    // blocks with a note sounding.
    EXPECT_EQ (processor.getWubEngine().lfoPhase, 0.0);

    TestHelpers::setRawValue (processor, "wubEnabled", 1.0f);
    TestHelpers::processBlock (processor);
    const auto phaseAfterOneBlock = processor.getWubEngine().lfoPhase;
    // One block advances the phase by blockSize × rate / sampleRate, so the phase counts LFO
    // cycles.
    EXPECT_NEAR (phaseAfterOneBlock, TestHelpers::blockSize * (double) rate / TestHelpers::sampleRate, 1.0e-9);

    // Switching off while also changing the rate and the filter type must still leave the phase
    // untouched.
    TestHelpers::setRawValue (processor, "wubEnabled", 0.0f);
    TestHelpers::setRawValue (processor, "wubRate", 5.0f);
    TestHelpers::setRawValue (processor, "wubFilterType", 1.0f);
    TestHelpers::processBlock (processor);
    EXPECT_EQ (processor.getWubEngine().lfoPhase, phaseAfterOneBlock);

    // Only a direct write can leave a switch at exactly 0.5.
    processor.valueTreeState.getRawParameterValue ("wubEnabled")->store (0.5f);
    TestHelpers::processBlock (processor);
    EXPECT_EQ (processor.getWubEngine().lfoPhase, phaseAfterOneBlock);

    // Back on, the block advances the phase from the frozen value at the new rate of 5, by
    // blockSize × 5 / sampleRate.
    TestHelpers::setRawValue (processor, "wubEnabled", 1.0f);
    TestHelpers::processBlock (processor);
    EXPECT_NEAR (processor.getWubEngine().lfoPhase,
                 phaseAfterOneBlock + TestHelpers::blockSize * 5.0 / TestHelpers::sampleRate, 1.0e-9);
}

// Hosts process in blocks of any size; switching the bypass fades the output
// over the same 10 ms in each, the wub effect included, and leaves the sound as
// it was once the fade is over. A twin that is never bypassed plays the sound
// that the fade scales.
class BypassFade : public TestHelpers::WithMessageManager, public ::testing::WithParamInterface<int>
{
protected:
    BypassFade()
    {
        // Both processors get the same settings before prepareToPlay. Preparing for 4096-sample
        // blocks covers the largest block size the cases use.
        for (auto* processor : { &bypassed, &twin })
        {
            TestHelpers::setRawValue (*processor, "cutoff", 20000.0f);
            TestHelpers::setRawValue (*processor, "wubEnabled", 1.0f);
            processor->prepareToPlay (TestHelpers::sampleRate, 4096);
        }
    }

    // Plays both for `numSamples` in blocks of the case's size, the first with a
    // note-on when asked, and keeps the bypassed one's left channel and the twin's.
    void play (bool bypass, int numSamples, bool withNoteOn = false)
    {
        bypassedOut.clear();
        twinOut.clear();

        // numSamples need not be a multiple of the block size, so the output can run long. For
        // example, 4410 samples in blocks of 500 gives 9 blocks and 4500 samples.
        for (int done = 0; done < numSamples; done += GetParam())
        {
            for (auto* processor : { &bypassed, &twin })
            {
                juce::MidiBuffer midi;

                // The note-on goes only into the first block of each processor.
                if (withNoteOn && done == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

                juce::AudioBuffer<float> buffer (2, GetParam());
                buffer.clear();

                // Only the bypassed processor ever takes the bypass path; the twin always runs
                // processBlock, so twinOut is the unfaded sound.
                if (processor == &bypassed && bypass)
                    processor->processBlockBypassed (buffer, midi);
                else
                    processor->processBlock (buffer, midi);

                auto& out = processor == &bypassed ? bypassedOut : twinOut;
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + GetParam());
            }
        }
    }

    // The gain that the fade gives about `ms` milliseconds after the switch.
    float gainAround (double ms) const
    {
        // Sums absolute values over the 40 samples around the sample at ms and returns the ratio
        // between the two sums. It returns -1 when the twin is near silent, which makes
        // EXPECT_NEAR fail instead of dividing by a tiny weight. from must be at least 20 and from
        // + 20 must lie within both vectors.
        const auto from = (size_t) (ms * TestHelpers::sampleRate / 1000.0);
        float gain = 0.0f, weight = 0.0f;

        for (auto i = from - 20; i < from + 20; ++i)
        {
            gain += std::abs (bypassedOut[i]);
            weight += std::abs (twinOut[i]);
        }

        return weight > 0.1f ? gain / weight : -1.0f;
    }

    KorvaneAudioProcessor bypassed, twin;
    std::vector<float> bypassedOut, twinOut;
    // The number of samples in 10 ms; at 44100 Hz this is 441.
    static constexpr int fadeEnd = (int) (TestHelpers::sampleRate / 100.0);
};

TEST_P (BypassFade, TakesTenMillisecondsWhateverTheBlockSize)
{
    // The first play, with no bypass, must give identical outputs, so every later difference comes
    // from the bypass alone.
    play (false, 8820, true);
    ASSERT_EQ (bypassedOut, twinOut);

    for (const auto bypass : { true, false })
    {
        SCOPED_TRACE (bypass ? "entering the bypass" : "leaving the bypass");
        // Each play clears both vectors, so the indices count from the moment of the switch.
        play (bypass, 4410);

        for (const auto ms : { 2.5, 5.0, 7.5 })
            EXPECT_NEAR (gainAround (ms), bypass ? 1.0 - ms / 10.0 : ms / 10.0, 0.05) << ms << " ms after the switch";

        // After fadeEnd the bypassed output must be exactly 0 while bypassed, and exactly equal to
        // the twin's once the bypass is left.
        for (size_t i = fadeEnd; i < bypassedOut.size(); ++i)
            ASSERT_EQ (bypassedOut[i], bypass ? 0.0f : twinOut[i]) << "the fade still runs at sample " << i;
    }
}

// A single sample, a power of two, a size that does not divide 4410, and one block longer than the
// whole fade.
INSTANTIATE_TEST_SUITE_P (BlockSizes, BypassFade, ::testing::Values (1, 64, 500, 4096));
} // namespace
