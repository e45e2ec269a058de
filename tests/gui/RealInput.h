#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

// A mouse as the X server sees one: moves and button presses made through its XTEST extension,
// so that they reach whichever window lies under the pointer, in whatever process that is. A
// button still down when this goes is let go, so that no later test starts with it held.
class RealPointer
{
public:
    RealPointer();
    ~RealPointer();

    // False if there is no display or it lacks the XTEST extension.
    bool isAvailable() const noexcept
    {
        return display != nullptr;
    }

    // Each returns once the X server has handled the input.
    void moveTo (juce::Point<int> screenPosition);
    void setLeftButtonDown (bool isDown);

private:
    void* display = nullptr;
    bool leftButtonDown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealPointer)
};

// A keyboard as the X server sees one, through its XTEST extension: keys go to whichever window
// has the input focus. A key still down when this goes is let go, so that no later test starts
// with it held.
class RealKeyboard
{
public:
    RealKeyboard();
    ~RealKeyboard();

    // False if there is no display or it lacks the XTEST extension.
    bool isAvailable() const noexcept
    {
        return display != nullptr;
    }

    // The key that types the given lower-case letter; returns once the X server has handled it.
    void setLetterKeyDown (char letter, bool isDown);

private:
    void* display = nullptr;
    juce::Array<char> lettersDown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealKeyboard)
};

// The X window that a host hands to the plug-in's view as its parent, found below the host's
// top-level window. A host may hide the view without closing it by unmapping this window (or its
// own window around it): Ardour does when its plug-in window is closed.
class EmbeddedViewParent
{
public:
    explicit EmbeddedViewParent (unsigned long topLevelWindow);
    ~EmbeddedViewParent();

    // False without a display, or when the top-level window holds no embedded view.
    bool isFound() const noexcept
    {
        return display != nullptr && window != 0;
    }

    // Returns once the X server has done it. The window is mapped again when this goes.
    void setMapped (bool shouldBeMapped);

private:
    void* display = nullptr;
    unsigned long window = 0;
    bool unmapped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedViewParent)
};

// A host's top-level window that takes the keyboard focus when the plug-in's window in it is
// clicked, as Qtractor's does. The press lands in a window of another process (the web view's
// helper), so the host sees it the way a click-to-focus window manager does: through a
// synchronous passive grab on its top-level window, which lets each left-button press go on to
// the window under the pointer.
//
// A host's toolkit takes the focus once its own event loop gets to the click, a while after the
// press has gone on; takeFocus() does that when the test says, so that the press is known to have
// reached the page first.
class FocusTakingHostWindow : private juce::Thread
{
public:
    explicit FocusTakingHostWindow (unsigned long topLevelWindow);
    ~FocusTakingHostWindow() override;

    // False without a display; a press it never sees shows a grab that failed.
    bool isActive() const noexcept
    {
        return display != nullptr;
    }

    // How many presses in the window the host has seen.
    int getNumPresses() const noexcept
    {
        return numPresses;
    }

    // Sets the X input focus on the top-level window and returns once the server has done so.
    void takeFocus() const;

    // Whether the X input focus is on the top-level window now.
    bool hasFocus() const;

private:
    void run() override;

    unsigned long window = 0;
    void* display = nullptr;
    std::atomic<int> numPresses { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusTakingHostWindow)
};
