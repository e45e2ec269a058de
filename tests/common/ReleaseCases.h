#pragma once

#include <ostream>
#include <vector>

// Note-offs that cut each stage of the envelope short, at sustain levels from
// none to full: wherever the level stands, the release must take it to silence
// over the release time.
namespace ReleaseCases
{
enum class Stage
{
    attack,
    decay,
    sustain
};

struct ReleaseCase
{
    const char* name;
    float sustain;
    Stage noteOffDuring;
};

inline void PrintTo (const ReleaseCase& releaseCase, std::ostream* stream)
{
    *stream << releaseCase.name;
}

inline std::vector<ReleaseCase> all()
{
    return {
        { "Sustain0InAttack", 0.0f, Stage::attack },    { "Sustain0InDecay", 0.0f, Stage::decay },
        { "Sustain0InSustain", 0.0f, Stage::sustain },  { "Sustain01InAttack", 0.1f, Stage::attack },
        { "Sustain01InDecay", 0.1f, Stage::decay },     { "Sustain01InSustain", 0.1f, Stage::sustain },
        { "Sustain05InAttack", 0.5f, Stage::attack },   { "Sustain05InDecay", 0.5f, Stage::decay },
        { "Sustain05InSustain", 0.5f, Stage::sustain }, { "Sustain1InAttack", 1.0f, Stage::attack },
        { "Sustain1InDecay", 1.0f, Stage::decay },      { "Sustain1InSustain", 1.0f, Stage::sustain },
    };
}
} // namespace ReleaseCases
