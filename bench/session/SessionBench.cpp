// A DAW session's view of the plug-in: N instances loaded through JUCE's VST3 hosting,
// what loading and preparing them costs, what they cost idle and busy, and their memory.
#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include "ThreadSwitches.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double kSampleRateHz = 48000.0;
constexpr int kBlock = 512;
constexpr int kChannels = 2;
// JUCE's parameter-tree timers start at ten a second and slow to two over their first six
// seconds; the idle share is taken after that, as in a session that has been open a while.
constexpr double kSettleSeconds = 8.0;
constexpr double kIdleSeconds = 2.0;
constexpr double kBusySeconds = 2.0;
constexpr double kReleasedSeconds = 2.0;

juce::String modulePath = TAMBREL_VST3_BINARY;

using Clock = std::chrono::steady_clock;

double milliseconds (Clock::duration d) { return std::chrono::duration<double, std::milli> (d).count(); }

// CPU time of the whole process (every thread), seconds.
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

constexpr const char* kDesignThreads = "TBMD design";
constexpr const char* kMessageThread = "JUCE Plugin Msg"; // unnamed in builds before it was renamed

juce::File bundleOf (const juce::File& module)
{
    // The module binary sits at <bundle>/Contents/<arch>-linux/Tambrel.so.
    return module.getParentDirectory().getParentDirectory().getParentDirectory();
}

struct Loaded
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double loadMs = 0.0; // finding the module's class and making the instance
    double prepareMs = 0.0; // prepareToPlay
};

// Loads one instance as a host does and prepares it for stereo at kSampleRateHz.
Loaded loadAndPrepare()
{
    Loaded result;
    const auto start = Clock::now();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundleOf (juce::File (modulePath)).getFullPathName());
    if (found.isEmpty())
        return result;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], kSampleRateHz, kBlock, error);
    if (instance == nullptr)
        return result;
    const auto loaded = Clock::now();
    instance->setPlayConfigDetails (kChannels, kChannels, kSampleRateHz, kBlock);
    instance->prepareToPlay (kSampleRateHz, kBlock);
    result.prepareMs = milliseconds (Clock::now() - loaded);
    result.loadMs = milliseconds (loaded - start);
    result.instance = std::move (instance);
    return result;
}

bool loadFailed = false;

// Held from the first load to the end, as a session holds its instances, so the later
// benchmarks see the module loaded and its plans made.
std::unique_ptr<juce::AudioPluginInstance> firstInstance;

// Share of one core the process takes while `during` runs for `seconds` of wall time.
template <typename Work>
double coreShare (double seconds, Work&& during)
{
    const double cpuBefore = processCpuSeconds();
    const auto start = Clock::now();
    during (start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds)));
    const double wall = std::chrono::duration<double> (Clock::now() - start).count();
    return (processCpuSeconds() - cpuBefore) / wall;
}

// Load + prepare of the first instance in this process: the module is loaded and the
// transforms are planned here. Registered first so that it runs first.
void BM_FirstInstanceLoad (benchmark::State& state)
{
    for (auto _ : state)
    {
        const double cpuBefore = processCpuSeconds();
        auto loaded = loadAndPrepare();
        const double cpuMs = (processCpuSeconds() - cpuBefore) * 1000.0;
        if (loaded.instance == nullptr)
        {
            loadFailed = true;
            state.SkipWithError ("the VST3 module could not be loaded");
            return;
        }
        state.SetIterationTime ((loaded.loadMs + loaded.prepareMs) / 1000.0);
        state.counters["load_prepare_ms"] = loaded.loadMs + loaded.prepareMs;
        state.counters["load_ms"] = loaded.loadMs;
        state.counters["prepare_ms"] = loaded.prepareMs;
        state.counters["cpu_ms"] = cpuMs;
        loaded.instance->releaseResources();
        firstInstance = std::move (loaded.instance);
    }
}

