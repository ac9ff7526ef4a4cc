/*
 * Drives one LV2 plug-in instance through lilv from plain C++ calls. The constructor builds the
 * options and features, instantiates the plug-in and connects its control and atom ports to
 * members of the Host, so a control input has whatever value that member holds when a block runs.
 * Calls to set, get and position only queue; run writes the queue into the control buffer as
 * atoms, processes the audio and returns what the notify buffer then holds. State travels either
 * through lilv together with the control values, or as text straight through the plug-in's state
 * interface.
 */
#include "Lv2Host.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

namespace lv2host
{
namespace
{
// Size of each atom buffer, 65536 bytes. They are allocated as 8192 uint64_t so that atoms start
// on the 64-bit boundary LV2 asks for.
constexpr size_t kAtomBufferBytes = 64 * 1024;
} // namespace

// Both features carry this object's address as their handle, and captureless lambdas lead the C
// calls back to it. A UridMap must therefore stay where it was built once a plug-in holds its
// features.
UridMap::UridMap()
{
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridMap*> (handle)->map (uri);
    };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) -> const char* {
        auto& self = *static_cast<UridMap*> (handle);
        // URIDs count from 1 while uris counts from 0, and LV2 keeps 0 for no URID. Zero, or a
        // number not handed out yet, gives null.
        return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
    };
}

// Gives each distinct URI one number for the life of the map. The id offered to emplace is the
// next free one: with two URIs stored, a new one gets 3 and lands at uris[2]. For a known URI
// emplace changes nothing and the earlier id is returned. ids and uris must grow together, or
// unmap would look up the wrong string.
LV2_URID UridMap::map (const std::string& uri)
{
    const auto [it, added] = ids.emplace (uri, (LV2_URID) uris.size() + 1);
    if (added)
        uris.push_back (uri);
    return it->second;
}

std::string UridMap::unmap (LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : std::string();
}

// A fixed list that matches a Host built with the default Offer: it does not shrink when the
// options are switched off, and the change request is not in it. Keep it in step with featureList
// in the constructor.
std::vector<std::string> Host::offeredFeatures()
{
    return { LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength };
}

