// The built LV2 bundle in a lilv host: what it declares, how it reports its properties on the
// notify port, how the lv2:enabled port bypasses it, and a free-wheeling render of the demo
// against the renderer's through the VST3.
#include "Lv2Host.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <fstream>
#include <random>
#include <regex>

namespace
{
// Host finds the plug-in by this URI and also puts it before every property id, so it has to match
// the bundle's exactly.
const std::string kUri = "https://orlavine.example/plugins/tambrel";
// At this rate a millisecond is 48 samples and a block of 512 lasts about 10.7 ms; the sample
// positions in the tests below follow from that.
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;

// The loudest sample of out from `from` on: where an echo sits.
std::vector<float>::const_iterator loudest (const std::vector<float>& out, std::size_t from = 0)
{
    // Compares magnitudes, so a negative peak counts as well. Of equal peaks the first is
    // returned, and an empty range gives out.end(), which must not be dereferenced.
    return std::max_element (out.begin() + (long) from, out.end(),
                             [] (float a, float b) { return std::abs (a) < std::abs (b); });
}

// Every patch property with its default, in its own units; bypass is not among them.
const std::map<std::string, float> kDefaults { { "time", 250.0f },    { "sync", 0.0f }, { "note", 5.0f },
                                               { "feedback", 50.0f }, { "mix", 40.0f }, { "output", 0.0f },
                                               { "depth", 0.4f },     { "size", 1.0f }, { "fizz", 0.03f } };
// The same for every property of this build: the version-1 ones and those added since.
const std::map<std::string, float> kAllDefaults = [] {
    // Copies kDefaults, which therefore has to be defined above this constant: globals in one
    // source file are initialised in order. The 9 older and 10 newer properties make 19, the size
    // several tests expect of a full report.
    auto all = kDefaults;
    all.insert ({ { "stereo", 0.0f },
                  { "spread", 0.0f },
                  { "width", 100.0f },
                  { "duck", 0.0f },
                  { "temperature", 20.0f },
                  { "pressureDepth", 0.0f },
                  { "tap", 0.0f },
                  { "freeze", 0.0f },
                  { "drift", 0.0f },
                  { "driftRate", 0.5f } });
    return all;
}();

// Repeated reports of a property collapse into the last one, so the size of the result counts
// distinct properties, not events.
std::map<std::string, float> byProperty (const std::vector<lv2host::Report>& reports)
{
    std::map<std::string, float> values;
    for (const auto& r : reports)
        values[r.property] = r.value;
    return values;
}

// Sorted, so that results can be compared without regard to the order lilv yields them in. The
// strings are copies and outlive the nodes, which remain the caller's to free.
std::vector<std::string> nodeStrings (const LilvNodes* nodes)
{
    std::vector<std::string> out;
    LILV_FOREACH (nodes, i, nodes)
    out.emplace_back (lilv_node_as_string (lilv_nodes_get (nodes, i)));
    std::sort (out.begin(), out.end());
    return out;
}

// gtest builds a new fixture for each test, so each starts with its own activated instance at
// default settings. The assertion in SetUp keeps a test body from running on a null instance.
struct Lv2Plugin : testing::Test
{
    void SetUp() override { ASSERT_TRUE (host.ready()) << host.error; }

    // The caller frees the node, and does so while host and its world still exist.
    LilvNode* uriNode (const std::string& uri) { return lilv_new_uri (host.world(), uri.c_str()); }

