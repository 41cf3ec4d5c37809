-- Drives the plug-in inside Ardour's headless Lua session (ardour7-lua), on the
-- Dummy backend whose inputs generate a -18 dBFS sine. Run by scripts/check-ardour:
--   ardour7-lua ardour-check.lua PHASE SESSION_DIR
-- Phases, each in a fresh process so that every load starts from a cold module:
--   create   new session; parameters, latency, audio with defaults and with the
--            gate shut; save
--            and the controller's state; then the session file gets the controller
--            state of a user who loaded a preset and sized the editor
--   reload   open the saved session; values, latency and audio must come back,
--            and saved again, the preset name and editor size
--   chunk    Ardour's own copies of the changed values are set back to their
--            defaults in the session file first, so only the plug-in's state can
--            bring them back
--   multiband  three bands with every band gate off pass the sine although the
--            gate is shut, without latency from the zero-latency crossover; then
--            the linear-phase crossover is chosen (its latency counts at once, without
--            a reload) and the session saved
--   linear   the linear-phase bands: latency and audio after a reload
-- Prints "ok" / "FAIL" lines; exits 1 when a check failed, 2 when the run could
-- not get that far.

local phase, dir = arg[1], arg[2]
local snapshot = "kvxcheck"
local rate, period = 48000, 512

local failures = 0
local function say(...) print("[ardour-check] " .. string.format(...)) end
local function check(cond, ...)
  if cond then say("ok:   " .. string.format(...))
  else failures = failures + 1; say("FAIL: " .. string.format(...)) end
  return cond
end
local function finish(code)
  if Session then close_session() end
  os.exit(code)
end
local function abort(...) say("FAIL: " .. string.format(...)); finish(2) end
local function wait(seconds) ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6)) end

-- The host-visible parameters in order: title, lower, upper, default (plain values
-- as Ardour shows them). Indices 0..57 are inputs, 58 and 59 the two outputs.
local expected = {
  {"Mode", 0, 2, 0}, {"Threshold", -80, 0, -40}, {"Hysteresis", 0, 24, 4},
  {"Attack", 0.05, 100, 0.5}, {"Hold", 0, 1000, 50}, {"Release", 5, 4000, 250},
  {"Range", 0, 90, 40}, {"Ratio", 1, 20, 2}, {"Knee", 0, 24, 6},
  {"Lookahead", 0, 10, 1}, {"Stereo Link", 0, 1, 1}, {"Key Source", 0, 1, 0},
  {"Output", -24, 24, 0}, {"Key HP", 0, 1, 1}, {"Key HP Freq", 20, 20000, 30},
  {"Key HP Slope", 0, 1, 0}, {"Key LP", 0, 1, 0}, {"Key LP Freq", 20, 20000, 8000},
  {"Key LP Slope", 0, 1, 0}, {"Key Band", 0, 1, 0}, {"Key Band Freq", 20, 20000, 150},
  {"Key Band Q", 0.5, 10, 2}, {"Bleed Reject", 0, 1, 0}, {"Reject Freq", 20, 20000, 250},
  {"Reject Q", 0.5, 10, 2}, {"Reject Margin", -12, 24, 0}, {"Reject Source", 0, 1, 0},
  {"MIDI Out", 0, 1, 0}, {"MIDI Note", 0, 127, 36}, {"MIDI Channel", 1, 16, 10},
  {"Velocity Mode", 0, 1, 1}, {"Velocity Span", 6, 60, 30}, {"Fixed Velocity", 1, 127, 100},
  {"Retrigger Sensitivity", 3, 24, 6}, {"Retrigger Time", 5, 250, 40},
  {"Note Length", 5, 500, 20}, {"Bypass", 0, 1, 0}, {"Key Focus", 0, 1, 0},
  {"Focus Freq", 20, 20000, 150}, {"Focus Width", 0.1, 4, 0.5}, {"Focus Slope", 0, 1, 0},
  {"Key Notch", 0, 1, 0}, {"Notch Freq", 20, 20000, 250}, {"Notch Q", 1, 20, 5},
  {"Notch Depth", 0, 60, 30}, {"Link Group", 0, 8, 0}, {"Link Role", 0, 2, 0},
  {"Multiband", 0, 1, 0}, {"Bands", 0, 1, 0}, {"Crossover Low", 20, 20000, 250},
  {"Crossover High", 20, 20000, 2500}, {"Crossover Phase", 0, 1, 0},
  {"Band 1 Gate", 0, 1, 1}, {"Band 1 Depth", 0, 100, 100}, {"Band 2 Gate", 0, 1, 1},
  {"Band 2 Depth", 0, 100, 100}, {"Band 3 Gate", 0, 1, 1}, {"Band 3 Depth", 0, 100, 100},
  {"Gain Reduction", 0, 90, 0}, {"Gate Open", 0, 1, 0},
}
local n_inputs = 58

