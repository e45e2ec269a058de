#pragma once

#include <juce_graphics/juce_graphics.h>

// What the X server shows in an area of the screen, web views embedded from other processes
// included (a component snapshot would only paint their placeholders). Null if unreadable.
juce::Image grabScreenArea (juce::Rectangle<int> area);
