#include "PageChannel.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{
// Applies to each wait for more request bytes, so a client that goes silent for longer loses its
// request.
constexpr int ioTimeoutMs = 5000;
// How long a request for the next script waits for one before answering "nothing yet": long
// enough that a script starts at once, short enough that a page that has gone away holds up
// the next page's requests only briefly.
constexpr int holdMs = 250;
// Checked before each read, so a request may grow up to one buffer (4096 bytes) past this 4 MiB
// before it is refused.
constexpr size_t maxRequestBytes = 4 << 20;

// The plug-in forks WebKit's helper and the tests fork the dev server; neither must inherit
// the channel's sockets, or a connection would stay open after the host has closed it.
void closeOnExec (const juce::StreamingSocket& socket)
{
    fcntl (socket.getRawSocketHandle(), F_SETFD, FD_CLOEXEC);
}

struct RawRequest
{
    juce::String head;
    juce::MemoryBlock body;
};

// Reads until the blank line that ends the head, then until Content-Length body bytes are in. It
// yields nothing on a timeout, a closed socket or an oversized request, and any bytes past the
// body are ignored.
std::optional<RawRequest> readRawRequest (juce::StreamingSocket& socket)
{
    juce::MemoryBlock received;
    char buffer[4096];

    auto readMore = [&]
    {
        if (received.getSize() > maxRequestBytes || socket.waitUntilReady (true, ioTimeoutMs) != 1)
            return false;

        const auto numRead = socket.read (buffer, (int) sizeof (buffer), false);

        if (numRead <= 0)
            return false;

        received.append (buffer, (size_t) numRead);
        return true;
    };

    auto findHeadEnd = [&]() -> int
    {
        const auto* data = static_cast<const char*> (received.getData());

        // Rescans from the start after every read. With "GET / HTTP/1.1\r\n\r\n" the match is at
        // 14, which becomes headEnd.
        for (size_t i = 0; i + 4 <= received.getSize(); ++i)
            if (std::memcmp (data + i, "\r\n\r\n", 4) == 0)
                return (int) i;

        return -1;
    };

    auto headEnd = findHeadEnd();

    while (headEnd < 0)
    {
        if (! readMore())
            return std::nullopt;

        headEnd = findHeadEnd();
    }

    RawRequest request;
    request.head = juce::String (static_cast<const char*> (received.getData()), (size_t) headEnd);

    int contentLength = 0;

    // A missing header leaves the length at 0. If the header appears more than once, the last copy
    // wins.
    for (const auto& line : juce::StringArray::fromLines (request.head))
        if (line.startsWithIgnoreCase ("content-length:"))
            contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();

    // If headEnd is 100, the body starts at 104, and a Content-Length of 10 needs 114 bytes
    // received.
    const auto bodyStart = (size_t) headEnd + 4;

    while (received.getSize() < bodyStart + (size_t) contentLength)
        if (! readMore())
            return std::nullopt;

    request.body =
        juce::MemoryBlock (static_cast<const char*> (received.getData()) + bodyStart, (size_t) contentLength);
    return request;
}

juce::String reasonPhrase (int status)
{
    switch (status)
    {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        default:
            return "Not Found";
    }
}

// Any origin may call: the page comes from the dev server's port, not this one.
void writeResponse (juce::StreamingSocket& socket, int status, const juce::String& body)
{
    auto head = "HTTP/1.1 " + juce::String (status) + " " + reasonPhrase (status) +
                "\r\n"
                "Access-Control-Allow-Origin: *\r\n"
                "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                "Access-Control-Allow-Headers: Content-Type\r\n"
                "Cache-Control: no-store\r\n"
                "Connection: close\r\n";

    const auto bodyBytes = body.toStdString();

    // A 204 carries no body or content headers.
    if (status != 204)
        head << "Content-Type: application/json\r\nContent-Length: " << (int) bodyBytes.size() << "\r\n";

    const auto message = head.toStdString() + "\r\n" + (status != 204 ? bodyBytes : std::string());
    socket.write (message.data(), (int) message.size());
}

juce::String toJson (int id, const juce::String& source)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("id", id);
    object->setProperty ("source", source);
    return juce::JSON::toString (juce::var (object.release()), true);
}
} // namespace

// Checks the condition before dispatching anything, so a condition that already holds returns true
// at once. Messages run in 10 ms slices, so the deadline can be overshot by about one slice.
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

PageChannel::PageChannel()
    : juce::Thread ("Korvane page channel")
{
    // Port 0 lets the system pick a free port. If binding fails, the thread is never started and
    // no page can connect.
    if (listener.createListener (0, "127.0.0.1"))
    {
        closeOnExec (listener);
        port = listener.getBoundPort();
        startThread();
    }
}

PageChannel::~PageChannel()
{
    signalThreadShouldExit();
    // Wakes a /next poll blocked in handOutScript so the thread can see the exit flag without
    // waiting out holdMs.
    scriptQueued.signal();
    stopThread (10000);
    listener.close();
}

int PageChannel::getNumPages() const
{
    const juce::ScopedLock sl (lock);
    return numPages;
}

