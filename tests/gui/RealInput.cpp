/*
 * Drives and inspects the X server directly for GUI tests: pointer and key input through XTEST,
 * mapping and unmapping of the window a host embeds the view in, and a thread that acts out a
 * host's click-to-focus handling. Each object opens its own display connection in its constructor
 * and keeps it as an untyped pointer. In its destructor it undoes what it left pending (a held
 * button or key, an unmapped window, a grab) before closing that connection. Each input or window
 * change is followed by XSync, so a call returns only once the server has processed it.
 */
#include "RealInput.h"

#include <poll.h>

// Included last: Xlib's macros (None, Bool, Status...) clash with JUCE.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace
{
// The headers hold the connection as void* so they need no Xlib; this casts it back.
Display* asDisplay (void* display)
{
    return static_cast<Display*> (display);
}

// A connection to the display, if it has the XTEST extension.
Display* openDisplayWithXTest()
{
    auto* opened = XOpenDisplay (nullptr);

    if (opened == nullptr)
        return nullptr;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    // Only whether the extension exists matters here; without it the connection is closed, so
    // isAvailable() reads false.
    if (XTestQueryExtension (opened, &eventBase, &errorBase, &major, &minor))
        return opened;

    XCloseDisplay (opened);
    return nullptr;
}
} // namespace

//==============================================================================
RealPointer::RealPointer()
    : display (openDisplayWithXTest())
{
}

RealPointer::~RealPointer()
{
    if (display == nullptr)
        return;

    // Releases a held button before the connection goes, so the server does not keep it pressed
    // for later tests.
    if (leftButtonDown)
        setLeftButtonDown (false);

    XCloseDisplay (asDisplay (display));
}

void RealPointer::moveTo (juce::Point<int> screenPosition)
{
    jassert (isAvailable());
    XTestFakeMotionEvent (asDisplay (display), -1, screenPosition.x, screenPosition.y, CurrentTime);
    XSync (asDisplay (display), False);
}

void RealPointer::setLeftButtonDown (bool isDown)
{
    jassert (isAvailable());
    XTestFakeButtonEvent (asDisplay (display), Button1, isDown ? True : False, CurrentTime);
    XSync (asDisplay (display), False);
    // Recorded only after the sync, so the destructor knows whether a release is still owed.
    leftButtonDown = isDown;
}

//==============================================================================
RealKeyboard::RealKeyboard()
    : display (openDisplayWithXTest())
{
}

RealKeyboard::~RealKeyboard()
{
    if (display == nullptr)
        return;

    // Iterates over a copy, because setLetterKeyDown removes each letter from lettersDown while
    // the loop runs.
    for (const auto letter : juce::Array<char> (lettersDown))
        setLetterKeyDown (letter, false);

    XCloseDisplay (asDisplay (display));
}

void RealKeyboard::setLetterKeyDown (char letter, bool isDown)
{
    jassert (isAvailable() && letter >= 'a' && letter <= 'z');
    // Letters map to keysyms by their offset from XK_a, so 'c' becomes XK_a + 2, then to whatever
    // keycode the current keyboard mapping gives it.
    const auto keyCode = XKeysymToKeycode (asDisplay (display), (KeySym) (XK_a + (letter - 'a')));
    XTestFakeKeyEvent (asDisplay (display), keyCode, isDown ? True : False, CurrentTime);
    XSync (asDisplay (display), False);

    // addIfNotAlreadyThere keeps a letter pressed twice listed once, so the destructor releases it
    // once.
    if (isDown)
        lettersDown.addIfNotAlreadyThere (letter);
    else
        lettersDown.removeFirstMatchingValue (letter);
}

