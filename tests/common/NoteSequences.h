#pragma once

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Note, legato, pedal and channel sequences played the way a musician or a DAW
// plays them, with what must be heard after each step. The same table runs
// against the processor and against the built bundle in a host: each supplies a
// Driver. The instrument is set up by the driver as `setUpForListening` says.
namespace NoteSequences
{
enum class Action
{
    noteOn,
    noteOff,
    legatoOn,
    legatoOff,
    sustainDown,
    sustainUp,
    allNotesOff,
    pageNoteOn,
    pageNoteOff,
    changeSampleRate,
    bypassOn,
    bypassOff,
    deactivate,
    reactivate
};

struct Event
{
    Action action;
    int note = -1;
    int channel = 1;
};

inline Event on (int note, int channel = 1)
{
    return { Action::noteOn, note, channel };
}

inline Event off (int note, int channel = 1)
{
    return { Action::noteOff, note, channel };
}

inline Event pageOn (int note)
{
    return { Action::pageNoteOn, note };
}

inline Event pageOff (int note)
{
    return { Action::pageNoteOff, note };
}

inline const Event legatoOn { Action::legatoOn };
inline const Event legatoOff { Action::legatoOff };
inline const Event sustainDown { Action::sustainDown };
inline const Event sustainUp { Action::sustainUp };
inline const Event allNotesOff { Action::allNotesOff };
inline const Event changeSampleRate { Action::changeSampleRate };
inline const Event bypassOn { Action::bypassOn };
inline const Event bypassOff { Action::bypassOff };
inline const Event deactivate { Action::deactivate };
inline const Event reactivate { Action::reactivate };

// What a step must leave audible once its glide and any release have run out.
inline constexpr int silence = -1;
// Several voices sound at once: no single pitch to read.
inline constexpr int notChecked = -2;

struct Step
{
    // Parameter, bypass and activation changes apply before the step's first block; the
    // MIDI events all sit on that block's first sample, in this order. A step that leaves
    // the instrument inactive renders nothing: the host calls no process then, so its
    // MIDI events never arrive.
    std::vector<Event> events;
    int heard;
    // The level never dips at the step's start: a glide, not a new attack.
    bool noNewAttack = false;
    double seconds = 1.2;
    // The step's first sample is a seam where one note hands over to the next:
    // the waveform does not step there and the level does not dip.
    bool seamless = false;
};

inline Step seam (std::vector<Event> events, int heard, double seconds = 1.2)
{
    return { std::move (events), heard, false, seconds, true };
}

// The host deactivates the instrument; the events that fall while it is inactive are lost.
inline Step deactivated (std::vector<Event> lost)
{
    lost.insert (lost.begin(), deactivate);
    return { std::move (lost), notChecked };
}

enum class BypassSwitch
{
    none,
    entering,
    leaving
};

// Whether the step's events switch the host's bypass, and which way it ends up.
inline BypassSwitch bypassSwitchOf (const Step& step)
{
    auto result = BypassSwitch::none;

    for (const auto& event : step.events)
        if (event.action == Action::bypassOn || event.action == Action::bypassOff)
            result = event.action == Action::bypassOn ? BypassSwitch::entering : BypassSwitch::leaving;

    return result;
}

inline bool reactivates (const Step& step)
{
    for (const auto& event : step.events)
        if (event.action == Action::reactivate || event.action == Action::changeSampleRate)
            return true;

    return false;
}

// The settings a driver gives the instrument: an open filter, so that the pitch
// can be read off the zero crossings, a short attack, and a release much
// shorter than a step. Each sequence picks its waveform and sustain level.
namespace setUpForListening
{
inline constexpr float cutoffHz = 20000.0f;
inline constexpr float releaseSeconds = 0.501f;
} // namespace setUpForListening

enum Waveform
{
    sine = 0,
    saw = 1,
    square = 2
};

struct Sound
{
    Waveform waveform = sine;
    float sustain = 1.0f;
};

struct Sequence
{
    const char* name;
    std::vector<Step> steps;
    bool usesPageNotes = false;
    Sound sound = {};
};

inline void PrintTo (const Sequence& sequence, std::ostream* stream)
{
    *stream << sequence.name;
}

class Driver
{
public:
    virtual ~Driver() = default;

