/*
 * The parameter's changes come through the ParameterAttachment into parameterChanged. That method
 * sends a change at once and starts the timer, or, while the timer runs, keeps only the latest
 * change in heldBack for the next tick. The page's values and drags go the other way, straight
 * into the attachment's value and gesture calls. sendInitialUpdate clears the held value and stops
 * the timer, so no older value follows the current one.
 */
#include "editor/PageSliderAttachment.h"

PageSliderAttachment::PageSliderAttachment (juce::RangedAudioParameter& parameterToUse,
                                            juce::WebSliderRelay& relayToUse, juce::UndoManager* undoManager)
    : parameter (parameterToUse)
    , relay (relayToUse)
    , attachment (
          parameterToUse, [this] (float newValue) { parameterChanged (newValue); }, undoManager)
{
    sendInitialUpdate();
    relay.addListener (this);
}

PageSliderAttachment::~PageSliderAttachment()
{
    relay.removeListener (this);
}

void PageSliderAttachment::tick()
{
    // With changes at 0, 10 and 20 ms, the first is sent at once and the third replaces the second
    // in heldBack, then goes at the 33 ms tick. The 66 ms tick finds nothing held and stops the
    // timer.
    if (heldBack.has_value())
        relay.setValue (*std::exchange (heldBack, std::nullopt));
    else
        stopTimer();
}

void PageSliderAttachment::parameterChanged (float newValue)
{
    if (isTimerRunning())
    {
        heldBack = newValue;
        return;
    }

    relay.setValue (newValue);
    startTimer (tickIntervalMs);
}

// The properties as juce::WebSliderParameterAttachment sends them, then the current value, at once
// and without holding back the next change.
void PageSliderAttachment::sendInitialUpdate()
{
    const auto range = parameter.getNormalisableRange();
    juce::DynamicObject::Ptr object { new juce::DynamicObject };
    object->setProperty ("eventType", "propertiesChanged");
    object->setProperty ("start", range.start);
    object->setProperty ("end", range.end);
    object->setProperty ("skew", range.skew);
    object->setProperty ("name", parameter.getName (100));
    object->setProperty ("label", parameter.getLabel());
    // With an interval, both ends count: 0 to 1 in steps of 0.25 gives 4 + 1 = 5 steps.
    object->setProperty ("numSteps", range.interval > 0 ? (int) ((range.end - range.start) / range.interval) + 1
                                                        : juce::AudioProcessor::getDefaultNumParameterSteps());
    object->setProperty ("interval", range.interval);
    object->setProperty ("parameterIndex", parameter.getParameterIndex());
    relay.emitEvent (object.get());

    heldBack.reset();
    stopTimer();
    relay.setValue (parameter.convertFrom0to1 (parameter.getValue()));
}

void PageSliderAttachment::sliderValueChanged (juce::WebSliderRelay*)
{
    attachment.setValueAsPartOfGesture (relay.getValue());
}

void PageSliderAttachment::sliderDragStarted (juce::WebSliderRelay*)
{
    attachment.beginGesture();
}

void PageSliderAttachment::sliderDragEnded (juce::WebSliderRelay*)
{
    attachment.endGesture();
}

void PageSliderAttachment::initialUpdateRequested (juce::WebSliderRelay*)
{
    sendInitialUpdate();
}
