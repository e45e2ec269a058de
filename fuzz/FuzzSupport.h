#pragma once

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

// Strict UTF-8, nulls included (JUCE's parsers can step over one): every lead
// byte followed by as many continuation bytes as it announces. JUCE's own check (CharPointer_UTF8::
// isValidString) lets through bytes after a lead byte that are not
// continuation bytes, and its parsers can then read past the end of the text.
inline bool isValidUtf8 (const char* text, size_t numBytes)
{
    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = (unsigned char) text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const size_t numContinuationBytes = lead >= 0xc2 && lead <= 0xdf   ? 1
                                            : lead >= 0xe0 && lead <= 0xef ? 2
                                            : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                                           : 0;

        if (numContinuationBytes == 0 || i + numContinuationBytes >= numBytes)
            return false;

        for (size_t k = 1; k <= numContinuationBytes; ++k)
            if (((unsigned char) text[i + k] & 0xc0) != 0x80)
                return false;

        i += numContinuationBytes + 1;
    }

    return true;
}

// JUCE strings must hold valid UTF-8: built from anything else, some of their
// operations overrun their buffers. Bytes that are not valid UTF-8 are read as
// Latin-1 instead, so every input still gives some text.
inline juce::String textFrom (const void* data, size_t size)
{
    const auto* chars = static_cast<const char*> (data);

    if (isValidUtf8 (chars, size))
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
