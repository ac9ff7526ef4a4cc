-- Makes the session: one stereo track with the VST3 and one with the LV2, each fed by the
-- test click on its own channel (VST3 left, LV2 right); sets Time and Feedback on both, rolls
-- the transport, saves and closes.
local dir = os.getenv ("TAMBREL_SESSION_DIR")
local time_ms, feedback = tonumber (os.getenv ("TAMBREL_TIME")), tonumber (os.getenv ("TAMBREL_FEEDBACK"))

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (dir, "tambrel", 48000), "cannot create a session in " .. dir)

local function add_track (name, plugin, channel)
	assert (not plugin:isnil (), "Ardour cannot make the " .. name .. " plug-in")
	local track = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
	                                       ARDOUR.TrackMode.Normal, true, false):front ()
	local click = ARDOUR.LuaAPI.new_plugin (Session, "https://orlavine.example/test/click", ARDOUR.PluginType.LV2, "")
	assert (not click:isnil (), "no test click")
	track:add_processor_by_index (click, 0, nil, true)
	ARDOUR.LuaAPI.set_processor_param (click, 0, channel)
	assert (track:add_processor_by_index (plugin, 1, nil, true) == 0, "cannot insert the " .. name)
end

local vst3 = ARDOUR.LuaAPI.new_plugin (Session, "Tambrel", ARDOUR.PluginType.VST3, "")
local lv2 = ARDOUR.LuaAPI.new_plugin (Session, "https://orlavine.example/plugins/tambrel", ARDOUR.PluginType.LV2, "")
add_track ("VST3", vst3, 0)
add_track ("LV2", lv2, 1)

-- The VST3's controls are normalised: Time is skewed, Feedback linear over 0..95 %.
ARDOUR.LuaAPI.set_processor_param (vst3, 0, ((time_ms - 15) / 1985) ^ 0.3248434066772461)
ARDOUR.LuaAPI.set_processor_param (vst3, 3, feedback / 95)

-- The LV2's parameters are patch properties in their own units.
local properties = {}
for id = 1, 4096 do
	local c = lv2:to_automatable ():automation_control (Evoral.Parameter (8 --[[ PluginPropertyAutomation ]], 0, id), false)
	if not c:isnil () then properties[c:desc ().label] = c end
end
assert (properties["Time"] and properties["Feedback"], "the LV2 offers no Time or Feedback property")
properties["Time"]:set_value (time_ms, PBD.GroupControlDisposition.NoGroup)
properties["Feedback"]:set_value (feedback, PBD.GroupControlDisposition.NoGroup)

Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (1500000)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (300000)

print (string.format ("set vst3 %.6f %.6f", ARDOUR.LuaAPI.get_processor_param (vst3, 0), ARDOUR.LuaAPI.get_processor_param (vst3, 3)))
print (string.format ("set lv2 %.6f %.6f", properties["Time"]:get_value (), properties["Feedback"]:get_value ()))
Session:save_state ("", false, false, false, false, false)
print ("saved")
io.stdout:flush ()
close_session ()
