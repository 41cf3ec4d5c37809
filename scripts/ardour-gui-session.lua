-- ardour7-lua ardour-gui-session.lua SESSION_DIR SNAPSHOT DUMMY_DEVICE PLUGIN_NAME [INDEX=VALUE ...]
-- A session on the Dummy backend with one stereo track "Plug" that monitors its input
-- through the plug-in, whose host-order parameters INDEX get the plain VALUEs; saved,
-- with the ids that the GUI's window state needs printed.
local dir, snap, device, pname = arg[1], arg[2], arg[3], arg[4]
ARDOUR.config():set_hide_dummy_backend(false)
local be = AudioEngine:set_backend("None (Dummy)", "", "")
assert(be and not be:isnil(), "no Dummy backend")
be:set_device_name(device)
be:set_sample_rate(48000)
be:set_buffer_size(512)
assert(AudioEngine:start(false) == 0 and AudioEngine:running(), "the Dummy backend did not start")
assert(create_session(dir, snap, 48000), "create_session failed")
local tr = Session:new_audio_track(2, 2, nil, 1, "Plug", -1, ARDOUR.TrackMode.Normal, true):front()
assert(not tr:isnil(), "no track")
tr:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
local proc = ARDOUR.LuaAPI.new_plugin(Session, pname, ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "Ardour could not instantiate " .. pname)
assert(tr:add_processor_by_index(proc, 0, nil, true) == 0, "could not add the plug-in")
for i = 5, #arg do
  local k, v = arg[i]:match("^(%d+)=(.+)$")
  assert(k and ARDOUR.LuaAPI.set_processor_param(proc, tonumber(k), tonumber(v)), "bad setting " .. arg[i])
end
-- Process cycles hand the values to the plug-in before its state is saved.
ARDOUR.LuaAPI.usleep(500000)
print("ROUTE_ID=" .. tr:to_stateful():id():to_s())
print("PROC_ID=" .. proc:to_stateful():id():to_s())
assert(Session:save_state("", false, false, false, false, false) == 0, "save failed")
close_session()
