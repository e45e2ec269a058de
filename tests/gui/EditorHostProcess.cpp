/*
 * Runs the editor host executable as a child process, with stdin from a pipe, stdout and stderr in
 * a temporary log, and TMPDIR set to a private temporary folder. quit writes a line, closes the
 * pipe and waits for a clean exit; kill sends SIGKILL and reaps the child. Whenever the child is
 * reaped, pid goes back to 0 and exitStatus holds its last status. The free functions read /proc
 * to find descendants, command lines, threads and CPU time, and compare start times so that a
 * reused process ID is not taken for the same process.
 */
#include "EditorHostProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

extern char** environ;

namespace
{
struct ProcessStatus
{
    pid_t parent = 0;
    char state = 0;
    unsigned long long startTime = 0;
    unsigned long long cpuTicks = 0;
};

// Fields of /proc/<pid>/stat after the command name, which may hold spaces and brackets.
std::optional<ProcessStatus> readStatus (pid_t pid)
{
    // The command name sits in parentheses and may itself hold ")", so only the text after the
    // last ")" is split; a missing file yields too few fields and nullopt.
    const auto text = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto afterName = text.fromLastOccurrenceOf (")", false, false).trim();
    const auto fields = juce::StringArray::fromTokens (afterName, " ", "");

    // state, ppid, ..., utime and stime as the 12th and 13th, the start time as the 20th field after the name.
    if (fields.size() < 20)
        return std::nullopt;

    // After the name, index 0 is the state, 1 the parent, 11 and 12 utime and stime, and 19 the
    // start time.
    return ProcessStatus { (pid_t) fields[1].getIntValue(), (char) fields[0][0],
                           (unsigned long long) fields[19].getLargeIntValue(),
                           (unsigned long long) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) };
}

std::vector<pid_t> allProcesses()
{
    std::vector<pid_t> pids;

    // Only directories with numeric names are processes.
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        if (entry.getFileName().containsOnly ("0123456789"))
            pids.push_back ((pid_t) entry.getFileName().getIntValue());

    return pids;
}
} // namespace

EditorHostProcess::~EditorHostProcess()
{
    kill();
    // The host is killed first so that nothing writes into the folder while it is deleted.
    tempFolder.getFile().deleteRecursively();
}

juce::String EditorHostProcess::start (const juce::File& executable)
{
    jassert (pid == 0);

    if (! executable.existsAsFile())
        return "the editor host is missing: " + executable.getFullPathName();

    // TemporaryFile only picks a name; the folder itself is made here.
    if (! tempFolder.getFile().createDirectory())
        return "could not create " + tempFolder.getFile().getFullPathName();

    std::vector<std::string> environment;

    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (! juce::String (*entry).startsWith ("TMPDIR="))
            environment.emplace_back (*entry);

    environment.push_back ("TMPDIR=" + tempFolder.getFile().getFullPathName().toStdString());

    // Built before the fork: the child may only make system calls.
    std::vector<char*> envp;

    for (auto& entry : environment)
        envp.push_back (entry.data());

    envp.push_back (nullptr);

    const auto path = executable.getFullPathName().toStdString();
    const auto logPath = log.getFile().getFullPathName().toStdString();
    char* const argv[] { const_cast<char*> (path.c_str()), nullptr };

    int inputPipe[2];

    // O_CLOEXEC keeps stray copies of the write end out of the child after exec, so closing the
    // parent's end gives it end of input; dup2 onto 0 clears the flag for stdin.
    if (pipe2 (inputPipe, O_CLOEXEC) != 0)
        return "pipe failed";

    const auto parent = getpid();
    pid = fork();

    if (pid < 0)
    {
        pid = 0;
        close (inputPipe[0]);
        close (inputPipe[1]);
        return "fork failed";
    }

    if (pid == 0)
    {
        // Same guard as DevServer's child, but with SIGKILL and no group of its own.
        prctl (PR_SET_PDEATHSIG, SIGKILL);

        if (getppid() != parent)
            _exit (127);

        const auto output = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (output < 0 || dup2 (inputPipe[0], 0) < 0 || dup2 (output, 1) < 0 || dup2 (output, 2) < 0)
            _exit (127);

        execve (argv[0], argv, envp.data());
        _exit (127);
    }

    // The parent keeps only the write end as `input`.
    close (inputPipe[0]);
    input = inputPipe[1];
    return {};
}

