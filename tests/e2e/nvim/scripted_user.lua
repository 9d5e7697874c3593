-- What the scripted users share: the report file the driver reads, checks that count their
-- failures, the diagnostics the server published last, and the run that ends Neovim with the
-- verdict. A script loads it with dofile from its own folder.
local M = {}

local report = assert(io.open(os.getenv("MARVOLT_NVIM_REPORT"), "w"))
local failures = 0

function M.note(line)
  report:write(line .. "\n")
  report:flush()
end

function M.check(ok, what, observed)
  if ok then
    M.note("ok " .. what)
  else
    failures = failures + 1
    M.note("FAIL " .. what .. ": " .. vim.inspect(observed))
  end
end

-- The last list published for `uri`; nil before the first.
function M.latest_diagnostics(uri)
  for i = #_G.marvolt.published, 1, -1 do
    local published = _G.marvolt.published[i]
    if published.uri == uri then return published.diagnostics end
  end
  return nil
end

-- Runs `main`; an error in it counts as a failure. Neovim then exits, non-zero after any failure.
function M.run(main)
  local ok, err = pcall(main)
  if not ok then
    failures = failures + 1
    M.note("FAIL the session stopped: " .. tostring(err))
  end
  report:close()
  if failures > 0 then vim.cmd("cquit 1") end
  vim.cmd("qall!")
end

return M
