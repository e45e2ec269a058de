#include "engine/SynthVoice.h"

#include "engine/SynthSound.h"

#include <cmath>
#include <utility>

namespace
{
constexpr double glideAndRampSeconds = 0.05;

float noteFrequency (int midiNoteNumber)
{
    return (float) juce::MidiMessage::getMidiNoteInHertz (midiNoteNumber, 440.0);
}

bool operator== (const juce::ADSR::Parameters& a, const juce::ADSR::Parameters& b)
{
    return juce::exactlyEqual (a.attack, b.attack) && juce::exactlyEqual (a.decay, b.decay) &&
           juce::exactlyEqual (a.sustain, b.sustain) && juce::exactlyEqual (a.release, b.release);
}
} // namespace

SynthVoice::SynthVoice()
{
    isPrepared = false;
    currentOscType = 0;
    installWaveform (0);
    filter.setMode (juce::dsp::LadderFilterMode::LPF24);
    gain.setGainLinear (1.0f);
}

bool SynthVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<SynthSound*> (sound) != nullptr;
}

void SynthVoice::prepareToPlay (double sampleRate, int samplesPerBlock, int numOutputChannels)
{
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) samplesPerBlock, (juce::uint32) numOutputChannels };

    osc.prepare (spec);
    filter.prepare (spec);
    gain.prepare (spec);
    adsr.setSampleRate (sampleRate);

    // The envelope's rates follow the sample rate only when it is given settings.
    // A release under way can only meet an unchanged rate (a new rate stops every
    // voice first), so it keeps the rate it was started with.
    if (! isInRelease())
        adsr.setParameters (envelopeParameters);

    glide.reset (sampleRate, glideAndRampSeconds);
    glideLengthSamples = (int) std::floor (glideAndRampSeconds * sampleRate);

    scratch.setSize (juce::jmax (1, numOutputChannels), juce::jmax (1, samplesPerBlock), false, false, true);

    isPrepared = true;
}

void SynthVoice::updateFilter (float cutoffHz, float resonance)
{
    filter.setCutoffFrequencyHz (cutoffHz);
    filter.setResonance (resonance);
}

void SynthVoice::updateADSR (const juce::ADSR::Parameters& parameters)
{
    // Every block hands over the settings; only a change may touch the envelope.
    if (parameters == envelopeParameters)
        return;

    envelopeParameters = parameters;
    applyEnvelopeParameters();
}

void SynthVoice::applyEnvelopeParameters()
{
    if (! isInRelease())
    {
        adsr.setParameters (envelopeParameters);
        return;
    }

    // The framework's envelope times a release from the sustain level whenever it
    // is given settings, and ends it at once when that level is 0. A release under
    // way is instead re-timed from the level it has reached: its noteOff() measures
    // that level, and the full sustain level only keeps the release alive until then.
    auto forRelease = envelopeParameters;
    forRelease.sustain = 1.0f;
    adsr.setParameters (forRelease);
    adsr.noteOff();
}

bool SynthVoice::isInRelease() const noexcept
{
    return releasing && isVoiceActive();
}

void SynthVoice::updateOscType (int waveformIndex)
{
    if (waveformIndex == currentOscType)
        return;

    currentOscType = waveformIndex;
    installWaveform (waveformIndex);
}

void SynthVoice::installWaveform (int waveformIndex)
{
    switch (waveformIndex)
    {
        case 0:
            osc.initialise ([] (float x) { return std::sin (x); }, 0);
            break;
        case 1:
            osc.initialise ([] (float x) { return x / juce::MathConstants<float>::pi; }, 0);
            break;
        case 2:
            osc.initialise ([] (float x) { return x < 0.0f ? -1.0f : 1.0f; }, 0);
            break;
        default:
            // Unknown index: keep the waveform that is playing.
            break;
    }
}

void SynthVoice::setGlideTime (float glideTimeMs)
{
    glideLengthSamples = (int) std::floor (((double) glideTimeMs * 0.001) * getSampleRate());
}

void SynthVoice::startNote (int midiNoteNumber, float, juce::SynthesiserSound*, int)
{
    const auto frequency = noteFrequency (midiNoteNumber);
    glide.setCurrentAndTargetValue (frequency);
    osc.setFrequency (frequency);

    releasing = false;

    // A restarted voice leaves its release before it is given its settings: the
    // framework's envelope would end a release at once on a sustain level of 0.
    if (std::exchange (restartPending, false))
        adsr.noteOn();

    // The envelope may still hold the settings of the release it last ran.
    adsr.setParameters (envelopeParameters);
    adsr.noteOn();
}

void SynthVoice::restartFromCurrentLevel() noexcept
{
    restartPending = true;
}

void SynthVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        // A second stop would time the rest of the release afresh from a lower
        // level, stretching it.
        if (! isInRelease())
        {
            releasing = true;
            adsr.noteOff();
        }

        return;
    }

    releasing = false;
    clearCurrentNote();

    // A restart under a new note follows at once: the sound carries on into it.
    if (! restartPending)
        adsr.reset();
}

void SynthVoice::pitchWheelMoved (int)
{
}

void SynthVoice::controllerMoved (int, int)
{
}

void SynthVoice::triggerGlide (int midiNoteNumber)
{
    const auto frequency = noteFrequency (midiNoteNumber);

    if (juce::approximatelyEqual (frequency, glide.getTargetValue()))
        return;

    if (glideLengthSamples > 0)
    {
        // The smoother's reset() would jump to its target, so the glide starts
        // again from the value where the pitch stands now.
        const auto from = glide.getCurrentValue();
        glide.reset (glideLengthSamples);
        glide.setCurrentAndTargetValue (from);
        glide.setTargetValue (frequency);
        return;
    }

    glide.setCurrentAndTargetValue (frequency);
    osc.setFrequency (frequency);
}

void SynthVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (! isPrepared)
        return;

    if (! adsr.isActive())
    {
        clearCurrentNote();
        return;
    }

    // Nothing to render, and the dsp blocks assert on empty blocks.
    if (numSamples <= 0)
        return;

    const auto numChannels = outputBuffer.getNumChannels();
    // Every sample of every channel is written below, so nothing needs clearing.
    scratch.setSize (numChannels, numSamples, false, false, true);

    auto* const* channels = scratch.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        if (glide.isSmoothing())
            osc.setFrequency (glide.getNextValue());

        const auto sample = osc.processSample (0.0f);

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = sample;
    }

    juce::dsp::AudioBlock<float> block (scratch);
    juce::dsp::ProcessContextReplacing<float> context (block);
    filter.process (context);
    gain.process (context);

    adsr.applyEnvelopeToBuffer (scratch, 0, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        outputBuffer.addFrom (ch, startSample, scratch, ch, 0, numSamples, 1.0f);

        if (! adsr.isActive())
            clearCurrentNote();
    }
}
