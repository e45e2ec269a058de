#include "engine/SynthVoice.h"

#include <gtest/gtest.h>

TEST (SynthVoice, Placeholder)
{
    SynthVoice voice;
    EXPECT_FALSE (voice.isVoiceActive());
}
