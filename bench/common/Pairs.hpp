#pragma once
// Sides of a comparison run in turns (ours, peer, ours, peer, ...), one Google Benchmark run each, so
// that drift of the machine's load meets both alike. At the end a table gives each side's median time
// and the ratio of our time to each peer's: min / median / max over the rounds, and of the medians.
//
//     int main(int argc, char** argv)
//     {
//         bench::initialize(argc, argv);   // takes --benchmark_repetitions=N as the number of rounds
//         bench::pair("Build/1M", {{"index", buildIndex}, {"nanoflann", buildPeer}}, setup);
//         return bench::run();
//     }
//
// A side's time per iteration is the one Google Benchmark reports for the run (wall time where the
// benchmark asks for real or manual time, CPU time of the thread otherwise), the wall or CPU time
// where the pair says so (Measure), or what the side gave with bench::seconds(). A pair timed
// inside one benchmark (both sides within one run, pairWithin) gives both with bench::sideSeconds().
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Body = std::function<void(benchmark::State&)>;
using Setup = std::function<void(benchmark::internal::Benchmark*)>;

struct Side {
    std::string name; // the benchmark is "<pair>/<name>"
    Body body;
};

enum class Measure { Reported, Wall, Cpu };

namespace detail {
struct Group {
    std::string name;
    std::vector<std::string> sides;
    Measure measure = Measure::Reported;
    std::vector<std::vector<double>> seconds; // per side, per round
};

inline std::vector<Group>& groups()
{
    static std::vector<Group> all;
    return all;
}

// benchmark name -> (group, side)
inline std::map<std::string, std::pair<std::size_t, std::size_t>>& sideOf()
{
    static std::map<std::string, std::pair<std::size_t, std::size_t>> map;
    return map;
}

inline int& rounds()
{
    static int n = 5;
    return n;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

inline std::string shortTime(double s)
{
    char text[32];
    if (s >= 1)
        std::snprintf(text, sizeof text, "%.3g s", s);
    else if (s >= 1e-3)
        std::snprintf(text, sizeof text, "%.3g ms", s * 1e3);
    else if (s >= 1e-6)
        std::snprintf(text, sizeof text, "%.3g us", s * 1e6);
    else
        std::snprintf(text, sizeof text, "%.3g ns", s * 1e9);
    return text;
}

// Prints every run as the console does, adds the round's ratio to each peer's row, and keeps the times.
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown = runs;
        for (Run& run : shown) {
            const auto found = sideOf().find(run.run_name.function_name);
            if (found == sideOf().end() || run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            Group& g = groups()[found->second.first];
            const std::size_t side = found->second.second;
            g.seconds[side].push_back(secondsOf(run, g.measure));
            if (run.counters.count("peer_seconds"))
                g.seconds[1].push_back(run.counters.at("peer_seconds").value);
            else if (side > 0 && g.seconds[0].size() == g.seconds[side].size())
                run.counters["ours/peer"] = g.seconds[0].back() / g.seconds[side].back();
        }
        ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nTime ratio ours/peer over %d rounds in turns: min / median / max of the rounds, and of "
                    "the medians\n",
                    rounds());
        for (const Group& g : groups()) {
            if (g.seconds[0].empty())
                continue;
            const double ours = median(g.seconds[0]);
            for (std::size_t s = 1; s < g.sides.size(); ++s) {
                const std::size_t n = std::min(g.seconds[0].size(), g.seconds[s].size());
                if (n == 0)
                    continue;
                std::vector<double> ratios;
                for (std::size_t r = 0; r < n; ++r)
                    ratios.push_back(g.seconds[0][r] / g.seconds[s][r]);
                const double peer = median(g.seconds[s]);
                std::printf("%-48s %-10s %10s  %-12s %10s  ratio %.3f / %.3f / %.3f  medians %.3f\n", g.name.c_str(),
                            g.sides[0].c_str(), shortTime(ours).c_str(), g.sides[s].c_str(), shortTime(peer).c_str(),
                            *std::min_element(ratios.begin(), ratios.end()), median(ratios),
                            *std::max_element(ratios.begin(), ratios.end()), ours / peer);
            }
        }
        std::fflush(stdout);
    }

private:
    static double secondsOf(const Run& run, Measure measure)
    {
        if (run.counters.count("seconds"))
            return run.counters.at("seconds").value;
        const bool wall = measure == Measure::Wall || (measure == Measure::Reported && !run.run_name.time_type.empty());
        const double total = wall ? run.real_accumulated_time : run.cpu_accumulated_time;
        return total / double(std::max<benchmark::IterationCount>(run.iterations, 1));
    }
};
} // namespace detail