    lv2host::Host host { TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock };
};

// Each required feature is looked up with EXPECT, so one run names all that are missing.
TEST_F (Lv2Plugin, RequiresOnlyFeaturesTheHostOffers)
{
    LilvNodes* required = lilv_plugin_get_required_features (host.plugin());
    const auto offered = lv2host::Host::offeredFeatures();
    for (const auto& feature : nodeStrings (required))
        EXPECT_NE (std::find (offered.begin(), offered.end(), feature), offered.end()) << feature;
    lilv_nodes_free (required);
}

// The parameters are control ports (Lv2Ports tests); offering them as properties too made hosts
// show each twice.
TEST_F (Lv2Plugin, NoPropertiesOfferedAndBypassOnTheEnabledPort)
{
    // Both maps are ordered by key, so the two lists can be compared as they stand. A control
    // input missing from the table, or one too many in it, fails here; enabled and freeWheeling
    // are not in controls.
    std::vector<std::string> ports;
    for (const auto& [id, value] : kAllDefaults)
        ports.push_back (id);
    std::vector<std::string> connected;
    for (const auto& [symbol, value] : host.controls)
        connected.push_back (symbol);
    EXPECT_EQ (connected, ports);

    for (const char* relation :
         { "http://lv2plug.in/ns/ext/patch#writable", "http://lv2plug.in/ns/ext/patch#readable" })
    {
        LilvNode* predicate = uriNode (relation);
        LilvNodes* properties = lilv_plugin_get_value (host.plugin(), predicate);
        EXPECT_EQ (nodeStrings (properties), std::vector<std::string>()) << relation;
        lilv_nodes_free (properties);
        lilv_node_free (predicate);
    }

    // A null object in lilv_world_ask matches anything, so a type of whatever kind given to the
    // bypass property fails the test.
    LilvNode* bypass = uriNode (host.propertyUri ("bypass"));
    LilvNode* type = uriNode ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    EXPECT_FALSE (lilv_world_ask (host.world(), bypass, type, nullptr)) << "bypass is still described as a parameter";
    lilv_node_free (type);
    lilv_node_free (bypass);

    // Looks the port up by its designation, not its symbol, since that is how a host recognises
    // the enabled port. The symbol is then checked because Host connects it by that name.
    LilvNode* input = uriNode (LV2_CORE__InputPort);
    LilvNode* enabled = uriNode (LV2_CORE_PREFIX "enabled");
    const LilvPort* port = lilv_plugin_get_port_by_designation (host.plugin(), input, enabled);
    ASSERT_NE (port, nullptr);
    EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (host.plugin(), port)), "enabled");
    lilv_node_free (enabled);
    lilv_node_free (input);
}

// The index is what patch:Set and the port carry for a note, so a label on the wrong index would
// make a host show another note than the one that sounds. The SyncedDelayFollowsTheLastPosition
// test relies on 5 being 1/4.
TEST_F (Lv2Plugin, NoteScalePointsAreTheNoteIndices)
{
    LilvNode* symbol = lilv_new_string (host.world(), "note");
    const LilvPort* port = lilv_plugin_get_port_by_symbol (host.plugin(), symbol);
    lilv_node_free (symbol);
    ASSERT_NE (port, nullptr);

    std::map<std::string, float> points;
    LilvScalePoints* found = lilv_port_get_scale_points (host.plugin(), port);
    LILV_FOREACH (scale_points, i, found)
    {
        const LilvScalePoint* point = lilv_scale_points_get (found, i);
        points[lilv_node_as_string (lilv_scale_point_get_label (point))] = lilv_node_as_float (
            lilv_scale_point_get_value (point));
    }
    lilv_scale_points_free (found);

    const std::map<std::string, float> expected { { "1/16", 0.0f }, { "1/8T", 1.0f }, { "1/8", 2.0f },
                                                  { "1/8.", 3.0f }, { "1/4T", 4.0f }, { "1/4", 5.0f },
                                                  { "1/4.", 6.0f }, { "1/2", 7.0f },  { "1/1", 8.0f } };
    EXPECT_EQ (points, expected);

    // Only the default is asked for; null for minimum and maximum tells lilv to leave them out.
    LilvNode* def = nullptr;
    lilv_port_get_range (host.plugin(), port, &def, nullptr, nullptr);
    ASSERT_NE (def, nullptr);
    EXPECT_FLOAT_EQ (lilv_node_as_float (def), 5.0f);
    lilv_node_free (def);
}

TEST_F (Lv2Plugin, MaintainerHasTheVendorHomepageAndNoEmptyMailbox)
{
    LilvNode* name = lilv_plugin_get_author_name (host.plugin());
    LilvNode* homepage = lilv_plugin_get_author_homepage (host.plugin());
    LilvNode* email = lilv_plugin_get_author_email (host.plugin());
    ASSERT_NE (name, nullptr);
    EXPECT_STREQ (lilv_node_as_string (name), "Orlavine");
    ASSERT_NE (homepage, nullptr);
    EXPECT_STREQ (lilv_node_as_uri (homepage), "https://orlavine.example");
    // The message is evaluated only if the comparison fails, and then email is not null. In the
    // loop below, lilv_node_free accepts the null that a pass leaves.
    EXPECT_EQ (email, nullptr) << lilv_node_as_string (email);
    for (auto* n : { name, homepage, email })
        lilv_node_free (n);
}

TEST_F (Lv2Plugin, FiledAsADelay)
{
    LilvNode* plugin = uriNode (kUri);
    LilvNode* type = uriNode ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    LilvNode* delay = uriNode (LV2_CORE__DelayPlugin);
    // Asks for the exact statement that the plug-in has the delay class as its type.
    EXPECT_TRUE (lilv_world_ask (host.world(), plugin, type, delay));
    for (auto* n : { plugin, type, delay })
        lilv_node_free (n);
}

