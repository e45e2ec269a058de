#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Checks a saved state must pass before the framework restores it, for input
// that JUCE would otherwise handle unsafely or restore wrongly.
namespace StateGuards
{
// Strict UTF-8, nulls included: every lead byte is followed by as many
// continuation bytes as it announces. JUCE's own check lets through bytes after
// a lead byte that are not continuation bytes.
bool isValidUtf8 (const void* text, int numBytes);

// JUCE's XML parser can read past the end of text that is not valid UTF-8 (it
// steps over a character by its lead byte alone), so a blob whose text is not
// valid UTF-8 is refused unparsed.
bool hasValidText (const void* data, int sizeInBytes);

// Refuses an attribute given twice (not well-formed XML; JUCE would restore it
// from its first appearance and save it from its last) and "base64:"
// attributes, which the tree would decode into a block of whatever size their
// text claims. No state this plug-in writes has either.
bool isRestorable (const juce::XmlElement& root);

// A "nan" value would pass the parameters' clamping and reach the engine: such
// a parameter keeps the value it has, while the rest of the state applies.
void keepCurrentValuesInPlaceOfNan (juce::XmlElement& root, juce::AudioProcessorValueTreeState& tree);
} // namespace StateGuards
