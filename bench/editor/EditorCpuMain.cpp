// What the open editor costs while the host automates: the built bundle hosted as the editor
// tests host it (tests/gui), its page served by the dev server and shown in the real WebKitGTK
// view, eight notes held and blocks rendered in real time at 48 kHz in 512-sample blocks. It
// measures the CPU time of the editor's web processes (every process below this one apart from
// the dev server) while nothing is automated, while the host automates Cutoff every block and
// restores a saved state every 5 s, and while it automates every knob every block and steps the
// switches and choices every second. Run it through scripts/bench-editor.sh.

#include "../../tests/gui/DevServer.h"
#include "../../tests/gui/EditorHostProcess.h"
#include "../../tests/gui/EditorWindow.h"
#include "../../tests/gui/PageChannel.h"
#include "../../tests/host/HostedBundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// Included last: Xlib's macros (None, Bool, Status...) clash with JUCE.
#include <X11/Xlib.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int heldNotes[] { 48, 52, 55, 59, 60, 64, 67, 71 };

// The plug-in's parameters by their names for the host and their relays' on the page; the knobs
// are automated every block (Cutoff alone, first), the switches and choices stepped.
struct Control
{
    const char* hostName;
    const char* pageId;
    bool isKnob;
};

constexpr Control controls[] {
    { "Cutoff", "cutoff", true },
    { "Resonance", "resonance", true },
    { "Attack", "attack", true },
    { "Decay", "decay", true },
    { "Sustain", "sustain", true },
    { "Release", "release", true },
    { "Glide Time", "glideTime", true },
    { "Wub Rate", "wubRate", true },
    { "Wub Depth", "wubDepth", true },
    { "Wub Center", "wubCenter", true },
    { "Wub Resonance", "wubResonance", true },
    { "Legato", "legato", false },
    { "Wub Enabled", "wubEnabled", false },
    { "Osc Type", "oscType", false },
    { "Wub Filter", "wubFilterType", false },
};

// Bounds on hangs: a cold WebKit start on a loaded machine takes seconds.
constexpr int startTimeoutMs = 60000;

// Ignored, as in the editor tests: a bare X server lacks atoms JUCE asks for.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

enum class Automation
{
    none,
    cutoff,
    everything
};

//==============================================================================
// The host's audio thread: a block every 512 samples' time, with the automation set up front
// as a host sends it, through the hosted instance's parameters.
class AudioThread final : public juce::Thread
{
public:
    AudioThread (juce::AudioPluginInstance& instanceToUse, juce::Array<juce::AudioProcessorParameter*> knobsToUse,
                 juce::Array<juce::AudioProcessorParameter*> steppedToUse)
        : juce::Thread ("Korvane bench audio")
        , instance (instanceToUse)
        , knobs (std::move (knobsToUse))
        , stepped (std::move (steppedToUse))
    {
    }

    ~AudioThread() override
    {
        stopThread (-1);
    }

    void setAutomation (Automation newAutomation)
    {
        automation = newAutomation;
    }

    int getNumLateBlocks() const
    {
        return numLateBlocks;
    }

    void run() override
    {
        using Clock = std::chrono::steady_clock;
        const auto blockDuration =
            std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));

        juce::AudioBuffer<float> buffer (instance.getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer midi;

        for (const auto note : heldNotes)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

        auto nextBlock = Clock::now();

        for (long long block = 0; ! threadShouldExit(); ++block)
        {
            automate (block);
            buffer.clear();
            instance.processBlock (buffer, midi);
            midi.clear();

            nextBlock += blockDuration;

            if (Clock::now() > nextBlock)
                ++numLateBlocks;
            else
                std::this_thread::sleep_until (nextBlock);
        }

        for (const auto note : heldNotes)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

        instance.processBlock (buffer, midi);
    }

