#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <vector>

// The parameter gestures that the page has begun on its sliders and not yet ended. The page
// ends its own drags while it can; when it goes without having done so (the editor is closed),
// the editor ends the rest here, so that the host gets an end for every begin and stops
// recording the parameter. Message thread only, as the relays' events are.
class PageGestures : private juce::WebSliderRelay::Listener
{
public:
    PageGestures() = default;
    ~PageGestures() override;

    // Counts the gestures that the page begins and ends through `relay`, whose attachment
    // passes them on to `parameter`. Both must outlive this object.
    void watch (juce::WebSliderRelay& relay, juce::RangedAudioParameter& parameter);

    // Ends every gesture still open, as the relay's attachment does when a drag ends.
    void endAll();

private:
    struct Watched
    {
        juce::WebSliderRelay* relay;
        juce::RangedAudioParameter* parameter;
        int numOpen;
    };

    Watched* find (juce::WebSliderRelay* relay);

    void sliderValueChanged (juce::WebSliderRelay*) override
    {
    }
    void sliderDragStarted (juce::WebSliderRelay* relay) override;
    void sliderDragEnded (juce::WebSliderRelay* relay) override;
    void initialUpdateRequested (juce::WebSliderRelay*) override
    {
    }

    std::vector<Watched> watched;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageGestures)
};
