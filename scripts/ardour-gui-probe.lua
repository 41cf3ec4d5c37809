-- Session script of scripts/check-ardour-gui: the body of its factory, which the check
-- stores in the session file. Ardour runs it in its process thread. Each start or stop
-- of the transport takes the next step of the list below on the plug-in of track
-- "Plug"; every 0.1 s the track's comment gets what Ardour reports (the GUI keeps no
-- output of session scripts that the check could read, but it saves comments):
--   kvx-ardour LINE step=STEP active=0|1 bypass=0|1 gr=DB latency=SAMPLES since=N changed=N
-- since: samples since the step; changed: samples after the step at which the
-- reported latency last changed (-1: not since the step). After the last step's
-- line the comment stays as it is, so that a saved session stays saved.
local steps = {
  function (proc) proc:deactivate() end,
  function (proc) proc:activate() end,
  function (proc) ARDOUR.LuaAPI.set_processor_param(proc, 9, 5.0) end,   -- Lookahead 5 ms
  function (proc) ARDOUR.LuaAPI.set_processor_param(proc, 47, 1.0) end,  -- Multiband on
  function (proc) ARDOUR.LuaAPI.set_processor_param(proc, 51, 1.0) end,  -- Crossover Phase linear
  function (proc) end,  -- the last line: then the session stays saved for the quit
}
local count, line, step, since, changed = 0, 0, 0, 0, -1
local rolling, latency = nil, nil
return function (n_samples)
  local route = Session:route_by_name("Plug")
  if route:isnil() then return end
  local proc = route:nth_plugin(0)
  if proc:isnil() then return end
  local now = Session:transport_rolling()
  if rolling ~= nil and now ~= rolling and step < #steps then
    step = step + 1
    steps[step](proc)
    since, changed = 0, -1
  end
  rolling = now
  local l = proc:signal_latency()
  if latency ~= nil and l ~= latency then changed = since end
  latency = l
  since = since + n_samples
  count = count + n_samples
  if count < 4800 or line < 0 then return end
  count = 0
  line = line + 1
  route:set_comment(string.format("kvx-ardour %d step=%d active=%d bypass=%d gr=%.3f latency=%d since=%d changed=%d",
    line, step, proc:active() and 1 or 0, math.floor((ARDOUR.LuaAPI.get_processor_param(proc, 36, true)) + 0.5),
    (ARDOUR.LuaAPI.get_processor_param(proc, 58, true)), l, since, changed), nil)
  if step == #steps then line = -1 end
end