-- The edit: the gate shuts on the -18 dBFS sine and lowers it by 60 dB (not the
-- full 90, which mutes); the lookahead moves the latency. Index, id, new value.
local edits = { {1, 101, 0.0}, {6, 106, 60.0}, {9, 109, 5.0} }
local lookahead_latency = { [1] = 48, [5] = 240 }   -- ms at 48 kHz, in samples
-- Multiband, 3 bands and the three band gates off; then Crossover Phase linear,
-- whose crossover delays by 2559 samples at 48 kHz.
local multiband_edits = { {47, 2000, 1.0}, {48, 2001, 1.0}, {52, 2016, 0.0}, {54, 2032, 0.0}, {56, 2048, 0.0} }
local linear_edits = { {51, 2004, 1.0} }
local linear_phase_latency = 2559
local open_db, shut_db = -18.0, -78.0                -- sine peak, and less the range

local function close_to(a, b, lo, hi) return math.abs(a - b) <= 1e-4 * (hi - lo) + 1e-6 end

local function start_engine()
  ARDOUR.config():set_hide_dummy_backend(false)
  local be = AudioEngine:set_backend("None (Dummy)", "", "")
  if not be or be:isnil() then abort("Ardour has no Dummy backend") end
  be:set_device_name("Sine Wave")
  be:set_sample_rate(rate)
  be:set_buffer_size(period)
  if AudioEngine:start(false) ~= 0 or not AudioEngine:running() then
    abort("the Dummy backend did not start: %s", AudioEngine:get_last_backend_error())
  end
end

local function plugin_of(route)
  local proc = route:nth_plugin(0)
  if proc:isnil() or proc:to_insert():isnil() then return nil end
  return proc, proc:to_insert():plugin(0)
end

local function value(proc, i) return (ARDOUR.LuaAPI.get_processor_param(proc, i, true)) end

