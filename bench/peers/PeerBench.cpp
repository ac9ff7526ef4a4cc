// CPU time of Tambrel's LV2 against Debian's stereo delays on the same stereo noise, in one
// process: every plug-in is instantiated once per configuration and the rounds are
// interleaved (the order turns each round), so load from other work on the machine falls on
// all of them alike. Each round is one plug-in's run() over the whole input, timed by the
// calling thread's CPU clock. Prints the median per round and the ratio to gx_echo_stereo.
//   peer_bench [--seconds S] [--rounds N] [--bundle TAMBREL.lv2] [--only TEXT]
// --only keeps the plug-ins whose label holds TEXT (for a profile of one of them).
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// These two defaults set the run time: each plug-in gets 10 s of noise 7 times per configuration.
// An odd round count lets the median be one measured round instead of the mean of two.
constexpr double kDefaultSeconds = 10.0;
constexpr int kDefaultRounds = 7;
constexpr float kNoiseLevel = 0.25f;
// A fixed seed gives each run of the program, and both 48 kHz configurations, the same noise.
constexpr std::uint32_t kNoiseSeed = 20261218;
// Serves both as the size of each scratch buffer and as the sequence size announced to the
// plug-ins through the options, so the two can't drift apart.
constexpr int kAtomCapacityBytes = 65536;
constexpr const char* kReferenceLabel = "gx_echo_stereo";

// One plug-in to measure. The label is also the key for --only, for finding the reference and for
// the rows of the final table, so labels must differ from each other.
struct Peer
{
    const char* label;
    const char* uri;
    std::map<std::string, float> controls; // by symbol, over the plug-in's defaults
};

// The list is static because main keeps pointers to its elements while a configuration runs.
const std::vector<Peer>& peers()
{
    static const std::vector<Peer> list {
        { "Tambrel", "https://orlavine.example/plugins/tambrel", {} },
        { kReferenceLabel, "http://guitarix.sourceforge.net/plugins/gx_echo_stereo#_echo_stereo", {} },
        { "gx_delay_stereo", "http://guitarix.sourceforge.net/plugins/gx_delay_stereo#_delay_stereo", {} },
        { "Calf VintageDelay", "http://calf.sourceforge.net/plugins/VintageDelay", {} },
        // LSP's lines are off at the defaults: line 0 on, 250 ms.
        { "LSP slap_delay_stereo (line 0: 250 ms)",
          "http://lsp-plug.in/plugins/lv2/slap_delay_stereo",
          { { "dm0", 1.0f }, { "dt0", 250.0f } } },
        { "LSP art_delay_stereo (line 0 on)", "http://lsp-plug.in/plugins/lv2/art_delay_stereo", { { "on0", 1.0f } } },
    };
    return list;
}

// One measuring condition. A plug-in's sample rate is fixed when it is instantiated and the block
// length is announced then too, so main builds new instances for each Config.
struct Config
{
    double rateHz;
    std::uint32_t block;
};

// Counts only the time the calling thread spends on a CPU: waiting, and work a plug-in hands to
// threads of its own, are left out. Two readings are meant to be subtracted; the absolute value
// has no use here.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// Maps URIs to small integers and back, as LV2 plug-ins ask of their host. One object serves all
// instances, so an integer means the same URI throughout. Both C structs hold this object's
// address as their handle, so it must stay where it was built and outlive the instances.
class Urids
{
public:
    Urids()
    {
        // The C callbacks are captureless lambdas, which convert to plain function pointers; the
        // object reaches them through the handle.
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Urids*> (h)->id (uri); };
        unmap.handle = this;
        unmap.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID u) {
            auto& names = static_cast<Urids*> (h)->names;
            // Ids start at 1, so id u sits at names[u - 1]; 0 and ids not handed out yet give
            // null.
            return u >= 1 && u <= names.size() ? names[u - 1].c_str() : nullptr;
        };
    }
    LV2_URID id (const char* uri)
    {
        // The next id is one more than the number of names: the first URI gets 1, the second 2.
        // For a URI already present, emplace changes nothing and returns the existing entry, so a
        // repeated request gets its old id.
        const auto [it, added] = ids.emplace (uri, (LV2_URID) names.size() + 1);
        // Only a new URI is appended; this keeps names in step with the ids, which the reverse
        // lookup depends on.
        if (added)
            names.emplace_back (uri);
        return it->second;
    }
    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;
};

