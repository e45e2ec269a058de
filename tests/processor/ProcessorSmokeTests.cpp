/*
 * Builds one processor and checks the name it gives hosts.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (KorvaneAudioProcessor, Placeholder)
{
    KorvaneAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Korvane");
}
