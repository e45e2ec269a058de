// The library that carries JUCE's modules for the bundle's fuzzers: the
// modules' sources come with the link to them; this file only gives the
// library a source of its own.