// Takes --benchmark_repetitions=N as the number of rounds (5 by default) and initialises Google
// Benchmark; every benchmark of a pair runs once per round.
inline void initialize(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* flag = "--benchmark_repetitions=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            detail::rounds() = std::max(1, std::atoi(argv[i] + std::strlen(flag)));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        std::exit(1);
}

inline int rounds()
{
    return detail::rounds();
}

// Registers the sides (ours first, then each peer) to run in turns, rounds() times; setup is applied
// to every registration (units, real time, iterations).
inline void pair(const std::string& name, std::vector<Side> sides, const Setup& setup = {},
                 Measure measure = Measure::Reported)
{
    detail::Group g;
    g.name = name;
    g.measure = measure;
    for (const Side& s : sides)
        g.sides.push_back(s.name);
    g.seconds.resize(sides.size());
    const std::size_t index = detail::groups().size();
    for (std::size_t s = 0; s < sides.size(); ++s)
        if (!detail::sideOf().emplace(name + "/" + sides[s].name, std::make_pair(index, s)).second)
            throw std::logic_error("two pairs named " + name + "/" + sides[s].name);
    detail::groups().push_back(std::move(g));
    for (int r = 0; r < rounds(); ++r)
        for (const Side& s : sides) {
            benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark((name + "/" + s.name).c_str(), s.body);
            if (setup)
                setup(b);
            b->Repetitions(1);
        }
}

// One pair per argument ("<name>/<arg>"), the argument given to every side.
inline void pairs(const std::string& name, const std::vector<Side>& sides, std::initializer_list<int64_t> args,
                  const Setup& setup = {}, Measure measure = Measure::Reported)
{
    for (const int64_t a : args)
        pair(
            name + "/" + std::to_string(a), sides,
            [=](benchmark::internal::Benchmark* b) {
                b->Arg(a);
                if (setup)
                    setup(b);
            },
            measure);
}

// A pair whose sides take turns inside one benchmark run (as fine-grained as the benchmark likes):
// the body gives each side's seconds of the run with sideSeconds(state, ours, peer).
inline void pairWithin(const std::string& name, const std::string& ours, const std::string& peer, Body body,
                       const Setup& setup = {})
{
    detail::Group g;
    g.name = name;
    g.sides = {ours, peer};
    g.seconds.resize(2);
    const std::size_t index = detail::groups().size();
    if (!detail::sideOf().emplace(name, std::make_pair(index, std::size_t(0))).second)
        throw std::logic_error("two pairs named " + name);
    detail::groups().push_back(std::move(g));
    for (int r = 0; r < rounds(); ++r) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), body);
        if (setup)
            setup(b);
        b->Repetitions(1);
    }
}

// The time this run stands for, in seconds per iteration, over what Google Benchmark measured.
inline void seconds(benchmark::State& state, double s)
{
    state.counters["seconds"] = s;
}

inline void sideSeconds(benchmark::State& state, double ours, double peer)
{
    state.counters["seconds"] = ours;
    state.counters["peer_seconds"] = peer;
}

// Runs everything registered and prints the table of pairs; the return value for main.
inline int run()
{
    detail::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
