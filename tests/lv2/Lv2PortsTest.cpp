// The parameters as LV2 control ports in a lilv host: what the description says about each,
// which port values count (only moved ports), how they meet patch:Set and restored states,
// hosts without options or a bounded block length, and the change-request extension.
#include "Lv2Host.h"

#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::string kUri = "https://orlavine.example/plugins/tambrel";
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;

using lv2host::reportedValues;

float reported (lv2host::Host& host, const std::string& id) { return reportedValues (host).at (id); }

// Every parameter but bypass, in host order.
std::vector<const params::Parameter*> portParameters()
{
    std::vector<const params::Parameter*> out;
    for (const auto& p : params::kParameters)
        if (std::string (p.id) != params::kBypass)
            out.push_back (&p);
    return out;
}

// An impulse through the plug-in: the index of the loudest sample from `from` on.
size_t loudestFrom (const std::vector<float>& out, size_t from)
{
    return (size_t) (std::max_element (out.begin() + (long) from, out.end(),
                                       [] (float a, float b) { return std::abs (a) < std::abs (b); })
                     - out.begin());
}

std::vector<float> impulseResponse (lv2host::Host& host, size_t frames, uint32_t block = kBlock)
{
    std::vector<float> left (frames, 0.0f), right (frames, 0.0f);
    left[0] = right[0] = 0.5f;
    for (size_t start = 0; start < frames; start += block)
    {
        const auto n = (uint32_t) std::min<size_t> (block, frames - start);
        host.run (left.data() + start, right.data() + start, n);
    }
    return left;
}

struct Lv2Ports : testing::Test
{
    void SetUp() override { ASSERT_TRUE (host.ready()) << host.error; }

    lv2host::Host host { TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock };
};

bool hasProperty (lv2host::Host& host, const LilvPort* port, const char* property)
{
    LilvNode* node = lilv_new_uri (host.world(), property);
    const bool has = lilv_port_has_property (host.plugin(), port, node);
    lilv_node_free (node);
    return has;
}

const char* unitUriFor (const std::string& unit)
{
    if (unit == "ms")
        return LV2_UNITS__ms;
    if (unit == "%")
        return LV2_UNITS__pc;
    if (unit == "dB")
        return LV2_UNITS__db;
    if (unit == "m")
        return LV2_UNITS__m;
    if (unit == "mm")
        return LV2_UNITS__mm;
    if (unit == "Hz")
        return LV2_UNITS__hz;
    return nullptr;
}

// Each parameter's port as the table has it: after the enabled port in host order, its id as
// symbol, range and default in plain units, its kind and unit, logarithmic where skewed, a
// trigger where momentary.
TEST_F (Lv2Ports, EveryParameterButBypassIsAControlPortInHostOrder)
{
    LilvNode* enabledSymbol = lilv_new_string (host.world(), "enabled");
    const auto enabledIndex = lilv_port_get_index (host.plugin(),
                                                   lilv_plugin_get_port_by_symbol (host.plugin(), enabledSymbol));
    lilv_node_free (enabledSymbol);
    EXPECT_EQ (lilv_plugin_get_num_ports (host.plugin()), enabledIndex + 1 + portParameters().size());

    LilvNode* unitPredicate = lilv_new_uri (host.world(), LV2_UNITS__unit);
    uint32_t index = enabledIndex + 1;
    for (const auto* p : portParameters())
    {
        SCOPED_TRACE (p->id);
        const LilvPort* port = lilv_plugin_get_port_by_index (host.plugin(), index++);
        ASSERT_NE (port, nullptr);
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (host.plugin(), port)), p->id);
        LilvNode* name = lilv_port_get_name (host.plugin(), port);
        EXPECT_STREQ (lilv_node_as_string (name), p->name);
        lilv_node_free (name);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (host.plugin(), port, &def, &min, &max);
        ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr);
        EXPECT_FLOAT_EQ (lilv_node_as_float (def), p->defaultValue);
        EXPECT_FLOAT_EQ (lilv_node_as_float (min), p->minValue);
        EXPECT_FLOAT_EQ (lilv_node_as_float (max), p->maxValue);
        for (auto* n : { def, min, max })
            lilv_node_free (n);

        EXPECT_EQ (hasProperty (host, port, LV2_CORE__toggled), p->kind == params::Kind::Switch);
        EXPECT_EQ (hasProperty (host, port, LV2_CORE__integer), p->kind == params::Kind::Choice);
        EXPECT_EQ (hasProperty (host, port, LV2_CORE__enumeration), p->kind == params::Kind::Choice);
        EXPECT_EQ (hasProperty (host, port, LV2_PORT_PROPS__logarithmic), p->skew != 1.0f);
        // Tap acts once per press: hosts reset its port after each run.
        EXPECT_EQ (hasProperty (host, port, LV2_PORT_PROPS__trigger), std::string (p->id) == params::kTap);

        LilvScalePoints* points = lilv_port_get_scale_points (host.plugin(), port);
        EXPECT_EQ (points != nullptr ? (int) lilv_scale_points_size (points) : 0, p->numChoices);
        if (points != nullptr)
            lilv_scale_points_free (points);

        LilvNodes* units = lilv_port_get_value (host.plugin(), port, unitPredicate);
        const char* expectedUnit = unitUriFor (p->unit);
        if (expectedUnit == nullptr)
            EXPECT_EQ (units != nullptr ? lilv_nodes_size (units) : 0u, 0u) << p->unit;
        else
        {
            ASSERT_NE (units, nullptr) << p->unit;
            EXPECT_STREQ (lilv_node_as_uri (lilv_nodes_get_first (units)), expectedUnit);
        }
        lilv_nodes_free (units);
    }
    lilv_node_free (unitPredicate);
}

