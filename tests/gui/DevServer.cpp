/*
 * Starts the front end's Vite server under Node as a child process that leads its own process
 * group, and waits until it serves the page. The driver port reaches the server through an
 * environment variable, and the server's output goes to a temporary log file. start checks that
 * the port is free and builds every exec argument before forking, then polls the page until it
 * contains the driver call. stop sends SIGTERM to the whole group, waits, then sends SIGKILL and
 * reaps the process. hasExited only peeks at the child without reaping it, and failure appends the
 * log to an error message.
 */
#include "DevServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// The parent's environment, copied into the child's envp with the driver port variable replaced.
extern char** environ;

namespace
{
constexpr const char* driverPortVariable = "KORVANE_E2E_DRIVER_PORT";

// Returns the first existing file called `name` in the PATH directories, searching "/usr/bin:/bin"
// when PATH is unset; an empty File when none matches, which start compares against File().
juce::File findOnPath (const juce::String& name)
{
    for (const auto& directory :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", ""))
    {
        // Relative entries are skipped so the result never depends on the current directory.
        if (! juce::File::isAbsolutePath (directory))
            continue;

        const auto candidate = juce::File (directory).getChildFile (name);

        if (candidate.existsAsFile())
            return candidate;
    }

    return {};
}

// What a plain request for the page returns, or nothing if no server answers.
juce::String fetchPage (int timeoutMs)
{
    juce::StreamingSocket socket;

    // An empty result means no server is answering yet; start keeps polling in that case.
    if (! socket.connect ("127.0.0.1", DevServer::port, timeoutMs))
        return {};

    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (DevServer::port) + "\r\nConnection: close\r\n\r\n";

    // A short write is treated the same as no answer.
    if (socket.write (request.data(), (int) request.size()) != (int) request.size())
        return {};

    juce::MemoryOutputStream response;
    char buffer[4096];

    // Reads until the server closes the connection (the request asks for close) or nothing arrives
    // within timeoutMs.
    while (socket.waitUntilReady (true, timeoutMs) == 1)
    {
        const auto numRead = socket.read (buffer, (int) sizeof (buffer), false);

        if (numRead <= 0)
            break;

        response.write (buffer, (size_t) numRead);
    }

    return response.toString();
}

// argv and envp for execve, built before the fork: the child may only make system calls.
struct ExecArguments
{
    // Each pointer points into the buffer of one of `strings`, so `strings` must stay unchanged
    // while get() is used; the trailing nullptr ends the list as execve requires.
    explicit ExecArguments (std::vector<std::string> stringsToUse)
        : strings (std::move (stringsToUse))
    {
        for (auto& s : strings)
            pointers.push_back (s.data());

        pointers.push_back (nullptr);
    }

    char* const* get() noexcept
    {
        return pointers.data();
    }

    std::vector<std::string> strings;
    std::vector<char*> pointers;
};
} // namespace

DevServer::~DevServer()
{
    stop();
}

juce::String DevServer::start (const juce::File& webDir, int driverPort, int timeoutMs)
{
    // A second start without stop would lose track of the first server.
    jassert (pid == 0);

    // If a connection succeeds within 1 s, something already listens on the port.
    if (juce::StreamingSocket().connect ("127.0.0.1", port, 1000))
        return "port " + juce::String (port) +
               " is already in use (a dev server left running?); the editor loads its page from there, "
               "so these tests need that port for a server of their own";

    const auto vite = webDir.getChildFile ("node_modules/vite/bin/vite.js");

    if (! vite.existsAsFile())
        return "the front end's packages are missing (" + vite.getFullPathName() + "): run `npm ci` in " +
               webDir.getFullPathName();

    const auto node = findOnPath ("node");

    if (node == juce::File())
        return "node is not on the PATH";

    ExecArguments arguments ({ node.getFullPathName().toStdString(), vite.getFullPathName().toStdString(),
                               "--strictPort", "--clearScreen", "false" });

    std::vector<std::string> environment;

    // Any inherited driver port variable is dropped, so the child sees only the one added below.
    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (! juce::String (*entry).startsWith (juce::String (driverPortVariable) + "="))
            environment.emplace_back (*entry);

    environment.push_back (std::string (driverPortVariable) + "=" + std::to_string (driverPort));
    ExecArguments envp (std::move (environment));

    const auto directory = webDir.getFullPathName().toStdString();
    const auto logPath = log.getFile().getFullPathName().toStdString();
    // Taken before the fork so the child can tell whether its parent died before prctl took
    // effect.
    const auto parent = getpid();

    pid = fork();

    if (pid < 0)
    {
        pid = 0;
        return "fork failed";
    }

    if (pid == 0)
    {
        // The child leads a new group, so kill (-pid) reaches Node and anything it spawns.
        setpgid (0, 0);
        prctl (PR_SET_PDEATHSIG, SIGTERM);

        // If the parent had already ended, the death signal would never come, and getppid then
        // returns another process.
        if (getppid() != parent)
            _exit (127);

        // stdin comes from /dev/null and stdout and stderr go to the log; any failure exits with
        // 127 before exec.
        const auto input = open ("/dev/null", O_RDONLY);
        const auto output = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (input < 0 || output < 0 || dup2 (input, 0) < 0 || dup2 (output, 1) < 0 || dup2 (output, 2) < 0 ||
            chdir (directory.c_str()) != 0)
            _exit (127);

        execve (arguments.strings[0].c_str(), arguments.get(), envp.get());
        _exit (127);
    }

    // Also from here, so that the group exists before anything can signal it.
    setpgid (pid, pid);

    const auto driverScript = "startDriver(" + juce::String (driverPort) + ")";
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // Each pass waits at most 1000 ms for the page; with driverPort 9001 the page must contain
    // "startDriver(9001)".
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        if (hasExited())
            return failure ("the dev server stopped while starting");

        const auto page = fetchPage (1000);

        if (page.contains (driverScript))
            return {};

        // Any other non-empty answer fails at once instead of waiting out the timeout.
        if (page.isNotEmpty())
            return failure ("the dev server's page does not load the test driver");

        juce::Thread::sleep (50);
    }

    // pid stays set on failure, so stop or the destructor still ends the server.
    return failure ("the dev server did not answer within " + juce::String (timeoutMs) + " ms");
}

void DevServer::stop()
{
    if (pid == 0)
        return;

    // A negative ID signals every process in the group.
    kill (-pid, SIGTERM);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;

    // Waits up to 10 s; hasExited does not reap, so pid keeps naming the group.
    while (! hasExited() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (20);

    // While its unreaped leader still holds the group's ID, nothing else can have taken it.
    kill (-pid, SIGKILL);
    waitpid (pid, nullptr, 0);
    pid = 0;
}

bool DevServer::hasExited() const
{
    siginfo_t info {};
    // WNOWAIT leaves an exited child as a zombie until stop reaps it; info is zeroed because
    // WNOHANG returns 0 with si_pid 0 while the child still runs.
    return waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

juce::String DevServer::failure (const juce::String& what) const
{
    return what + "; its output:\n" + log.getFile().loadFileAsString();
}
