#pragma once

#include "processor/StateGuards.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

// libFuzzer's entry points, which each target defines.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// What both fuzz targets share: how a violated property is reported, and how
// JUCE's own assertions (logged in the fuzz build) are surfaced.
namespace FuzzSupport
{
// Aborts so that libFuzzer keeps the input that broke the property.
[[noreturn]] inline void fail (const juce::String& what)
{
    std::fprintf (stderr, "\n*** Property violated: %s\n", what.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

// JUCE strings must hold valid UTF-8: built from anything else, some of their
// operations overrun their buffers. Bytes that are not valid UTF-8 are read as
// Latin-1 instead, so every input still gives some text.
inline juce::String textFrom (const void* data, size_t size)
{
    const auto* chars = static_cast<const char*> (data);

    if (StateGuards::isValidUtf8 (chars, (int) size))
        return juce::String::fromUTF8 (chars, (int) size);

    juce::String text;

    for (size_t i = 0; i < size; ++i)
        text += (juce::juce_wchar) (unsigned char) chars[i];

    return text;
}

// The fuzz build logs failed JUCE assertions instead of compiling them out.
// Each distinct one is printed once, as a hint for the report; the leak
// detector's is fatal, since it only fires when an object outlived the program.
class AssertionLogger final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock lock (mutex);

        if (message.contains ("juce_LeakedObjectDetector"))
        {
            std::fprintf (stderr, "\n*** JUCE leak detector: %s\n", message.toRawUTF8());
            std::fflush (stderr);
            std::abort();
        }

        if (seen.insert (message.toStdString()).second)
            std::fprintf (stderr, "[first time] %s\n", message.toRawUTF8());
    }

private:
    // Not a JUCE container: this logger outlives the leak detectors' checks.
    juce::CriticalSection mutex;
    std::set<std::string> seen;
};

// Installed once and never destroyed: it must still be there when the leak
// detectors run during static destruction.
inline void installAssertionLogger()
{
    static auto* logger = new AssertionLogger();
    juce::Logger::setCurrentLogger (logger);
}
} // namespace FuzzSupport
