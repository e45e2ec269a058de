#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/SynthSound.h"
#include "engine/SynthVoice.h"
#include "processor/ParameterLayout.h"
#include "processor/StateGuards.h"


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
    synth.setCurrentPlaybackSampleRate (sampleRate);
    keyboardState.reset();

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) samplesPerBlock,
                                        (juce::uint32) getTotalNumOutputChannels() };
    wubEngine.prepare (spec);

    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<SynthVoice*> (synth.getVoice (i)))
            voice->prepareToPlay (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
}

void KorvaneAudioProcessor::releaseResources()
{
}

bool KorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

float KorvaneAudioProcessor::readRawValue (const char* parameterId) const
{
    return valueTreeState.getRawParameterValue (parameterId)->load();
}

void KorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    namespace id = ParameterIds;

    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    // A block without samples would place queued page notes before its start,
    // where the synthesiser never sees them; leave them for the next block.
    if (numSamples > 0)
        keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, true);

    const auto cutoff = readRawValue (id::cutoff);
    const auto resonance = readRawValue (id::resonance);

    juce::ADSR::Parameters envelope;
    envelope.attack = readRawValue (id::attack);
    envelope.decay = readRawValue (id::decay);
    envelope.sustain = readRawValue (id::sustain);
    envelope.release = readRawValue (id::release);

    const auto waveformIndex = (int) readRawValue (id::oscType);
    synth.legatoEnabled = readRawValue (id::legato) > 0.5f;
    synth.glideTimeMs = readRawValue (id::glideTime);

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

    synth.renderNextBlock (buffer, midiMessages, 0, numSamples);

    if (! (readRawValue (id::wubEnabled) > 0.5f))
        return;

    const auto wubRate = readRawValue (id::wubRate);
    const auto wubDepth = readRawValue (id::wubDepth);
    const auto wubCenter = readRawValue (id::wubCenter);
    const auto wubFilterIndex = (int) readRawValue (id::wubFilterType);
    const auto wubResonance = readRawValue (id::wubResonance);

    wubEngine.setFilterType (wubFilterIndex);
    wubEngine.filter.setResonance (wubResonance);
    wubEngine.process (buffer, wubRate, wubDepth, wubCenter);
}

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

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! StateGuards::hasValidText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType()) || ! StateGuards::isRestorable (*xml))
        return;

    StateGuards::keepCurrentValuesInPlaceOfNan (*xml, valueTreeState);
    valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));
}

bool KorvaneAudioProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* KorvaneAudioProcessor::createEditor()
{
    return new KorvaneAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvaneAudioProcessor();
}
