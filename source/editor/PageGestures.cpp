/*
 * Keeps one entry per watched relay, with the number of drags begun on it and not yet ended. The
 * relay's drag events raise and lower that number, and endAll closes what remains on the
 * parameter.
 */
#include "editor/PageGestures.h"

#include <algorithm>

PageGestures::~PageGestures()
{
    for (const auto& w : watched)
        w.relay->removeListener (this);
}

void PageGestures::watch (juce::WebSliderRelay& relay, juce::RangedAudioParameter& parameter)
{
    watched.push_back ({ &relay, &parameter, 0 });
    relay.addListener (this);
}

void PageGestures::endAll()
{
    // Two begins without an end give two endChangeGesture calls and leave numOpen at 0, so a later
    // endAll sends nothing.
    for (auto& w : watched)
        for (; w.numOpen > 0; --w.numOpen)
            w.parameter->endChangeGesture();
}

PageGestures::Watched* PageGestures::find (juce::WebSliderRelay* relay)
{
    const auto it = std::find_if (watched.begin(), watched.end(), [relay] (const auto& w) { return w.relay == relay; });
    return it != watched.end() ? &*it : nullptr;
}

void PageGestures::sliderDragStarted (juce::WebSliderRelay* relay)
{
    if (auto* w = find (relay))
        ++w->numOpen;
}

void PageGestures::sliderDragEnded (juce::WebSliderRelay* relay)
{
    // An end that the page sends without a begin has no gesture to close.
    if (auto* w = find (relay))
        w->numOpen = std::max (0, w->numOpen - 1);
}