private:
    void automate (long long block)
    {
        const auto mode = automation.load();
        const auto seconds = (double) block * blockSize / sampleRate;

        // Slow sweeps, each knob its own, that still move every block.
        const auto sweep = [seconds] (int index) {
            return (float) (0.5 +
                            0.45 * std::sin (juce::MathConstants<double>::twoPi * (0.5 * seconds + index / 11.0)));
        };

        if (mode == Automation::cutoff)
            knobs[0]->setValue (sweep (0));

        if (mode != Automation::everything)
            return;

        for (int i = 0; i < knobs.size(); ++i)
            knobs[i]->setValue (sweep (i));

        const auto blocksPerSecond = (long long) (sampleRate / blockSize);

        if (block % blocksPerSecond == 0)
        {
            for (auto* parameter : stepped)
            {
                // The next step, round again after the last; a switch has two.
                const auto numSteps = juce::jmax (2, parameter->getNumSteps());
                const auto step = juce::roundToInt (parameter->getValue() * (float) (numSteps - 1));
                parameter->setValue ((float) ((step + 1) % numSteps) / (float) (numSteps - 1));
            }
        }
    }

    juce::AudioPluginInstance& instance;
    const juce::Array<juce::AudioProcessorParameter*> knobs, stepped;
    std::atomic<Automation> automation { Automation::none };
    std::atomic<int> numLateBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioThread)
};

//==============================================================================
// CPU time used by the editor's processes, and by this host itself, over a stretch of time.
struct CpuSnapshot
{
    std::map<std::pair<pid_t, unsigned long long>, std::pair<juce::String, unsigned long long>> processes;
    double hostCpuMs = 0.0;
    double timeMs = 0.0;
};

// Every process below this one apart from the dev server and what it started.
std::vector<ProcessId> findEditorProcesses (pid_t devServerPid)
{
    const auto serverProcesses = findDescendants (devServerPid);
    std::vector<ProcessId> found;

    for (const auto& process : findDescendants (getpid()))
        if (process.pid != devServerPid &&
            std::find (serverProcesses.begin(), serverProcesses.end(), process) == serverProcesses.end())
            found.push_back (process);

    return found;
}

// The program a process runs, by the name of its executable; JUCE's helper gets a new one each time.
juce::String describe (const ProcessId& process)
{
    const auto program =
        getCommandLine (process).upToFirstOccurrenceOf (" ", false, false).fromLastOccurrenceOf ("/", false, false);
    return program.contains ("juce_linux_subprocess") ? juce::String ("JUCE web helper") : program;
}

CpuSnapshot takeSnapshot (pid_t devServerPid)
{
    CpuSnapshot snapshot;
    snapshot.timeMs = juce::Time::getMillisecondCounterHiRes();

    for (const auto& process : findEditorProcesses (devServerPid))
        if (const auto ticks = getCpuTicks (process))
            snapshot.processes[{ process.pid, process.startTime }] = { describe (process), *ticks };

    rusage host {};
    getrusage (RUSAGE_SELF, &host);
    const auto microseconds = [] (const timeval& t) { return (double) t.tv_sec * 1.0e6 + (double) t.tv_usec; };
    snapshot.hostCpuMs = (microseconds (host.ru_utime) + microseconds (host.ru_stime)) / 1000.0;
    return snapshot;
}

struct CpuUse
{
    double editorPercent = 0.0, hostPercent = 0.0;
    std::map<juce::String, double> percentByName;
};

// Percentages of one core between two snapshots; a process that started in between counts from zero.
CpuUse cpuBetween (const CpuSnapshot& start, const CpuSnapshot& end)
{
    const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);
    const auto seconds = (end.timeMs - start.timeMs) / 1000.0;
    const auto percent = [&] (unsigned long long ticks) { return 100.0 * (double) ticks / ticksPerSecond / seconds; };

    CpuUse use;

    for (const auto& [id, nameAndTicks] : end.processes)
    {
        const auto before = start.processes.find (id);
        const auto ticks = nameAndTicks.second - (before != start.processes.end() ? before->second.second : 0);
        use.editorPercent += percent (ticks);
        use.percentByName[nameAndTicks.first] += percent (ticks);
    }

    use.hostPercent = 100.0 * (end.hostCpuMs - start.hostCpuMs) / (end.timeMs - start.timeMs);
    return use;
}

juce::String formatPercent (double percent)
{
    return juce::String (percent, 1) + " %";
}

