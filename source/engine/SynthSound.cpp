/*
 * Accepts every note on every channel, with no conditions at all.
 */
#include "engine/SynthSound.h"

bool SynthSound::appliesToNote (int)
{
    return true;
}

bool SynthSound::appliesToChannel (int)
{
    return true;
}