//==============================================================================
EmbeddedViewParent::EmbeddedViewParent (unsigned long topLevelWindow)
    : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;

    // Below the host's top-level window lie the view's parent, which holds the plug-in's window,
    // and windows of the host's own that hold none (such as a keyboard focus proxy).
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;

    // XQueryTree returns zero on failure; window then stays 0 and isFound() is false.
    if (XQueryTree (asDisplay (display), (Window) topLevelWindow, &root, &parent, &children, &numChildren) == 0)
        return;

    // The first child that has children of its own is taken; the loop ends as soon as window is
    // set.
    for (unsigned int i = 0; i < numChildren && window == 0; ++i)
    {
        Window* grandChildren = nullptr;
        unsigned int numGrandChildren = 0;

        if (XQueryTree (asDisplay (display), children[i], &root, &parent, &grandChildren, &numGrandChildren) != 0)
        {
            if (numGrandChildren > 0)
                window = children[i];

            if (grandChildren != nullptr)
                XFree (grandChildren);
        }
    }

    // Xlib allocates the child arrays, so they are freed with XFree.
    if (children != nullptr)
        XFree (children);
}

EmbeddedViewParent::~EmbeddedViewParent()
{
    if (display == nullptr)
        return;

    // Maps again a window this left unmapped, so the host is left as it was found.
    if (unmapped)
        setMapped (true);

    XCloseDisplay (asDisplay (display));
}

void EmbeddedViewParent::setMapped (bool shouldBeMapped)
{
    jassert (isFound());

    if (shouldBeMapped)
        XMapWindow (asDisplay (display), (Window) window);
    else
        XUnmapWindow (asDisplay (display), (Window) window);

    XSync (asDisplay (display), False);
    unmapped = ! shouldBeMapped;
}

//==============================================================================
FocusTakingHostWindow::FocusTakingHostWindow (unsigned long topLevelWindow)
    : juce::Thread ("Korvane focus-taking host window")
    , window (topLevelWindow)
{
    auto* opened = XOpenDisplay (nullptr);

    if (opened == nullptr)
        return;

    // Synchronous for the pointer: the server holds the press until it is let go on.
    XGrabButton (opened, Button1, AnyModifier, (Window) window, False, ButtonPressMask, GrabModeSync, GrabModeAsync,
                 None, None);
    // The sync puts the grab in place before the event thread starts and the constructor returns.
    XSync (opened, False);

    // Set only after the grab, so without a display isActive() is false and the destructor neither
    // stops a thread nor ungrabs.
    display = opened;
    startThread();
}

FocusTakingHostWindow::~FocusTakingHostWindow()
{
    if (display == nullptr)
        return;

    // Waits with no time limit; the thread's 50 ms poll lets it see the request soon. The grab is
    // removed only after that thread has stopped using the connection.
    stopThread (-1);
    XUngrabButton (asDisplay (display), Button1, AnyModifier, (Window) window);
    XCloseDisplay (asDisplay (display));
}

// Both from the test's thread, on connections of their own: the grab's belongs to its thread.
void FocusTakingHostWindow::takeFocus() const
{
    if (auto* connection = XOpenDisplay (nullptr))
    {
        // RevertToParent hands the focus to the window's parent if the window becomes unviewable.
        XSetInputFocus (connection, (Window) window, RevertToParent, CurrentTime);
        XSync (connection, False);
        XCloseDisplay (connection);
    }
}

bool FocusTakingHostWindow::hasFocus() const
{
    auto* connection = XOpenDisplay (nullptr);

    if (connection == nullptr)
        return false;

    Window focused = 0;
    int revertTo = 0;
    XGetInputFocus (connection, &focused, &revertTo);
    XCloseDisplay (connection);
    return focused == (Window) window;
}

void FocusTakingHostWindow::run()
{
    auto* dpy = asDisplay (display);
    // Polling the connection's file descriptor avoids blocking in XNextEvent, which would not
    // return until an event arrived.
    pollfd connection { ConnectionNumber (dpy), POLLIN, 0 };

    while (! threadShouldExit())
    {
        // The timeout only lets the thread notice that it is to stop.
        if (XPending (dpy) == 0)
        {
            poll (&connection, 1, 50);
            continue;
        }

        XEvent event;
        XNextEvent (dpy, &event);

        if (event.type == ButtonPress)
        {
            // On to the window under the pointer, as if there were no grab.
            XAllowEvents (dpy, ReplayPointer, event.xbutton.time);
            XSync (dpy, False);
            // Atomic, because the test reads it from its own thread while this one counts.
            ++numPresses;
        }
    }
}
