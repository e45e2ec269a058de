// Registers every case with Google Benchmark, runs them with the console
// reporter, then prints a summary that sets each plug-in case beside the bare
// framework parts doing the same work.
//
//   KorvaneBenchmarks [benchmark flags]
//   KorvaneBenchmarks --profile=Korvane/saw8 [--blocks=N]
//
// The first form runs each case three times in shuffled order unless
// --benchmark_repetitions is given. The second form renders N blocks of one
// case without the benchmark library, for valgrind --tool=callgrind: the
// difference between two block counts is the instruction count per block,
// free of set-up and timing noise.

#include "BenchmarkCases.h"
#include "BenchmarkSettings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace settings = BenchmarkSettings;

std::unique_ptr<BenchmarkCase> warmedUp (const BenchmarkCaseFactory& factory, juce::String& problem)
{
    auto benchmarkCase = factory();

    for (int i = 0; i < settings::warmUpBlocks; ++i)
        benchmarkCase->renderBlock();

    problem = benchmarkCase->problem();

    if (problem.isEmpty() && benchmarkCase->voices() > 0 &&
        benchmarkCase->output().getMagnitude (0, settings::blockSize) <= 0.0f)
        problem = "renders silence";

    return benchmarkCase;
}

void runCase (benchmark::State& state, const BenchmarkCaseFactory& factory)
{
    juce::String problem;
    const auto benchmarkCase = warmedUp (factory, problem);

    // Timing a case that does not do what it says would only mislead.
    if (problem.isNotEmpty())
    {
        state.SkipWithError (problem.toRawUTF8());
        return;
    }

    for (auto _ : state)
    {
        benchmarkCase->renderBlock();
        benchmark::DoNotOptimize (benchmarkCase->output().getReadPointer (0));
        benchmark::ClobberMemory();
    }

    // Seconds of audio rendered per second of CPU time on one core.
    const auto samplesProcessed = (double) state.iterations() * settings::blockSize;
    state.counters["realtimeFactor"] =
        benchmark::Counter (samplesProcessed / settings::sampleRate, benchmark::Counter::kIsRate);
    state.counters["voices"] = benchmarkCase->voices();
}

// Keeps the CPU time per block of each case: the fastest repetition when there
// are several (the least disturbed), or the median when only aggregates are reported.
class SummaryReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& reports) override
    {
        for (const auto& run : reports)
        {
            if (run.error_occurred || run.iterations == 0)
                continue;

            const auto name = run.run_name.function_name;
            const auto seconds = run.cpu_accumulated_time / (double) run.iterations;

            if (run.run_type == Run::RT_Iteration)
            {
                fastest[name] = fastest.count (name) != 0 ? juce::jmin (fastest[name], seconds) : seconds;

                if (const auto voices = run.counters.find ("voices"); voices != run.counters.end())
                    voicesOf[name] = (int) voices->second.value;
            }
            else if (run.aggregate_name == "median")
            {
                median[name] = run.GetAdjustedCPUTime() * secondsPerUnit (run.time_unit);

                if (const auto voices = run.counters.find ("voices"); voices != run.counters.end())
                    voicesOf[name] = (int) voices->second.value;
            }
        }

        benchmark::ConsoleReporter::ReportRuns (reports);
    }

    void printSummary() const
    {
        const auto blockSeconds = settings::blockSize / settings::sampleRate;
        const auto idle = secondsPerBlock ("Korvane/idle");

        std::printf ("\nSummary: CPU time per %d-sample block at %.0f Hz stereo, one core\n", settings::blockSize,
                     settings::sampleRate);
        std::printf ("%-12s %11s %10s %15s %13s %11s %8s\n", "case", "korvane us", "rt factor", "us/voice/block",
                     "reference us", "ref rt fac", "ratio");

        if (idle > 0.0)
            std::printf ("%-12s %11.2f %10.0f\n", "idle", idle * 1e6, blockSeconds / idle);

        for (const auto& [name, voices] : voicesOf)
        {
            if (name.rfind ("Korvane/", 0) != 0 || name == "Korvane/idle")
                continue;

            const auto shortName = name.substr (std::strlen ("Korvane/"));
            const auto ours = secondsPerBlock (name);
            const auto reference = secondsPerBlock ("Reference/" + shortName);

            if (ours <= 0.0)
                continue;

            const auto perVoice = (ours - juce::jmax (0.0, idle)) / juce::jmax (1, voices);

            std::printf ("%-12s %11.2f %10.1f %15.2f", shortName.c_str(), ours * 1e6, blockSeconds / ours,
                         perVoice * 1e6);

            if (reference > 0.0)
                std::printf (" %13.2f %11.1f %7.3fx", reference * 1e6, blockSeconds / reference, ours / reference);

            std::printf ("\n");
        }

        std::printf ("rt factor: seconds of audio per CPU second. us/voice/block: (case - idle) / voices sounding.\n"
                     "ratio: korvane / reference, the goal being at most 1.10.\n");
    }