// Both failures return early with instance still null, which is what ready() tests and the
// destructor allows for. The directory must not be empty, as its last character is read. Features
// and options have to be complete before the plug-in is instantiated, and the ports connected
// before the first run.
Host::Host (const std::string& bundleDirectory, const std::string& pluginUri, double sampleRate, int32_t maxBlock,
            bool activateNow, Offer offer)
    : uri (pluginUri), controlBuffer (kAtomBufferBytes / sizeof (uint64_t)),
      notifyBuffer (kAtomBufferBytes / sizeof (uint64_t))
{
    lilvWorld = lilv_world_new();
    // lilv expects the URI of a bundle directory to end in a slash.
    const auto directory = bundleDirectory.back() == '/' ? bundleDirectory : bundleDirectory + "/";
    LilvNode* bundle = lilv_new_file_uri (lilvWorld, nullptr, directory.c_str());
    lilv_world_load_bundle (lilvWorld, bundle);
    lilv_node_free (bundle);

    LilvNode* uriNode = lilv_new_uri (lilvWorld, uri.c_str());
    lilvPlugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uriNode);
    lilv_node_free (uriNode);
    if (lilvPlugin == nullptr)
    {
        error = "no plug-in " + uri + " in " + directory;
        return;
    }

    maxBlockLength = maxBlock;
    minBlockLength = 1;
    // The room after the atom header: 65536 - 8 = 65528 bytes.
    sequenceSize = (int32_t) (kAtomBufferBytes - sizeof (LV2_Atom));
    sampleRateOption = (float) sampleRate;
    const auto intType = urids.map (LV2_ATOM__Int);
    // An option holds a pointer to its value, so the values live in members that last as long as
    // the instance. The zeroed entry ends the array.
    options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
                  &maxBlockLength },
                { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType,
                  &minBlockLength },
                { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType,
                  &sequenceSize },
                { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float),
                  urids.map (LV2_ATOM__Float), &sampleRateOption },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    featureList = { { LV2_URID__map, &urids.mapFeature }, { LV2_URID__unmap, &urids.unmapFeature } };
    if (offer.optionsAndBoundedBlockLength)
    {
        featureList.push_back ({ LV2_OPTIONS__options, options.data() });
        featureList.push_back ({ LV2_BUF_SIZE__boundedBlockLength, nullptr });
    }
    // A request is only recorded and answered with 0; the value in controls stays as it is until
    // someone writes it.
    changeRequestFeature.handle = this;
    changeRequestFeature.requestChange = [] (void* handle, uint32_t index, float value) {
        static_cast<Host*> (handle)->changeRequests.emplace_back (index, value);
        return 0;
    };
    if (offer.changeRequest)
        featureList.push_back (
            { "http://kxstudio.sf.net/ns/lv2ext/control-input-port-change-request", &changeRequestFeature });
    // Pointers into featureList are taken after the last push_back, because growing the vector
    // could move its elements. LV2 wants the array closed by a null pointer. It is a member since
    // saving and restoring state pass it again.
    for (auto& f : featureList)
        features.push_back (&f);
    features.push_back (nullptr);

    instance = lilv_plugin_instantiate (lilvPlugin, sampleRate, features.data());
    if (instance == nullptr)
    {
        error = "lilv could not instantiate " + uri;
        return;
    }

    // These ports point at members, so a write to enabled or freeWheeling reaches the plug-in with
    // the next block. The audio ports are left to run, whose buffers differ from call to call.
    connect ("in", controlBuffer.data());
    connect ("out", notifyBuffer.data());
    connect ("latency", &latency);
    connect ("freeWheeling", &freeWheeling);
    connect ("enabled", &enabled);

    LilvNode* inputClass = lilv_new_uri (lilvWorld, LV2_CORE__InputPort);
    LilvNode* controlClass = lilv_new_uri (lilvWorld, LV2_CORE__ControlPort);
    for (uint32_t i = 0, n = lilv_plugin_get_num_ports (lilvPlugin); i < n; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (lilvPlugin, i);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (lilvPlugin, port));
        // Passes over audio and atom ports, outputs, and the two inputs already bound to members:
        // connecting those again would cut enabled and freeWheeling off from the plug-in.
        if (! lilv_port_is_a (lilvPlugin, port, inputClass) || ! lilv_port_is_a (lilvPlugin, port, controlClass)
            || symbol == "enabled" || symbol == "freeWheeling")
            continue;
        LilvNode* defaultNode = nullptr;
        lilv_port_get_range (lilvPlugin, port, &defaultNode, nullptr, nullptr);
        defaults[symbol] = controls[symbol] = defaultNode != nullptr ? lilv_node_as_float (defaultNode) : 0.0f;
        lilv_node_free (defaultNode);
        // The plug-in keeps this address. Elements of a std::map stay in place while others are
        // added, but erasing one from controls would leave its port pointing at freed memory.
        lilv_instance_connect_port (instance, i, &controls[symbol]);
    }
    lilv_node_free (controlClass);
    lilv_node_free (inputClass);

    if (activateNow)
        activate();
}

void Host::activate()
{
    lilv_instance_activate (instance);
    active = true;
}

