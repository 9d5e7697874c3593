// Which program runs as the child Python language server, and with which arguments: the one
// named in the editor's initialisation options, else the first default server found on the
// search path. Decided once at start-up; without a command the server works alone.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace marvolt::multiplex {

struct ChildCommand {
  std::string command;            // bare name or path, handed to the process start unchanged
  std::vector<std::string> args;  // in order
  bool operator==(const ChildCommand&) const = default;
};

// Looked for on the search path when no command is configured, in this order.
inline constexpr std::array<std::string_view, 2> CHILD_SERVER_CANDIDATES = {"basedpyright-langserver",
                                                                            "pyright-langserver"};

// Whether an executable of that bare name is found on the search path.
using ExecutableLookup = std::function<bool(std::string_view name)>;

// The configured command unchanged (not looked up, no "--stdio" added); otherwise the first
// candidate that `is_on_search_path` finds, as its bare name with the single argument
// "--stdio"; empty optional when none is found. The found path is not kept: the process start
// resolves the bare name again.
std::optional<ChildCommand> resolve_child_command(std::optional<ChildCommand> configured,
                                                  const ExecutableLookup& is_on_search_path);

// The lookup over the process's PATH, run afresh on every call.
ExecutableLookup search_path_lookup();

// resolve_child_command with search_path_lookup.
std::optional<ChildCommand> resolve_child_command(std::optional<ChildCommand> configured);

// The command configured by the editor's `initialize` params: "pythonServer" (an object with a
// non-blank string "command", trimmed, and optional "args", whose string elements are taken as
// they are; without an "args" array the arguments are "--stdio"), which when present shadows
// "pythonServerPath" (a non-blank string, trimmed, started with "--stdio"). Empty optional when
// neither gives a command, also for params that are not an object.
std::optional<ChildCommand> child_command_from_options(const nlohmann::json& initialize_params);

}  // namespace marvolt::multiplex