    virtual double getSampleRate() const = 0;
    // Called before a sequence's first step.
    virtual void setSound (const Sound& sound) = 0;
    virtual void setLegato (bool on) = 0;
    // Re-activates the instrument at another sample rate, as a host does.
    virtual void changeSampleRate() = 0;
    // Deactivates the instrument, as a host does when it switches it off without
    // bypassing it; and activates it again at the same rate.
    virtual void deactivate() = 0;
    virtual void reactivate() = 0;
    virtual void queuePageNote (int note, bool isNoteOn) = 0;
    // Switches the host's bypass; the following blocks are processed bypassed.
    virtual void setBypass (bool on) = 0;
    virtual void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    // -1 where the voices cannot be seen.
    virtual int countActiveVoices() = 0;
};

// The frequency of a steady tone from its rising zero crossings, interpolated
// between samples; 0 when there are too few.
inline double measureFrequency (const float* samples, int numSamples, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = 1; i < numSamples; ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            const auto at = (i - 1) + (double) -samples[i - 1] / (double) (samples[i] - samples[i - 1]);

            if (first < 0.0)
                first = at;

            last = at;
            ++crossings;
        }
    }

    return crossings < 3 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}

inline float peakOf (const std::vector<float>& samples, size_t from, size_t to)
{
    float peak = 0.0f;

    for (auto i = from; i < to; ++i)
        peak = juce::jmax (peak, std::abs (samples[i]));

    return peak;
}

inline float rmsOf (const std::vector<float>& samples, size_t from, size_t to)
{
    double sum = 0.0;

    for (auto i = from; i < to; ++i)
        sum += (double) samples[i] * samples[i];

    return to > from ? (float) std::sqrt (sum / (double) (to - from)) : 0.0f;
}

// The last `beforeLength` samples before a seam (fewer where less was played)
// joined to the first `afterLength` after it.
struct AroundASeam
{
    AroundASeam (const std::vector<float>& before, const std::vector<float>& after, size_t beforeLength,
                 size_t afterLength)
        : samples (before.end() - (std::ptrdiff_t) juce::jmin (beforeLength, before.size()), before.end())
        , seamAt (samples.size())
    {
        samples.insert (samples.end(), after.begin(), after.begin() + (std::ptrdiff_t) afterLength);
    }

    // The largest sample-to-sample change that lands in [from, to).
    float largestStep (size_t from, size_t to) const
    {
        float largest = 0.0f;

        for (auto i = juce::jmax ((size_t) 1, from); i < to; ++i)
            largest = juce::jmax (largest, std::abs (samples[i] - samples[i - 1]));

        return largest;
    }

    std::vector<float> samples;
    size_t seamAt;
};

// Where one note hands over to the next, a click shows as a step in the waveform
// or a dip in the level: the largest sample-to-sample change in the 5 ms after
// the seam must stay within 1.5 times the largest in the 50 ms before it, and no
// 2 ms window in the 20 ms after it may fall 6 dB below the 10 ms before it.
inline void expectSeamless (const std::vector<float>& before, const std::vector<float>& after, double sampleRate)
{
    const auto samplesIn = [sampleRate] (double seconds) { return (size_t) (seconds * sampleRate); };
    ASSERT_GE (before.size(), samplesIn (0.05));
    ASSERT_GE (after.size(), samplesIn (0.02));

    const AroundASeam around (before, after, samplesIn (0.05), samplesIn (0.02));
    const auto seamAt = around.seamAt;

    const auto stepBefore = around.largestStep (1, seamAt);
    const auto stepAfter = around.largestStep (seamAt, seamAt + samplesIn (0.005));
    EXPECT_LE (stepAfter, 1.5f * stepBefore) << "the waveform steps at the seam";

    const auto levelBefore = rmsOf (around.samples, seamAt - samplesIn (0.01), seamAt);
    const auto window = samplesIn (0.002);
    ASSERT_GT (levelBefore, 0.01f) << "nothing sounds before the seam";

    for (auto from = seamAt; from + window <= around.samples.size(); from += window)
        EXPECT_GE (rmsOf (around.samples, from, from + window), juce::Decibels::decibelsToGain (-6.0f) * levelBefore)
            << "the level dips " << (double) (from - seamAt) * 1000.0 / sampleRate << " ms after the seam";
}

