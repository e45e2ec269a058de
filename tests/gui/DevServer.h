#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// The front end's Vite dev server on 127.0.0.1:5173, where the editor loads its page from,
// started with the page's test driver switched on. It runs in a process group of its own, so
// that stopping it leaves nothing behind, and dies with the test host if that is killed.
class DevServer
{
public:
    static constexpr int port = 5173;

    DevServer() = default;
    ~DevServer();

    // Starts the server from `webDir` (where `npm ci` has run) with the driver calling back on
    // `driverPort`, and waits until it serves the page. Returns what went wrong, or nothing.
    juce::String start (const juce::File& webDir, int driverPort, int timeoutMs);

    void stop();

    // The server's process, which leads the group of everything it started; 0 when stopped.
    pid_t getPid() const noexcept
    {
        return pid;
    }

private:
    bool hasExited() const;
    juce::String failure (const juce::String& what) const;

    pid_t pid = 0;
    juce::TemporaryFile log { ".log" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevServer)
};
