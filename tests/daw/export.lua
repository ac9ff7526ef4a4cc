-- Loads the saved session, prints the VST3's values as read back, exports the first three
-- seconds off-line (32-bit float WAV, no dither) as TAMBREL_EXPORT_NAME and closes.
local dir = os.getenv ("TAMBREL_SESSION_DIR")

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (load_session (dir, "tambrel"), "cannot load the session in " .. dir)
ARDOUR.LuaAPI.usleep (500000)

local vst3 = Session:route_by_name ("VST3"):nth_plugin (1)
assert (not vst3:isnil (), "the VST3 is gone after reloading")
print (string.format ("loaded vst3 %.6f %.6f", ARDOUR.LuaAPI.get_processor_param (vst3, 0), ARDOUR.LuaAPI.get_processor_param (vst3, 3)))

local lv2 = Session:route_by_name ("LV2"):nth_plugin (1)
assert (not lv2:isnil (), "the LV2 is gone after reloading")
local plugin = lv2:to_insert ():plugin (0)
local ports = {}
for port = 0, plugin:parameter_count () - 1 do
	local c = lv2:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)
	if not c:isnil () then ports[c:desc ().label] = c end
end
assert (ports["Time"] and ports["Feedback"], "the LV2 has no Time or Feedback port after reloading")
print (string.format ("loaded lv2 %.6f %.6f", ports["Time"]:get_value (), ports["Feedback"]:get_value ()))

local export = Session:simple_export ()
assert (export:set_preset ("9c6f0e3b-2d4a-4e8b-8f1c-7a5d3b2e1f04"), "the test export preset is missing")
export:set_folder (os.getenv ("TAMBREL_EXPORT_DIR"))
export:set_name (os.getenv ("TAMBREL_EXPORT_NAME"))
export:set_range (0, 3 * 48000)
print ("exported " .. tostring (export:run_export ()))
io.stdout:flush ()
while AudioEngine:freewheeling () do
	ARDOUR.LuaAPI.usleep (10000)
end
ARDOUR.LuaAPI.usleep (200000)
close_session ()
