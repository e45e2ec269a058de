// The built bundle played as a musician plays it in a DAW: envelope releases and
// legato phrases, through JUCE's VST3 hosting. Parameters are set the way a host
// sets them, by their normalised values or their text.

#include "../common/NoteSequences.h"
#include "../common/ReleaseCases.h"
#include "HostedBundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Each test block holds this many samples, and prepareToPlay gets the same value. The release test
// places its note-off by counting blocks, so at 48 kHz block 47 starts at 24064 samples (about
// 0.501 s) and block 141 at 72192 samples (about 1.504 s).
constexpr int blockSize = 512;

// Searches the host-visible parameters one by one, comparing each name as read at up to 64
// characters. If no name matches, it records a non-fatal failure and returns the first parameter,
// so the caller still has a reference to use while the test is already marked failed.
juce::AudioProcessorParameter& parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == name)
            return *parameter;

    ADD_FAILURE() << "no parameter " << name;
    return *instance.getParameters()[0];
}

// A value in the parameter's own units, through the plug-in's text conversion.
void setFromText (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text)
{
    // The text is turned into a normalised value by the parameter's own getValueForText before it
    // is set. For example, "1.00" on Release means one second, whatever normalised position that
    // is.
    auto& parameter = parameterNamed (instance, name);
    parameter.setValueNotifyingHost (parameter.getValueForText (text));
}

// Owns the loaded bundle and the single plug-in instance made from it. Check isReady before
// dereferencing, because a failed load leaves the instance null.
class HostedInstrument
{
public:
    explicit HostedInstrument (double rate)
        : sampleRate (rate)
    {
        juce::String error;
        // On failure this returns null and fills error, which is then reported below.
        instance = bundle.createInstance (sampleRate, blockSize, error);

        // With a null instance, isReady reports false and the destructor skips releaseResources.
        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return;
        }

        namespace listening = NoteSequences::setUpForListening;
        // Normalised 1.0 puts Cutoff at the top of its range, and 0.0 puts Resonance at the
        // bottom. All three parameters are set before prepareToPlay.
        parameterNamed (*instance, "Cutoff").setValueNotifyingHost (1.0f);
        parameterNamed (*instance, "Resonance").setValueNotifyingHost (0.0f);
        setFromText (*instance, "Release", juce::String (listening::releaseSeconds));
        instance->prepareToPlay (sampleRate, blockSize);
    }

    // Members are destroyed in reverse order of declaration, so the instance goes before the
    // bundle it came from.
    ~HostedInstrument()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    bool isReady() const noexcept
    {
        return instance != nullptr;
    }

    juce::AudioPluginInstance& operator*() noexcept
    {
        return *instance;
    }

    // Needs a live instance. sampleRate is updated before prepareToPlay, so getSampleRate on a
    // driver reports the rate the instance was just prepared at.
    void reactivate (double newRate)
    {
        instance->releaseResources();
        sampleRate = newRate;
        instance->prepareToPlay (sampleRate, blockSize);
    }

    // Read by BundleDriver::getSampleRate and changed only through reactivate.
    double sampleRate;

private:
    HostedBundle bundle;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

//==============================================================================
class BundleDriver : public NoteSequences::Driver
{
public:
    // Keeps a reference, so the instrument must outlive the driver.
    explicit BundleDriver (HostedInstrument& instrumentToUse)
        : instrument (instrumentToUse)
    {
    }

    double getSampleRate() const override
    {
        return instrument.sampleRate;
    }

    void setSound (const NoteSequences::Sound& sound) override
    {
        // Osc Type is stepped, so the waveform index is spread over 0..1 by dividing by steps
        // minus one. With four steps, index 2 gives 2/3, about 0.667.
        auto& waveform = parameterNamed (*instrument, "Osc Type");
        waveform.setValueNotifyingHost ((float) sound.waveform / (float) (waveform.getNumSteps() - 1));
        setFromText (*instrument, "Sustain", juce::String (sound.sustain));
    }

