// The same work done by the bare framework parts, with none of the plug-in's
// glue (no synthesiser, no parameters, no MIDI): what the plug-in's overhead is
// measured against.

#include "BenchmarkCases.h"
#include "BenchmarkSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace
{
namespace settings = BenchmarkSettings;

// Uses A4 = 440 Hz: note 69 gives 440 Hz and note 48 about 130.8 Hz.
float noteHz (int midiNoteNumber)
{
    return (float) juce::MidiMessage::getMidiNoteInHertz (midiNoteNumber, 440.0);
}

// The stereo spec for the filters and gain. The oscillator is prepared with its own mono spec,
// since it fills one channel only.
juce::dsp::ProcessSpec stereoProcessing()
{
    return { settings::sampleRate, (juce::uint32) settings::blockSize, (juce::uint32) settings::numChannels };
}

// One voice: saw oscillator (computed once, copied to both channels) -> stereo
// ladder LPF24 -> unity gain -> ADSR, added into the output.
class ReferenceVoice
{
public:
    ReferenceVoice()
    {
        // The oscillator passes phase x in the range -pi to pi, so x / pi ramps from -1 to 1. A
        // table size of 0 means no lookup table, so this function runs for every sample.
        osc.initialise ([] (float x) { return x / juce::MathConstants<float>::pi; }, 0);
        osc.prepare ({ settings::sampleRate, (juce::uint32) settings::blockSize, 1 });

        filter.setMode (juce::dsp::LadderFilterMode::LPF24);
        filter.prepare (stereoProcessing());
        filter.setCutoffFrequencyHz (settings::cutoffHz);
        filter.setResonance (settings::resonance);

        gain.prepare (stereoProcessing());
        gain.setGainLinear (1.0f);

        adsr.setSampleRate (settings::sampleRate);
        adsr.setParameters (
            { settings::attackSeconds, settings::decaySeconds, settings::sustainLevel, settings::releaseSeconds });
    }

    void noteOn (int midiNoteNumber)
    {
        const auto frequency = noteHz (midiNoteNumber);
        // Current and target are set equal right after, so no ramp is under way until glideTo sets
        // a new target.
        glide.reset (settings::sampleRate, 0.05);
        glide.setCurrentAndTargetValue (frequency);
        // true applies the frequency at once rather than through the oscillator's own smoothing.
        osc.setFrequency (frequency, true);
        adsr.noteOn();
    }

    void glideTo (int midiNoteNumber, int lengthSamples)
    {
        // Read before reset: reset with a step count jumps the current value to the old target,
        // and restoring it keeps a glide interrupted midway continuous from where it had got to.
        const auto from = glide.getCurrentValue();
        glide.reset (lengthSamples);
        glide.setCurrentAndTargetValue (from);
        // Multiplicative smoothing changes the frequency by the same ratio each sample, so the
        // glide is even in pitch, for example 48 to 55 over 9600 samples.
        glide.setTargetValue (noteHz (midiNoteNumber));
    }

    // The oscillator runs a block at a time.
    void renderAdding (juce::AudioBuffer<float>& output)
    {
        // Only channel 0 of scratch is rendered; finish copies it to the other channel.
        juce::dsp::AudioBlock<float> block (scratch);
        auto mono = block.getSingleChannelBlock (0);
        mono.clear();
        osc.process (juce::dsp::ProcessContextReplacing<float> (mono));
        finish (output);
    }

    // The oscillator runs a sample at a time, following the glide.
    void renderGlidingAdding (juce::AudioBuffer<float>& output)
    {
        auto* mono = scratch.getWritePointer (0);

        for (int i = 0; i < settings::blockSize; ++i)
        {
            // Outside a glide the frequency is left as it is, so setFrequency is called only while
            // gliding. processSample adds its input to the oscillator's sample, and 0 gives the
            // bare saw.
            if (glide.isSmoothing())
                osc.setFrequency (glide.getNextValue());

            mono[i] = osc.processSample (0.0f);
        }

        finish (output);
    }

private:
    void finish (juce::AudioBuffer<float>& output)
    {
        // Channel 0 is copied to every other channel so the stereo filter sees the same signal on
        // each.
        for (int ch = 1; ch < settings::numChannels; ++ch)
            scratch.copyFrom (ch, 0, scratch, 0, 0, settings::blockSize);

        juce::dsp::AudioBlock<float> block (scratch);
        juce::dsp::ProcessContextReplacing<float> context (block);
        filter.process (context);
        gain.process (context);
        // The envelope comes last, after filter and gain. The result is added into output, so
        // callers must clear output first, as both reference cases do.
        adsr.applyEnvelopeToBuffer (scratch, 0, settings::blockSize);

        for (int ch = 0; ch < settings::numChannels; ++ch)
            output.addFrom (ch, 0, scratch, ch, 0, settings::blockSize);
    }

    juce::dsp::Oscillator<float> osc;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> glide;
    juce::dsp::LadderFilter<float> filter;
    juce::dsp::Gain<float> gain;
    juce::ADSR adsr;
    juce::AudioBuffer<float> scratch { settings::numChannels, settings::blockSize };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceVoice)
};