//==============================================================================
// Each control on the page against the value its library state holds, and that against the
// host's: the page must end on the host's latest value once the automation stops.
constexpr const char* pageMismatchesScript = R"(
const found = [];
const near = (a, b) => Math.abs (a - b) <= 0.01;
for (const control of document.querySelectorAll ('.control[data-param]')) {
  const id = control.dataset.param;
  const host = hostValues[id];
  const knob = control.querySelector ('.knob');
  const toggle = control.querySelector ('.switch');
  if (knob) {
    const state = juce.getSliderState (id);
    if (knob.getAttribute ('aria-valuenow') !== String (state.getScaledValue())) found.push (id + ' shows ' + knob.getAttribute ('aria-valuenow') + ', not ' + state.getScaledValue());
    // The plug-in snaps what the host sets to the parameter's steps, as the page's library does.
    const { start, end, interval } = state.properties;
    const expected = state.snapToLegalValue (state.normalisedToScaledValue (host));
    if (Math.abs (expected - state.getScaledValue()) > Math.max (interval, 1e-3 * (end - start))) found.push (id + ' holds ' + state.getScaledValue() + ', the host ' + expected);
  } else if (toggle) {
    const value = juce.getToggleState (id).getValue();
    if (toggle.getAttribute ('aria-checked') !== String (value)) found.push (id + ' shows ' + toggle.getAttribute ('aria-checked'));
    if (value !== (host > 0.5)) found.push (id + ' holds ' + value + ', the host ' + host);
  } else {
    const state = juce.getComboBoxState (id);
    const shown = [...control.querySelectorAll ('.segmented__option')].findIndex ((b) => b.getAttribute ('aria-checked') === 'true');
    if (shown !== state.getChoiceIndex()) found.push (id + ' shows choice ' + shown + ', not ' + state.getChoiceIndex());
    if (! near (state.getChoiceIndex() / (state.properties.choices.length - 1), host)) found.push (id + ' holds choice ' + state.getChoiceIndex() + ', the host ' + host);
  }
}
return found.join ('; ');
)";

struct Options
{
    juce::File webDir;
    juce::String label;
    double idleSeconds = 10.0, phaseSeconds = 15.0, settleSeconds = 2.0;
};

std::optional<Options> parseOptions (const juce::ArgumentList& arguments)
{
    Options options;
    options.webDir = juce::File::getCurrentWorkingDirectory().getChildFile (arguments.getValueForOption ("--web-dir"));
    options.label = arguments.getValueForOption ("--label");

    if (! arguments.containsOption ("--web-dir") || ! options.webDir.isDirectory())
        return std::nullopt;

    if (arguments.containsOption ("--seconds"))
        options.phaseSeconds = arguments.getValueForOption ("--seconds").getDoubleValue();

    if (arguments.containsOption ("--idle-seconds"))
        options.idleSeconds = arguments.getValueForOption ("--idle-seconds").getDoubleValue();

    if (options.phaseSeconds <= 0.0 || options.idleSeconds <= 0.0)
        return std::nullopt;

    if (options.label.isEmpty())
        options.label = options.webDir.getFullPathName();

    return options;
}

