#pragma once

// A small LV2 host on lilv: loads one bundle, instantiates the plug-in with the features it
// requires, talks to it with patch messages on its control port and runs it block by block.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lv2host
{
// The host's urid:map and urid:unmap.
class UridMap
{
public:
    UridMap();
    LV2_URID map (const std::string& uri);
    std::string unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// One patch:Set the plug-in wrote to its notify port.
struct Report
{
    std::string property;
    float value = 0.0f;
};

// What the host offers beside urid:map and urid:unmap.
struct Offer
{
    bool optionsAndBoundedBlockLength = true;
    bool changeRequest = false; // KXStudio's control-input-port change request
};

class Host
{
public:
    // `maxBlock` is announced as bufsz:maxBlockLength; the instance is activated unless
    // `activateNow` is false.
    Host (const std::string& bundleDirectory, const std::string& pluginUri, double sampleRate, int32_t maxBlock,
          bool activateNow = true, Offer offer = {});
    ~Host();
    Host (const Host&) = delete;
    Host& operator= (const Host&) = delete;

    // The description was found and an instance made; otherwise `error` says why not.
    bool ready() const { return instance != nullptr; }
    std::string error;

    LilvWorld* world() const { return lilvWorld; }
    LilvInstance* lilvInstance() const { return instance; }
    UridMap& uridMap() { return urids; }
    const LilvPlugin* plugin() const { return lilvPlugin; }
    std::string propertyUri (const std::string& id) const { return uri + ":" + id; }
    // The URIs of the features the host offers the plug-in.
    static std::vector<std::string> offeredFeatures();

    // Messages sent with the next run: patch:Set of a property in its own units; patch:Get of
    // one property, or of all for an empty id.
    void set (const std::string& id, float value);
    void get (const std::string& id = {});

    float enabled = 1.0f;
    float freeWheeling = 0.0f;

    // The plug-in's other control input ports by symbol, connected, each starting at its
    // lv2:default as lilv reads it; tests write them between runs.
    std::map<std::string, float> controls;
    std::map<std::string, float> defaults;
    uint32_t portIndex (const std::string& symbol) const;

    // Change requests the plug-in made through the extension, (port index, value), oldest first.
    std::vector<std::pair<uint32_t, float>> changeRequests;

    // Runs one block in place on two channels and returns the patch:Set reports of that block.
    std::vector<Report> run (float* left, float* right, uint32_t frames);
    std::vector<Report> runSilence (uint32_t frames = 512);
    // Every event on the notify port in the last run, reports or not.
    int lastEventCount = 0;

    // Deactivates and activates the instance, as hosts do to start it afresh.
    void restart();
    void activate();

    // A time:Position sent with the next run.
    struct Position
    {
        float beatsPerMinute = 120.0f, speed = 1.0f, barBeat = 0.0f, beatsPerBar = 4.0f;
        int64_t frame = 0, bar = 0;
        double beat = 0.0;
        int32_t beatUnit = 4;
    };
    void position (const Position& p) { pendingPosition = p; }

    // The plug-in's state through its state interface, as the text of its one property; a
    // restore reports the interface's status.
    std::string saveStateText();
    LV2_State_Status restoreStateText (const std::string& text);

    // Through lilv: the state with the control ports' values, restored as lilv does (the
    // plug-in's restore first, then the port values).
    LilvState* saveState();
    void restoreState (const LilvState* state);

private:
    void connect (const char* symbol, void* data);
    std::vector<Report> readNotifications();

    std::string uri;
    UridMap urids;
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
    LilvInstance* instance = nullptr;

    int32_t maxBlockLength = 0, minBlockLength = 0, sequenceSize = 0;
    float sampleRateOption = 0.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;

    struct Message
    {
        LV2_URID kind = 0;
        std::string id;
        float value = 0.0f;
    };
    std::vector<Message> pending;
    std::optional<Position> pendingPosition;
    bool active = false;

    struct ChangeRequestFeature
    {
        void* handle;
        int (*requestChange) (void* handle, uint32_t index, float value);
    } changeRequestFeature {};

    std::vector<uint64_t> controlBuffer, notifyBuffer;
    float latency = 0.0f;
};

// Every property's value as the plug-in reports it after a patch:Get.
std::map<std::string, float> reportedValues (Host& host);

// A session an earlier version saved: its LV2 state text and the values of its parameters
// (bypass left out: it is the enabled port's).
struct SavedSession
{
    std::string name;
    std::string stateText;
    std::map<std::string, float> values;
};
std::vector<SavedSession> savedSessions (const std::string& folder);
} // namespace lv2host
