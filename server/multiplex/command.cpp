/*
 * Picks the command line of the child server. The editor's initialize params are read first, and a
 * "pythonServer" object there takes precedence over a "pythonServerPath" string. Only when the
 * params give nothing does resolve_child_command try the default candidates on the search path.
 */
#include "server/multiplex/command.h"

#include "platform/os/executable_lookup.h"
#include "platform/unicode/utf8.h"

namespace marvolt::multiplex {

namespace {

constexpr std::string_view STDIO_ARGUMENT = "--stdio";

// Trims white space at both ends: " pyright " gives "pyright", and a string of only spaces gives
// none.
std::optional<std::string> non_blank_string(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string_view trimmed = unicode::trim_white_space(value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<ChildCommand> command_from_python_server(const nlohmann::json& server) {
  if (!server.is_object()) return std::nullopt;
  const auto command_member = server.find("command");
  if (command_member == server.end()) return std::nullopt;
  auto command = non_blank_string(*command_member);
  if (!command) return std::nullopt;

  ChildCommand result{std::move(*command), {}};
  const auto args = server.find("args");
  // A missing or non-array "args" gives "--stdio". An array, even an empty one, is taken without
  // it, with non-strings skipped: ["--stdio", 3, "-v"] gives "--stdio" and "-v".
  if (args == server.end() || !args->is_array()) {
    result.args.emplace_back(STDIO_ARGUMENT);
    return result;
  }
  for (const auto& arg : *args) {
    if (arg.is_string()) result.args.push_back(arg.get<std::string>());
  }
  return result;
}

}  // namespace

std::optional<ChildCommand> resolve_child_command(std::optional<ChildCommand> configured,
                                                  const ExecutableLookup& is_on_search_path) {
  if (configured) return configured;
  // Candidates are tried in array order, so basedpyright-langserver is chosen when both are found.
  for (const std::string_view candidate : CHILD_SERVER_CANDIDATES) {
    if (is_on_search_path(candidate)) return ChildCommand{std::string(candidate), {std::string(STDIO_ARGUMENT)}};
  }
  return std::nullopt;
}

ExecutableLookup search_path_lookup() {
  return [](std::string_view name) { return os::find_executable(name).has_value(); };
}

std::optional<ChildCommand> resolve_child_command(std::optional<ChildCommand> configured) {
  return resolve_child_command(std::move(configured), search_path_lookup());
}

std::optional<ChildCommand> child_command_from_options(const nlohmann::json& initialize_params) {
  if (!initialize_params.is_object()) return std::nullopt;
  const auto options = initialize_params.find("initializationOptions");
  if (options == initialize_params.end() || !options->is_object()) return std::nullopt;

  const auto server = options->find("pythonServer");
  // A present "pythonServer" decides alone: one without a usable command gives none, and
  // "pythonServerPath" is not tried.
  if (server != options->end()) return command_from_python_server(*server);

  const auto path = options->find("pythonServerPath");
  if (path == options->end()) return std::nullopt;
  auto command = non_blank_string(*path);
  if (!command) return std::nullopt;
  return ChildCommand{std::move(*command), {std::string(STDIO_ARGUMENT)}};
}

}  // namespace marvolt::multiplex