TEST_F (Lv2Plugin, GetReportsEveryPropertyAtItsValue)
{
    // The reports of this first block are dropped, so the map below holds the answer to the Get
    // alone.
    host.runSilence();
    host.get();
    const auto reported = byProperty (host.runSilence());
    ASSERT_EQ (reported.size(), kAllDefaults.size());
    // The tolerance grows with the value: 0.025 for a time of 250, but 0.0001 for a value of 0 or
    // 0.4. The defaults are not negative, so no std::abs is needed here.
    for (const auto& [id, value] : kAllDefaults)
        EXPECT_NEAR (reported.at (id), value, 1e-4f * std::max (1.0f, value)) << id;
}

// Checks the reports themselves and not a map, so the same property sent twice would be noticed.
TEST_F (Lv2Plugin, GetOfOnePropertyReportsOnlyThatOne)
{
    host.get ("feedback");
    const auto reports = host.runSilence();
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].property, "feedback");
    EXPECT_FLOAT_EQ (reports[0].value, 50.0f);
}

// Each value differs from its default, so a Set that was ignored cannot pass as a success.
TEST_F (Lv2Plugin, SetValuesComeBackWithGet)
{
    const std::map<std::string, float> values {
        { "time", 375.0f }, { "sync", 1.0f },         { "note", 7.0f },           { "feedback", 70.0f },
        { "mix", 45.0f },   { "output", -3.5f },      { "depth", 0.6f },          { "size", 2.0f },
        { "fizz", 0.1f },   { "stereo", 1.0f },       { "spread", 40.0f },        { "width", 150.0f },
        { "duck", 25.0f },  { "temperature", 35.0f }, { "pressureDepth", 12.5f }, { "tap", 1.0f },
        { "freeze", 1.0f }, { "drift", 30.0f },       { "driftRate", 2.0f }
    };
    for (const auto& [id, value] : values)
        host.set (id, value);
    // The messages reach the plug-in in this block; nothing may come back for them until a Get
    // asks.
    EXPECT_TRUE (host.runSilence().empty()) << "values set by the host are echoed";

    host.get();
    const auto reported = byProperty (host.runSilence());
    ASSERT_EQ (reported.size(), values.size());
    // Here std::abs matters, as output is negative: -3.5 allows a deviation of 0.00035.
    for (const auto& [id, value] : values)
        EXPECT_NEAR (reported.at (id), value, 1e-4f * std::max (1.0f, std::abs (value))) << id;
}

TEST_F (Lv2Plugin, RestoredStateIsReportedUnasked)
{
    host.set ("time", 500.0f);
    host.set ("feedback", 20.0f);
    // set only queues, so a block has to run before the state is saved, or the state would miss
    // both values.
    host.runSilence();
    LilvState* saved = host.saveState();
    ASSERT_NE (saved, nullptr);

    host.set ("time", 800.0f);
    host.set ("feedback", 90.0f);
    host.runSilence();
    // lilv also puts back the port values, and controls still has its defaults, time at 250 among
    // them. The report has to show 500 all the same: an unmoved port must not override the
    // restored property.
    host.restoreState (saved);
    lilv_state_free (saved);

    // No Get is queued, so these reports come from the restore alone. They cover all 19
    // properties, also those that kept their value, such as mix at 40.
    const auto reported = byProperty (host.runSilence());
    ASSERT_EQ (reported.size(), kAllDefaults.size());
    EXPECT_NEAR (reported.at ("time"), 500.0f, 1e-2f);
    EXPECT_NEAR (reported.at ("feedback"), 20.0f, 1e-3f);
    EXPECT_NEAR (reported.at ("mix"), 40.0f, 1e-3f);
    EXPECT_TRUE (host.runSilence().empty()) << "reported again without a change";
}

