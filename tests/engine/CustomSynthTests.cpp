/*
 * Checks CustomSynth against the framework and against itself. With legato off, notes spread over
 * the eight SynthVoices and a ninth steals as in juce::Synthesiser; with legato on, a new note
 * goes to voice 0 and a new phrase takes it over. The parameterised suite plays each table
 * sequence step by step into a legato SynthRig. Beside it runs a one-voice SynthRig over a plain
 * juce::Synthesiser whose voice is started, restarted, glided and released by hand at the same
 * sample. Channel 0 of both must match bit for bit, and every other legato voice must stay idle.
 */
#include "../common/NoteSequences.h"
#include "EngineTestHelpers.h"

#include <optional>
#include <set>
#include <string>

namespace korvaneTest
{
namespace
{
using LegatoRig = SynthRig<CustomSynth>;
using TwinRig = SynthRig<juce::Synthesiser>;

// Eight voices, so the ninth note in the stealing test finds none free.
constexpr int numVoices = 8;

juce::MidiMessage on (int midiNoteNumber)
{
    return juce::MidiMessage::noteOn (1, midiNoteNumber, 1.0f);
}

juce::MidiMessage off (int midiNoteNumber)
{
    return juce::MidiMessage::noteOff (1, midiNoteNumber);
}

// Collects the notes of the active voices; a set folds duplicates, so its size equals the active
// count only when every note differs.
std::set<int> soundingNotes (LegatoRig& rig)
{
    std::set<int> notes;

    for (int i = 0; i < numVoices; ++i)
        if (rig.voice (i).isVoiceActive())
            notes.insert (rig.voice (i).getCurrentlyPlayingNote());

    return notes;
}

TEST (CustomSynth, WithLegatoOffNotesReachTheFrameworkAndANinthNoteSteals)
{
    LegatoRig rig (numVoices);

    std::vector<LegatoRig::TimedMidi> chord;

    // Notes 60 to 67 start 64 samples apart, all inside the first 512-sample block, one voice each
    // with its key held.
    for (int i = 0; i < numVoices; ++i)
        chord.push_back ({ i * 64, on (60 + i) });

    rig.render (1024, 512, chord);

    for (int i = 0; i < numVoices; ++i)
    {
        EXPECT_EQ (rig.voice (i).getCurrentlyPlayingNote(), 60 + i) << "voice " << i;
        EXPECT_TRUE (rig.voice (i).isKeyDown()) << "voice " << i;
    }

    // Note 72 finds no free voice, so one of 61 to 66 must give way while the count stays at
    // eight.
    rig.render (512, 512, { { 0, on (72) } });

    const auto notes = soundingNotes (rig);
    EXPECT_EQ (notes.size(), (size_t) numVoices);
    EXPECT_EQ (notes.count (72), 1u);
    EXPECT_EQ (notes.count (60), 1u) << "the framework protects the lowest note";
    EXPECT_EQ (notes.count (67), 1u) << "the framework protects the highest note";

    // The default release is 0.02 s, 960 samples at 48 kHz, so 256 samples later voice 0 still
    // holds 60 in its tail.
    rig.render (256, 256, { { 0, off (60) } });
    EXPECT_EQ (rig.voice (0).getCurrentlyPlayingNote(), 60);
    EXPECT_TRUE (rig.voice (0).isPlayingButReleased());
}

TEST (CustomSynth, LegatoNoteStartsOnVoiceZeroWhenItIsIdleWhileOthersSound)
{
    LegatoRig rig (numVoices);
    rig.render (1024, 512, { { 0, on (60) }, { 64, on (64) } });
    // 3000 samples outlast the 960-sample release, leaving voice 0 idle while voice 1 still holds
    // 64.
    rig.render (3000, 512, { { 0, off (60) } });

    ASSERT_FALSE (rig.voice (0).isVoiceActive());
    ASSERT_EQ (rig.voice (1).getCurrentlyPlayingNote(), 64);

    rig.synth.legatoEnabled = true;
    rig.render (512, 512, { { 0, on (67) } });

    EXPECT_EQ (rig.voice (0).getCurrentlyPlayingNote(), 67);
    EXPECT_TRUE (rig.voice (0).isKeyDown());
    EXPECT_EQ (rig.voice (1).getCurrentlyPlayingNote(), 64);

    for (int i = 2; i < numVoices; ++i)
        EXPECT_FALSE (rig.voice (i).isVoiceActive()) << "voice " << i;
}

TEST (CustomSynth, NewPhraseTakesOverASoundingVoiceZeroAndLaterCutsStillCut)
{
    LegatoRig rig (numVoices);
    // With legato still off, both notes start on sample 0 and 64 lands on voice 1.
    rig.render (1024, 512, { { 0, on (60) }, { 0, on (64) } });
    ASSERT_EQ (rig.voice (1).getCurrentlyPlayingNote(), 64);

    // The framework lets a voice still ringing with the new note go before it
    // starts the note; so does a new phrase.
    rig.synth.legatoEnabled = true;
    rig.render (512, 512, { { 0, on (64) } });
    EXPECT_TRUE (rig.voice (1).isInRelease());
    EXPECT_EQ (rig.voice (0).getCurrentlyPlayingNote(), 64);
    EXPECT_TRUE (rig.voice (0).isPlayingChannel (1));
    EXPECT_TRUE (rig.voice (0).isKeyDown());
    EXPECT_FALSE (rig.voice (0).isInRelease());

    // A change of sample rate cuts every voice without a tail, the restarted one too.
    rig.synth.setCurrentPlaybackSampleRate (44100.0);
    EXPECT_FALSE (rig.voice (0).isVoiceActive());
    // A later render with no MIDI stays silent, so nothing restarts the cut voices.
    EXPECT_TRUE (allZero (channelSamples (rig.render (512), 0)));
}

TEST (CustomSynth, NewPhraseWithNoAttackTimeJumpsToFullLevelAsAFreshNoteDoes)
{
    VoiceSettings settings;
    settings.waveform = 0;
    // No attack, a 50 ms decay to a sustain of 0.5, and a 20 ms release.
    settings.envelope = { 0.0f, 0.05f, 0.5f, 0.02f };
    LegatoRig rig (numVoices, settings);
    rig.synth.legatoEnabled = true;

    // 4800 samples are 100 ms, twice the 2400-sample decay, so the held note has settled at half
    // level.
    const auto held = channelSamples (rig.render (4800, 512, { { 0, on (60) } }), 0);
    // Off and on at one sample start a new phrase under legato; 480 samples are 10 ms.
    const auto next = channelSamples (rig.render (480, 512, { { 0, off (60) }, { 0, on (60) } }), 0);

    // Half the sustain level's sine before the seam; the full one within 2 ms after it.
    EXPECT_GT (NoteSequences::peakOf (next, 0, 96),
               1.8f * NoteSequences::peakOf (held, held.size() - 480, held.size()));
}

//==============================================================================
// What a single plain voice must be told to sound exactly like the legato synth.
enum class Twin
{
    // A fresh note through the synth's noteOn on the twin's only voice.
    start,
    // Started again under a new note while it still sounds, from the level reached.
    restart,
    // Changes voice 0's pitch through triggerGlide alone, with no noteOn.
    glide,
    // Lets voice 0 go with a tail, since stopNote is given allowTailOff true.
    release
};

struct TwinCall
{
    Twin call;
    int note;
};

// Runs the hand calls on the twin; a restart calls restartFromCurrentLevel on voice 0 before the
// synth's noteOn.
void applyTwinCall (TwinRig& twin, TwinCall twinCall)
{
    switch (twinCall.call)
    {
        case Twin::start:
            twin.synth.noteOn (1, twinCall.note, 1.0f);
            break;
        case Twin::restart:
            twin.voice (0).restartFromCurrentLevel();
            twin.synth.noteOn (1, twinCall.note, 1.0f);
            break;
        case Twin::glide:
            twin.voice (0).triggerGlide (twinCall.note);
            break;
        case Twin::release:
            twin.voice (0).stopNote (0.0f, true);
            break;
    }
}

struct LegatoStep
{
    std::vector<juce::MidiMessage> messages; // all on the step's first sample
    std::vector<TwinCall> twinCalls;
    int length;
    // -1 once the voice is idle, as the framework reports for a voice playing nothing.
    int voiceZeroNote; // at the end of the step
    // Left empty where the key state is not checked.
    std::optional<bool> voiceZeroKeyDown;
};

struct LegatoCase
{
    const char* name;
    std::vector<LegatoStep> steps;
};

class CustomSynthLegato : public ::testing::TestWithParam<LegatoCase>
{
};

// Each step's audio must equal one plain voice started, glided and released by
// hand (glide 50 ms = 2400 samples, release 20 ms = 960 samples), and no voice
// but voice 0 may ever sound.
TEST_P (CustomSynthLegato, VoiceZeroFollowsTheHeldNotes)
{
    // The twin has one voice, so any sound the legato synth spreads to another voice makes the
    // outputs differ.
    LegatoRig rig (numVoices);
    rig.synth.legatoEnabled = true;
    TwinRig twin (1);

    const auto& steps = GetParam().steps;

    for (size_t s = 0; s < steps.size(); ++s)
    {
        SCOPED_TRACE ("step " + std::to_string (s));
        const auto& step = steps[s];

        std::vector<LegatoRig::TimedMidi> midi;

        for (const auto& message : step.messages)
            midi.push_back ({ 0, message });

        std::vector<TwinRig::Action> twinActions;

        for (const auto& twinCall : step.twinCalls)
            twinActions.push_back ({ 0, [&twin, twinCall] { applyTwinCall (twin, twinCall); } });

        const auto out = rig.render (step.length, 512, midi);
        // The twin gets no MIDI; its voice moves only by the hand calls.
        const auto expected = twin.render (step.length, 512, {}, twinActions);

        // Only channel 0 is compared; the helper names the first differing sample.
        EXPECT_TRUE (samplesMatch (channelSamples (out, 0), channelSamples (expected, 0)));
        EXPECT_EQ (rig.voice (0).getCurrentlyPlayingNote(), step.voiceZeroNote);

        if (step.voiceZeroKeyDown.has_value())
        {
            EXPECT_EQ (rig.voice (0).isKeyDown(), *step.voiceZeroKeyDown);
        }

        for (int i = 1; i < numVoices; ++i)
            EXPECT_FALSE (rig.voice (i).isVoiceActive()) << "voice " << i;
    }
}

// Each step lists the messages, the twin calls, the length, voice 0's note and its key state. A
// glide leaves the reported note at the phrase's first note, so 60 stays through glides to 64 and
// 67. A 300-sample step after a release ends inside the 960-sample tail with the key up, and the
// next 3000-sample step ends with voice 0 idle at -1.
const LegatoCase legatoCases[] = {
    { "ReleasingTheTopNoteGlidesBack",
      {
          { { on (60) }, { { Twin::start, 60 } }, 3000, 60, true },
          { { on (64) }, { { Twin::glide, 64 } }, 3000, 60, true },
          { { off (64) }, { { Twin::glide, 60 } }, 3000, 60, true },
          { { off (60) }, { { Twin::release, 0 } }, 300, 60, false },
          { {}, {}, 3000, -1, {} },
      } },
    { "ReleasingTheBottomNoteFirstKeepsTheGlide",
      {
          { { on (60) }, { { Twin::start, 60 } }, 3000, 60, true },
          { { on (64) }, { { Twin::glide, 64 } }, 1000, 60, true },
          { { off (60) }, {}, 3000, 60, true },
          { { off (64) }, { { Twin::release, 0 } }, 300, 60, false },
          { {}, {}, 3000, -1, {} },
      } },
    { "ReleasingAMiddleNoteLeavesTheTopOne",
      {
          { { on (60) }, { { Twin::start, 60 } }, 3000, 60, true },
          { { on (64) }, { { Twin::glide, 64 } }, 1000, 60, true },
          { { on (67) }, { { Twin::glide, 67 } }, 3000, 60, true },
          { { off (64) }, {}, 3000, 60, true },
          { { off (67) }, { { Twin::glide, 60 } }, 3000, 60, true },
          { { off (60) }, { { Twin::release, 0 } }, 3000, -1, {} },
      } },
    { "SameNoteTwice",
      {
          { { on (60) }, { { Twin::start, 60 } }, 3000, 60, true },
          { { on (60) }, {}, 3000, 60, true },
          { { off (60) }, { { Twin::release, 0 } }, 300, 60, false },
          { { off (60) }, {}, 3000, -1, {} },
      } },
    { "NoteDuringTheTailStartsANewPhrase",
      {
          { { on (60) }, { { Twin::start, 60 } }, 3000, 60, true },
          { { off (60) }, { { Twin::release, 0 } }, 300, 60, false },
          // Gliding inside the tail would leave the held key silent once it fades.
          { { on (64) }, { { Twin::restart, 64 } }, 3000, 64, true },
          { { off (64) }, { { Twin::release, 0 } }, 1000, -1, {} },
          { { on (67) }, { { Twin::start, 67 } }, 3000, 67, true },
      } },
    { "BackToBackNotesOnOneSampleStartANewPhrase",
      {
          { { on (60) }, { { Twin::start, 60 } }, 3000, 60, true },
          { { off (60), on (62) }, { { Twin::release, 0 }, { Twin::restart, 62 } }, 3000, 62, true },
          { { off (62), on (64) }, { { Twin::release, 0 }, { Twin::restart, 64 } }, 3000, 64, true },
          { { off (64) }, { { Twin::release, 0 } }, 3000, -1, {} },
      } },
    { "AllNotesOffKeepsTheHeldNotesAndTheNextNoteAttacks",
      {
          { { on (60) }, { { Twin::start, 60 } }, 3000, 60, true },
          { { on (64) }, { { Twin::glide, 64 } }, 3000, 60, true },
          { { juce::MidiMessage::allNotesOff (1) }, { { Twin::release, 0 } }, 300, 60, {} },
          { { on (67) }, { { Twin::restart, 67 } }, 300, 67, true },
          // 60 and 64 still count as held.
          { { off (67) }, { { Twin::glide, 64 } }, 3000, 67, true },
          { { off (64) }, { { Twin::glide, 60 } }, 3000, 67, true },
          { { off (60) }, { { Twin::release, 0 } }, 3000, -1, {} },
      } },
    { "ChordOnOneSampleStartsTheFirstAndGlidesToTheLast",
      {
          { { on (60), on (64), on (67) },
            { { Twin::start, 60 }, { Twin::glide, 64 }, { Twin::glide, 67 } },
            4000,
            60,
            true },
      } },
};

// CaseName names each instance after its table entry, so a failure reports a name such as
// SameNoteTwice.
INSTANTIATE_TEST_SUITE_P (Sequences, CustomSynthLegato, ::testing::ValuesIn (legatoCases), CaseName());
} // namespace
} // namespace korvaneTest