// One instance with every port connected: two audio inputs and outputs, control inputs at
// their defaults (or the peer's settings), atom inputs empty, everything else to scratch.
class Instance
{
public:
    // Goes from options to features to instantiation to ports, since each step holds pointers into
    // the one before. When instantiation fails it stops early, and usable() then returns false.
    Instance (LilvWorld* world, const LilvPlugin* plugin, const Peer& peer, const Config& config, Urids& urids)
        : block ((std::int32_t) config.block), rate ((float) config.rateHz)
    {
        const auto atomType = urids.id (LV2_ATOM__Int), floatType = urids.id (LV2_ATOM__Float);
        // The options point at this object's members, so an Instance must not be moved or copied.
        // The minimum block length is 1 because the last block of a round can be short. The zeroed
        // entry ends the list.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.id (LV2_BUF_SIZE__minBlockLength), sizeof (std::int32_t), atomType, &one },
            { LV2_OPTIONS_INSTANCE, 0, urids.id (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), atomType,
              &block },
            { LV2_OPTIONS_INSTANCE, 0, urids.id ("http://lv2plug.in/ns/ext/buf-size#nominalBlockLength"),
              sizeof (std::int32_t), atomType, &block },
            { LV2_OPTIONS_INSTANCE, 0, urids.id (LV2_BUF_SIZE__sequenceSize), sizeof (std::int32_t), atomType,
              &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, urids.id ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float),
              floatType, &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        featureList = { { LV2_URID__map, &urids.map },
                        { LV2_URID__unmap, &urids.unmap },
                        { LV2_OPTIONS__options, options.data() },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        // The plug-in gets an array of pointers ended by null. They point into featureList, which
        // must not grow after this.
        for (auto& f : featureList)
            features.push_back (&f);
        features.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, config.rateHz, features.data());
        // No nodes have been created yet, so there is nothing to free on this way out.
        if (instance == nullptr)
            return;

        LilvNode* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* input = lilv_new_uri (world, LV2_CORE__InputPort);
        LilvNode* atom = lilv_new_uri (world, LV2_ATOM__AtomPort);
        sequenceType = urids.id (LV2_ATOM__Sequence);
        chunkType = urids.id (LV2_ATOM__Chunk);

        const auto ports = lilv_plugin_get_num_ports (plugin);
        std::vector<float> mins (ports), maxs (ports), defaults (ports);
        lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defaults.data());
        // Sized once before the loop, because ports are connected to the addresses of its elements
        // and a later reallocation would leave them dangling.
        controls.assign (ports, 0.0f);
        for (std::uint32_t p = 0; p < ports; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
            const bool isInput = lilv_port_is_a (plugin, port, input);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            if (lilv_port_is_a (plugin, port, audio))
            {
                // Audio ports are only noted here; run() connects them anew for each block, as
                // their address moves through the signal.
                auto& list = isInput ? audioIns : audioOuts;
                list.push_back (p);
                continue;
            }
            if (lilv_port_is_a (plugin, port, control))
            {
                // lilv reports a missing default or minimum as NaN. The value falls back from
                // default to minimum to 0: no default and a minimum of 20 gives 20.
                float value = std::isnan (defaults[p]) ? (std::isnan (mins[p]) ? 0.0f : mins[p]) : defaults[p];
                if (const auto it = peer.controls.find (symbol); it != peer.controls.end())
                {
                    value = it->second;
                    ++settingsFound;
                }
                controls[p] = value;
                lilv_instance_connect_port (instance, p, &controls[p]);
                continue;
            }
            // 65536 bytes make 8192 elements; 64-bit elements give the alignment atoms need. When
            // the outer vector grows, the inner ones are moved and keep their storage, so
            // addresses already connected stay valid.
            buffers.emplace_back (kAtomCapacityBytes / sizeof (std::uint64_t), 0);
            auto* header = reinterpret_cast<LV2_Atom*> (buffers.back().data());
            if (lilv_port_is_a (plugin, port, atom))
                (isInput ? atomIns : atomOuts).push_back (header);
            lilv_instance_connect_port (instance, p, buffers.back().data());
        }
        for (auto* n : { audio, control, input, atom })
            lilv_node_free (n);
        // Stays above 0 if a setting's symbol matches no control port, for example after a plug-in
        // renames one. main then rejects the instance instead of timing it with the wrong
        // settings.
        missingSettings = (int) peer.controls.size() - settingsFound;
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // Must be checked before run(), which uses the instance and the first two audio ports in each
    // direction without a test.
    bool usable() const { return instance != nullptr && audioIns.size() >= 2 && audioOuts.size() >= 2; }
    int missingSettings = 0;