private:
    static double secondsPerUnit (benchmark::TimeUnit unit)
    {
        switch (unit)
        {
            case benchmark::kNanosecond:
                return 1e-9;
            case benchmark::kMicrosecond:
                return 1e-6;
            case benchmark::kMillisecond:
                return 1e-3;
            case benchmark::kSecond:
            default:
                return 1.0;
        }
    }

    double secondsPerBlock (const std::string& name) const
    {
        if (const auto it = fastest.find (name); it != fastest.end())
            return it->second;

        if (const auto it = median.find (name); it != median.end())
            return it->second;

        return -1.0;
    }

    std::map<std::string, double> fastest, median;
    std::map<std::string, int> voicesOf;
};

int profile (const std::string& name, int numBlocks)
{
    const auto found = benchmarkCases().find (name);

    if (found == benchmarkCases().end())
    {
        std::fprintf (stderr, "no case called %s\n", name.c_str());
        return 1;
    }

    juce::String problem;
    const auto benchmarkCase = warmedUp (found->second, problem);

    if (problem.isNotEmpty())
    {
        std::fprintf (stderr, "%s %s\n", name.c_str(), problem.toRawUTF8());
        return 1;
    }

    double checksum = 0.0;

    for (int i = 0; i < numBlocks; ++i)
    {
        benchmarkCase->renderBlock();
        checksum += std::abs (benchmarkCase->output().getSample (0, i % settings::blockSize));
    }

    std::printf ("%s: %d blocks rendered (checksum %.6f)\n", name.c_str(), numBlocks, checksum);
    return 0;
}
} // namespace

std::map<std::string, BenchmarkCaseFactory>& benchmarkCases()
{
    static std::map<std::string, BenchmarkCaseFactory> cases;
    return cases;
}

int main (int argc, char** argv)
{
    std::string profileName;
    int profileBlocks = 1000;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument.rfind ("--profile=", 0) == 0)
            profileName = argument.substr (std::strlen ("--profile="));
        else if (argument.rfind ("--blocks=", 0) == 0)
            profileBlocks = std::stoi (argument.substr (std::strlen ("--blocks=")));
    }

    if (! profileName.empty())
        return profile (profileName, profileBlocks);

    for (const auto& [name, factory] : benchmarkCases())
        benchmark::RegisterBenchmark (name.c_str(), runCase, factory)->Unit (benchmark::kMicrosecond);

    // Unless told otherwise, run every case a few times in shuffled order: on a
    // busy machine one run of a case can land in a bad moment that its
    // reference misses, and the summary keeps the fastest of each.
    std::vector<char*> arguments (argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=3";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";

    if (std::none_of (argv + 1, argv + argc, [] (const char* a) { return std::strstr (a, "repetitions") != nullptr; }))
    {
        arguments.push_back (repetitions.data());
        arguments.push_back (interleaving.data());
    }

    auto numArguments = (int) arguments.size();
    arguments.push_back (nullptr);
    benchmark::Initialize (&numArguments, arguments.data());

    if (benchmark::ReportUnrecognizedArguments (numArguments, arguments.data()))
        return 1;

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