-- Every input parameter against the expected value: the default unless one of
-- the lists of edits (or, with true, the gate edits) changed it.
local function check_values(proc, edited, what, ...)
  local want, bad = {}, {}
  for i = 1, n_inputs do want[i - 1] = expected[i][4] end
  if edited then for _, e in ipairs(edits) do want[e[1]] = e[3] end end
  for _, list in ipairs({...}) do for _, e in ipairs(list) do want[e[1]] = e[3] end end
  for i = 0, n_inputs - 1 do
    local v, e = value(proc, i), expected[i + 1]
    if not close_to(v, want[i], e[2], e[3]) then
      bad[#bad + 1] = string.format("%s=%.6g (want %.6g)", e[1], v, want[i])
    end
  end
  check(#bad == 0, "%s: all %d input values as expected%s", what, n_inputs,
        #bad > 0 and ("; wrong: " .. table.concat(bad, ", ")) or "")
end

local function check_latency(proc, lookahead_ms, what, extra)
  local want = lookahead_latency[lookahead_ms] + (extra or 0)
  local got = proc:signal_latency()
  check(got == want, "%s: plug-in latency %d samples (want %d for %g ms lookahead%s)",
        what, got, want, lookahead_ms, extra and string.format(" and %d more", extra) or "")
end

-- Records the Gated track's output on the Capture track for `seconds` and returns
-- the per-channel peak (dBFS) of the last half second and the count of non-finite
-- samples in the whole take.
local function record_once(seconds)
  local cap = Session:route_by_name("Capture"):to_track()
  local pl = cap:playlist()
  local seen = {}
  for r in pl:region_list():iter() do seen[r:name()] = true end
  Session:maybe_enable_record(false)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  wait(seconds)
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  for _ = 1, 50 do
    if not Session:transport_rolling() then break end
    wait(0.1)
  end
  wait(0.3)
  Session:disable_record(false, false)
  local region
  for r in pl:region_list():iter() do
    if not seen[r:name()] then region = r end
  end
  return region
end

-- On a loaded machine Ardour sometimes keeps no audio of a take that starts while it
-- is still applying a latency change; that is the host's timing, not the plug-in's
-- output, so such an empty take is recorded again (twice at most, and said).
local function record_take(seconds, what)
  local region
  for attempt = 1, 3 do
    region = record_once(seconds)
    if region == nil or region:to_audioregion():to_readable():readable_length() >= rate then break end
    if attempt < 3 then say("note: %s: the take kept no audio; recording it again", what) end
    wait(0.5)
  end
  if not check(region ~= nil, "%s: a take was recorded", what) then return nil end
  local rd = region:to_audioregion():to_readable()
  local len, channels = rd:readable_length(), rd:n_channels()
  local from = math.max(0, len - rate // 2)
  local mem = ARDOUR.DSP.DspShm(8192)
  local peaks, bad = {}, 0
  for c = 0, channels - 1 do
    local pos, peak = 0, 0
    while pos < len do
      local n = rd:read(mem:to_float(0), pos, math.min(8192, len - pos), c)
      if n <= 0 then break end
      local d = mem:to_float(0):array()
      for i = 1, n do
        local x = d[i]
        if x ~= x or x == math.huge or x == -math.huge then bad = bad + 1
        elseif pos + i - 1 >= from and math.abs(x) > peak then peak = math.abs(x) end
      end
      pos = pos + n
    end
    peaks[c + 1] = peak > 0 and 20 * math.log(peak, 10) or -math.huge
  end
  check(len >= rate, "%s: take of %d samples, %d channels", what, len, channels)
  check(bad == 0, "%s: no NaN or infinite samples (found %d)", what, bad)
  return peaks
end

local function check_level(peaks, want, tolerance, what)
  if not peaks then return end
  local ok, text = #peaks == 2, {}
  for _, p in ipairs(peaks) do
    text[#text + 1] = string.format("%.2f", p)
    ok = ok and math.abs(p - want) <= tolerance
  end
  check(ok, "%s: output peak %s dBFS per channel (want %.1f +- %.1f)",
        what, table.concat(text, " / "), want, tolerance)
end

local function find_plugin_info()
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.type == ARDOUR.PluginType.VST3 and p.name == "KorvaneVX" then return p end
  end
  return nil
end

local function list_parameters(plug)
  for i = 0, plug:parameter_count() - 1 do
    local _, t = plug:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    local d = t[2]
    say("  %2d %-22s %-6s %9.6g .. %-9.6g default %.6g%s", i, plug:parameter_label(i),
        plug:parameter_is_input(i) and "input" or "output", d.lower, d.upper, d.normal,
        d.toggled and " toggle" or (d.integer_step and " steps" or ""))
  end
end

local function check_parameters(plug)
  local count = plug:parameter_count()
  check(count == #expected, "Ardour sees %d parameters (want %d)", count, #expected)
  local ins, outs, bad = 0, 0, {}
  for i = 0, count - 1 do
    local e = expected[i + 1]
    local _, t = plug:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    local d = t[2]
    if plug:parameter_is_input(i) then ins = ins + 1 else outs = outs + 1 end
    local want_input = i < n_inputs
    if not e then
      bad[#bad + 1] = string.format("%d %s is extra", i, plug:parameter_label(i))
    elseif plug:parameter_label(i) ~= e[1] or plug:parameter_is_input(i) ~= want_input
        or not close_to(d.lower, e[2], e[2], e[3]) or not close_to(d.upper, e[3], e[2], e[3])
        or not close_to(d.normal, e[4], e[2], e[3]) then
      bad[#bad + 1] = string.format("%d is %q %s %.6g..%.6g default %.6g (want %q %s %g..%g default %g)",
        i, plug:parameter_label(i), plug:parameter_is_input(i) and "input" or "output",
        d.lower, d.upper, d.normal, e[1], want_input and "input" or "output", e[2], e[3], e[4])
    end
  end
  check(ins == n_inputs and outs == #expected - n_inputs,
        "%d input and %d output parameters (want %d and %d)", ins, outs, n_inputs, #expected - n_inputs)
  check(#bad == 0, "titles, directions, ranges and defaults in host order%s",
        #bad > 0 and (": " .. table.concat(bad, "; ")) or "")
end

local function base64_decode(text)
  local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
  local out, bits, nbits = {}, 0, 0
  for ch in text:gmatch("[%w%+/]") do
    bits = (bits << 6) | (alphabet:find(ch, 1, true) - 1)
    nbits = nbits + 6
    if nbits >= 8 then
      nbits = nbits - 8
      out[#out + 1] = string.char((bits >> nbits) & 0xff)
    end
  end
  return table.concat(out)
end

local function base64_encode(data)
  local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
  local out = {}
  for i = 1, #data, 3 do
    local a, b, c = data:byte(i, i + 2)
    local n = (a << 16) | ((b or 0) << 8) | (c or 0)
    for k = 0, 3 do
      if k <= 1 or (k == 2 and b) or (k == 3 and c) then
        local v = (n >> (18 - 6 * k)) & 63
        out[#out + 1] = alphabet:sub(v + 1, v + 1)
      else
        out[#out + 1] = "="
      end
    end
  end
  return table.concat(out)
end

local session_file = function() return dir .. "/" .. snapshot .. ".ardour" end
local function read_session()
  local f = io.open(session_file())
  local xml = f and f:read("a") or ""
  if f then f:close() end
  return xml
end

-- Ardour keeps the plug-in's state as a preset-file image: "VST3", version, class
-- id, the offset of a chunk list whose entries ("Comp" the processor's state,
-- "Cont" the controller's) give offset and size. Returns the image's header and
-- its entries in order as {id, bytes}, or nil.
local function saved_state()
  local text = read_session():match("<chunk>([^<]*)</chunk>")
  if not check(text ~= nil, "the session file holds the plug-in's state") then return nil end
  local blob = base64_decode(text)
  local ok, list = pcall(string.unpack, "<i8", blob, 41)
  if not ok or blob:sub(1, 4) ~= "VST3" or blob:sub(list + 1, list + 4) ~= "List" then
    check(false, "the saved state is a readable preset image (%d bytes)", #blob)
    return nil
  end
  local entries = {}
  for k = 0, string.unpack("<i4", blob, list + 5) - 1 do
    local at = list + 9 + k * 20
    local id, offset, size = blob:sub(at, at + 3), string.unpack("<i8i8", blob, at + 4)
    entries[#entries + 1] = {id, blob:sub(offset + 1, offset + size)}
  end
  return blob:sub(1, 40), entries
end

-- The session file with the plug-in's state rebuilt from a header and entries.
local function write_state(header, entries)
  local data, list = {}, {}
  local offset = 48
  for _, e in ipairs(entries) do
    data[#data + 1] = e[2]
    list[#list + 1] = e[1] .. string.pack("<i8i8", offset, #e[2])
    offset = offset + #e[2]
  end
  local blob = header .. string.pack("<i8", offset) .. table.concat(data) .. "List"
               .. string.pack("<i4", #entries) .. table.concat(list)
  local xml, n = read_session():gsub("<chunk>[^<]*</chunk>", function() return "<chunk>" .. base64_encode(blob) .. "</chunk>" end)
  local f = io.open(session_file(), "w") or abort("cannot write %s", session_file())
  f:write(xml)
  f:close()
  return n == 1
end

-- A controller state as a user leaves it: the editor fixed at 125 % and 1500 x 800,
-- and the preset "Drums/Kick" loaded (its values as the record keeps them).
local function chunk(tag, bytes) return tag .. string.pack("<I4I4", 1, #bytes) .. bytes end
local preset_name = "Drums/Kick"
local user_controller_state = "GXVK" .. string.pack("<I4", 1) .. "XXVK" .. string.pack("<I4", 2)
  .. chunk("ZSIU", string.pack("<i4i4i4i4", 1, 125, 1500, 800))
  .. chunk("TSRP", string.pack("<s4I4", preset_name, 2) .. string.pack("<I4d", 101, 0.7875)
                   .. string.pack("<I4d", 109, 0.5))

local function entry(entries, id)
  for _, e in ipairs(entries) do if e[1] == id then return e[2] end end
  return nil
end

local function check_saved_chunk(want_controller, what)
  local _, entries = saved_state()
  if not entries then return end
  local names = {}
  for _, e in ipairs(entries) do
    local m = #e[2] >= 4 and string.unpack("<I4", e[2]) or 0
    names[#names + 1] = string.format("%s %d bytes (%q)", e[1], #e[2],
      string.char(m >> 24, (m >> 16) & 255, (m >> 8) & 255, m & 255))
  end
  say("saved state: %s", table.concat(names, ", "))
  local comp, cont = entry(entries, "Comp"), entry(entries, "Cont")
  check(comp and #comp == 500 and comp:sub(1, 4) == "1XVK",
        "%s: the processor's state is the 500-byte KVX1 container", what)
  check(cont == want_controller, "%s: the controller's state is the %d-byte KVXG container it should be (got %s bytes)",
        what, #want_controller, cont and tostring(#cont) or "no")
end

-- What a fresh controller saves: the default editor size and no preset record.
local default_controller_state = "GXVK" .. string.pack("<I4", 1) .. "XXVK" .. string.pack("<I4", 1)
  .. chunk("ZSIU", string.pack("<i4i4i4i4", 0, 100, 1180, 660))

local function create()
  local info = find_plugin_info()
  if not info then abort("KorvaneVX is not among Ardour's VST 3 plug-ins (was the scanner run?)") end
  say("found %s by %s at %s", info.name, info.creator, info.path)
  if not create_session(dir, snapshot, rate) then abort("could not create a session in %s", dir) end

  local gated = Session:new_audio_track(2, 2, nil, 1, "Gated", -1, ARDOUR.TrackMode.Normal, true):front()
  local cap = Session:new_audio_track(2, 2, nil, 1, "Capture", -1, ARDOUR.TrackMode.Normal, false):front()
  if gated:isnil() or cap:isnil() then abort("could not create the tracks") end
  gated:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  cap:input():disconnect_all(nil)
  for c = 0, 1 do cap:input():audio(c):connect(gated:output():audio(c):name()) end
  cap:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)

  local proc = ARDOUR.LuaAPI.new_plugin(Session, "KorvaneVX", ARDOUR.PluginType.VST3, "")
  if proc:isnil() then abort("Ardour could not instantiate KorvaneVX") end
  if gated:add_processor_by_index(proc, 0, nil, true) ~= 0 then abort("the plug-in could not be added to the track") end
  local plug = proc:to_insert():plugin(0)
  say("instantiated: %s by %s, unique id %s", plug:name(), plug:maker(), plug:unique_id())
  list_parameters(plug)
  check_parameters(plug)
  check_values(proc, false, "fresh instance")
  wait(0.3)
  check_latency(proc, 1, "fresh instance")

  check_level(record_take(1.5, "defaults"), open_db, 0.5, "defaults (gate open)")

  for _, e in ipairs(edits) do
    check(ARDOUR.LuaAPI.set_processor_param(proc, e[1], e[3]), "set %s to %g", expected[e[1] + 1][1], e[3])
  end
  -- Read back at once, as an editor refreshing its controls would.
  check_values(proc, true, "after the edit")
  wait(0.5)
  -- Ardour hands an edit made from its side to the controller when the value is read
  -- back (as just above); ardour7-lua has no run loop, so the controller asks for the
  -- latency restart at once, and what Ardour then reads must be the new latency.
  check_latency(proc, 5, "after the edit, without a reload")
  check_level(record_take(1.5, "gate shut"), shut_db, 1.0, "after the edit (gate shut, range 60 dB)")

  check(Session:save_state("", false, false, false, false, false) == 0, "session saved")
  check_saved_chunk(default_controller_state, "fresh controller")
  -- The session as a user leaves it after loading a preset and sizing the editor;
  -- both must come back in the next phase's save.
  local header, entries = saved_state()
  if not entries then return end
  local replaced = false
  for _, e in ipairs(entries) do
    if e[1] == "Cont" then e[2], replaced = user_controller_state, true end
  end
  if not replaced then entries[#entries + 1] = {"Cont", user_controller_state} end
  check(write_state(header, entries), "the session now holds a loaded preset and an editor size")
end

local function reload(what, extra_latency, ...)
  if not load_session(dir, snapshot) then abort("could not load the session in %s", dir) end
  local route = Session:route_by_name("Gated")
  local proc = not route:isnil() and plugin_of(route)
  if not proc then abort("%s: the Gated track has no plug-in after loading", what) end
  check(proc:name() == "KorvaneVX", "%s: the plug-in is back (%s)", what, proc:name())
  check_values(proc, true, what, ...)
  check_latency(proc, 5, what, extra_latency)
  return proc
end

local function set_params(proc, list)
  for _, e in ipairs(list) do
    check(ARDOUR.LuaAPI.set_processor_param(proc, e[1], e[3]), "set %s to %g", expected[e[1] + 1][1], e[3])
  end
end

-- Multiband with the band gates off: every band passes untouched, so the shut
-- gate is not heard; the zero-latency crossover leaves the latency alone.
local function multiband()
  local proc = reload("before multiband")
  set_params(proc, multiband_edits)
  wait(0.5)
  check_latency(proc, 5, "zero-latency multiband")
  check_level(record_take(1.5, "zero-latency multiband"), open_db, 0.5,
              "zero-latency multiband, band gates off (the shut gate is not heard)")
  set_params(proc, linear_edits)
  check_values(proc, true, "after choosing linear phase", multiband_edits, linear_edits)
  wait(0.5)
  check_latency(proc, 5, "linear phase, without a reload", linear_phase_latency)
  check(Session:save_state("", false, false, false, false, false) == 0, "session saved with linear phase")
end

-- Sets Ardour's own saved copies (Port and Controllable values) of the edited
-- parameters back to their defaults, leaving the plug-in's state chunk alone.
local function forget_host_values()
  local path = dir .. "/" .. snapshot .. ".ardour"
  local f = io.open(path) or abort("cannot read %s", path)
  local xml = f:read("a")
  f:close()
  local changed = 0
  for _, e in ipairs(edits) do
    local default = expected[e[1] + 1][4]
    local n1, n2
    xml, n1 = xml:gsub('(<Port id="' .. e[2] .. '" value=")[^"]*"', '%1' .. default .. '"')
    xml, n2 = xml:gsub('(<Controllable name="[^"]*" id="%d+" flags="[^"]*" value=")[^"]*(" parameter="'
                       .. e[1] .. '")', '%1' .. default .. '%2')
    changed = changed + n1 + n2
  end
  f = io.open(path, "w") or abort("cannot write %s", path)
  f:write(xml)
  f:close()
  say("set %d of Ardour's saved values back to defaults", changed)
end

local phases = { create = true, reload = true, chunk = true, multiband = true, linear = true }
if not phases[phase] or not dir then
  print("usage: ardour7-lua ardour-check.lua create|reload|chunk|multiband|linear SESSION_DIR")
  os.exit(2)
end

local ran, err = pcall(function()
  start_engine()
  if phase == "create" then
    create()
  elseif phase == "reload" then
    reload("after reload")
    check_level(record_take(1.5, "after reload"), shut_db, 1.0, "after reload (gate still shut)")
    -- Saved again, the controller gives back the preset name and editor size it was given.
    check(Session:save_state("", false, false, false, false, false) == 0, "session saved again")
    check_saved_chunk(user_controller_state, "preset name and editor size after reopening")
  elseif phase == "multiband" then
    multiband()
  elseif phase == "linear" then
    reload("linear phase after reload", linear_phase_latency, multiband_edits, linear_edits)
    check_level(record_take(1.5, "linear-phase multiband"), open_db, 0.5,
                "linear-phase multiband, band gates off (the bands add up to the delayed input)")
  else
    forget_host_values()
    reload("from the plug-in's state alone")
    check_level(record_take(1.5, "from the plug-in's state alone"), shut_db, 1.0,
                "from the plug-in's state alone (gate still shut)")
  end
end)
if not ran then abort("script error: %s", tostring(err)) end
finish(failures > 0 and 1 or 0)