bool PageChannel::waitForPage (int numPagesBefore, int timeoutMs)
{
    // The caller reads getNumPages before starting a load and passes it here, so only a later
    // hello counts.
    return pumpMessagesUntil ([&] { return getNumPages() > numPagesBefore; }, timeoutMs);
}

PageChannel::Result PageChannel::evaluate (const juce::String& script, int timeoutMs)
{
    int id = 0;

    {
        const juce::ScopedLock sl (lock);

        // Scripts are addressed only to the session that said hello most recently.
        if (currentSession.isEmpty())
            return { false, {}, "no page has said hello" };

        id = nextScriptId++;
        queuedScripts.push_back ({ id, currentSession, script });
    }

    scriptQueued.signal();

    Result result;
    const auto answered = pumpMessagesUntil (
        [&]
        {
            const juce::ScopedLock sl (lock);
            const auto found = results.find (id);

            if (found == results.end())
                return false;

            result = std::move (found->second);
            results.erase (found);
            return true;
        },
        timeoutMs);

    if (answered)
        return result;

    // A script that no page has fetched yet is dropped, so a page that polls later will not run
    // it.
    const juce::ScopedLock sl (lock);
    queuedScripts.erase (
        std::remove_if (queuedScripts.begin(), queuedScripts.end(), [id] (const Script& s) { return s.id == id; }),
        queuedScripts.end());
    return { false, {}, "the page did not answer within " + juce::String (timeoutMs) + " ms" };
}

void PageChannel::run()
{
    while (! threadShouldExit())
    {
        // The 100 ms wait bounds how long the loop takes to notice threadShouldExit.
        if (listener.waitUntilReady (true, 100) != 1)
            continue;

        if (const std::unique_ptr<juce::StreamingSocket> connection { listener.waitForNextConnection() })
        {
            closeOnExec (*connection);
            handle (*connection);
        }
    }
}

void PageChannel::handle (juce::StreamingSocket& connection)
{
    const auto raw = readRawRequest (connection);

    if (! raw.has_value())
        return;

    const auto requestLine =
        juce::StringArray::fromTokens (raw->head.upToFirstOccurrenceOf ("\r\n", false, false), " ", "");

    if (requestLine.size() < 2)
    {
        writeResponse (connection, 400, {});
        return;
    }

    Request request;
    request.method = requestLine[0];
    // The query string is cut from the path and parsed separately through a URL with a placeholder
    // host.
    request.path = requestLine[1].upToFirstOccurrenceOf ("?", false, false);
    request.body = juce::String::fromUTF8 (static_cast<const char*> (raw->body.getData()), (int) raw->body.getSize());

    const juce::URL target ("http://127.0.0.1" + requestLine[1]);

    for (int i = 0; i < target.getParameterNames().size(); ++i)
        request.query.set (target.getParameterNames()[i], target.getParameterValues()[i]);

    const auto [status, body] = respond (request);
    writeResponse (connection, status, body);
}

std::pair<int, juce::String> PageChannel::respond (const Request& request)
{
    // Answers the browser's preflight for cross-origin POSTs.
    if (request.method == "OPTIONS")
        return { 204, {} };

    if (request.method == "GET" && request.path == "/next")
        return handOutScript (request.query["session"]);

    if (request.method != "POST")
        return { 404, {} };

    const auto json = juce::JSON::parse (request.body);
    // A body that is not JSON, or has no session, yields an empty session and a 400.
    const auto session = json["session"].toString();

    if (session.isEmpty())
        return { 400, {} };

    if (request.path == "/hello")
    {
        const juce::ScopedLock sl (lock);
        // A new hello replaces the previous session. numPages rises on every hello, including a
        // repeat from the same session.
        currentSession = session;
        ++numPages;
        return { 204, {} };
    }

    if (request.path == "/result")
    {
        const auto id = (int) json["id"];
        const juce::ScopedLock sl (lock);

        // The driver retries a post whose answer it missed: the first copy counts.
        if (id > 0 && id < nextScriptId && results.count (id) == 0)
            results[id] = Result { (bool) json["ok"], json["value"], json["error"].toString() };

        return { 204, {} };
    }

    return { 404, {} };
}

std::pair<int, juce::String> PageChannel::handOutScript (const juce::String& session)
{
    // Uses the 32-bit millisecond counter, and deadline - now below stays positive while now <
    // deadline.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) holdMs;

    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);
            const auto found = std::find_if (queuedScripts.begin(), queuedScripts.end(),
                                             [&] (const Script& s) { return s.session == session; });

            if (found != queuedScripts.end())
            {
                const auto json = toJson (found->id, found->source);
                queuedScripts.erase (found);
                return { 200, json };
            }
        }

        const auto now = juce::Time::getMillisecondCounter();

        // A 204 tells the page there is nothing yet, and the page polls again.
        if (threadShouldExit() || now >= deadline)
            return { 204, {} };

        // The loop re-checks the queue after every wake, because the signal may have been for
        // another session's script or may come from the destructor.
        scriptQueued.wait ((double) (deadline - now));
    }
}