    // Runs the whole input block by block; returns the thread CPU seconds it took. The clock
    // is read once per round: reading it costs a system call, which at 64-sample blocks would
    // be a large share of a cheap plug-in's time.
    double run (const std::vector<float>& left, const std::vector<float>& right, std::vector<float>& outLeft,
                std::vector<float>& outRight)
    {
        const auto total = (std::uint32_t) left.size();
        const double before = threadCpuSeconds();
        for (std::uint32_t start = 0; start < total; start += (std::uint32_t) block)
        {
            // The last block takes what is left: 480000 frames in blocks of 512 make 937 full
            // blocks and one of 256.
            const std::uint32_t n = std::min ((std::uint32_t) block, total - start);
            for (auto* a : atomIns)
            {
                // An empty sequence still has a body, holding its unit and padding but no events,
                // so the size is that of the body and not 0.
                a->size = sizeof (LV2_Atom_Sequence_Body);
                a->type = sequenceType;
                std::memset (a + 1, 0, sizeof (LV2_Atom_Sequence_Body));
            }
            for (auto* a : atomOuts)
            {
                // By LV2 convention the host states the room after the header, here 65536 - 8 =
                // 65528 bytes, and the plug-in overwrites it with what it wrote. It therefore has
                // to be restored before each block.
                a->size = kAtomCapacityBytes - sizeof (LV2_Atom);
                a->type = chunkType;
            }
            lilv_instance_connect_port (instance, audioIns[0], const_cast<float*> (left.data() + start));
            lilv_instance_connect_port (instance, audioIns[1], const_cast<float*> (right.data() + start));
            lilv_instance_connect_port (instance, audioOuts[0], outLeft.data() + start);
            lilv_instance_connect_port (instance, audioOuts[1], outRight.data() + start);
            lilv_instance_run (instance, n);
        }
        return threadCpuSeconds() - before;
    }

private:
    std::int32_t one = 1, block, sequenceSize = kAtomCapacityBytes;
    float rate;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;
    std::vector<std::uint32_t> audioIns, audioOuts;
    std::vector<float> controls;
    std::vector<std::vector<std::uint64_t>> buffers;
    std::vector<LV2_Atom*> atomIns, atomOuts;
    LV2_URID sequenceType = 0, chunkType = 0;
    int settingsFound = 0;
};

// Takes a copy, since sorting would lose the order of the rounds. Seven values give v[3], four
// give the mean of v[1] and v[2]. The input must not be empty; main ensures this by requiring at
// least one round.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

