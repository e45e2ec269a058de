/*
 * Wires a legato-capable synthesiser and the wub filter into the framework's processor.
 * prepareToPlay silences the synth, sets the playback rate and then prepares the wub engine and
 * every voice. Each block, renderBlock merges the notes queued by handleWebMidiEvent into the
 * host's MIDI, reads the parameters through atomics bound once in RawValues, hands the settings to
 * every voice, renders the synth and then, if switched on, the wub filter. processBlock and
 * processBlockBypassed both render, differing only in the direction of the output fade. State is
 * saved as XML and restored only after several checks.
 */
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/SynthSound.h"
#include "engine/SynthVoice.h"
#include "processor/ParameterLayout.h"
#include "processor/StateGuards.h"

// One sound and eight voices; in legato mode the synth glides voice 0 only.
KorvaneAudioProcessor::KorvaneAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , valueTreeState (*this, nullptr, juce::Identifier ("Parameters"), createParameters())
{
    synth.addSound (juce::SynthesiserSound::Ptr (new SynthSound()));

    for (int i = 0; i < 8; ++i)
        synth.addVoice (new SynthVoice());
}

juce::AudioProcessorValueTreeState::ParameterLayout KorvaneAudioProcessor::createParameters()
{
    return createParameterLayout();
}

const juce::String KorvaneAudioProcessor::getName() const
{
    return "Korvane";
}

bool KorvaneAudioProcessor::acceptsMidi() const
{
    return true;
}

bool KorvaneAudioProcessor::producesMidi() const
{
    return false;
}

bool KorvaneAudioProcessor::isMidiEffect() const
{
    return false;
}

double KorvaneAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

int KorvaneAudioProcessor::getNumPrograms()
{
    return 1;
}

int KorvaneAudioProcessor::getCurrentProgram()
{
    return 0;
}

void KorvaneAudioProcessor::setCurrentProgram (int)
{
}

const juce::String KorvaneAudioProcessor::getProgramName (int)
{
    return {};
}

void KorvaneAudioProcessor::changeProgramName (int, const juce::String&)
{
}

void KorvaneAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // While the plug-in was inactive the host sent nothing, so a note-off or a
    // pedal's release that fell then never arrives: start from silence. Nothing
    // was heard meanwhile, so the cut cannot click.
    synth.cutEveryNote();
    synth.setCurrentPlaybackSampleRate (sampleRate);
    // The keyboard state forgets its held keys and queued events without sending note-offs, in
    // step with the synth's cleared stack.
    keyboardState.reset();

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) samplesPerBlock,
                                        (juce::uint32) getTotalNumOutputChannels() };
    wubEngine.prepare (spec);

    // Voices are prepared after the synth has set the playback rate, which setGlideTime later
    // reads through the voice's own sample rate.
    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<SynthVoice*> (synth.getVoice (i)))
            voice->prepareToPlay (sampleRate, samplesPerBlock, getTotalNumOutputChannels());

    // The output fade lasts 0.01 s: 480 samples at 48 kHz.
    outputGain.reset (sampleRate, 0.01);
}

void KorvaneAudioProcessor::releaseResources()
{
}

// There is no input bus; only a mono or stereo output is accepted.
bool KorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

// References to the tree's atomic values are taken once, so each block reads them with load() and
// no lookup by ID.
KorvaneAudioProcessor::RawValues::RawValues (juce::AudioProcessorValueTreeState& tree)
    : cutoff (*tree.getRawParameterValue (ParameterIds::cutoff))
    , resonance (*tree.getRawParameterValue (ParameterIds::resonance))
    , attack (*tree.getRawParameterValue (ParameterIds::attack))
    , decay (*tree.getRawParameterValue (ParameterIds::decay))
    , sustain (*tree.getRawParameterValue (ParameterIds::sustain))
    , release (*tree.getRawParameterValue (ParameterIds::release))
    , oscType (*tree.getRawParameterValue (ParameterIds::oscType))
    , legato (*tree.getRawParameterValue (ParameterIds::legato))
    , glideTime (*tree.getRawParameterValue (ParameterIds::glideTime))
    , wubEnabled (*tree.getRawParameterValue (ParameterIds::wubEnabled))
    , wubRate (*tree.getRawParameterValue (ParameterIds::wubRate))
    , wubDepth (*tree.getRawParameterValue (ParameterIds::wubDepth))
    , wubCenter (*tree.getRawParameterValue (ParameterIds::wubCenter))
    , wubResonance (*tree.getRawParameterValue (ParameterIds::wubResonance))
    , wubFilterType (*tree.getRawParameterValue (ParameterIds::wubFilterType))
{
}

void KorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    renderBlock (buffer, midiMessages);
    fadeOutput (true, buffer);
}

// The synth keeps rendering while bypassed, so notes and envelopes stay in step and the fade-out
// has sound to ramp down.
void KorvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    renderBlock (buffer, midiMessages);
    fadeOutput (false, buffer);
}

// While the gain ramps, it scales the buffer; once it has settled, an audible block is left
// untouched and a silent one is cleared.
void KorvaneAudioProcessor::fadeOutput (bool audible, juce::AudioBuffer<float>& buffer)
{
    outputGain.setTargetValue (audible ? 1.0f : 0.0f);

    if (outputGain.isSmoothing())
        outputGain.applyGain (buffer, buffer.getNumSamples());
    else if (! audible)
        buffer.clear();
}

void KorvaneAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const auto numSamples = buffer.getNumSamples();

    // With no input bus this loop starts at channel 0 and clears every channel, which the voices
    // then add into.
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    // A block without samples would place queued page notes before its start,
    // where the synthesiser never sees them; leave them for the next block. Its
    // host notes still sound, so the note table must still hear of them, or a
    // page note-off for such a note would be dropped.
    if (numSamples > 0)
        keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, true);
    else
        for (const auto metadata : midiMessages)
            keyboardState.processNextMidiEvent (metadata.getMessage());

    const auto cutoff = rawValues.cutoff.load();
    const auto resonance = rawValues.resonance.load();

    juce::ADSR::Parameters envelope;
    envelope.attack = rawValues.attack.load();
    envelope.decay = rawValues.decay.load();
    envelope.sustain = rawValues.sustain.load();
    envelope.release = rawValues.release.load();

    // The index is truncated; an index the voice does not know leaves the current waveform
    // playing.
    const auto waveformIndex = (int) rawValues.oscType.load();
    synth.legatoEnabled = rawValues.legato.load() > 0.5f;
    synth.glideTimeMs = rawValues.glideTime.load();

    // Every voice is given the settings in every block; the envelope and waveform calls ignore
    // values that have not changed.
    for (int i = 0; i < synth.getNumVoices(); ++i)
    {
        if (auto* voice = dynamic_cast<SynthVoice*> (synth.getVoice (i)))
        {
            voice->updateFilter (cutoff, resonance);
            voice->updateADSR (envelope);
            voice->updateOscType (waveformIndex);
            voice->setGlideTime (synth.glideTimeMs);
        }
    }

    // The merged MIDI reaches CustomSynth's noteOn and noteOff, where legato mode is applied.
    synth.renderNextBlock (buffer, midiMessages, 0, numSamples);

    // With the wub switched off, its filter state and LFO phase stay where they stopped until it
    // is switched on again.
    if (! (rawValues.wubEnabled.load() > 0.5f))
        return;

    const auto wubRate = rawValues.wubRate.load();
    const auto wubDepth = rawValues.wubDepth.load();
    const auto wubCenter = rawValues.wubCenter.load();
    const auto wubFilterIndex = (int) rawValues.wubFilterType.load();
    const auto wubResonance = rawValues.wubResonance.load();

    wubEngine.setFilterType (wubFilterIndex);
    wubEngine.filter.setResonance (wubResonance);
    wubEngine.process (buffer, wubRate, wubDepth, wubCenter);
}

// Page notes go to channel 1 with velocity scaled to 0..1 (100 becomes about 0.787), and are
// merged into the next rendered block.
void KorvaneAudioProcessor::handleWebMidiEvent (int midiNoteNumber, int velocity, bool isNoteOn)
{
    if (isNoteOn)
        keyboardState.noteOn (1, midiNoteNumber, (float) velocity / 127.0f);
    else
        keyboardState.noteOff (1, midiNoteNumber, 0.0f);
}

void KorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = valueTreeState.copyState();

    // The XML is stored in the framework's binary wrapper, which getXmlFromBinary reads back.
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// If any check fails, the current state stays as it is.
void KorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! StateGuards::holdsWholePlainDocument (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // The tag must equal the tree's type, which the constructor names "Parameters".
    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType()) || ! StateGuards::isRestorable (*xml))
        return;

    // The document passes through StateGuards::replaceNonFiniteValues before it replaces the tree.
    StateGuards::replaceNonFiniteValues (*xml, valueTreeState);
    valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));
}

bool KorvaneAudioProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* KorvaneAudioProcessor::createEditor()
{
    // The caller takes ownership of the new editor.
    return new KorvaneAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvaneAudioProcessor();
}
