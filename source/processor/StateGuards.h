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

// How deep a restored document may nest. This plug-in writes two levels; JUCE's
// parser, the tree and the saving of it each recurse once per level.
inline constexpr int maxRestoredNesting = 64;

// The plug-in writes one plain document: a declaration, the root and its
// children. JUCE's parser can read past the end of text that is not valid UTF-8
// (it steps over a character by its lead byte alone), takes a text cut inside
// the root's start tag or its closing tag for a whole document, expands the
// entities of a document type recursively (and looks for external ones), and
// recurses once per level of nesting. So a blob is refused unparsed unless its
// text is valid UTF-8 and holds a whole document without a document type or
// other declaration, nested no deeper than maxRestoredNesting. A blob whose
// length field claims more text than it holds is cut short, and refused too.
bool holdsWholePlainDocument (const void* data, int sizeInBytes);

// Refuses an attribute given twice (not well-formed XML; JUCE would restore it
// from its first appearance and save it from its last) and "base64:"
// attributes, which the tree would decode into a block of whatever size their
// text claims. No state this plug-in writes has either.
bool isRestorable (const juce::XmlElement& root);

// A "nan" value would pass the parameters' clamping and reach the engine: such
// a parameter keeps the value it has, while the rest of the state applies. An
// infinite value is written as the end of the range it clamps to, so that the
// tree, and every later save, holds a number.
void replaceNonFiniteValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& tree);
} // namespace StateGuards
