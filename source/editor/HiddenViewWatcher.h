#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#if JUCE_LINUX
// Calls back when the host hides the editor's window without closing the editor. Linux hosts
// do so by unmapping the window that they gave the view, or one around it (Ardour does when its
// plug-in window is closed), and neither the framework nor the web view inside is told. So the
// watcher asks the X server a few times a second whether the editor's window can still be seen.
class HiddenViewWatcher : private juce::Timer
{
public:
    HiddenViewWatcher (juce::Component& componentToWatch, std::function<void()> onHidden);

private:
    void timerCallback() override;
    bool isViewable() const;

    juce::Component& component;
    std::function<void()> onHidden;
    // Until the host has first shown the window there is nothing to hide.
    bool wasViewable = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HiddenViewWatcher)
};
#endif
