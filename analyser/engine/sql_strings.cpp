#include "analyser/engine/sql_strings.h"

#include "platform/unicode/utf8.h"

namespace marvolt::engine {

// TODO(sql strings): the checks of expr(...) strings replace this body; until they are built the
// SQL text inside column expressions is not checked.
void check_expr_sql_strings(const python::Expr& /*expr*/, const model::FrameShape& /*frame*/,
                            Findings& /*findings*/) {}

// TODO(sql strings): the check of selectExpr and filter strings replaces this body.
void check_sql_expression_string(std::string_view /*sql*/, text::ByteRange /*range*/,
                                 const model::FrameShape& /*frame*/, Findings& /*findings*/) {}

std::optional<std::string_view> select_expr_alias(std::string_view text) {
  // Only blanks delimit `as`; quotes, brackets and other white space are not looked at, so an
  // `as` inside CAST(x AS INT) counts like any other.
  const std::string lowered = unicode::ascii_lowercase(text);
  const auto found = lowered.rfind(" as ");
  if (found == std::string::npos) return std::nullopt;
  auto alias = unicode::trim_white_space(text.substr(found + 4));
  const auto quote = [](char c) { return c == '`' || c == '"' || c == '\''; };
  while (!alias.empty() && quote(alias.front())) alias.remove_prefix(1);
  while (!alias.empty() && quote(alias.back())) alias.remove_suffix(1);
  if (alias.empty()) return std::nullopt;
  return alias;
}

}  // namespace marvolt::engine
