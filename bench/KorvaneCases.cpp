// The plug-in's processBlock as a host drives it: one block after another, the
// MIDI buffer emptied between blocks, on a processor prepared for 48 kHz stereo.

#include "BenchmarkCases.h"
#include "BenchmarkSettings.h"

#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"

namespace
{
namespace settings = BenchmarkSettings;

// Takes the value in the parameter's own range (Hz, seconds, a choice index) and converts it with
// convertTo0to1 to the normalised value the parameter stores. The id must name a parameter in the
// processor's tree.
void setRawValue (KorvaneAudioProcessor& processor, const char* id, float rawValue)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

class KorvaneCase : public BenchmarkCase
{
public:
    // voicesSounding is what voices() reports and what problem() expects to find active after
    // warm-up. The idle case passes 0 and sends no notes.
    explicit KorvaneCase (int voicesSounding)
        : numVoices (voicesSounding)
    {
        namespace id = ParameterIds;

        setRawValue (processor, id::oscType, 1.0f); // Saw
        setRawValue (processor, id::cutoff, settings::cutoffHz);
        setRawValue (processor, id::resonance, settings::resonance);
        setRawValue (processor, id::attack, settings::attackSeconds);
        setRawValue (processor, id::decay, settings::decaySeconds);
        setRawValue (processor, id::sustain, settings::sustainLevel);
        setRawValue (processor, id::release, settings::releaseSeconds);
        setRawValue (processor, id::wubRate, settings::wubRateHz);
        setRawValue (processor, id::wubDepth, settings::wubDepth);
        setRawValue (processor, id::wubCenter, settings::wubCentreHz);
        setRawValue (processor, id::wubResonance, settings::wubResonance);
        setRawValue (processor, id::wubFilterType, 0.0f); // LPF

        // Prepared last, after every parameter is set, at the block size every renderBlock passes.
        processor.prepareToPlay (settings::sampleRate, settings::blockSize);
    }

    void renderBlock() override
    {
        // The buffer is not cleared between blocks, so processBlock receives the previous block's
        // output. Queued MIDI reaches only the next block and is then cleared, so the chord's
        // note-ons are sent once, during warm-up.
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    const juce::AudioBuffer<float>& output() const override
    {
        return buffer;
    }

    int voices() const override
    {
        return numVoices;
    }

    // Counts the active voices among all of the synth's voices. After warm-up this must equal
    // numVoices: 8 for a chord case, 1 for legato, 0 for idle. If it does not, runCase skips the
    // case instead of timing it.
    juce::String problem() override
    {
        auto& synth = processor.getSynth();
        int active = 0;

        for (int i = 0; i < synth.getNumVoices(); ++i)
            if (synth.getVoice (i)->isVoiceActive())
                ++active;

        if (active != numVoices)
            return "sounds " + juce::String (active) + " voices instead of " + juce::String (numVoices);

        return {};
    }

protected:
    KorvaneAudioProcessor processor;
    juce::AudioBuffer<float> buffer { settings::numChannels, settings::blockSize };
    juce::MidiBuffer midi;
    const int numVoices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaneCase)
};

class ChordCase final : public KorvaneCase
{
public:
    explicit ChordCase (bool wubEnabled)
        : KorvaneCase (settings::numVoices)
    {
        setRawValue (processor, ParameterIds::wubEnabled, wubEnabled ? 1.0f : 0.0f);

        // All eight note-ons go at sample 0 on channel 1 with velocity 100, to be consumed by the
        // first renderBlock.
        for (auto note : settings::chord)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    }
};

// Legato on: every few blocks the other note is pressed and the previous one
// released, so voice 0 is always gliding towards one or the other.
class LegatoGlideCase final : public KorvaneCase
{
public:
    LegatoGlideCase()
        : KorvaneCase (1)
    {
        setRawValue (processor, ParameterIds::legato, 1.0f);
        setRawValue (processor, ParameterIds::glideTime, settings::glideTimeMs);
        midi.addEvent (juce::MidiMessage::noteOn (1, settings::legatoNotes[0], (juce::uint8) 100), 0);
    }

    void renderBlock() override
    {
        // Counting from 0, the first note change comes on the 8th block and then every 8 blocks.
        // That makes 25 changes within the 200 warm-up blocks.
        if (++blockCount == settings::blocksPerLegatoNote)
        {
            blockCount = 0;
            const auto previous = settings::legatoNotes[noteIndex];
            noteIndex = 1 - noteIndex;
            // Both events are at sample 0, new note-on first, so a key is held throughout and the
            // legato voice has no gap to release in.
            midi.addEvent (juce::MidiMessage::noteOn (1, settings::legatoNotes[noteIndex], (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, previous), 0);
        }

        KorvaneCase::renderBlock();
    }

private:
    int noteIndex = 0;
    int blockCount = 0;
};

// Idle holds no notes. The summary subtracts its time from each other case before dividing by
// voices.
const BenchmarkCaseRegistration idle { "Korvane/idle", [] { return std::make_unique<KorvaneCase> (0); } };
const BenchmarkCaseRegistration saw8 { "Korvane/saw8", [] { return std::make_unique<ChordCase> (false); } };
const BenchmarkCaseRegistration wub8 { "Korvane/wub8", [] { return std::make_unique<ChordCase> (true); } };
const BenchmarkCaseRegistration legatoGlide { "Korvane/legatoGlide",
                                              [] { return std::make_unique<LegatoGlideCase>(); } };
} // namespace