TEST_F (Lv2Ports, OnlyUridMapIsRequired)
{
    LilvNodes* required = lilv_plugin_get_required_features (host.plugin());
    std::vector<std::string> names;
    LILV_FOREACH (nodes, i, required)
    names.emplace_back (lilv_node_as_string (lilv_nodes_get (required, i)));
    lilv_nodes_free (required);
    EXPECT_EQ (names, std::vector<std::string> { "http://lv2plug.in/ns/ext/urid#map" });
}

// A host that offers neither options nor a bounded block length gets an instance that runs
// blocks of any length, longer than it prepared for in pieces, as one that announced them.
TEST (Lv2PortsMinimalHost, RunsLongBlocksLikeAnAnnouncingHost)
{
    lv2host::Host minimal (TAMBREL_LV2_BUNDLE, kUri, kRate, 0, true, { false, false });
    lv2host::Host announcing (TAMBREL_LV2_BUNDLE, kUri, kRate, 10000);
    ASSERT_TRUE (minimal.ready()) << minimal.error;
    ASSERT_TRUE (announcing.ready()) << announcing.error;
    for (auto* h : { &minimal, &announcing })
        h->controls["time"] = 300.0f;

    const auto a = impulseResponse (minimal, 40000, 10000);
    const auto b = impulseResponse (announcing, 40000, 10000);
    float worst = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
    {
        worst = std::max (worst, std::abs (a[i] - b[i]));
        peak = std::max (peak, std::abs (b[i]));
    }
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (worst, 1e-6f);
    const auto echo = loudestFrom (a, 1000);
    EXPECT_NEAR ((double) echo, 0.3 * kRate, 0.002 * kRate);
}

// Ports set before the first block are in force in it: set before activating, or after
// activating and before the first run (as lv2file does).
class Lv2PortsFirstBlock : public testing::TestWithParam<bool>
{};