bool EditorHostProcess::quit (int timeoutMs)
{
    if (pid == 0)
        return false;

    if (input >= 0)
    {
        const std::string command = "quit\n";
        // The result is ignored: closing the pipe also ends the host, which exits at the end of
        // its input.
        [[maybe_unused]] const auto written = write (input, command.data(), command.size());
        close (input);
        input = -1;
    }

    // A timeout leaves pid set, so kill can still end and reap the host.
    return waitForExit (timeoutMs) && WIFEXITED (exitStatus) && WEXITSTATUS (exitStatus) == 0;
}

void EditorHostProcess::kill()
{
    if (pid != 0)
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, &exitStatus, 0);
        pid = 0;
    }

    if (input >= 0)
    {
        close (input);
        input = -1;
    }
}

bool EditorHostProcess::waitForExit (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (pid != 0)
    {
        // Returns pid only once the child has been reaped; other results retry until the deadline.
        if (waitpid (pid, &exitStatus, WNOHANG) == pid)
        {
            pid = 0;
            return true;
        }

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;

        juce::Thread::sleep (20);
    }

    return true;
}

juce::String EditorHostProcess::getOutput() const
{
    return log.getFile().loadFileAsString();
}

// Works from one snapshot of /proc, expanding a stack of parents; processes started after the
// snapshot are missed.
std::vector<ProcessId> findDescendants (pid_t ancestor)
{
    std::vector<std::pair<pid_t, ProcessStatus>> table;

    for (const auto pid : allProcesses())
        if (const auto status = readStatus (pid))
            table.emplace_back (pid, *status);

    std::vector<ProcessId> found;
    std::vector<pid_t> parents { ancestor };

    while (! parents.empty())
    {
        const auto parent = parents.back();
        parents.pop_back();

        for (const auto& [pid, status] : table)
        {
            if (status.parent == parent)
            {
                found.push_back ({ pid, status.startTime });
                parents.push_back (pid);
            }
        }
    }

    return found;
}

juce::String getCommandLine (const ProcessId& process)
{
    // The start-time check keeps a process that reused the ID from supplying its command line.
    if (! isRunning (process))
        return {};

    juce::MemoryBlock bytes;
    juce::File ("/proc/" + juce::String (process.pid) + "/cmdline").loadFileAsData (bytes);

    // The arguments are separated by zero bytes.
    auto* data = static_cast<char*> (bytes.getData());

    // "node\0vite.js\0" becomes "node vite.js ", and the trailing space is trimmed.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (data[i] == 0)
            data[i] = ' ';

    return juce::String::fromUTF8 (data, (int) bytes.getSize()).trimEnd();
}

bool isRunning (const ProcessId& process)
{
    const auto status = readStatus (process.pid);
    // 'Z' is a zombie and 'X' a dead process, both already ended.
    return status.has_value() && status->startTime == process.startTime && status->state != 'Z' && status->state != 'X';
}

std::vector<pid_t> getThreadIds (pid_t pid)
{
    std::vector<pid_t> ids;

    for (const auto& task :
         juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
        ids.push_back ((pid_t) task.getFileName().getIntValue());

    return ids;
}

std::optional<unsigned long long> getCpuTicks (const ProcessId& process)
{
    const auto status = readStatus (process.pid);

    // A different start time means the ID now belongs to another process.
    if (! status.has_value() || status->startTime != process.startTime)
        return std::nullopt;

    return status->cpuTicks;
}