// Switching the bypass fades the output out or in instead of cutting it: the
// largest sample-to-sample change in the 5 ms after the switch stays within 1.5
// times the largest of the steady sound, the 50 ms before the switch when
// entering the bypass, the 50 ms after the fade when leaving it.
inline void expectFadeAtSwitch (const std::vector<float>& before, const std::vector<float>& after, bool entering,
                                double sampleRate)
{
    const auto samplesIn = [sampleRate] (double seconds) { return (size_t) (seconds * sampleRate); };
    ASSERT_GE (after.size(), samplesIn (0.06));

    const AroundASeam around (before, after, samplesIn (0.05), samplesIn (0.06));
    const auto seamAt = around.seamAt;

    const auto steady = entering ? around.largestStep (1, seamAt)
                                 : around.largestStep (seamAt + samplesIn (0.01), seamAt + samplesIn (0.06));
    const auto stepAfter = around.largestStep (seamAt, seamAt + samplesIn (0.005));
    EXPECT_LE (stepAfter, 1.5f * steady) << (entering ? "entering" : "leaving") << " the bypass steps the waveform";
}

inline std::string describe (const Event& event)
{
    static const char* const names[] = { "on",         "off",           "legato on",  "legato off", "sustain down",
                                         "sustain up", "all notes off", "page on",    "page off",   "new sample rate",
                                         "bypass on",  "bypass off",    "deactivate", "reactivate" };
    std::string text = names[(int) event.action];

    if (event.note >= 0)
        text += " " + std::to_string (event.note) + " ch " + std::to_string (event.channel);

    return text;
}

inline std::vector<float> render (Driver& driver, juce::MidiBuffer& firstBlockMidi, double seconds)
{
    constexpr int blockSize = 512;
    const auto numSamples = (int) (seconds * driver.getSampleRate());
    std::vector<float> left;
    left.reserve ((size_t) numSamples);

    for (int done = 0; done < numSamples; done += blockSize)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;

        if (done == 0)
            midi.swapWith (firstBlockMidi);

        driver.processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    return left;
}

