#include "RealInput.h"

#include <poll.h>

// Included last: Xlib's macros (None, Bool, Status...) clash with JUCE.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
Display* asDisplay (void* display)
{
    return static_cast<Display*> (display);
}
} // namespace

//==============================================================================
RealPointer::RealPointer()
{
    auto* opened = XOpenDisplay (nullptr);

    if (opened == nullptr)
        return;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (XTestQueryExtension (opened, &eventBase, &errorBase, &major, &minor))
        display = opened;
    else
        XCloseDisplay (opened);
}

RealPointer::~RealPointer()
{
    if (display != nullptr)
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
    XSync (opened, False);

    display = opened;
    startThread();
}

FocusTakingHostWindow::~FocusTakingHostWindow()
{
    if (display == nullptr)
        return;

    stopThread (-1);
    XUngrabButton (asDisplay (display), Button1, AnyModifier, (Window) window);
    XCloseDisplay (asDisplay (display));
}

// Both from the test's thread, on connections of their own: the grab's belongs to its thread.
void FocusTakingHostWindow::takeFocus() const
{
    if (auto* connection = XOpenDisplay (nullptr))
    {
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
            ++numPresses;
        }
    }
}