// An instance that was activated is deactivated before it is freed, and it goes before the world
// that holds its description. One made with activateNow false may never have been active, hence
// the flag.
Host::~Host()
{
    if (instance != nullptr)
    {
        if (active)
            lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
    lilv_world_free (lilvWorld);
}

void Host::connect (const char* symbol, void* data)
{
    LilvNode* node = lilv_new_string (lilvWorld, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol (lilvPlugin, node);
    lilv_node_free (node);
    if (port != nullptr)
        lilv_instance_connect_port (instance, lilv_port_get_index (lilvPlugin, port), data);
    else
        error = std::string ("the plug-in has no port ") + symbol;
}

// UINT32_MAX stands for a symbol the plug-in does not have.
uint32_t Host::portIndex (const std::string& symbol) const
{
    LilvNode* node = lilv_new_string (lilvWorld, symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol (lilvPlugin, node);
    lilv_node_free (node);
    return port != nullptr ? lilv_port_get_index (lilvPlugin, port) : UINT32_MAX;
}

void Host::set (const std::string& id, float value) { pending.push_back ({ urids.map (LV2_PATCH__Set), id, value }); }

void Host::get (const std::string& id) { pending.push_back ({ urids.map (LV2_PATCH__Get), id, 0.0f }); }

// Queued messages come first, then the position, all stamped frame 0. Both channels must hold
// `frames` samples and are overwritten with the output. The queue has to fit the control buffer: a
// Set with its time stamp takes 72 bytes, so about 900 fit.
std::vector<Report> Host::run (float* left, float* right, uint32_t frames)
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlBuffer.data()), kAtomBufferBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    for (const auto& message : pending)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, message.kind);
        // Leaving the property key out is what makes a Get cover all properties.
        if (! message.id.empty())
        {
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (propertyUri (message.id)));
        }
        if (message.kind == urids.map (LV2_PATCH__Set))
        {
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, message.value);
        }
        // Until its frame is popped, the forge adds the size of each write to this object as well
        // as to the sequence around it.
        lv2_atom_forge_pop (&forge, &object);
    }
    if (pendingPosition)
    {
        const auto& p = *pendingPosition;
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_TIME__Position));
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame));
        lv2_atom_forge_long (&forge, p.frame);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed));
        lv2_atom_forge_float (&forge, p.speed);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar));
        lv2_atom_forge_long (&forge, p.bar);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__barBeat));
        lv2_atom_forge_float (&forge, p.barBeat);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beat));
        lv2_atom_forge_double (&forge, p.beat);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatUnit));
        lv2_atom_forge_int (&forge, p.beatUnit);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerBar));
        lv2_atom_forge_float (&forge, p.beatsPerBar);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float (&forge, p.beatsPerMinute);
        lv2_atom_forge_pop (&forge, &object);
        pendingPosition.reset();
    }
    lv2_atom_forge_pop (&forge, &sequence);
    pending.clear();

    auto* notify = reinterpret_cast<LV2_Atom_Sequence*> (notifyBuffer.data());
    // The header tells the plug-in how much room it has, as a chunk of 65528 bytes; writing events
    // turns it into a sequence. Without this reset the events of an earlier block could be read
    // again as new ones.
    notify->atom.type = urids.map (LV2_ATOM__Chunk);
    notify->atom.size = (uint32_t) (kAtomBufferBytes - sizeof (LV2_Atom));

    // Outputs go to scratch first, so the block is processed out of place as most hosts do.
    std::vector<float> outLeft (frames), outRight (frames);
    connect ("audio_in_1", left);
    connect ("audio_in_2", right);
    connect ("audio_out_1", outLeft.data());
    connect ("audio_out_2", outRight.data());
    lilv_instance_run (instance, frames);
    std::copy (outLeft.begin(), outLeft.end(), left);
    std::copy (outRight.begin(), outRight.end(), right);
    return readNotifications();
}

std::vector<Report> Host::runSilence (uint32_t frames)
{
    std::vector<float> left (frames, 0.0f), right (frames, 0.0f);
    return run (left.data(), right.data(), frames);
}

std::vector<Report> Host::readNotifications()
{
    std::vector<Report> reports;
    lastEventCount = 0;
    const auto* notify = reinterpret_cast<const LV2_Atom_Sequence*> (notifyBuffer.data());
    // Still a chunk if the plug-in wrote no sequence, which counts as no events.
    if (notify->atom.type != urids.map (LV2_ATOM__Sequence))
        return reports;

    LV2_ATOM_SEQUENCE_FOREACH (notify, event)
    {
        // Counted ahead of the filters below, so events that make no Report still show in
        // lastEventCount.
        ++lastEventCount;
        if (event->body.type != urids.map (LV2_ATOM__Object))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != urids.map (LV2_PATCH__Set))
            continue;
        // Both start as null because lv2_atom_object_get sets a pointer only for a key it finds;
        // the closing 0 ends its argument list.
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value,
                             0);
        if (property == nullptr || property->type != urids.map (LV2_ATOM__URID) || value == nullptr
            || value->type != urids.map (LV2_ATOM__Float))
            continue;
        auto name = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        // Undoes propertyUri, so the plug-in's URI followed by :time becomes time. A URI without
        // that prefix is kept whole.
        const auto prefix = uri + ":";
        if (name.compare (0, prefix.size(), prefix) == 0)
            name = name.substr (prefix.size());
        reports.push_back ({ name, reinterpret_cast<const LV2_Atom_Float*> (value)->body });
    }
    return reports;
}

// Expects an active instance and leaves it active, so the flag needs no change.
void Host::restart()
{
    lilv_instance_deactivate (instance);
    lilv_instance_activate (instance);
}

