// The LV2 editor in the lilv host, with its X11 UI in a window of the host's: the values of
// the plug-in reach the host's ports through the UI's port writes when the editor opens and
// when the panel changes, and the host's own port moves are not written back.
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

namespace
{
const std::string kUri = "https://orlavine.example/plugins/tambrel";
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;

using lv2host::reportedValues;

int lenientXErrors (Display*, XErrorEvent*) { return 0; }

struct Write
{
    uint32_t port;
    float value;
};

class Ui
{
public:
    Ui (lv2host::Host& hostIn, Display* displayIn) : host (hostIn), display (displayIn)
    {
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1600, 1200, 0, 0, 0);
        XMapRaised (display, parent);
        XSync (display, False);

        const auto library = (std::filesystem::path (TAMBREL_LV2_BUNDLE) / "libTambrel.so").string();
        module = dlopen (library.c_str(), RTLD_NOW);
        if (module == nullptr)
            return;
        auto* entry = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (module, "lv2ui_descriptor"));
        if (entry == nullptr || (descriptor = entry (0)) == nullptr)
            return;

        idleFeature = { LV2_UI__idleInterface, nullptr };
        parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        instanceFeature = { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (host.lilvInstance()) };
        mapFeature = { LV2_URID__map, &host.uridMap().mapFeature };
        const LV2_Feature* features[] = { &mapFeature, &parentFeature, &instanceFeature, &idleFeature, nullptr };
        handle = descriptor->instantiate (
            descriptor, kUri.c_str(), TAMBREL_LV2_BUNDLE,
            [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
                if (protocol == 0 && size == sizeof (float))
                    static_cast<Ui*> (controller)->writes.push_back ({ port, *static_cast<const float*> (buffer) });
            },
            this, &widget, features);
        if (handle != nullptr && descriptor->extension_data != nullptr)
            idleInterface = static_cast<const LV2UI_Idle_Interface*> (
                descriptor->extension_data (LV2_UI__idleInterface));
    }

    ~Ui()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        XDestroyWindow (display, parent);
        XSync (display, False);
        if (module != nullptr)
            dlclose (module);
    }

    bool ready() const { return handle != nullptr && idleInterface != nullptr; }

    // Idle calls over `ms`, as a host's UI loop makes them.
    void idle (int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < end)
        {
            idleInterface->idle (handle);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    // The size of the editor's window.
    std::pair<int, int> size() const
    {
        Window root;
        int x, y;
        unsigned width = 0, height = 0, border, depth;
        XGetGeometry (display, (Window) reinterpret_cast<uintptr_t> (widget), &root, &x, &y, &width, &height, &border,
                      &depth);
        return { (int) width, (int) height };
    }

    lv2host::Host& host;
    Display* display;
    Window parent {};
    void* module = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2_Feature idleFeature {}, parentFeature {}, instanceFeature {}, mapFeature {};
    std::vector<Write> writes;
};

// The symbol of a port index among the host's control ports.
std::string symbolOf (lv2host::Host& host, uint32_t port)
{
    for (const auto& [symbol, value] : host.controls)
        if (host.portIndex (symbol) == port)
            return symbol;
    return {};
}

TEST (Lv2Ui, PortWritesFollowThePluginAndNotTheHost)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    XSetErrorHandler (lenientXErrors);

    lv2host::Host host (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock);
    ASSERT_TRUE (host.ready()) << host.error;
    host.runSilence();

    // A state restored before the editor opens: the host's ports still hold the defaults.
    std::string text;
    {
        lv2host::Host maker (TAMBREL_LV2_BUNDLE, kUri, kRate, kBlock);
        maker.set ("time", 610.0f);
        maker.set ("sync", 1.0f);
        maker.runSilence();
        text = maker.saveStateText();
    }
    ASSERT_EQ (host.restoreStateText (text), LV2_STATE_SUCCESS);
    host.runSilence();

    {
        Ui ui (host, display);
        ASSERT_TRUE (ui.ready());
        ui.idle (500);

        // Opening: the values the ports do not hold are written to them.
        std::map<std::string, float> written;
        for (const auto& w : ui.writes)
            written[symbolOf (host, w.port)] = w.value;
        ASSERT_EQ (written.count ("time"), 1u);
        EXPECT_NEAR (written["time"], 610.0f, 1e-2f);
        ASSERT_EQ (written.count ("sync"), 1u);
        EXPECT_FLOAT_EQ (written["sync"], 1.0f);
        EXPECT_EQ (written.count ("feedback"), 0u) << "a port that already holds the value";

        // The host takes the writes into its ports: not a move, nothing changes or comes back.
        for (const auto& [symbol, value] : written)
            host.controls[symbol] = value;
        ui.writes.clear();
        host.runSilence();
        ui.idle (300);
        EXPECT_TRUE (ui.writes.empty());
        EXPECT_NEAR (reportedValues (host).at ("time"), 610.0f, 1e-2f);

        // The host's own moves are applied and not written back.
        host.controls["feedback"] = 33.0f;
        host.controls["note"] = 2.0f;
        host.runSilence();
        host.runSilence();
        ui.idle (300);
        EXPECT_TRUE (ui.writes.empty()) << ui.writes.size() << " writes, first to port " << ui.writes.front().port;
        EXPECT_NEAR (reportedValues (host).at ("feedback"), 33.0f, 1e-3f);

        // A change on the panel: the mouse wheel over the editor's controls, point by point,
        // until one moves; the host's port gets the plug-in's new value.
        const auto [width, height] = ui.size();
        ASSERT_GT (width, 100);
        ASSERT_GT (height, 100);
        for (int y = height / 12; y < height && ui.writes.empty(); y += height / 12)
            for (int x = width / 16; x < width && ui.writes.empty(); x += width / 16)
            {
                XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
                XTestFakeButtonEvent (display, 4, True, CurrentTime);
                XTestFakeButtonEvent (display, 4, False, CurrentTime);
                XFlush (display);
                ui.idle (60);
            }
        ASSERT_FALSE (ui.writes.empty()) << "no control moved under the mouse wheel";
        const auto w = ui.writes.back();
        const auto symbol = symbolOf (host, w.port);
        ASSERT_FALSE (symbol.empty());
        const auto values = reportedValues (host);
        EXPECT_NEAR (values.at (symbol), w.value, 1e-4f * std::max (1.0f, std::abs (w.value))) << symbol;
        EXPECT_NE (w.value, host.controls.at (symbol)) << symbol;
    }
    XCloseDisplay (display);
}
} // namespace
