-- The editor's side of the Neovim session: the built marvolt-lsp started for every *.mrv buffer
-- by Neovim's own LSP client, as a user's configuration would. The driver passes the binary and
-- the project root in the environment; the raw published diagnostics and the messages shown are
-- kept for the checks.
local binary = assert(os.getenv("MARVOLT_LSP_BINARY"), "MARVOLT_LSP_BINARY is not set")
local root = assert(os.getenv("MARVOLT_NVIM_ROOT"), "MARVOLT_NVIM_ROOT is not set")

vim.o.swapfile = false
vim.o.hidden = true

_G.marvolt = { published = {}, shown_messages = {}, client_id = nil }

local function on_publish(err, result, ctx, config)
  table.insert(_G.marvolt.published, result)
  return vim.lsp.diagnostic.on_publish_diagnostics(err, result, ctx, config)
end

local function on_show_message(_, result)
  table.insert(_G.marvolt.shown_messages, result)
end

-- The typing session sends each keystroke's change at once, as an editor without a delay does.
local debounce = tonumber(os.getenv("MARVOLT_NVIM_DEBOUNCE_MS") or "")

vim.api.nvim_create_autocmd({ "BufReadPost", "BufNewFile" }, {
  pattern = "*.mrv",
  callback = function(args)
    if not _G.marvolt.client_id then
      _G.marvolt.client_id = vim.lsp.start_client({
        name = "marvolt",
        cmd = { binary },
        root_dir = root,
        handlers = { ["textDocument/publishDiagnostics"] = on_publish, ["window/showMessage"] = on_show_message },
        flags = debounce and { debounce_text_changes = debounce } or nil,
      })
    end
    vim.lsp.buf_attach_client(args.buf, _G.marvolt.client_id)
  end,
})
