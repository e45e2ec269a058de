// The framework's X11 declarations, through which the watcher asks about the editor's window.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/HiddenViewWatcher.h"

#if JUCE_LINUX
HiddenViewWatcher::HiddenViewWatcher (juce::Component& componentToWatch, std::function<void()> onHiddenToCall)
    : component (componentToWatch)
    , onHidden (std::move (onHiddenToCall))
{
    startTimer (100);
}

void HiddenViewWatcher::timerCallback()
{
    const auto viewable = isViewable();

    if (wasViewable && ! viewable)
        onHidden();

    wasViewable = viewable;
}

// A window is viewable while it and every window around it are mapped.
bool HiddenViewWatcher::isViewable() const
{
    auto* peer = component.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    XWindowAttributes attributes {};
    const juce::XWindowSystemUtilities::ScopedXLock xLock;

    return juce::X11Symbols::getInstance()->xGetWindowAttributes (
               windowSystem->getDisplay(), reinterpret_cast<::Window> (peer->getNativeHandle()), &attributes) != 0 &&
           attributes.map_state == IsViewable;
}
#endif
