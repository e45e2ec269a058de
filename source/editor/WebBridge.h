#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

class PageNotes;

// What the page can call on the plug-in, and what the plug-in tells it, kept apart from the web
// view so that it can be exercised without one.
namespace WebBridge
{
inline constexpr const char* sendMidiNoteFunctionName = "sendMidiNote";

// Sent to the page when the host has hidden the editor's window without closing it, which the
// web view is not told of on every platform: the page lets go of what it holds, since it will
// not see the mouse button or the keys come up.
inline constexpr const char* editorHiddenEventId = "editorHidden";

// Plays (note, velocity 0..127, note-on flag) when given exactly three values;
// any other call plays nothing. Numbers are truncated toward zero and saturate at
// int's range (velocities at MIDI's), texts read the integer they start with, sign
// included, and other values convert by juce::var's rules. A note-off never
// depends on its velocity.
void sendMidiNote (PageNotes& notes, const juce::Array<juce::var>& arguments);

// The page and all its files come from the front end's server: nothing is served here.
std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path);
} // namespace WebBridge
