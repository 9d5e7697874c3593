-- A user typing a line at 60 ms a key, with completion asked after each key, while the real child
-- server (basedpyright) checks the file: the child must be kept, say nothing of being lost, and
-- its diagnostic must follow the text onto its new line. Observations go to the report file; any
-- failed check makes Neovim exit non-zero.
local root = os.getenv("MARVOLT_NVIM_ROOT")
local user = dofile(debug.getinfo(1, "S").source:sub(2):match("(.*/)") .. "scripted_user.lua")
local check = user.check
local WAIT_MS = 90000  -- the child's first check of the project, on a loaded machine
local KEY_MS = 60
local TYPED = "total = count + 1"

-- The last list published for `uri`; empty before the first.
local function latest_diagnostics(uri)
  return user.latest_diagnostics(uri) or {}
end

-- The lines (0-based) of the child's diagnostics about the wrongly typed assignment.
local function child_lines(uri)
  local lines = {}
  for _, diagnostic in ipairs(latest_diagnostics(uri)) do
    if diagnostic.source ~= "marvolt" and diagnostic.message:find("many", 1, true) then
      table.insert(lines, diagnostic.range.start.line)
    end
  end
  return lines
end

local function line_of(buf, needle)
  for row, text in ipairs(vim.api.nvim_buf_get_lines(buf, 0, -1, false)) do
    if text:find(needle, 1, true) then return row - 1 end
  end
  return nil
end

-- The server's children, read from /proc; nil where the system does not list them.
local function server_children()
  local client = vim.lsp.get_client_by_id(_G.marvolt.client_id)
  local pid = client and client.rpc and client.rpc.pid
  if not pid then return nil end
  local listing = io.open(string.format("/proc/%d/task/%d/children", pid, pid))
  if not listing then return nil end
  local children = listing:read("*a")
  listing:close()
  return vim.split(vim.trim(children), " ", { trimempty = true })
end

local function main()
  vim.cmd("edit " .. vim.fn.fnameescape(root .. "/pkg/typing.mrv"))
  local buf = vim.api.nvim_get_current_buf()
  local uri = vim.uri_from_bufnr(buf)
  check(vim.wait(WAIT_MS, function() return #vim.lsp.buf_get_clients(buf) > 0 end, 50), "the client attached", nil)
  local before = line_of(buf, '"many"')
  check(vim.wait(WAIT_MS, function() return vim.deep_equal(child_lines(uri), { before }) end, 50),
    "the child's diagnostic is shown on its line", latest_diagnostics(uri))

  -- A new line above it, typed a key at a time, completion asked after every key.
  local row = line_of(buf, "count: int") - 1
  local asked, answered, refused = 0, 0, {}
  local function type_key(text, lines)
    local col = #vim.api.nvim_buf_get_lines(buf, row, row + 1, false)[1]
    vim.api.nvim_buf_set_text(buf, row, col, row, col, lines or { text })
    if lines then row = row + 1 end
    local here = #vim.api.nvim_buf_get_lines(buf, row, row + 1, false)[1]
    asked = asked + 1
    vim.lsp.buf_request(buf, "textDocument/completion",
      { textDocument = { uri = uri }, position = { line = row, character = here } },
      function(err)
        answered = answered + 1
        if err then table.insert(refused, err) end
      end)
    vim.wait(KEY_MS)
  end
  type_key(nil, { "", "" })
  for i = 1, #TYPED do type_key(TYPED:sub(i, i)) end
  check(vim.wait(WAIT_MS, function() return answered == asked end, 50) and #refused == 0,
    "every completion is answered", { asked = asked, answered = answered, refused = refused })

  local after = line_of(buf, '"many"')
  check(after == before + 1, "the assignment moved down a line", after)
  check(vim.wait(WAIT_MS, function() return vim.deep_equal(child_lines(uri), { after }) end, 50),
    "the child's diagnostic follows it onto its new line", latest_diagnostics(uri))
  local children = server_children()
  check(children == nil or #children == 1, "the child is still running", children)
  check(#_G.marvolt.shown_messages == 0, "no word of a lost child", _G.marvolt.shown_messages)
end

user.run(main)
