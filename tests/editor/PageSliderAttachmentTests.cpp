#include "editor/PageSliderAttachment.h"

#include "processor/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class PageSliderAttachmentTest : public TestHelpers::WithMessageManager
{
protected:
    juce::AudioParameterFloat parameter { juce::ParameterID { "cutoff", 1 }, "Cutoff",
                                          juce::NormalisableRange<float> (20.0f, 20000.0f, 1.0f), 2000.0f };
    juce::WebSliderRelay relay { "cutoff" };

    // The host (or an automation lane) sets the parameter, here on the message thread.
    void hostSets (float value)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }
};

// The relay holds the last value sent to the page. A change after a quiet spell goes at once;
// of the changes that follow before the next tick, only the latest goes, with that tick; a tick
// with nothing held back ends the spell.
TEST_F (PageSliderAttachmentTest, SendsAQuietChangeAtOnceAndTheLatestOfABurstWithTheNextTick)
{
    PageSliderAttachment attachment (parameter, relay, nullptr);
    EXPECT_EQ (relay.getValue(), 2000.0f) << "the initial update";

    hostSets (300.0f);
    EXPECT_EQ (relay.getValue(), 300.0f);

    for (const auto value : { 400.0f, 500.0f, 600.0f })
        hostSets (value);

    EXPECT_EQ (relay.getValue(), 300.0f);
    attachment.tick();
    EXPECT_EQ (relay.getValue(), 600.0f);

    // Nothing held back: the spell ends, and the next change goes at once again.
    attachment.tick();
    hostSets (700.0f);
    EXPECT_EQ (relay.getValue(), 700.0f);
}
} // namespace