// Plays the sequence step by step; after each step, checks what is heard, and
// after the last, that every voice has gone quiet once the release has passed.
inline void play (Driver& driver, const Sequence& sequence)
{
    constexpr double windowSeconds = 0.1;
    float levelBefore = 0.0f;
    std::vector<float> previous;
    auto active = true;
    driver.setSound (sequence.sound);

    for (size_t s = 0; s < sequence.steps.size(); ++s)
    {
        const auto& step = sequence.steps[s];
        std::string trace = "step " + std::to_string (s) + ":";
        juce::MidiBuffer midi;

        for (const auto& event : step.events)
        {
            trace += " " + describe (event) + ",";

            switch (event.action)
            {
                case Action::noteOn:
                    midi.addEvent (juce::MidiMessage::noteOn (event.channel, event.note, (juce::uint8) 100), 0);
                    break;
                case Action::noteOff:
                    midi.addEvent (juce::MidiMessage::noteOff (event.channel, event.note), 0);
                    break;
                case Action::sustainDown:
                case Action::sustainUp:
                    midi.addEvent (juce::MidiMessage::controllerEvent (event.channel, 64,
                                                                       event.action == Action::sustainDown ? 127 : 0),
                                   0);
                    break;
                case Action::allNotesOff:
                    midi.addEvent (juce::MidiMessage::allNotesOff (event.channel), 0);
                    break;
                case Action::legatoOn:
                case Action::legatoOff:
                    driver.setLegato (event.action == Action::legatoOn);
                    break;
                case Action::pageNoteOn:
                case Action::pageNoteOff:
                    driver.queuePageNote (event.note, event.action == Action::pageNoteOn);
                    break;
                case Action::changeSampleRate:
                    driver.changeSampleRate();
                    active = true;
                    break;
                case Action::deactivate:
                    driver.deactivate();
                    active = false;
                    break;
                case Action::reactivate:
                    driver.reactivate();
                    active = true;
                    break;
                case Action::bypassOn:
                case Action::bypassOff:
                    driver.setBypass (event.action == Action::bypassOn);
                    break;
            }
        }

        SCOPED_TRACE (trace);

        if (! active)
            continue;

        auto out = render (driver, midi, step.seconds);
        const auto window = (size_t) (windowSeconds * driver.getSampleRate());
        const auto tail = out.size() - window;
        const auto levelAfter = peakOf (out, tail, out.size());

        if (step.heard == silence && reactivates (step))
        {
            // Nothing was heard while the instrument was inactive: it comes back silent.
            EXPECT_EQ (peakOf (out, 0, out.size()), 0.0f) << "something sounds after the re-activation";
        }
        else if (step.heard == silence)
        {
            EXPECT_EQ (levelAfter, 0.0f) << "something still sounds";
        }
        else if (step.heard != notChecked)
        {
            const auto expectedHz = juce::MidiMessage::getMidiNoteInHertz (step.heard);
            EXPECT_GT (levelAfter, 0.1f) << "nothing sounds; expected note " << step.heard;
            EXPECT_NEAR (measureFrequency (out.data() + tail, (int) window, driver.getSampleRate()), expectedHz,
                         expectedHz * 0.01)
                << "expected note " << step.heard;
        }

        if (step.noNewAttack)
        {
            for (size_t from = 0; from < 1024; from += 64)
                EXPECT_GT (peakOf (out, from, from + 64), 0.7f * levelBefore) << "level dips at sample " << from;
        }

        if (step.seamless)
            expectSeamless (previous, out, driver.getSampleRate());

        if (const auto bypassSwitch = bypassSwitchOf (step); bypassSwitch != BypassSwitch::none)
            expectFadeAtSwitch (previous, out, bypassSwitch == BypassSwitch::entering, driver.getSampleRate());

        levelBefore = levelAfter;
        previous = std::move (out);
    }

    SCOPED_TRACE ("every key up");
    juce::MidiBuffer none;
    const auto out = render (driver, none, setUpForListening::releaseSeconds + 0.1);
    const auto lastBlock = out.size() - 512;
    EXPECT_EQ (peakOf (out, lastBlock, out.size()), 0.0f) << "a note still sounds with every key up";

    if (const auto voices = driver.countActiveVoices(); voices >= 0)
    {
        EXPECT_EQ (voices, 0);
    }
}

