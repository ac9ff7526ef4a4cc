-- Makes the session: one stereo track with the VST3 and one with the LV2, each fed by the
-- test click on its own channel (VST3 left, LV2 right); sets Time and Feedback on both (the
-- LV2's through its ports), rolls the transport, saves and closes.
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

-- The LV2's parameters are control ports in their own units; each is offered once, and
-- none as a patch property any more.
local function lv2_controls (processor)
	local insert = processor:to_insert ()
	local plugin = insert:plugin (0)
	local controls, count = {}, {}
	for port = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_input (port) and plugin:parameter_is_control (port) then
			local c = processor:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)
			if not c:isnil () then
				local label = c:desc ().label
				controls[label] = c
				count[label] = (count[label] or 0) + 1
			end
		end
	end
	for id = 1, 4096 do
		local c = processor:to_automatable ():automation_control (Evoral.Parameter (8 --[[ PluginPropertyAutomation ]], 0, id), false)
		if not c:isnil () then
			local label = c:desc ().label
			count[label] = (count[label] or 0) + 1
		end
	end
	return controls, count
end

local controls, count = lv2_controls (lv2)
for _, label in ipairs ({ "Time", "Sync", "Note", "Feedback", "Mix", "Output", "Depth", "Bubble size", "Fizz" }) do
	print (string.format ("lv2 control %s %d", label, count[label] or 0))
end
assert (controls["Time"] and controls["Feedback"], "the LV2 offers no Time or Feedback port")
controls["Time"]:set_value (time_ms, PBD.GroupControlDisposition.NoGroup)
controls["Feedback"]:set_value (feedback, PBD.GroupControlDisposition.NoGroup)

Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (1500000)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (300000)

print (string.format ("set vst3 %.6f %.6f", ARDOUR.LuaAPI.get_processor_param (vst3, 0), ARDOUR.LuaAPI.get_processor_param (vst3, 3)))
print (string.format ("set lv2 %.6f %.6f", controls["Time"]:get_value (), controls["Feedback"]:get_value ()))
Session:save_state ("", false, false, false, false, false)
print ("saved")
io.stdout:flush ()
close_session ()
