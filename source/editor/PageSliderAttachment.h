#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>
#include <utility>

// A slider parameter bound to its relay on the page, as juce::WebSliderParameterAttachment binds
// them, except that the parameter's changes reach the page about 30 times a second at most. A
// host may automate a parameter every audio block, and each value sent costs a script run in the
// web view's processes, while the page draws them no more often. A change after a quiet spell
// goes at once; while changes keep coming, the latest goes with each tick of the timer.
class PageSliderAttachment final : private juce::WebSliderRelay::Listener, private juce::Timer
{
public:
    static constexpr int tickIntervalMs = 33;

    // Both must outlive this object.
    PageSliderAttachment (juce::RangedAudioParameter& parameter, juce::WebSliderRelay& relay,
                          juce::UndoManager* undoManager);
    ~PageSliderAttachment() override;

    // What the timer does: sends the change held back since the last tick, or stops.
    void tick();

private:
    void parameterChanged (float newValue);
    void sendInitialUpdate();

    void timerCallback() override
    {
        tick();
    }

    void sliderValueChanged (juce::WebSliderRelay*) override;
    void sliderDragStarted (juce::WebSliderRelay*) override;
    void sliderDragEnded (juce::WebSliderRelay*) override;
    void initialUpdateRequested (juce::WebSliderRelay*) override;

    juce::RangedAudioParameter& parameter;
    juce::WebSliderRelay& relay;
    juce::ParameterAttachment attachment;
    std::optional<float> heldBack;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageSliderAttachment)
};