TEST_P (Lv2PortsFirstBlock, SoundsWithThePortValues)
{
    const bool beforeActivating = GetParam();
    lv2host::Host host (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock, false);
    ASSERT_TRUE (host.ready()) << host.error;
    if (! beforeActivating)
        host.activate();
    host.controls["time"] = 700.0f;
    host.controls["mix"] = 100.0f;
    if (beforeActivating)
        host.activate();

    const auto out = impulseResponse (host, 48000);
    EXPECT_LT (std::abs (out[0]), 1e-3f) << "dry sound at Mix 100 %";
    EXPECT_NEAR ((double) loudestFrom (out, 100), 0.7 * kRate, 0.002 * kRate);
    const auto values = reportedValues (host);
    EXPECT_NEAR (values.at ("time"), 700.0f, 1e-2f);
    EXPECT_NEAR (values.at ("mix"), 100.0f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P (Orders, Lv2PortsFirstBlock, testing::Values (true, false),
                          [] (const auto& info) { return info.param ? "BeforeActivating" : "AfterActivating"; });

// What each port value becomes: clamped into range, the switch and the note as the table's
// kinds read them; NaN keeps the value before it.
struct PortValueCase
{
    const char* name;
    const char* id;
    float portValue;
    float expected;
};

class Lv2PortValue : public testing::TestWithParam<PortValueCase>
{};

TEST_P (Lv2PortValue, IsAppliedAsTheParameterReadsIt)
{
    const auto& c = GetParam();
    lv2host::Host host (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock);
    ASSERT_TRUE (host.ready()) << host.error;
    host.runSilence();
    host.controls[c.id] = c.portValue;
    host.runSilence();
    const auto* p = params::find (c.id);
    ASSERT_NE (p, nullptr);
    EXPECT_NEAR (reported (host, c.id), c.expected, 1e-4f * (p->maxValue - p->minValue));
}

INSTANTIATE_TEST_SUITE_P (
    Values, Lv2PortValue,
    testing::Values (PortValueCase { "TimeInRange", "time", 375.0f, 375.0f },
                     PortValueCase { "TimeAboveMax", "time", 5000.0f, 2000.0f },
                     PortValueCase { "TimeBelowMin", "time", -20.0f, 15.0f },
                     PortValueCase { "TimeInfinite", "time", std::numeric_limits<float>::infinity(), 2000.0f },
                     PortValueCase { "TimeNaN", "time", std::numeric_limits<float>::quiet_NaN(), 250.0f },
                     PortValueCase { "SyncOn", "sync", 1.0f, 1.0f },
                     PortValueCase { "SyncAboveMax", "sync", 7.0f, 1.0f },
                     PortValueCase { "NoteThree", "note", 3.0f, 3.0f },
                     PortValueCase { "NoteAboveMax", "note", 20.0f, 8.0f },
                     PortValueCase { "NoteBetween", "note", 6.4f, 6.0f },
                     PortValueCase { "FeedbackAboveMax", "feedback", 120.0f, 95.0f },
                     PortValueCase { "OutputBelowMin", "output", -40.0f, -12.0f },
                     PortValueCase { "DepthNaN", "depth", std::numeric_limits<float>::quiet_NaN(), 0.4f },
                     PortValueCase { "FizzInRange", "fizz", 0.1f, 0.1f }),
    [] (const auto& info) { return std::string (info.param.name); });

// NaN after a value keeps that value; the next real value counts again.
TEST_F (Lv2Ports, NanKeepsTheLastAppliedValue)
{
    host.controls["feedback"] = 70.0f;
    host.runSilence();
    host.controls["feedback"] = std::numeric_limits<float>::quiet_NaN();
    host.runSilence();
    EXPECT_NEAR (reported (host, "feedback"), 70.0f, 1e-3f);
    host.controls["feedback"] = 20.0f;
    host.runSilence();
    EXPECT_NEAR (reported (host, "feedback"), 20.0f, 1e-3f);
}

// A patch:Set for an old property URI still works; a port that does not move does not undo
// it, one that moves wins; a message and a port move in the same block both count.
TEST_F (Lv2Ports, PatchSetAlongsidePorts)
{
    host.set ("time", 500.0f);
    host.runSilence();
    for (int i = 0; i < 4; ++i)
        host.runSilence();
    EXPECT_NEAR (reported (host, "time"), 500.0f, 1e-2f);

    host.controls["time"] = 420.0f;
    host.runSilence();
    EXPECT_NEAR (reported (host, "time"), 420.0f, 1e-2f);

    host.controls["feedback"] = 30.0f;
    host.set ("mix", 70.0f);
    host.runSilence();
    const auto values = reportedValues (host);
    EXPECT_NEAR (values.at ("feedback"), 30.0f, 1e-3f);
    EXPECT_NEAR (values.at ("mix"), 70.0f, 1e-3f);
}

std::string stateWith (const std::map<std::string, float>& values)
{
    lv2host::Host maker (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock);
    for (const auto& [id, v] : values)
        maker.set (id, v);
    maker.runSilence();
    return maker.saveStateText();
}

// A state restored while the ports sit at their defaults (an old session, whose host had no
// such ports) stands, block after block; the first port the host moves wins.
TEST_F (Lv2Ports, StateWithPortsAtDefaultStands)
{
    const auto text = stateWith ({ { "time", 600.0f }, { "feedback", 80.0f }, { "note", 2.0f } });
    ASSERT_FALSE (text.empty());
    ASSERT_EQ (host.restoreStateText (text), LV2_STATE_SUCCESS);
    for (int i = 0; i < 5; ++i)
        host.runSilence();
    auto values = reportedValues (host);
    EXPECT_NEAR (values.at ("time"), 600.0f, 1e-2f);
    EXPECT_NEAR (values.at ("feedback"), 80.0f, 1e-3f);
    EXPECT_NEAR (values.at ("note"), 2.0f, 1e-6f);

    host.controls["feedback"] = 10.0f;
    host.runSilence();
    values = reportedValues (host);
    EXPECT_NEAR (values.at ("feedback"), 10.0f, 1e-3f);
    EXPECT_NEAR (values.at ("time"), 600.0f, 1e-2f);
}

// Saved through lilv with the port values: a port still at its default keeps the state's
// value; a port the host had moved (and that went stale when the state changed by message)
// is a moved port and wins, as after any restore.
TEST (Lv2PortsLilvState, StalePortsAtDefaultAndMoved)
{
    // The state belongs to the maker's lilv world, which outlives it.
    lv2host::Host maker (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock);
    ASSERT_TRUE (maker.ready()) << maker.error;
    maker.controls["mix"] = 55.0f;
    maker.runSilence();
    maker.set ("mix", 65.0f); // the port stays at 55: stale
    maker.set ("time", 640.0f); // the port stays at its default
    maker.runSilence();
    LilvState* saved = maker.saveState();
    ASSERT_NE (saved, nullptr);

    {
        lv2host::Host host (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock);
        ASSERT_TRUE (host.ready()) << host.error;
        host.restoreState (saved);
        EXPECT_FLOAT_EQ (host.controls.at ("mix"), 55.0f);
        EXPECT_FLOAT_EQ (host.controls.at ("time"), host.defaults.at ("time"));
        host.runSilence();
        const auto values = reportedValues (host);
        EXPECT_NEAR (values.at ("time"), 640.0f, 1e-2f);
        EXPECT_NEAR (values.at ("mix"), 55.0f, 1e-3f);
    }
    lilv_state_free (saved);
}

// The defaults a host reads from the description are the baseline exactly: a host that
// writes them into the ports changes nothing the state set.
TEST_F (Lv2Ports, DefaultsReadFromTheDescriptionAreNotMoves)
{
    const auto text = stateWith ({ { "time", 900.0f }, { "depth", 0.8f }, { "fizz", 0.15f }, { "size", 2.0f } });
    ASSERT_EQ (host.restoreStateText (text), LV2_STATE_SUCCESS);
    for (auto& [symbol, value] : host.controls)
        value = host.defaults.at (symbol);
    host.runSilence();
    const auto values = reportedValues (host);
    EXPECT_NEAR (values.at ("time"), 900.0f, 1e-2f);
    EXPECT_NEAR (values.at ("depth"), 0.8f, 1e-5f);
    EXPECT_NEAR (values.at ("fizz"), 0.15f, 1e-6f);
    EXPECT_NEAR (values.at ("size"), 2.0f, 1e-5f);
}

// Sessions saved before the ports existed, restored with every port at its default: each
// value the document holds is in force, and stays so while the blocks run.
TEST (Lv2OldSessionsPortView, PortsAtDefaultKeepTheSavedValues)
{
    const auto sessions = lv2host::savedSessions (TAMBREL_SESSION_FIXTURES);
    EXPECT_GE (sessions.size(), 28u);
    for (const auto& session : sessions)
    {
        SCOPED_TRACE (session.name);
        lv2host::Host host { TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock, false };
        ASSERT_TRUE (host.ready()) << host.error;
        ASSERT_EQ (host.restoreStateText (session.stateText), LV2_STATE_SUCCESS);
        host.activate();
        for (int i = 0; i < 3; ++i)
            host.runSilence();
        const auto values = reportedValues (host);
        // saved at version 1: every port parameter of that version is named; the later ones
        // are at their neutral values
        std::size_t versionOne = 0;
        for (const auto* p : portParameters())
            if (p->sinceVersion == 1)
                ++versionOne;
            else
                EXPECT_NEAR (values.at (p->id), p->neutralValue, 1e-6f) << p->id;
        EXPECT_EQ (session.values.size(), versionOne);
        for (const auto& [id, value] : session.values)
        {
            EXPECT_NEAR (values.at (id), value, std::abs (value) * 1e-5f + 1e-6f) << id;
            EXPECT_EQ (host.controls.at (id), host.defaults.at (id)) << id;
        }
    }
}

// A host offering the change request hears of changes made inside the plug-in (a restored
// state) with the new values; its own port moves and the echo of a request are not requested
// back.
TEST (Lv2PortsChangeRequest, RestoredStateIsRequestedAndHostMovesAreNotEchoed)
{
    lv2host::Host host (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock, true, { true, true });
    ASSERT_TRUE (host.ready()) << host.error;
    host.runSilence();
    EXPECT_TRUE (host.changeRequests.empty());

    const auto text = stateWith ({ { "time", 610.0f }, { "sync", 1.0f } });
    ASSERT_EQ (host.restoreStateText (text), LV2_STATE_SUCCESS);
    host.runSilence();
    std::map<uint32_t, float> requested;
    for (const auto& [index, value] : host.changeRequests)
        requested[index] = value;
    EXPECT_EQ (requested.size(), 2u);
    EXPECT_NEAR (requested[host.portIndex ("time")], 610.0f, 1e-2f);
    EXPECT_FLOAT_EQ (requested[host.portIndex ("sync")], 1.0f);

    // The host follows the requests; that is not a move, and nothing more is requested.
    host.changeRequests.clear();
    host.controls["time"] = requested[host.portIndex ("time")];
    host.controls["sync"] = 1.0f;
    host.runSilence();
    host.runSilence();
    EXPECT_TRUE (host.changeRequests.empty());

    host.controls["feedback"] = 12.0f;
    host.controls["note"] = 7.0f;
    host.runSilence();
    host.runSilence();
    EXPECT_TRUE (host.changeRequests.empty());
    const auto values = reportedValues (host);
    EXPECT_NEAR (values.at ("feedback"), 12.0f, 1e-3f);
    EXPECT_NEAR (values.at ("time"), 610.0f, 1e-2f);
}
} // namespace

// Two presses of the Tap port, 320 ms apart, with Sync on: the echoes follow the tapped time
// at once (free-wheeling, a block takes up the filter it asks for), and the plug-in reports
// the tapped Time with Sync off once its message thread has written them.
TEST_F (Lv2Ports, TapPortSetsTheEchoTimeAndReportsIt)
{
    constexpr int kApartBlocks = 30; // 15360 samples
    host.freeWheeling = 1.0f;
    host.controls["sync"] = 1.0f;
    host.controls["mix"] = 100.0f;
    host.controls["feedback"] = 5.0f;
    for (int block = 0; block <= kApartBlocks + 10; ++block)
    {
        // as a host drives a trigger port: on for one run, then back to the default
        host.controls["tap"] = block == 0 || block == kApartBlocks ? 1.0f : 0.0f;
        host.runSilence();
    }
    const auto out = impulseResponse (host, 20000);
    EXPECT_NEAR ((double) loudestFrom (out, 100), kApartBlocks * kBlock, 0.002 * kRate);

    std::map<std::string, float> values;
    for (int tries = 0; tries < 500; ++tries)
    {
        values = reportedValues (host);
        if (std::abs (values.at ("time") - 320.0f) < 0.01f && values.at ("sync") == 0.0f)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_NEAR (values.at ("time"), 320.0f, 0.01f);
    EXPECT_EQ (values.at ("sync"), 0.0f);
}
