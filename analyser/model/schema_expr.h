// Schema expressions: the column sets a frame annotation may spell out instead of a schema name,
// `Merge[A, B]`, `Pick[A, 'id']`, `Omit[A, 'note']` and inline dictionaries {'id': int}. This
// topic resolves them into inferred frame shapes and lists what is wrong with them as
// SchemaIssue values, which the callers turn into diagnostics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/model/frame.h"
#include "analyser/model/ranges.h"
#include "analyser/model/schema.h"
#include "platform/python/ast.h"

namespace marvolt::model {

enum class SchemaCombinatorKind : uint8_t { Pick, Omit, Merge };

// A combinator subscript with its arguments: the slice's tuple elements, or the slice alone.
struct SchemaCombinator {
  SchemaCombinatorKind kind = SchemaCombinatorKind::Merge;
  std::vector<const python::Expr*> arguments;  // never null
  bool operator==(const SchemaCombinator&) const = default;
};

// One finding about a schema, turned into a diagnostic by the caller.
struct SchemaIssue {
  std::string message;
  std::string_view code;  // one of the code constants of rules.h (static storage)
  text::ByteRange range;        // into the source text: the expression the finding is about
  bool operator==(const SchemaIssue&) const = default;
};

// A subscript whose value is the plain name "Pick", "Omit" or "Merge" (exact); empty otherwise
// (an attribute head such as m.Merge included).
std::optional<SchemaCombinator> parse_schema_combinator(const python::Expr& expr);

// The identifiers of the combinator's plain-name arguments in argument order (known schemas or
// not); empty when the expression is no combinator.
std::vector<std::string_view> combinator_schema_names(const python::Expr& expr);

// The Inferred frame a dictionary, Merge, Pick or Omit expression stands for; empty when it
// cannot be resolved (no known schema merged, Pick/Omit of an unknown schema or without names)
// and for every other expression, a plain schema name included (callers bind a plain name as a
// Declared frame themselves). Nested combinators are not entered.
std::optional<FrameShape> resolve_schema_expr(const python::Expr& expr, const SchemaTable& table);

// The findings on a schema expression, in the order found: for a dictionary, its entries'
// annotations (D0010, D0011); for Merge, unknown schema names (D0020) and enum/string conflicts
// between merged schemas (D0040); for Pick and Omit, an unknown schema (D0020) or names that are
// not its columns (D0030). Any other expression gives none. `text` is the source text that the
// expression's ranges point into.
std::vector<SchemaIssue> validate_schema_expr(const python::Expr& expr, const SchemaTable& table,
                                              std::string_view text);

// The finding on one resolved column annotation (D0010 for an unresolved name, D0011 for an
// invalid annotation, quoting its source text, or a rejected enum vocabulary), at the annotation's
// range; empty for a type or a nested schema. Shared with the column checks of schema classes.
std::optional<SchemaIssue> column_resolution_issue(const ColumnResolution& resolution,
                                                   const python::Expr& annotation, std::string_view text);

}  // namespace marvolt::model
