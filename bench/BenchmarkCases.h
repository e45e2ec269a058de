#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

// One thing to render block after block: a plug-in case or its reference made
// of bare framework parts. Set up (notes held, parameters set) on construction.
class BenchmarkCase
{
public:
    virtual ~BenchmarkCase() = default;

    virtual void renderBlock() = 0;
    virtual const juce::AudioBuffer<float>& output() const = 0;

    // Voices sounding while the case runs; the summary divides by it.
    virtual int voices() const = 0;

    // Empty when the case does what it says after warming up, else why not.
    virtual juce::String problem()
    {
        return {};
    }
};

using BenchmarkCaseFactory = std::function<std::unique_ptr<BenchmarkCase>()>;

// Cases by name, "Korvane/<case>" and "Reference/<case>", in name order.
std::map<std::string, BenchmarkCaseFactory>& benchmarkCases();

// Adds a case to benchmarkCases() from a static initialiser.
struct BenchmarkCaseRegistration
{
    BenchmarkCaseRegistration (const std::string& name, BenchmarkCaseFactory factory)
    {
        benchmarkCases()[name] = std::move (factory);
    }
};
