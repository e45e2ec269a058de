#pragma once

// What every case renders: the block a typical host hands the plug-in, and the
// settings both the plug-in and the reference run with.
namespace BenchmarkSettings
{
inline constexpr double sampleRate = 48000.0;
inline constexpr int blockSize = 512;
inline constexpr int numChannels = 2;
inline constexpr int numVoices = 8;

// Eight notes spread over three octaves, as a held chord would be.
inline constexpr int chord[numVoices] = { 36, 43, 48, 52, 55, 60, 64, 67 };

// The two notes the legato case alternates between, and how often it changes note:
// a new note every few blocks, well inside the glide time, keeps a glide under way.
inline constexpr int legatoNotes[2] = { 48, 55 };
inline constexpr int blocksPerLegatoNote = 8;
inline constexpr float glideTimeMs = 200.0f;

inline constexpr float cutoffHz = 2000.0f;
inline constexpr float resonance = 0.1f;
inline constexpr float attackSeconds = 0.01f;
inline constexpr float decaySeconds = 0.1f;
inline constexpr float sustainLevel = 1.0f;
inline constexpr float releaseSeconds = 1.0f;
inline constexpr float wubRateHz = 2.0f;
inline constexpr float wubDepth = 0.8f;
inline constexpr float wubCentreHz = 500.0f;
inline constexpr float wubResonance = 0.5f;

// Blocks rendered before timing starts, so the envelopes have reached their
// sustain and the parameter smoothers have settled.
inline constexpr int warmUpBlocks = 200;
} // namespace BenchmarkSettings