// N instances: load + prepare time, resident memory, idle share (prepared, no blocks), busy
// share (stereo blocks paced in real time) and the share once all are released.
void BM_Session (benchmark::State& state)
{
    const int count = (int) state.range (0);
    for (auto _ : state)
    {
        const double residentBefore = residentMegabytes();
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        double loadMsTotal = 0.0, loadMsWorst = 0.0, prepareMsTotal = 0.0;
        for (int i = 0; i < count; ++i)
        {
            auto loaded = loadAndPrepare();
            if (loaded.instance == nullptr)
            {
                loadFailed = true;
                state.SkipWithError ("the VST3 module could not be loaded");
                return;
            }
            const double ms = loaded.loadMs + loaded.prepareMs;
            loadMsTotal += ms;
            loadMsWorst = std::max (loadMsWorst, ms);
            prepareMsTotal += loaded.prepareMs;
            instances.push_back (std::move (loaded.instance));
        }
        const double residentPerInstance = (residentMegabytes() - residentBefore) / count;

        std::this_thread::sleep_for (std::chrono::duration<double> (kSettleSeconds));
        const double switchesBefore = (double) threads::switchesOf (kDesignThreads);
        const double messageSwitchesBefore = (double) threads::switchesOf (kMessageThread);
        const double idle = coreShare (kIdleSeconds,
                                       [] (Clock::time_point until) { std::this_thread::sleep_until (until); });
        const double idleWakeups = ((double) threads::switchesOf (kDesignThreads) - switchesBefore) / kIdleSeconds
                                   / count;
        const double messageWakeups = ((double) threads::switchesOf (kMessageThread) - messageSwitchesBefore)
                                      / kIdleSeconds;

        juce::AudioBuffer<float> noise (kChannels, kBlock), buffer (kChannels, kBlock);
        juce::Random random (3);
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < kBlock; ++i)
                noise.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
        juce::MidiBuffer midi;
        const auto blockPeriod = std::chrono::duration_cast<Clock::duration> (
            std::chrono::duration<double> (kBlock / kSampleRateHz));
        const double busy = coreShare (kBusySeconds, [&] (Clock::time_point until) {
            for (auto next = Clock::now(); next < until; next += blockPeriod)
            {
                for (auto& instance : instances)
                {
                    buffer.makeCopyOf (noise, true);
                    instance->processBlock (buffer, midi);
                }
                std::this_thread::sleep_until (next + blockPeriod);
            }
        });

        for (auto& instance : instances)
            instance->releaseResources();
        const double released = coreShare (kReleasedSeconds,
                                           [] (Clock::time_point until) { std::this_thread::sleep_until (until); });

        state.SetIterationTime (loadMsTotal / 1000.0);
        state.counters["load_prepare_ms"] = loadMsTotal / count;
        state.counters["load_prepare_worst_ms"] = loadMsWorst;
        state.counters["prepare_ms"] = prepareMsTotal / count;
        state.counters["rss_mb_per_instance"] = residentPerInstance;
        state.counters["idle_core_pct"] = idle * 100.0;
        state.counters["busy_core_pct"] = busy * 100.0;
        state.counters["released_core_pct"] = released * 100.0;
        state.counters["idle_pct_per_instance"] = (idle - released) * 100.0 / count;
        state.counters["idle_design_wakeups_per_s"] = idleWakeups;
        state.counters["idle_message_thread_wakeups_per_s"] = messageWakeups;
        instances.clear();
    }
}
} // namespace

BENCHMARK (BM_FirstInstanceLoad)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Session)->Arg (1)->Arg (16)->Arg (64)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // --module=PATH loads another build's Tambrel.so (for figures beside an older build's).
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--module=", 9) == 0)
            modulePath = argv[i] + 9;
        else
            rest.push_back (argv[i]);
    }
    if (! juce::File (modulePath).existsAsFile())
    {
        std::fprintf (stderr, "session_bench: no VST3 module at %s\n", modulePath.toRawUTF8());
        return 2;
    }

    int restCount = (int) rest.size();
    benchmark::Initialize (&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments (restCount, rest.data()))
        return 2;
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    firstInstance.reset();
    if (loadFailed)
    {
        std::fprintf (stderr, "session_bench: %s did not load as a VST3 plug-in\n", modulePath.toRawUTF8());
        return 1;
    }
    return 0;
}
