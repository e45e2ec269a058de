#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <optional>
#include <vector>

// tests/gui/EditorHostMain.cpp run as a child process: a host with the editor open that a test
// can kill outright, as a crash would. It gets a temporary folder of its own, so that what its
// web view leaves there can be told apart, and dies with the test host if that is killed.
class EditorHostProcess
{
public:
    EditorHostProcess() = default;
    ~EditorHostProcess();

    // Starts the host; returns what went wrong, or nothing.
    juce::String start (const juce::File& executable);

    pid_t getPid() const noexcept
    {
        return pid;
    }
    const juce::File& getTempFolder() const noexcept
    {
        return tempFolder.getFile();
    }

    // Asks the host to close its editor and end; true if it ended with status 0 in time.
    bool quit (int timeoutMs);

    void kill();

    // Waits until the host has ended (and reaps it); true if it did in time.
    bool waitForExit (int timeoutMs);

    // What the host wrote, for failure messages.
    juce::String getOutput() const;

private:
    pid_t pid = 0;
    int input = -1;
    int exitStatus = -1;
    juce::TemporaryFile tempFolder;
    juce::TemporaryFile log { ".log" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorHostProcess)
};

// A process as /proc shows it: enough to tell it from a later one with the same ID.
struct ProcessId
{
    pid_t pid = 0;
    unsigned long long startTime = 0;

    bool operator== (const ProcessId& other) const noexcept
    {
        return pid == other.pid && startTime == other.startTime;
    }
};

// Every process below `ancestor`, children first, as far as /proc shows them now.
std::vector<ProcessId> findDescendants (pid_t ancestor);

// The process's command line with its arguments joined by spaces; empty once it has gone.
juce::String getCommandLine (const ProcessId& process);

// True while the process has not ended: it exists, is not a zombie and is the same process.
bool isRunning (const ProcessId& process);

// The IDs of the process's threads.
std::vector<pid_t> getThreadIds (pid_t pid);

// The CPU time the process has used so far, in user and system mode, in clock ticks
// (sysconf (_SC_CLK_TCK) a second); nothing once it has gone or is another process.
std::optional<unsigned long long> getCpuTicks (const ProcessId& process);
