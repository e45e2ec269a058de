#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#if JUCE_LINUX
// Included last: Xlib's macros (None, Bool, Status...) clash with JUCE and the VST3 SDK.
#include <X11/Xlib.h>

namespace
{
// On a bare X server without a window manager some atoms JUCE asks for do not
// exist; Xlib's default handler would end the whole run on the resulting BadAtom.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace
#endif

// This executable is the host: it owns the message thread for the whole run,
// so plug-in instances are created, used and destroyed on it.
int main (int argc, char** argv)
{
#if JUCE_LINUX
    XInitThreads();
    XSetErrorHandler (ignoreXError);
#endif

    testing::InitGoogleTest (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
