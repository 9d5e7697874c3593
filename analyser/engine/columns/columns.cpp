/*
 * Checks that column names written in the analysed code exist on the frame they are taken from,
 * and logs each name for navigation whether or not it is found. check_column_exists handles one
 * mention at a time and tries three routes in order: a nested two-segment path that resolves, a
 * join alias (check_aliased_column), and finally the frame_column_type verdict
 * (report_column_verdict). walk_column_method_args uses ColumnExprWalk with a hook that rebuilds
 * attribute and string-subscript chains through column_path. check_path then checks those chains
 * one segment at a time, moving into nested schemas as it goes. Every failure becomes a D0030
 * finding, with the closest column of the searched frame as suggestion.
 */
#include "analyser/engine/columns/columns.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "analyser/engine/columns/column_names.h"
#include "analyser/model/messages.h"
#include "analyser/model/rules.h"

namespace marvolt::engine {
namespace {

// Logs the reference without the resolved column name that check_aliased_column passes for alias
// paths.
void record(AnalysisContext& ctx, const model::FrameShape& frame, std::string_view name, text::ByteRange range) {
  log_column_reference(ctx, frame, name, range);
}

// D0030 for `missing` absent from `frame`, suggesting the closest of its columns.
void report_missing_column(std::string_view missing, const model::FrameShape& frame, text::ByteRange range,
                           Findings& findings) {
  // The suggestion is built first because both the message text and the finding itself carry it.
  auto suggestion = model::suggest_column(missing, frame);
  std::string message = model::unknown_column(missing, model::describe_frame(frame), suggestion);
  findings.add_unknown(model::D0030, std::move(message), range, std::string(missing), std::move(suggestion));
}

// One link of an attribute or string-subscript chain.
struct PathSegment {
  std::string_view name;
  text::ByteRange range;
  // True for an attribute link (df.a), false for a string subscript (df['a']); only an attribute
  // in first position can be frame metadata.
  bool is_attribute = false;
};

// The segments of the chain that ends at `expr`, outermost last, when the chain is a column path:
// attribute and string-subscript links down to a plain name bound to a frame, not starting with
// a metadata attribute (df.columns, df.dtypes, df.schema). Empty otherwise.
std::vector<PathSegment> column_path(const python::Expr& expr, const AnalysisContext& ctx) {
  std::vector<PathSegment> segments;
  const python::Expr* current = &expr;
  // Collects at most MAX_WALK_DEPTH + 1 segments; a longer chain leaves `current` on a non-name
  // node, so the root test below returns an empty path.
  while (segments.size() <= MAX_WALK_DEPTH) {
    if (const auto* attribute = current->as<python::Attribute>()) {
      segments.push_back({attribute->attr.text, attribute->attr.range, true});
      current = attribute->value;
      continue;
    }
    const auto* subscript = current->as<python::Subscript>();
    // A subscript whose index is no string literal (df[0], df[c]) ends the chain like any other
    // node; the root test then decides.
    const auto* literal = subscript != nullptr ? subscript->slice->as<python::StringLiteral>() : nullptr;
    if (literal == nullptr) break;
    segments.push_back({literal->value, subscript->slice->range, false});
    current = subscript->value;
  }
  const auto* root = current->as<python::Name>();
  // The chain must end at a plain name bound in scope; f().a or an unbound x.a gives no path.
  if (root == nullptr || !scope_get_value(ctx, root->id)) return {};
  // Segments were gathered from the outside in; reversing puts the one next to the frame first, so
  // df.address.city gives [address, city].
  std::reverse(segments.begin(), segments.end());
  // Only the first segment is tested for metadata: df.schema.x is no path, while df.a.schema stays
  // one.
  if (!segments.empty() && segments.front().is_attribute && is_frame_metadata_attribute(segments.front().name)) {
    return {};
  }
  return segments;
}

// Checks a path of two or more segments against the receiver, descending through columns that
// name nested schemas; reports the first missing segment.
void check_path(const std::vector<PathSegment>& segments, const model::FrameShape& receiver,
                const AnalysisContext& ctx, Findings& findings) {
  // A copy, because each level replaces it with the shape of the nested schema it descends into.
  model::FrameShape current = receiver;
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    // For df.address.zip where address exists but zip does not, the first pass moves into
    // address's schema and the second reports zip there, with suggestions from address's fields.
    if (!model::has_column(current, segment.name)) {
      report_missing_column(segment.name, current, segment.range, findings);
      return;
    }
    // The last segment only has to exist; its type is never resolved.
    if (i + 1 == segments.size()) return;
    // Descending needs a declared schema and a column that resolves to a nested schema; otherwise
    // the rest of the path is left unchecked, not reported.
    const auto* declared = model::as<model::Declared>(current);
    if (declared == nullptr) return;
    const auto* column = model::find_schema_column(*declared->schema, segment.name);
    if (column == nullptr) return;
    const auto resolution = model::resolve_column_type(*column, *ctx.schemas);
    const auto* nested = std::get_if<model::NestedSchema>(&resolution);
    if (nested == nullptr) return;
    current = model::FrameShape{model::Declared{nested->schema}};
  }
}

// One node of a method argument for walk_column_method_args; true when the node is handled.
bool check_nested_path_node(const python::Expr& node, ColumnExprWalk& walk, const model::FrameShape& receiver,
                            const AnalysisContext& ctx, Findings& findings) {
  // pandas has no struct paths: pdf["a"]["b"] picks the row labelled "b" of the column "a".
  if (ctx.labels == LabelReading::WholeName || !is_reference_node(node)) return false;
  // A call is walked by hand and returns true, so the walk does not enter it again and never reads
  // the method name as a segment.
  if (const auto* call = node.as<python::Call>()) {
    // df.a.b.isNull() checks the path df.a.b, not the method name.
    const auto* method = call->func->as<python::Attribute>();
    walk.visit(method != nullptr ? *method->value : *call->func);
    for (const auto* arg : call->args) walk.visit(*arg);
    for (const auto& keyword : call->keywords) walk.visit(*keyword.value);
    return true;
  }
  const auto segments = column_path(node, ctx);
  // A single segment (df.a) is not handled here, so the walk enters the node's children as usual.
  if (segments.size() < 2) return false;
  // A path ending in a wildcard still counts as handled, so nothing inside it is walked.
  if (!is_wildcard_column(segments.back().name)) check_path(segments, receiver, ctx, findings);
  return true;
}

}  // namespace