int usage()
{
    std::fprintf (stderr, "usage: peer_bench [--seconds S] [--rounds N] [--bundle TAMBREL.lv2] [--only TEXT]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = kDefaultSeconds;
    int rounds = kDefaultRounds;
    std::string bundle = TAMBREL_LV2_BUNDLE;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Each option takes a value, so a last argument without a partner, such as a lone
        // --rounds, ends in the usage text.
        if (i + 1 >= argc)
            return usage();
        if (a == "--seconds")
            seconds = std::atof (argv[++i]);
        else if (a == "--rounds")
            rounds = std::atoi (argv[++i]);
        else if (a == "--bundle")
            bundle = argv[++i];
        else if (a == "--only")
            only = argv[++i];
        else
            return usage();
    }
    // Written as a negated range so that NaN is refused too. Text that atof or atoi can't read
    // becomes 0 and also fails here.
    if (! (seconds > 0.0 && seconds <= 600.0) || rounds < 1 || rounds > 1000)
    {
        std::fprintf (stderr, "peer_bench: --seconds takes 0 to 600, --rounds 1 to 1000\n");
        return 2;
    }
    // A bundle is a directory, and lilv expects its URI to end with a slash.
    if (bundle.empty() || bundle.back() != '/')
        bundle += '/';

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* bundleNode = lilv_new_file_uri (world, nullptr, bundle.c_str());
    lilv_world_load_bundle (world, bundleNode);
    lilv_node_free (bundleNode);
    const LilvPlugins* all = lilv_world_get_all_plugins (world);

    Urids urids;
    const std::vector<Config> configs { { 48000.0, 512 }, { 48000.0, 64 }, { 96000.0, 512 } };
    std::map<std::string, std::vector<double>> ratios; // per label, one per configuration
    std::vector<std::string> labels;
    int failures = 0;

    for (const auto& config : configs)
    {
        // 10 s give 480000 frames at 48 kHz and 960000 at 96 kHz.
        const auto frames = (std::size_t) std::llround (seconds * config.rateHz);
        std::vector<float> left (frames), right (frames), outLeft (frames), outRight (frames);
        std::mt19937 random (kNoiseSeed);
        std::uniform_real_distribution<float> noise (-kNoiseLevel, kNoiseLevel);
        for (std::size_t i = 0; i < frames; ++i)
        {
            left[i] = noise (random);
            right[i] = noise (random);
        }

        std::vector<std::unique_ptr<Instance>> instances;
        std::vector<const Peer*> running;
        for (const auto& peer : peers())
        {
            // Without --only the search text is empty, which is found in every label, so no peer
            // is skipped. A peer skipped here does not count as a failure.
            if (std::string (peer.label).find (only) == std::string::npos)
                continue;
            LilvNode* uri = lilv_new_uri (world, peer.uri);
            const LilvPlugin* plugin = lilv_plugins_get_by_uri (all, uri);
            lilv_node_free (uri);
            if (plugin == nullptr)
            {
                std::fprintf (stderr, "peer_bench: %s (%s) is not installed\n", peer.label, peer.uri);
                ++failures;
                continue;
            }
            // Held by pointer because the plug-in keeps addresses of the Instance's members, which
            // must not change when the vector grows.
            auto instance = std::make_unique<Instance> (world, plugin, peer, config, urids);
            if (! instance->usable() || instance->missingSettings != 0)
            {
                std::fprintf (stderr, "peer_bench: %s could not be instantiated with two channels and its settings\n",
                              peer.label);
                ++failures;
                continue;
            }
            instances.push_back (std::move (instance));
            running.push_back (&peer);
        }

        std::vector<std::vector<double>> cpu (instances.size());
        std::vector<double> wetRms (instances.size());
        for (int r = 0; r < rounds; ++r)
            for (std::size_t k = 0; k < instances.size(); ++k)
            {
                // With six instances, round 0 runs 0 to 5 and round 1 runs 1 to 5, then 0.
                const auto i = (k + (std::size_t) r) % instances.size();
                // Instances are not reset between rounds, so each round starts with the state the
                // last one left.
                cpu[i].push_back (instances[i]->run (left, right, outLeft, outRight));
                // What it added to the input: a plug-in that only passed the input through shows 0.
                double sum = 0.0;
                // Has to come before the next run, which overwrites the shared outputs. It
                // compares the left channel only, and the last round's value is the one printed. A
                // changed dry level counts as well: half the input alone would show about 0.072,
                // half the noise's RMS of 0.144.
                for (std::size_t s = 0; s < frames; ++s)
                    sum += (double) (outLeft[s] - left[s]) * (outLeft[s] - left[s]);
                wetRms[i] = std::sqrt (sum / (double) frames);
            }

        std::printf ("\n%.0f kHz, %u-sample blocks, %.0f s of stereo noise, %d rounds: CPU seconds per round "
                     "(median)\n",
                     config.rateHz / 1000.0, config.block, seconds, rounds);
        // Stays 0 when the reference was filtered out or failed; the ratio is then printed as 0.00
        // below and stored as NaN for the table.
        double reference = 0.0;
        for (std::size_t i = 0; i < running.size(); ++i)
            if (std::string (running[i]->label) == kReferenceLabel)
                reference = median (cpu[i]);
        for (std::size_t i = 0; i < running.size(); ++i)
        {
            const double m = median (cpu[i]);
            const auto [lo, hi] = std::minmax_element (cpu[i].begin(), cpu[i].end());
            std::printf ("  %-40s %8.4f s  (%.4f to %.4f)  %.2f x %s, %.2f %% of a core, output - input RMS %.3f\n",
                         running[i]->label, m, *lo, *hi, reference > 0.0 ? m / reference : 0.0, kReferenceLabel,
                         100.0 * m / seconds, wetRms[i]);
            // The map sorts by label, so labels keeps the order of first appearance for the table.
            // The test must precede the line below, whose operator[] creates the entry.
            if (ratios.find (running[i]->label) == ratios.end())
                labels.emplace_back (running[i]->label);
            ratios[running[i]->label].push_back (reference > 0.0 ? m / reference : NAN);
        }
    }

    // The headings are fixed text in the order of configs; a change to one needs the same change
    // in the other.
    std::printf ("\n| Plug-in | 48 kHz / 512 | 48 kHz / 64 | 96 kHz / 512 |\n|---|---|---|---|\n");
    for (const auto& label : labels)
    {
        std::printf ("| %s |", label.c_str());
        for (const double r : ratios[label])
            std::printf (" %.2f |", r);
        std::printf ("\n");
    }
    // Each configuration's instances were destroyed at the end of its loop pass, so none outlives
    // the world.
    lilv_world_free (world);
    return failures == 0 ? 0 : 1;
}