// A ladder filter whose cutoff a sine LFO sets for every sample, filtering one
// sample at a time.
class ReferenceWub
{
public:
    ReferenceWub()
    {
        filter.prepare (stereoProcessing());
        filter.setMode (juce::dsp::LadderFilterMode::LPF24);
        filter.setResonance (settings::wubResonance);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        // At 2 Hz and 48 kHz the phase steps by 1/24000, a full LFO cycle every 24000 samples,
        // about 47 blocks. Phase persists across blocks, so the LFO stays continuous.
        const auto increment = (double) settings::wubRateHz / settings::sampleRate;
        juce::dsp::AudioBlock<float> block (buffer);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto lfo = (float) std::sin (juce::MathConstants<double>::twoPi * phase);
            phase += increment;

            if (phase >= 1.0)
                phase -= 1.0;

            // With centre 500 Hz and depth 0.8 the cutoff swings 500 ± 400 Hz, from 100 to 900 Hz,
            // so the clamp only acts if the settings widen the swing.
            const auto cutoff = settings::wubCentreHz + lfo * settings::wubCentreHz * settings::wubDepth;
            filter.setCutoffFrequencyHz (juce::jlimit (20.0f, 20000.0f, cutoff));

            // Filtering one-sample sub-blocks makes each new cutoff take effect on exactly that
            // sample.
            auto oneSample = block.getSubBlock ((size_t) i, 1);
            filter.process (juce::dsp::ProcessContextReplacing<float> (oneSample));
        }
    }

private:
    juce::dsp::LadderFilter<float> filter;
    double phase = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceWub)
};

class ReferenceChord final : public BenchmarkCase
{
public:
    explicit ReferenceChord (bool withWub)
        : wubEnabled (withWub)
    {
        // Voice i plays chord[i]; the array holds numVoices voices, one for each chord note.
        for (int i = 0; i < settings::numVoices; ++i)
            chordVoices[(size_t) i].noteOn (settings::chord[i]);
    }

    void renderBlock() override
    {
        // Flushes denormals for the render's scope, so decaying filter and envelope states do not
        // fall into slow denormal arithmetic.
        const juce::ScopedNoDenormals noDenormals;
        buffer.clear();

        for (auto& voice : chordVoices)
            voice.renderAdding (buffer);

        // The wub filters the summed chord once, after every voice has been added.
        if (wubEnabled)
            wub.process (buffer);
    }

    const juce::AudioBuffer<float>& output() const override
    {
        return buffer;
    }

    int voices() const override
    {
        return settings::numVoices;
    }

private:
    std::array<ReferenceVoice, settings::numVoices> chordVoices;
    ReferenceWub wub;
    const bool wubEnabled;
    juce::AudioBuffer<float> buffer { settings::numChannels, settings::blockSize };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceChord)
};

class ReferenceLegatoGlide final : public BenchmarkCase
{
public:
    ReferenceLegatoGlide()
    {
        voice.noteOn (settings::legatoNotes[0]);
    }

    void renderBlock() override
    {
        const juce::ScopedNoDenormals noDenormals;

        // Same schedule as the plug-in's legato case: the first change comes on block 8, then
        // every 8 blocks.
        if (++blockCount == settings::blocksPerLegatoNote)
        {
            blockCount = 0;
            noteIndex = 1 - noteIndex;
            voice.glideTo (settings::legatoNotes[noteIndex], glideSamples);
        }

        buffer.clear();
        voice.renderGlidingAdding (buffer);
    }

    const juce::AudioBuffer<float>& output() const override
    {
        return buffer;
    }

    int voices() const override
    {
        return 1;
    }

private:
    ReferenceVoice voice;
    // 200 ms at 48 kHz is 0.2 × 48000 = 9600 samples, about 18.75 blocks. With a change every 8
    // blocks (4096 samples), a glide is always under way.
    const int glideSamples = (int) std::floor ((double) settings::glideTimeMs * 0.001 * settings::sampleRate);
    int noteIndex = 0;
    int blockCount = 0;
    juce::AudioBuffer<float> buffer { settings::numChannels, settings::blockSize };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceLegatoGlide)
};

// The names after the prefix match the plug-in cases, so the summary can pair them. Idle has no
// reference.
const BenchmarkCaseRegistration saw8 { "Reference/saw8", [] { return std::make_unique<ReferenceChord> (false); } };
const BenchmarkCaseRegistration wub8 { "Reference/wub8", [] { return std::make_unique<ReferenceChord> (true); } };
const BenchmarkCaseRegistration legatoGlide { "Reference/legatoGlide",
                                              [] { return std::make_unique<ReferenceLegatoGlide>(); } };
} // namespace