// Sequences that a player or a DAW produces every day; each ends with every key
// and pedal up.
inline std::vector<Sequence> everydaySequences()
{
    return {
        { "OverlappingLegatoNotesGlideWithoutANewAttack",
          {
              { { legatoOn, on (60) }, 60 },
              { { on (64) }, 64, true },
              { { off (64) }, 60, true },
              { { off (60) }, silence },
          } },
        { "BackToBackLegatoNotesOnOneSampleKeepSounding",
          {
              { { legatoOn, on (60) }, 60 },
              seam ({ off (60), on (62) }, 62),
              seam ({ off (62), on (64) }, 64),
              { { off (64) }, silence },
          } },
        { "BackToBackSawLine",
          {
              { { legatoOn, on (72) }, 72 },
              seam ({ off (72), on (76) }, 76),
              seam ({ off (76), on (79) }, 79),
              { { off (79) }, silence },
          },
          false,
          { saw } },
        // Short notes that die away in their decay, each starting as the last ends.
        // A voice's filter opens over its first note, so a first pluck lets it settle.
        { "BackToBackSquarePlucksWithoutSustain",
          {
              { { legatoOn, on (72) }, notChecked, false, 0.06 },
              { { off (72) }, silence },
              { { on (72) }, notChecked, false, 0.06 },
              seam ({ off (72), on (76) }, notChecked, 0.06),
              seam ({ off (76), on (79) }, notChecked, 0.06),
              { { off (79) }, silence },
          },
          false,
          { square, 0.0f } },
        { "LegatoSwitchedOnWhileAKeyIsHeld",
          {
              { { on (60) }, 60 },
              { { legatoOn }, 60 },
              { { off (60) }, silence },
          } },
        // The new phrase takes over the voice of the note played without legato.
        { "LegatoSwitchedOnOverANoteStartedWithoutIt",
          {
              { { on (72) }, 72 },
              seam ({ legatoOn, on (76) }, 76),
              { { off (76) }, silence },
              { { off (72) }, silence },
          },
          false,
          { square } },
        { "LegatoSwitchedOffMidPhrase",
          {
              { { legatoOn, on (60) }, 60 },
              { { on (64) }, 64, true },
              { { off (60) }, 64 },
              { { legatoOff }, 64 },
              { { off (64) }, silence },
          } },
        { "LegatoSwitchedOffAndOnAgainWhileKeysAreHeld",
          {
              { { legatoOn, on (60) }, 60 },
              { { legatoOff, on (64) }, notChecked },
              { { legatoOn, off (64) }, 60 },
              { { off (60) }, silence },
          } },
        { "PhraseAcrossTwoMidiChannels",
          {
              { { legatoOn, on (60, 1) }, 60 },
              { { on (64, 2) }, 64, true },
              { { off (60, 1) }, 64 },
              { { off (64, 2) }, silence },
          } },
        { "SustainPedalHeldThroughAPhrase",
          {
              { { legatoOn, sustainDown, on (60) }, 60 },
              { { on (64) }, 64, true },
              { { off (64) }, 60, true },
              { { off (60) }, 60 },
              seam ({ on (67) }, 67),
              { { sustainUp }, 67 },
              { { off (67) }, silence },
          } },
        { "AllNotesOffWithKeysHeld",
          {
              { { legatoOn, on (60) }, 60 },
              { { on (64) }, 64 },
              { { allNotesOff }, notChecked, false, 0.2 },
              // During the tail; the keys still down count as held.
              seam ({ on (67) }, 67),
              { { off (67) }, 64 },
              { { off (64) }, 60 },
              { { off (60) }, silence },
          } },
        { "SampleRateChangedWithKeysHeld",
          {
              { { legatoOn, on (60) }, 60 },
              { { on (64) }, 64 },
              { { changeSampleRate }, silence },
              { { on (67) }, 67 },
              { { off (60) }, 67 },
              { { off (64) }, 67 },
              { { off (67) }, silence },
          } },
        // Hosts bypass an instrument with the framework's bypass parameter; the
        // notes played meanwhile still count, and the output fades at each switch.
        { "KeyLetGoWhileBypassed",
          {
              { { on (60) }, 60 },
              { { bypassOn }, silence },
              { { off (60) }, silence },
              { { bypassOff }, silence },
          } },
        { "KeyHeldThroughABypass",
          {
              { { on (60) }, 60 },
              { { bypassOn }, silence },
              { { bypassOff }, 60 },
              { { off (60) }, silence },
          } },
        { "KeyPressedWhileBypassed",
          {
              { { bypassOn }, silence },
              { { on (60) }, silence },
              { { bypassOff }, 60 },
              { { off (60) }, silence },
          } },
        { "LegatoKeyHeldThroughABypassThenAGlide",
          {
              { { legatoOn, on (60) }, 60 },
              { { bypassOn }, silence },
              { { bypassOff }, 60 },
              { { on (64) }, 64, true },
              { { off (64) }, 60, true },
              { { off (60) }, silence },
          } },
        // Hosts also switch an instrument off by deactivating it (a rack's switch, a muted
        // track). While it is inactive it is sent nothing, so a key or pedal let go then
        // never sends its release, and a re-activation starts from silence.
        { "KeyLetGoWhileDeactivated",
          {
              { { on (60) }, 60 },
              deactivated ({ off (60) }),
              { { reactivate }, silence },
          } },
        { "KeyLetGoJustAfterAReactivation",
          {
              { { on (60) }, 60 },
              deactivated ({}),
              { { reactivate, off (60) }, silence },
          } },
        { "LegatoKeyLetGoWhileDeactivated",
          {
              { { legatoOn, on (60) }, 60 },
              deactivated ({ off (60) }),
              { { reactivate }, silence },
              { { on (64) }, 64 },
              { { off (64) }, silence },
          } },
        { "SustainPedalLetGoWhileDeactivated",
          {
              { { sustainDown, on (60) }, 60 },
              { { off (60) }, 60 },
              deactivated ({ sustainUp }),
              { { reactivate }, silence },
              { { on (64) }, 64 },
              // Over the release time, with a margin for the last block.
              { { off (64) }, silence, false, setUpForListening::releaseSeconds + 0.15 },
          } },
        { "KeyHeldThroughAReactivationAtAnotherRate",
          {
              { { on (60) }, 60 },
              deactivated ({}),
              { { changeSampleRate }, silence },
              { { off (60) }, silence },
          } },
        { "KeyPlayedAfterAReactivation",
          {
              deactivated ({}),
              { { reactivate }, silence },
              { { on (60) }, 60 },
              { { off (60) }, silence },
          } },
        { "PageKeyHeldThroughAReactivation",
          {
              { { pageOn (60) }, 60 },
              deactivated ({}),
              { { reactivate }, silence },
              { { pageOff (60) }, silence },
          },
          true },
        { "PageKeyLetGoWhileBypassed",
          {
              { { pageOn (60) }, 60 },
              { { bypassOn }, silence },
              { { pageOff (60) }, silence },
              { { bypassOff }, silence },
          },
          true },
        { "PageNoteHeldWhileLegatoIsSwitchedOn",
          {
              { { pageOn (60) }, 60 },
              { { legatoOn }, 60 },
              { { pageOff (60) }, silence },
          },
          true },
        { "PageNotesLegatoSwitchedOffMidPhrase",
          {
              { { legatoOn, pageOn (60) }, 60 },
              { { pageOn (64) }, 64, true },
              { { pageOff (60) }, 64 },
              { { legatoOff }, 64 },
              { { pageOff (64) }, silence },
          },
          true },
    };
}

// Whether only a host can play the sequence: it bypasses or deactivates the instrument.
inline bool needsAHost (const Sequence& sequence)
{
    for (const auto& step : sequence.steps)
        for (const auto& event : step.events)
            if (event.action == Action::bypassOn || event.action == Action::bypassOff ||
                event.action == Action::deactivate || event.action == Action::reactivate)
                return true;

    return false;
}

template <typename Predicate>
std::vector<Sequence> everydaySequencesWhere (Predicate keep)
{
    std::vector<Sequence> sequences;

    for (auto& sequence : everydaySequences())
        if (keep (sequence))
            sequences.push_back (sequence);

    return sequences;
}

// The sequences a host can play: those without notes from the page.
inline std::vector<Sequence> sequencesWithoutThePage()
{
    return everydaySequencesWhere ([] (const Sequence& sequence) { return ! sequence.usesPageNotes; });
}

// The sequences the bare engine can play: no page and no host to bypass or deactivate it.
inline std::vector<Sequence> sequencesForTheEngine()
{
    return everydaySequencesWhere ([] (const Sequence& sequence)
                                   { return ! sequence.usesPageNotes && ! needsAHost (sequence); });
}
} // namespace NoteSequences