    void setLegato (bool on) override
    {
        parameterNamed (*instrument, "Legato").setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    void changeSampleRate() override
    {
        // Toggles between the two rates: a rate above 46000 goes to 44100, and anything else goes
        // to 48000. So 48000 becomes 44100, and the next call returns it to 48000.
        instrument.reactivate (instrument.sampleRate > 46000.0 ? 44100.0 : 48000.0);
    }

    // JUCE's hosting stops processing and deactivates the plug-in, then sets it up and
    // activates it again.
    void deactivate() override
    {
        (*instrument).releaseResources();
    }

    // Prepares again at the rate the instrument already holds, so a deactivate and reactivate pair
    // leaves the rate unchanged.
    void reactivate() override
    {
        (*instrument).prepareToPlay (instrument.sampleRate, blockSize);
    }

    // Any call fails the test. The suite is instantiated only with sequencesWithoutThePage.
    void queuePageNote (int, bool) override
    {
        ADD_FAILURE() << "a host has no page to play";
    }

    // The framework's own bypass parameter, automated in the next process call.
    void setBypass (bool on) override
    {
        // ASSERT_NE in a void helper returns from setBypass alone, so the test goes on after
        // recording the failure.
        auto* bypass = (*instrument).getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        bypass->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        (*instrument).processBlock (buffer, midi);
    }

    // No voice count is read from the hosted instance; -1 is returned in its place.
    int countActiveVoices() override
    {
        return -1;
    }

private:
    HostedInstrument& instrument;
};

class BundleNoteSequences : public ::testing::TestWithParam<NoteSequences::Sequence>
{
};

// Each sequence runs on a fresh instrument at 48 kHz, set up by the constructor's listening
// defaults.
TEST_P (BundleNoteSequences, HeldKeysSoundAndReleasedKeysGoQuiet)
{
    HostedInstrument instrument (48000.0);
    ASSERT_TRUE (instrument.isReady());

    BundleDriver driver (instrument);
    NoteSequences::play (driver, GetParam());
}

INSTANTIATE_TEST_SUITE_P (Everyday, BundleNoteSequences, ::testing::ValuesIn (NoteSequences::sequencesWithoutThePage()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
using ReleaseCases::Stage;

class BundleRelease : public ::testing::TestWithParam<ReleaseCases::ReleaseCase>
{
};

// A 440 Hz sine is played and let go; its peak in every 10 ms stretch is the
// envelope's level. After the note-off the level must fall in a straight line
// from where it stood to silence over the release time, 1.001 s, whatever the
// sustain level and whichever stage the note-off cut short.
TEST_P (BundleRelease, FallsFromTheNoteOffLevelToSilenceOverTheReleaseTime)
{
    // The 480-sample stretch below is 10 ms only at this rate.
    constexpr double rate = 48000.0;
    const auto& param = GetParam();

    HostedInstrument instrument (rate);
    ASSERT_TRUE (instrument.isReady());
    auto& instance = *instrument;

    // Attack and Decay are chosen so the note-off lands in the named stage. A 2 s attack is still
    // rising at about 0.5 s. A 4.99 s decay is still falling at about 1.5 s after a 0.01 s attack.
    // Otherwise, a 0.01 s attack and 0.10 s decay have reached sustain by 0.5 s.
    setFromText (instance, "Sustain", juce::String (param.sustain));
    setFromText (instance, "Release", "1.00");
    setFromText (instance, "Attack", param.noteOffDuring == Stage::attack ? "2.00" : "0.01");
    setFromText (instance, "Decay", param.noteOffDuring == Stage::decay ? "4.99" : "0.10");

    const auto noteOffBlock = param.noteOffDuring == Stage::decay ? 141 : 47; // about 1.5 s or 0.5 s
    // The 120 blocks after the note-off are 61440 samples, or 1.28 s. That covers the 1.001 s
    // release plus the block of margin used by the silence check.
    const auto numBlocks = noteOffBlock + 120;
    // 1.001 × 48000 gives 48048 samples.
    const auto releaseSamples = (int) (1.001 * rate);

    std::vector<float> out;

    for (int b = 0; b < numBlocks; ++b)
    {
        // The buffer is fresh and cleared each block, so what is kept is only what the instrument
        // wrote.
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;

        // Both events sit at sample offset 0, so the note-off falls exactly at noteOffBlock ×
        // blockSize in the collected output.
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

        if (b == noteOffBlock)
            midi.addEvent (juce::MidiMessage::noteOff (1, 69), 0);

        instance.processBlock (buffer, midi);
        // Only channel 0 is kept, and every level below is read from it.
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    constexpr size_t stretch = 480;
    const auto noteOff = (size_t) (noteOffBlock * blockSize);
    const auto levelAt = [&out] (size_t from) { return NoteSequences::peakOf (out, from, from + stretch); };
    // The reference level is the peak over the 10 ms just before the note-off.
    const auto noteOffLevel = levelAt (noteOff - stretch);

    // The first 10 ms after the note-off must hold at least 97% of that level. A release that
    // restarted from a lower level would fail here.
    EXPECT_GE (levelAt (noteOff), 0.97f * noteOffLevel) << "the level steps down at the note-off";
    // Checked 24024 samples after the note-off. The tolerance is 3% of the starting level plus
    // 1e-4, so a near-silent start can still pass.
    EXPECT_NEAR (levelAt (noteOff + (size_t) releaseSamples / 2), 0.5f * noteOffLevel, 0.03f * noteOffLevel + 1e-4f)
        << "halfway through the release";

    // Only for an audible start: the stretch that begins 48048 − 512 − 480 = 47056 samples after
    // the note-off must still be above zero.
    if (noteOffLevel > 0.01f)
        EXPECT_GT (levelAt (noteOff + (size_t) releaseSamples - (size_t) blockSize - stretch), 0.0f)
            << "the release ends early";

    // Output must be exactly zero from 48560 samples after the note-off (release plus one block)
    // to the end.
    const auto silentFrom = noteOff + (size_t) releaseSamples + (size_t) blockSize;
    EXPECT_EQ (NoteSequences::peakOf (out, silentFrom, out.size()), 0.0f) << "the release runs long";
}

INSTANTIATE_TEST_SUITE_P (SustainLevels, BundleRelease, ::testing::ValuesIn (ReleaseCases::all()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