int run (const Options& options)
{
    PageChannel channel;
    DevServer devServer;

    if (const auto error = devServer.start (options.webDir, channel.getPort(), startTimeoutMs); error.isNotEmpty())
    {
        std::cerr << error << std::endl;
        return 1;
    }

    HostedBundle bundle;
    juce::String error;
    auto instance = bundle.createInstance (sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        std::cerr << "could not load the plug-in: " << error << std::endl;
        return 1;
    }

    instance->prepareToPlay (sampleRate, blockSize);

    std::map<juce::String, juce::AudioProcessorParameter*> byName;

    for (auto* parameter : instance->getParameters())
        byName[parameter->getName (1024)] = parameter;

    juce::Array<juce::AudioProcessorParameter*> knobs, stepped;

    for (const auto& control : controls)
    {
        auto* parameter = byName[control.hostName];

        if (parameter == nullptr)
        {
            std::cerr << "the plug-in has no parameter " << control.hostName << std::endl;
            return 1;
        }

        (control.isKnob ? knobs : stepped).add (parameter);
    }

    // The state a host restores from its project every 5 s while it automates Cutoff.
    juce::MemoryBlock savedState;
    instance->getStateInformation (savedState);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

    if (editor == nullptr)
    {
        std::cerr << "the plug-in made no editor" << std::endl;
        return 1;
    }

    auto window = std::make_unique<EditorWindow> (*editor);
    const auto connected =
        channel.waitForPage (0, startTimeoutMs)
            ? channel.evaluate ("await until (() => document.getElementById ('connection-status').dataset.state "
                                "=== 'connected', 20000);")
            : PageChannel::Result { false, {}, "no page loaded in the editor" };

    if (! connected.ok)
    {
        std::cerr << connected.error << std::endl;
        return 1;
    }

    AudioThread audio (*instance, knobs, stepped);
    audio.startThread (juce::Thread::Priority::highest);

    const auto wait = [] (double seconds) { pumpMessagesUntil ([] { return false; }, (int) (seconds * 1000.0)); };

    // Every control on the page against the host; empty when they all agree.
    const auto pageMismatches = [&]
    {
        juce::String hostValues = "const hostValues = {";

        for (const auto& control : controls)
            hostValues << control.pageId << ": " << byName[control.hostName]->getValue() << ", ";

        const auto result = channel.evaluate (hostValues + "};" + pageMismatchesScript);
        return result.ok ? result.value.toString() : "the check failed: " + result.error;
    };

    // Runs one stretch with the given automation: settles, measures, stops the automation and
    // checks that the page ended on the host's values.
    struct Phase
    {
        juce::String name;
        CpuUse use;
        juce::String mismatches;
    };

    const auto measure = [&] (const juce::String& name, Automation automation, double seconds, bool restoreState)
    {
        audio.setAutomation (automation);
        wait (options.settleSeconds);

        const auto start = takeSnapshot (devServer.getPid());
        const auto end = start.timeMs + seconds * 1000.0;
        auto nextRestore = start.timeMs + 5000.0;

        for (auto now = start.timeMs; now < end; now = juce::Time::getMillisecondCounterHiRes())
        {
            // A host restores state on its message thread.
            if (restoreState && now >= nextRestore)
            {
                instance->setStateInformation (savedState.getData(), (int) savedState.getSize());
                nextRestore += 5000.0;
                continue;
            }

            const auto until = restoreState ? juce::jmin (end, nextRestore) : end;
            pumpMessagesUntil ([] { return false; }, juce::jmax (1, (int) (until - now)));
        }

        Phase phase { name, cpuBetween (start, takeSnapshot (devServer.getPid())), {} };

        audio.setAutomation (Automation::none);
        wait (1.0);
        phase.mismatches = pageMismatches();
        return phase;
    };

    // The page's own start is over by then.
    wait (2.0 * options.settleSeconds);
    std::vector<Phase> phases;
    phases.push_back (measure ("idle, notes held", Automation::none, options.idleSeconds, false));
    phases.push_back (measure ("Cutoff every block, state every 5 s", Automation::cutoff, options.phaseSeconds, true));
    phases.push_back (
        measure ("all knobs every block, steps every 1 s", Automation::everything, options.phaseSeconds, false));

    audio.stopThread (-1);
    window.reset();
    editor.reset();
    instance->releaseResources();
    instance.reset();

    const auto idle = phases.front().use.editorPercent;
    std::cout << "\nEditor CPU, page " << options.label << " (% of one core; host: this process)\n";

    for (const auto& phase : phases)
    {
        std::cout << "  " << phase.name.paddedRight (' ', 40) << " editor " << formatPercent (phase.use.editorPercent)
                  << " (idle " << formatPercent (idle) << "), host " << formatPercent (phase.use.hostPercent) << "\n"
                  << "      ";

        for (const auto& [processName, percent] : phase.use.percentByName)
            std::cout << processName << " " << formatPercent (percent) << "  ";

        std::cout << "\n      page shows the host's values: "
                  << (phase.mismatches.isEmpty() ? juce::String ("yes") : "NO: " + phase.mismatches) << "\n";
    }

    std::cout << "  late blocks: " << audio.getNumLateBlocks() << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);

    const auto options = parseOptions (juce::ArgumentList (argc, argv));

    if (! options.has_value())
    {
        std::cerr << "usage: " << argv[0]
                  << " --web-dir=<page folder with node_modules> [--label=<name>] [--seconds=<per automated stretch>]"
                     " [--idle-seconds=<s>]"
                  << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return run (*options);
}