void check_column_exists(std::span<const ColumnMention> mentions, const model::FrameShape& default_frame,
                         AnalysisContext& ctx, Findings& findings) {
  const bool whole_name = ctx.labels == LabelReading::WholeName;
  for (const auto& mention : mentions) {
    // In whole-name mode `*` is an ordinary label and goes through the lookup like any other name.
    if (!whole_name && is_wildcard_column(mention.name)) continue;
    std::optional<model::FrameShape> bound;
    // A frame variable that is not bound in scope falls back to default_frame.
    if (mention.frame_variable) bound = scope_get_value(ctx, *mention.frame_variable);
    const model::FrameShape& frame = bound ? *bound : default_frame;
    if (whole_name) {
      record(ctx, frame, mention.name, mention.range);
      if (!model::has_column(frame, mention.name)) report_missing_column(mention.name, frame, mention.range, findings);
      continue;
    }
    // A real nested column wins over an alias of the same spelling.
    if (is_two_segment_path(mention.name) &&
        std::holds_alternative<model::NoIssue>(model::frame_column_type(frame, mention.name, *ctx.schemas))) {
      record(ctx, frame, mention.name, mention.range);
      continue;
    }
    // Reached by two-segment paths that did not resolve on the frame, and by every other name; for
    // the latter check_aliased_column returns false at once.
    if (check_aliased_column(mention.name, mention.range, ctx, findings)) continue;
    record(ctx, frame, mention.name, mention.range);
    report_column_verdict(model::frame_column_type(frame, mention.name, *ctx.schemas), mention.range, findings);
  }
}

bool check_aliased_column(std::string_view name, text::ByteRange range, AnalysisContext& ctx,
                          Findings& findings) {
  if (!is_two_segment_path(name)) return false;
  const auto segments = model::split_column_path(name);
  // Only the first segment is looked up among join aliases; for a.id with alias a registered, the
  // id column is searched on a's frame.
  const auto alias = ctx.join_aliases.find(segments[0]);
  if (alias == ctx.join_aliases.end()) return false;
  const model::FrameShape& frame = alias->second;
  // Logged before the existence test, so a missing alias column is still recorded for navigation.
  log_column_reference(ctx, frame, name, range, std::string(segments[1]));
  if (model::has_column(frame, segments[1])) return true;
  auto suggestion = model::suggest_column(segments[1], frame);
  std::string message = model::unknown_alias_column(segments[1], segments[0], model::describe_frame(frame), suggestion);
  findings.add_unknown(model::D0030, std::move(message), range, std::string(segments[1]), std::move(suggestion));
  return true;
}

void report_column_verdict(const model::ColumnPathCheck& verdict, text::ByteRange range, Findings& findings) {
  // A missing struct field has no frame to draw candidates from, so it gets no suggestion.
  if (const auto* field = std::get_if<model::MissingField>(&verdict)) {
    findings.add_unknown(model::D0030, model::unknown_column(field->name, "the nested struct", std::nullopt), range,
                         field->name);
  } else if (const auto* column = std::get_if<model::MissingColumn>(&verdict)) {
    report_missing_column(column->name, column->shape, range, findings);
  }
}

bool is_two_segment_path(std::string_view name) {
  const auto segments = model::split_column_path(name);
  // A name with one segment, three segments or an empty segment gives false.
  return segments.size() == 2 && !segments[0].empty() && !segments[1].empty();
}

void walk_column_method_args(const python::Expr& arg, const model::FrameShape& receiver, AnalysisContext& ctx,
                             Findings& findings) {
  // Conditionals and starred values are skipped, but subscript indexes are entered, so the path in
  // df[df.a.b > 1] is checked.
  ColumnExprWalk walk(ctx, BranchEntry::Skip, IndexEntry::Enter, [&](const python::Expr& node, ColumnExprWalk& inner) {
    return check_nested_path_node(node, inner, receiver, ctx, findings);
  });
  walk.visit(arg);
}

void record_column_references(std::span<const std::pair<std::string_view, text::ByteRange>> names,
                              const model::FrameShape& frame, AnalysisContext& ctx) {
  for (const auto& [name, range] : names) {
    if (!is_wildcard_column(name)) record(ctx, frame, name, range);
  }
}

// For example "*" and "s.*" are wildcards, while "a*" and "s.a" are not.
bool is_wildcard_column(std::string_view name) { return name == "*" || name.ends_with(".*"); }

bool is_frame_metadata_attribute(std::string_view name) {
  static constexpr std::array<std::string_view, 3> METADATA = {"columns", "dtypes", "schema"};
  // Exact, case-sensitive match, so "Columns" is treated as a column name.
  return std::find(METADATA.begin(), METADATA.end(), name) != METADATA.end();
}

}  // namespace marvolt::engine
