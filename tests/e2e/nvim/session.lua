-- The scripted user: opens use.mrv of the driver's project and asks the server, through Neovim's
-- LSP client, for the published diagnostic, hover, completion, definition, the quick fix and a
-- rename, checking what the editor shows after each. Every observation goes to the report file;
-- any failed check makes Neovim exit non-zero.
local root = os.getenv("MARVOLT_NVIM_ROOT")
local user = dofile(debug.getinfo(1, "S").source:sub(2):match("(.*/)") .. "scripted_user.lua")
local check, latest_diagnostics = user.check, user.latest_diagnostics
local WAIT_MS = 30000

local use_path = root .. "/pkg/use.mrv"
local schemas_path = root .. "/pkg/schemas.mrv"

-- The 0-based protocol position of `needle` (plus `offset` bytes) on the buffer's lines; the
-- fixture is ASCII, so bytes and UTF-16 units agree.
local function position_of(buf, needle, offset)
  for row, text in ipairs(vim.api.nvim_buf_get_lines(buf, 0, -1, false)) do
    local col = text:find(needle, 1, true)
    if col then return { line = row - 1, character = col - 1 + offset } end
  end
  error("no " .. needle .. " in the buffer")
end

local function request(buf, method, params)
  local answers = vim.lsp.buf_request_sync(buf, method, params, WAIT_MS)
  for _, answer in pairs(answers or {}) do
    if answer.err then error(method .. " failed: " .. vim.inspect(answer.err)) end
    return answer.result
  end
  return nil
end

local function at(buf, needle, offset)
  return { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = position_of(buf, needle, offset) }
end

local function unknown_columns(uri)
  local found = {}
  for _, diagnostic in ipairs(latest_diagnostics(uri) or {}) do
    if diagnostic.code == "unknownColumn" then table.insert(found, diagnostic) end
  end
  return found
end

local function buffer_line(buf, needle)
  for _, text in ipairs(vim.api.nvim_buf_get_lines(buf, 0, -1, false)) do
    if text:find(needle, 1, true) then return text end
  end
  return nil
end

local function main()
  vim.cmd("edit " .. vim.fn.fnameescape(use_path))
  local buf = vim.api.nvim_get_current_buf()
  local uri = vim.uri_from_bufnr(buf)
  check(vim.wait(WAIT_MS, function() return #vim.lsp.buf_get_clients(buf) > 0 end, 50), "the client attached", nil)

  -- The unknown column, published and shown by the editor's diagnostics.
  vim.wait(WAIT_MS, function() return #unknown_columns(uri) > 0 end, 50)
  local unknown = unknown_columns(uri)
  check(#unknown == 1 and unknown[1].range.start.line == 11 and unknown[1].message:find("amout", 1, true) ~= nil,
    "the published unknown-column diagnostic", latest_diagnostics(uri))
  local shown = vim.diagnostic.get(buf)
  check(#shown >= 1 and shown[1].lnum == 11, "the editor shows it on its line", shown)

  -- Hover on a column string.
  local hover = request(buf, "textDocument/hover", at(buf, '"id"', 2))
  local hover_text = hover and hover.contents and hover.contents.value
  check(hover_text == "**column `id`**\n\non schema 'Orders'\n\nType: `Int`\n", "hover on a column", hover)

  -- Completion inside the string of select(".
  local completion = request(buf, "textDocument/completion", at(buf, '"amout"', 3))
  local labels = {}
  for _, item in ipairs((completion and (completion.items or completion)) or {}) do table.insert(labels, item.label) end
  check(vim.deep_equal(labels, { "id", "amount" }), "completion inside select(\"", completion)

  -- Definition of the imported schema's name jumps into the other file, onto the class name.
  local schema_name = position_of(buf, "Orders]", 2)
  vim.api.nvim_win_set_cursor(0, { schema_name.line + 1, schema_name.character })
  vim.lsp.buf.definition()
  vim.wait(WAIT_MS, function() return vim.api.nvim_buf_get_name(0) == schemas_path end, 50)
  local cursor = vim.api.nvim_win_get_cursor(0)
  check(vim.api.nvim_buf_get_name(0) == schemas_path and cursor[1] == 4 and cursor[2] == 6,
    "definition of a schema name opens the other file at the class", { vim.api.nvim_buf_get_name(0), cursor })
  vim.cmd("buffer " .. buf)

  -- The quick fix replaces the unknown name with the suggestion, and the diagnostic goes away.
  local actions = request(buf, "textDocument/codeAction", {
    textDocument = { uri = uri }, range = unknown[1].range, context = { diagnostics = unknown } })
  local fix = actions and actions[1]
  check(fix ~= nil and fix.title == "Replace with 'amount'", "the quick fix is offered", actions)
  if fix and fix.edit then vim.lsp.util.apply_workspace_edit(fix.edit, "utf-16") end
  check(buffer_line(buf, 'orders.select("amount")') ~= nil, "the quick fix edits the buffer",
    vim.api.nvim_buf_get_lines(buf, 0, -1, false))
  vim.wait(WAIT_MS, function() return latest_diagnostics(uri) ~= nil and #unknown_columns(uri) == 0 end, 50)
  check(#unknown_columns(uri) == 0, "the fixed text is analysed again without the finding", latest_diagnostics(uri))

  -- Rename of a column literal of a schema declared in this file, through the editor's rename
  -- command (prepare-rename first): the literal and the column's declaration change.
  local target = position_of(buf, '"total"', 2)
  vim.api.nvim_win_set_cursor(0, { target.line + 1, target.character })
  vim.lsp.buf.rename("grand_total")
  vim.wait(WAIT_MS, function() return buffer_line(buf, '"grand_total"') ~= nil end, 50)
  check(buffer_line(buf, 'totals.select("grand_total")') ~= nil and buffer_line(buf, "    grand_total: double") ~= nil,
    "rename edits the column literal and its declaration", vim.api.nvim_buf_get_lines(buf, 0, -1, false))
end

user.run(main)
