#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <map>

// Runs the message loop until the condition holds or the time is up; says which.
// Everything the plug-in's web view does reaches the host through this loop.
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs);

// The test host's end of a channel to the page shown in the plug-in's web view. That view
// lives in a child process that only the plug-in can talk to, so the page's test driver
// (web/test/e2e/driver.js) calls in here over loopback HTTP instead: it says hello when a page
// has loaded, asks for scripts to run and posts back their results.
class PageChannel : private juce::Thread
{
public:
    PageChannel();
    ~PageChannel() override;

    bool isListening() const noexcept
    {
        return port > 0;
    }
    int getPort() const noexcept
    {
        return port;
    }

    // How many page loads have said hello so far.
    int getNumPages() const;

    // Message thread: runs the loop until more than `numPagesBefore` pages have said hello.
    bool waitForPage (int numPagesBefore, int timeoutMs);

    struct Result
    {
        bool ok = false;
        juce::var value;
        juce::String error;
    };

    // Message thread: runs `script` (the body of an async function; see driver.js) in the page
    // that said hello last, running the loop until its result is back.
    Result evaluate (const juce::String& script, int timeoutMs = 30000);

private:
    struct Request
    {
        juce::String method, path, body;
        juce::StringPairArray query;
    };

    struct Script
    {
        int id;
        juce::String session, source;
    };

    void run() override;
    void handle (juce::StreamingSocket& connection);
    std::pair<int, juce::String> respond (const Request& request);
    std::pair<int, juce::String> handOutScript (const juce::String& session);

    juce::StreamingSocket listener;
    int port = 0;

    juce::CriticalSection lock;
    juce::WaitableEvent scriptQueued;
    juce::String currentSession;
    int numPages = 0;
    int nextScriptId = 1;
    std::deque<Script> queuedScripts;
    std::map<int, Result> results;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageChannel)
};