// patch:Set with NaN keeps each property at its last finite value: the echoes sound on, nothing
// turns to NaN, and a state saved afterwards restores every setting.
TEST_F (Lv2Plugin, NanKeepsTheLastValues)
{
    const std::map<std::string, float> values { { "time", 300.0f },  { "feedback", 60.0f }, { "mix", 70.0f },
                                                { "output", -3.0f }, { "depth", 0.6f },     { "size", 1.5f },
                                                { "fizz", 0.08f } };
    host.freeWheeling = 1.0f; // the new delay takes effect at once
    for (const auto& [id, value] : values)
        host.set (id, value);
    host.runSilence();
    // Goes through all 19 properties, so those not set above are tried with NaN too and have to
    // keep their defaults.
    for (const auto& [id, value] : kAllDefaults)
        host.set (id, std::nanf (""));
    host.runSilence();

    // 32 blocks are 16384 samples, about 341 ms: enough for the first echo of a 300 ms delay.
    std::vector<float> left (kBlock * 32, 0.0f), right (kBlock * 32, 0.0f);
    left[0] = right[0] = 1.0f;
    for (uint32_t start = 0; start < left.size(); start += kBlock)
        host.run (left.data() + start, right.data() + start, kBlock);
    EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float x) { return std::isfinite (x); }));
    EXPECT_TRUE (std::all_of (right.begin(), right.end(), [] (float x) { return std::isfinite (x); }));
    // 300 ms is sample 14400. The window from 13700 to 15900, about 285 to 331 ms, holds that echo
    // and leaves out the dry click at sample 0.
    const float echo = std::abs (*std::max_element (left.begin() + 13700, left.begin() + 15900,
                                                    [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    EXPECT_GT (echo, 1e-3f) << "the echo at 300 ms";

    LilvState* saved = host.saveState();
    ASSERT_NE (saved, nullptr);
    // A second instance starts from the defaults, so the values it reports can only have come
    // through the saved state.
    lv2host::Host reloaded { TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock };
    ASSERT_TRUE (reloaded.ready()) << reloaded.error;
    reloaded.restoreState (saved);
    lilv_state_free (saved);
    reloaded.get();
    const auto reported = byProperty (reloaded.runSilence());
    ASSERT_EQ (reported.size(), kAllDefaults.size());
    for (const auto& [id, standard] : kAllDefaults)
    {
        const float expected = values.count (id) != 0 ? values.at (id) : standard;
        EXPECT_NEAR (reported.at (id), expected, 1e-4f * std::max (1.0f, std::abs (expected))) << id;
    }
}

// Noise through the plug-in with the lv2:enabled port on, off and on again: bypass follows
// the port, and the notify port stays silent throughout as nothing was asked or changed.
TEST_F (Lv2Plugin, EnabledPortBypassesWithoutReports)
{
    // The fixed seed gives the same noise on each run of the test.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    // Sets the port and runs the given number of blocks of noise. Events are added up over all of
    // them, but the deviation is reset for each block, so a transition after switching has the
    // earlier blocks to die away in.
    const auto deviationAfter = [&] (float enabled, int blocks) {
        host.enabled = enabled;
        float deviation = 0.0f;
        int events = 0;
        for (int b = 0; b < blocks; ++b)
        {
            std::vector<float> left (kBlock), right (kBlock);
            for (uint32_t i = 0; i < kBlock; ++i)
                left[i] = right[i] = noise (random);
            // run works in place, so the input has to be copied before the call.
            const auto dry = left;
            host.run (left.data(), right.data(), kBlock);
            events += host.lastEventCount;
            deviation = 0.0f;
            for (uint32_t i = 0; i < kBlock; ++i)
                deviation = std::max (deviation, std::abs (left[i] - dry[i]));
        }
        EXPECT_EQ (events, 0) << "notify port events with enabled = " << enabled;
        return deviation; // in the last block
    };

    // 40 blocks last about 427 ms, longer than the default delay of 250 ms, so echoes are part of
    // the last block. The 10 blocks of the next two calls give about 107 ms to settle.
    EXPECT_GT (deviationAfter (1.0f, 40), 0.05f);
    EXPECT_LT (deviationAfter (0.0f, 10), 1e-6f);
    EXPECT_GT (deviationAfter (1.0f, 10), 0.05f);
}

// A click with feedback leaves echoes ringing; deactivating and activating the instance starts
// it afresh, so silence in gives silence out, and a new click echoes with the values kept.
TEST_F (Lv2Plugin, ActivatingAgainStartsAfresh)
{
    host.freeWheeling = 1.0f; // the new delay takes effect at once
    host.set ("time", 100.0f);
    host.set ("feedback", 90.0f);
    host.runSilence();
    std::vector<float> left (kBlock, 0.0f), right (kBlock, 0.0f);
    left[0] = right[0] = 1.0f;
    host.run (left.data(), right.data(), kBlock);
    // Feeds silence and returns the highest magnitude on either channel, so anything above zero
    // comes from inside the plug-in. It overwrites left and right.
    const auto loudestOf = [&] (int blocks) {
        float loudest = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            host.run (left.data(), right.data(), kBlock);
            for (uint32_t i = 0; i < kBlock; ++i)
                loudest = std::max ({ loudest, std::abs (left[i]), std::abs (right[i]) });
        }
        return loudest;
    };
    // Shows that echoes are ringing, without which the silence after the restart would prove
    // nothing. At 100 ms they come every 4800 samples, so the 20 blocks, 10240 samples, take in
    // two.
    EXPECT_GT (loudestOf (20), 0.01f) << "no echoes to begin with";

    host.restart();
    // Compared with exactly zero over 20480 samples, more than four delay times: even a faint
    // remainder in the delay line fails.
    EXPECT_EQ (loudestOf (40), 0.0f) << "echoes outlive deactivate and activate";

    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    left[0] = right[0] = 1.0f;
    host.run (left.data(), right.data(), kBlock);
    EXPECT_GT (loudestOf (20), 0.01f) << "no echoes after activating again";

    // Only the sound is cleared by a restart; both settings have to survive it.
    host.get();
    const auto reported = byProperty (host.runSilence());
    EXPECT_NEAR (reported.at ("time"), 100.0f, 1e-2f);
    EXPECT_NEAR (reported.at ("feedback"), 90.0f, 1e-3f);
}

// A state text saved through the state interface comes back whole; one cut short (as by a
// damaged session file) is ignored.
TEST_F (Lv2Plugin, StateTextRoundTripsAndACutOneIsIgnored)
{
    host.set ("time", 500.0f);
    host.set ("feedback", 20.0f);
    host.runSilence();
    const auto saved = host.saveStateText();
    ASSERT_FALSE (saved.empty());

    host.set ("time", 800.0f);
    host.set ("feedback", 90.0f);
    host.runSilence();
    // One character less is enough to make the text invalid. The values set just before, 800 and
    // 90, have to stay, which shows that no part of the cut text was applied.
    EXPECT_NE (host.restoreStateText (saved.substr (0, saved.size() - 1)), LV2_STATE_SUCCESS);
    host.get();
    auto reported = byProperty (host.runSilence());
    EXPECT_NEAR (reported.at ("time"), 800.0f, 1e-2f);
    EXPECT_NEAR (reported.at ("feedback"), 90.0f, 1e-3f);

    EXPECT_EQ (host.restoreStateText (saved), LV2_STATE_SUCCESS);
    // Without a Get, as a successful restore reports by itself.
    reported = byProperty (host.runSilence());
    EXPECT_NEAR (reported.at ("time"), 500.0f, 1e-2f);
    EXPECT_NEAR (reported.at ("feedback"), 20.0f, 1e-3f);
}

// Damaged StateString texts (a negative or oversized byte count, no data, data that does not
// match the count): the restore fails, the host lives on and every setting stays.
struct TextCase
{
    // Becomes part of the gtest name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* text;
};

// Damaged state texts, by name.
const TextCase kDamagedStateTexts[] {
    { "MinusOne", "-1.AAAA" },
    { "MinusFive", "-5" },
    { "ThreeBillion", "3000000000" },
    { "ThreeBillionWithData", "3000000000.AAAA" },
    { "AboveIntMax", "2147483648.AAAA" },
    { "MinusFiveWithData", "-5.AAAA" },
    { "PlusSign", "+4.AAAAAA" },
    { "DataTooShort", "8.AAAA" },
    { "DataTooLong", "2.AAAAAAAA" },
    { "Space", "2.A A" },
    { "NotAscii", "2.AA\xc3\xa9" },
    { "NoCount", ".AAA" },
    { "NoDot", "4" },
    { "Empty", "" },
};

class Lv2DamagedState : public testing::TestWithParam<TextCase>
{};

// The settings differ from the defaults of 250 and 50, so a failed restore that reset the plug-in
// would be caught as well as one that took over part of the text.
TEST_P (Lv2DamagedState, IsIgnoredAsAWhole)
{
    lv2host::Host host (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock);
    ASSERT_TRUE (host.ready()) << host.error;
    host.set ("time", 500.0f);
    host.set ("feedback", 20.0f);
    host.runSilence();

    EXPECT_NE (host.restoreStateText (GetParam().text), LV2_STATE_SUCCESS);
    // Run before the Get, because reports here could only come from the restore.
    EXPECT_TRUE (host.runSilence().empty()) << "a damaged state is reported as restored";
    host.get();
    const auto reported = byProperty (host.runSilence());
    EXPECT_NEAR (reported.at ("time"), 500.0f, 1e-2f);
    EXPECT_NEAR (reported.at ("feedback"), 20.0f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P (Texts, Lv2DamagedState, testing::ValuesIn (kDamagedStateTexts),
                          [] (const auto& info) { return std::string (info.param.name); });

// With Sync on, a tempo the host sends once (as LV2 hosts do: when it changes) holds for the
// later blocks: 1/4 at 60 BPM puts the first echo of a click at 1 s, not at 120 BPM's 0.5 s.
struct TempoCase
{
    const char* name;
    // False sends the position in block 0 only, true in each block.
    bool everyBlock;
    // 0 stands for a stopped transport, in which the tempo still has to hold.
    float speed;
};

// By name: gtest would print the bytes, padding included.
void PrintTo (const TempoCase& c, std::ostream* out) { *out << c.name; }

class Lv2Tempo : public testing::TestWithParam<TempoCase>
{};

TEST_P (Lv2Tempo, SyncedDelayFollowsTheLastPosition)
{
    const auto& c = GetParam();
    lv2host::Host host (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock);
    ASSERT_TRUE (host.ready()) << host.error;
    host.freeWheeling = 1.0f; // a new delay takes effect in the block that brings it
    host.set ("sync", 1.0f);
    host.set ("note", 5.0f); // 1/4
    host.set ("feedback", 50.0f);
    // With Mix at 100 % the dry click is gone, so the loudest sample is the echo.
    host.set ("mix", 100.0f);

    // The click comes 8 blocks in, so a position sent once is already seven blocks old by then and
    // must have been remembered.
    constexpr uint32_t clickBlock = 8;
    // 1.6 s are 150 blocks, which makes 158 in all. From the click on that is 76800 samples: the
    // first echo at 48000 falls inside, a second at 96000 does not.
    const auto blocks = clickBlock + (uint32_t) (1.6 * kRate / kBlock);
    std::vector<float> out;
    for (uint32_t b = 0; b < blocks; ++b)
    {
        if (b == 0 || c.everyBlock)
        {
            lv2host::Host::Position position;
            position.beatsPerMinute = 60.0f;
            position.speed = c.speed;
            // The frame advances with the speed, so a stopped transport stays at 0. Rolling, block
            // 150 starts at frame 76800, which is beat 1.6, bar 0 and barBeat 1.6.
            position.frame = (int64_t) (b * kBlock * c.speed);
            position.beat = (double) position.frame / kRate; // one beat a second
            position.bar = (int64_t) (position.beat / 4.0);
            position.barBeat = (float) (position.beat - 4.0 * (double) position.bar);
            host.position (position);
        }
        std::vector<float> left (kBlock, 0.0f), right (kBlock, 0.0f);
        if (b == clickBlock)
            left[0] = right[0] = 1.0f;
        host.run (left.data(), right.data(), kBlock);
        // Collecting starts with the click block, so an index into out is the time since the
        // click.
        if (b >= clickBlock)
            out.insert (out.end(), left.begin(), left.end());
    }

    const auto echo = loudest (out);
    EXPECT_GT (std::abs (*echo), 0.05f);
    // 0.03 s is 1440 samples either way, far too little to let the 0.5 s of 120 BPM through.
    EXPECT_NEAR ((double) (echo - out.cbegin()) / kRate, 1.0, 0.03) << "the first echo is not a quarter note at 60 BPM";
}

INSTANTIATE_TEST_SUITE_P (Positions, Lv2Tempo,
                          testing::Values (TempoCase { "SentOnce", false, 1.0f },
                                           TempoCase { "SentEveryBlock", true, 1.0f },
                                           TempoCase { "SentOnceStopped", false, 0.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Whatever the order of restore and activate, and free-wheeling or not, the first block after
// activation runs with the restored settings: Mix 100 % leaves no dry click at the first
// sample, and Time 20 ms puts the echo at 960 samples (not at the default 250 ms).
struct ActivationCase
{
    const char* name;
    // True restores into an instance that has not been activated yet, false into one already
    // active.
    bool restoreBeforeActivate;
    float freeWheeling;
};

// By name: gtest would print the bytes, padding included.
void PrintTo (const ActivationCase& c, std::ostream* out) { *out << c.name; }

class Lv2Activation : public testing::TestWithParam<ActivationCase>
{};

TEST_P (Lv2Activation, FirstBlockRunsWithTheRestoredSettings)
{
    const auto& c = GetParam();
    // The text is all that leaves the inner scope; the source instance is gone before the second
    // one is made.
    std::string state;
    {
        lv2host::Host source (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock);
        ASSERT_TRUE (source.ready()) << source.error;
        source.set ("mix", 100.0f);
        source.set ("time", 20.0f);
        source.runSilence();
        state = source.saveStateText();
    }
    ASSERT_FALSE (state.empty());

    // Built without activation so that the case decides when activate() is called. Both orders
    // come before the first run.
    lv2host::Host host (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock, false);
    ASSERT_TRUE (host.ready()) << host.error;
    host.freeWheeling = c.freeWheeling;
    if (! c.restoreBeforeActivate)
        host.activate();
    ASSERT_EQ (host.restoreStateText (state), LV2_STATE_SUCCESS);
    if (c.restoreBeforeActivate)
        host.activate();

    std::vector<float> out;
    // 4 blocks are 2048 samples, enough for the echo at 960 but far short of the default delay's
    // 12000.
    for (int b = 0; b < 4; ++b)
    {
        std::vector<float> left (kBlock, 0.0f), right (kBlock, 0.0f);
        if (b == 0)
            left[0] = right[0] = 1.0f;
        host.run (left.data(), right.data(), kBlock);
        out.insert (out.end(), left.begin(), left.end());
    }

    EXPECT_LT (std::abs (out[0]), 1e-3f) << "dry click at the first sample: Mix is not in force";
    // Starts at sample 1, so the echo is searched apart from the dry click checked above.
    const auto echo = loudest (out, 1);
    EXPECT_GT (std::abs (*echo), 0.05f) << "no echo within " << out.size() << " samples";
    // 20 ms is sample 960, with 96 samples allowed either way.
    EXPECT_NEAR ((double) (echo - out.cbegin()), 0.02 * kRate, 0.002 * kRate) << "the echo is not at Time 20 ms";
}

INSTANTIATE_TEST_SUITE_P (Orders, Lv2Activation,
                          testing::Values (ActivationCase { "RestoreThenActivate", true, 0.0f },
                                           ActivationCase { "ActivateThenRestore", false, 0.0f },
                                           ActivationCase { "RestoreThenActivateFreeWheeling", true, 1.0f },
                                           ActivationCase { "ActivateThenRestoreFreeWheeling", false, 1.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

// bufsz:maxBlockLength below 1 refuses the instance; a huge one still gives a working instance,
// which also runs a block longer than it prepares for.
struct BlockLengthCase
{
    const char* name;
    // Announced to the plug-in as it is; the test's own blocks do not follow it.
    int32_t maxBlock;
    bool accepted;
};

// By name: gtest would print the bytes, padding included.
void PrintTo (const BlockLengthCase& c, std::ostream* out) { *out << c.name; }

class Lv2BlockLength : public testing::TestWithParam<BlockLengthCase>
{};

TEST_P (Lv2BlockLength, RefusedOrWorking)
{
    const auto& c = GetParam();
    lv2host::Host host (TAMBREL_LV2_BUNDLE, kUri, kRate, c.maxBlock);
    // Refusal is the expected result for some cases. Those end here, as run needs an instance.
    ASSERT_EQ (host.ready(), c.accepted) << host.error;
    if (! c.accepted)
        return;

    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    // Two ordinary blocks, then 70000 frames in one call; each has to come out finite and
    // processed.
    for (const uint32_t frames : { kBlock, kBlock, 70000u })
    {
        std::vector<float> left (frames), right (frames);
        for (uint32_t i = 0; i < frames; ++i)
            left[i] = right[i] = noise (random);
        const auto dry = left;
        host.run (left.data(), right.data(), frames);
        float deviation = 0.0f;
        for (uint32_t i = 0; i < frames; ++i)
        {
            // Checked sample by sample ahead of the maximum, because std::max would pass over a
            // NaN and keep the earlier deviation.
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "sample " << i << " of " << frames;
            deviation = std::max (deviation, std::abs (left[i] - dry[i]));
        }
        EXPECT_GT (deviation, 0.05f) << frames << " frames passed through unprocessed";
    }
}

INSTANTIATE_TEST_SUITE_P (Lengths, Lv2BlockLength,
                          testing::Values (BlockLengthCase { "MinusOne", -1, false },
                                           BlockLengthCase { "Zero", 0, false },
                                           BlockLengthCase { "TwoToThe30", 1 << 30, true },
                                           BlockLengthCase { "Int32Max", std::numeric_limits<int32_t>::max(), true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Quotes a path for the shell, so that spaces in it do no harm. The string must not contain a
// single quote itself.
std::string quoted (const std::string& s) { return "'" + s + "'"; }

// The demo rendered by the LV2 in a free-wheeling lilv host equals the renderer's output
// through the VST3 within one step of its 24-bit file.
TEST (Lv2Render, FreewheelDemoMatchesTheVst3Render)
{
    namespace fs = std::filesystem;
    const fs::path dir = TAMBREL_LV2_TEST_DIR;
    fs::create_directories (dir);
    const auto dry = (dir / "demo-dry.wav").string(), wet = (dir / "demo-vst3.wav").string();
    const std::string launcher = TAMBREL_RENDER_LAUNCHER;
    // The launcher, if there is one, goes in front unquoted, so it can consist of a command with
    // arguments.
    const std::string render = (launcher.empty() ? "" : launcher + " ") + quoted (TAMBREL_RENDER) + " --plugin "
                               + quoted (TAMBREL_VST3_BUNDLE);
    // The first command writes the dry demo, the second renders it with four settings. Each must
    // succeed before the next step, as later ones read its file.
    ASSERT_EQ (std::system ((render + " --make-demo " + quoted (dry) + " > /dev/null").c_str()), 0);
    ASSERT_EQ (std::system ((render + " --set time=375 --set feedback=70 --set depth=0.6 --set mix=45 " + quoted (dry)
                             + " " + quoted (wet) + " > /dev/null")
                                .c_str()),
               0);

    const auto input = lv2host::readWav (dry), expected = lv2host::readWav (wet);
    ASSERT_EQ (input.channels.size(), 2u);
    ASSERT_EQ (expected.channels.size(), 2u);
    const size_t total = expected.channels[0].size();
    // The render has to be longer than its input, so the comparison also covers the echoes that
    // ring on after the demo ends.
    ASSERT_GT (total, input.channels[0].size());

    // Takes the rate from the file, not kRate, since the delay in samples depends on it.
    lv2host::Host host (TAMBREL_LV2_BUNDLE, kUri, input.sampleRate, kBlock);
    ASSERT_TRUE (host.ready()) << host.error;
    host.freeWheeling = 1.0f;
    // The same four values as on the renderer's command line; changing one side alone breaks the
    // comparison.
    host.set ("time", 375.0f);
    host.set ("feedback", 70.0f);
    host.set ("depth", 0.6f);
    host.set ("mix", 45.0f);

    // Sized to the render and filled with zeros, so the part after the demo is silence fed to the
    // plug-in.
    std::vector<float> left (total, 0.0f), right (total, 0.0f);
    std::copy (input.channels[0].begin(), input.channels[0].end(), left.begin());
    std::copy (input.channels[1].begin(), input.channels[1].end(), right.begin());
    for (size_t start = 0; start < total; start += kBlock)
    {
        // The last block may be shorter: 1300 samples would run as 512, 512 and 276.
        const auto n = (uint32_t) std::min<size_t> (kBlock, total - start);
        host.run (left.data() + start, right.data() + start, n);
    }

    // One step of a signed 24-bit sample, whose full scale is 2 to the power of 23, or 8388608.
    const float step = 1.0f / 8388608.0f;
    size_t worstAt = 0;
    float worst = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < total; ++i)
        for (const auto& [got, want] :
             { std::pair { left[i], expected.channels[0][i] }, std::pair { right[i], expected.channels[1][i] } })
        {
            peak = std::max (peak, std::abs (want));
            if (std::abs (got - want) > worst)
            {
                // The difference and its position are kept together, so a failure tells where the
                // two renders part most.
                worst = std::abs (got - want);
                worstAt = i;
            }
        }
    // Guards against two silent renders, which would match perfectly.
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (worst, step) << "largest difference " << worst / step << " steps at sample " << worstAt;

    // The settings are asked for after the render, to show that they held to its end.
    host.get();
    const auto reported = byProperty (host.runSilence());
    EXPECT_NEAR (reported.at ("time"), 375.0f, 1e-2f);
    EXPECT_NEAR (reported.at ("feedback"), 70.0f, 1e-3f);
    EXPECT_NEAR (reported.at ("depth"), 0.6f, 1e-5f);
    EXPECT_NEAR (reported.at ("mix"), 45.0f, 1e-3f);
}
} // namespace

namespace
{
// Sessions saved by earlier versions, as an LV2 host hands back the plug-in's state text: every
// value the document holds comes back (bypass is the enabled port's, not the state's).
TEST (Lv2OldSessions, RestoreToTheValuesTheyWereSavedWith)
{
    const auto sessions = lv2host::savedSessions (TAMBREL_SESSION_FIXTURES);
    // Without a lower bound an empty folder would pass, as the loop would have nothing to check.
    EXPECT_GE (sessions.size(), 28u);
    for (const auto& session : sessions)
    {
        SCOPED_TRACE (session.name);
        // A new instance for each session, so no value left by the one before can hide a setting
        // that was not restored.
        lv2host::Host host { TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock };
        ASSERT_TRUE (host.ready()) << host.error;
        ASSERT_EQ (host.restoreStateText (session.stateText), LV2_STATE_SUCCESS);
        const auto reported = lv2host::reportedValues (host);
        // The documents hold the 9 older properties only. This also catches an .xml that is
        // missing or no longer fits the pattern in savedSessions.
        EXPECT_EQ (session.values.size(), kDefaults.size());
        for (const auto& [id, value] : session.values)
        {
            // Stops before at(), which would throw for a property that was not reported.
            ASSERT_EQ (reported.count (id), 1u) << id;
            // A relative part for large values and a fixed one for zero: 250 allows about 0.0025,
            // while 0 allows 0.000001.
            EXPECT_NEAR (reported.at (id), value, std::abs (value) * 1e-5f + 1e-6f) << id;
        }
    }
}
} // namespace