// lilv asks the callback for port values by symbol. enabled and freeWheeling are not in controls
// and get null, with size and type 0. The caller frees the returned state with lilv_state_free.
LilvState* Host::saveState()
{
    return lilv_state_new_from_instance (
        lilvPlugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
        [] (const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void* {
            auto& self = *static_cast<Host*> (data);
            const auto it = self.controls.find (symbol);
            if (it == self.controls.end())
            {
                *size = 0;
                *type = 0;
                return nullptr;
            }
            *size = sizeof (float);
            *type = self.urids.map (LV2_ATOM__Float);
            return &it->second;
        },
        this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
}

// Port values are copied into controls, where the ports point, so the plug-in meets them in the
// next run. An unknown symbol, or a value that is not an atom:Float of four bytes, is passed over.
void Host::restoreState (const LilvState* state)
{
    lilv_state_restore (
        state, instance,
        [] (const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
            auto& self = *static_cast<Host*> (data);
            const auto it = self.controls.find (symbol);
            if (it != self.controls.end() && size == sizeof (float) && type == self.urids.map (LV2_ATOM__Float))
                std::memcpy (&it->second, value, sizeof (float));
        },
        this, 0, features.data());
}

namespace
{
// Carries the text and the URIDs to compare through the state interface's C callbacks, which can
// capture nothing themselves.
struct StateText
{
    LV2_URID key = 0, stringType = 0;
    std::string text;
};

const LV2_State_Interface* stateInterface (LilvInstance* instance)
{
    return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
}
} // namespace

// Returns an empty string both without a state interface and when nothing is stored as a string
// under the StateString key. Other stored values are acknowledged with success and dropped.
std::string Host::saveStateText()
{
    StateText state { urids.map (uri + ":StateString"), urids.map (LV2_ATOM__String), {} };
    const auto* iface = stateInterface (instance);
    if (iface == nullptr)
        return {};
    iface->save (
        lilv_instance_get_handle (instance),
        [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) {
            auto& s = *static_cast<StateText*> (handle);
            // The size may include a terminating zero; strnlen stops there, or at size if there is
            // none.
            if (key == s.key && type == s.stringType)
                s.text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
            return LV2_STATE_SUCCESS;
        },
        &state, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    return state.text;
}

// The StateText outlives the restore call, so the pointer handed out stays valid throughout it.
// The size counts the terminating zero: a text of 7 characters is passed as 8 bytes.
LV2_State_Status Host::restoreStateText (const std::string& text)
{
    StateText state { urids.map (uri + ":StateString"), urids.map (LV2_ATOM__String), text };
    const auto* iface = stateInterface (instance);
    if (iface == nullptr)
        return LV2_STATE_ERR_UNKNOWN;
    return iface->restore (
        lilv_instance_get_handle (instance),
        [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
            const auto& s = *static_cast<const StateText*> (handle);
            if (key != s.key)
                return nullptr;
            *size = s.text.size() + 1;
            *type = s.stringType;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return s.text.c_str();
        },
        &state, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
}

// Costs the plug-in one block of silence, which also delivers any messages queued before. If a
// property is reported twice, the later value stays.
std::map<std::string, float> reportedValues (Host& host)
{
    host.get();
    std::map<std::string, float> values;
    for (const auto& r : host.runSilence())
        values[r.property] = r.value;
    return values;
}

// Pairs each .lv2state file with the .xml of the same name beside it. A missing .xml reads as an
// empty document and leaves the values empty, while a folder that cannot be opened throws. The
// order is the directory's own, not sorted.
std::vector<SavedSession> savedSessions (const std::string& folder)
{
    namespace fs = std::filesystem;
    // Takes ids in lower-case letters only, with value directly after id: a PARAM with id mix and
    // value 45.0 gives values["mix"] = 45.
    const std::regex param (R"re(<PARAM id="([a-z]+)" value="([-0-9.e]+)"/>)re");
    std::vector<SavedSession> sessions;
    for (const auto& item : fs::directory_iterator (fs::path (folder)))
    {
        if (item.path().extension() != ".lv2state")
            continue;
        std::ifstream stateFile (item.path()), documentFile (fs::path (item.path()).replace_extension (".xml"));
        SavedSession session { item.path().filename().string(),
                               std::string ((std::istreambuf_iterator<char> (stateFile)), {}),
                               {} };
        const std::string document ((std::istreambuf_iterator<char> (documentFile)), {});
        for (std::sregex_iterator it (document.begin(), document.end(), param), end; it != end; ++it)
            if ((*it)[1] != "bypass")
                session.values[(*it)[1]] = std::stof ((*it)[2]);
        sessions.push_back (std::move (session));
    }
    return sessions;
}
} // namespace lv2host
