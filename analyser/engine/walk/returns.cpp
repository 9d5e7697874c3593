/*
 * Compares what a return statement yields with the frame its function declares, and reports the
 * mismatches. check_return_value builds the declared frame's text and, when the body's library is
 * known and differs, a library part. compare_common_columns then adds one type part per
 * incompatible shared column and reports D0083 along the way. report_return_mismatch folds all the
 * parts into a single D0080, and column_set_difference decides D0050. types_compatible recurses
 * through slots_compatible, maps_compatible and structs_compatible, each of which accepts an
 * unknown side.
 */
#include "analyser/engine/walk/returns.h"

#include <set>
#include <vector>

#include "analyser/engine/walk/calls.h"
#include "analyser/model/messages.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/rules.h"

namespace marvolt::engine {
namespace {

// "schema 'Orders'" for a declared frame, else the column names in frame order: "[a, b]".
std::string return_frame_text(const model::FrameShape& frame) {
  if (const auto* declared = model::as<model::Declared>(frame)) {
    return "schema '" + std::string(model::schema_name(*declared->schema)) + "'";
  }
  std::string text = "[";
  for (const auto& name : model::frame_column_names(frame)) {
    // After "[" the size is 1, so a separator goes in only before the second and later names:
    // columns a, b give "[a, b]", and no columns give "[]".
    if (text.size() > 1) text += ", ";
    text += name;
  }
  return text + "]";
}

// "SparkFrame" or "PandasFrame": the head a bare annotation of the library is written with.
std::string_view frame_library_label(model::FrameDialect dialect) {
  // The dialect becomes the pandas flag of a bare annotation, so the label is the same head the
  // annotation itself is printed with.
  return model::frame_head_label(model::FrameAnnotation{model::BareFrame{}, dialect == model::FrameDialect::Pandas});
}

// Compatible when either side is unknown.
bool slots_compatible(const std::optional<model::TypeRef>& declared, const std::optional<model::TypeRef>& body) {
  return !declared || !body || types_compatible(**declared, **body);
}

// An empty field list on either side counts as unknown and is compatible. Otherwise fields match
// by position, so declared {a, b} against body {b, a} fails on the name at position 0.
bool structs_compatible(const model::Struct& declared, const model::Struct& body) {
  if (declared.fields.empty() || body.fields.empty()) return true;
  if (declared.fields.size() != body.fields.size()) return false;
  for (size_t i = 0; i < declared.fields.size(); ++i) {
    if (declared.fields[i].name != body.fields[i].name) return false;
    if (!slots_compatible(declared.fields[i].column_type, body.fields[i].column_type)) return false;
  }
  return true;
}

bool maps_compatible(const model::Map& declared, const model::Map& body) {
  // The key is compared only when both sides know it; the value goes through slots_compatible,
  // which also accepts an unknown side.
  if (declared.key() && body.key() && !types_compatible(**declared.key(), **body.key())) return false;
  return slots_compatible(declared.value(), body.value());
}

// Appends the type part of each column both frames have (ascending byte order of the names),
// reporting D0083 for each on the way.
void compare_common_columns(const model::FrameShape& declared, const model::FrameShape& body,
                            const std::string& declared_text, const model::SchemaTable& schemas,
                            text::ByteRange range, std::vector<std::string>& parts, Findings& findings) {
  const auto body_names = model::frame_column_names(body);
  const std::set<std::string> body_set(body_names.begin(), body_names.end());
  const auto declared_names = model::frame_column_names(declared);
  // Iterating a std::set of the declared names drops duplicates and gives ascending byte order, so
  // the parts and the D0083 findings come in name order.
  for (const auto& name : std::set<std::string>(declared_names.begin(), declared_names.end())) {
    if (!body_set.contains(name)) continue;
    const auto declared_type = model::lookup_column_path(declared, name, schemas);
    const auto body_type = model::lookup_column_path(body, name, schemas);
    // A column whose type either frame cannot resolve adds neither a type part nor a D0083.
    if (!declared_type || !body_type) continue;
    if (!types_compatible(*declared_type, *body_type)) {
      parts.push_back(model::return_column_type_part(name, model::fmt_column_type(*declared_type), declared_text,
                                              model::fmt_column_type(*body_type)));
    }
    // This check is independent of the type comparison, so one column can add a type part and also
    // report D0083.
    if (model::is<model::Nullable>(*body_type) && !model::is<model::Nullable>(*declared_type)) {
      findings.add(model::D0083, model::nullable_in_body(name, declared_text), range);
    }
  }
}

}  // namespace

void check_return_value(const DeclaredReturn& declared, const std::optional<model::FrameShape>& body,
                        std::optional<model::FrameDialect> body_dialect, const model::SchemaTable& schemas,
                        text::ByteRange range, Findings& findings) {
  const std::string declared_text = return_frame_text(declared.shape);
  std::vector<std::string> parts;
  // An unknown body library adds no part; when there is no body frame, the library part carries no
  // body text.
  if (body_dialect && *body_dialect != declared.dialect) {
    const std::optional<std::string> body_text = body ? std::optional(return_frame_text(*body)) : std::nullopt;
    parts.push_back(model::return_library_part(frame_library_label(declared.dialect), declared_text,
                                        frame_library_label(*body_dialect), body_text));
  }
  // Without a body frame the library part is the only possible finding, so the column checks are
  // skipped.
  if (!body) {
    report_return_mismatch(parts, range, findings);
    return;
  }
  // compare_common_columns reports its D0083 findings before the single D0080 is added, which
  // gives the order check_return_value promises.
  compare_common_columns(declared.shape, *body, declared_text, schemas, range, parts, findings);
  report_return_mismatch(parts, range, findings);
  const auto difference =
      column_set_difference(model::frame_column_names(declared.shape), model::frame_column_names(*body));
  if (difference.empty()) return;
  findings.add(model::D0050, model::return_columns_mismatch(declared_text, difference.missing, difference.extra), range);
}

void report_return_mismatch(std::span<const std::string> parts, text::ByteRange range, Findings& findings) {
  if (parts.empty()) return;
  findings.add(model::D0080, model::return_type_mismatch(parts), range);
}

bool types_compatible(const model::ColumnType& declared_type, const model::ColumnType& body_type) {
  const auto& declared = model::strip_nullable(declared_type);
  const auto& body = model::strip_nullable(body_type);
  // Each branch returns only when the declared side has the same kind; otherwise it falls through
  // to the equality test below.
  if (const auto* body_enum = model::as<model::Enum>(body)) {
    if (const auto* declared_enum = model::as<model::Enum>(declared)) {
      return model::same_vocabulary(*declared_enum, *body_enum);
    }
    // An enum body under a declared String is accepted. A String body under a declared enum
    // reaches the final test and fails unless the two are equal.
    if (model::is<model::String>(declared)) return true;
  } else if (const auto* body_array = model::as<model::Array>(body)) {
    if (const auto* declared_array = model::as<model::Array>(declared)) {
      return slots_compatible(declared_array->element, body_array->element);
    }
  } else if (const auto* body_map = model::as<model::Map>(body)) {
    if (const auto* declared_map = model::as<model::Map>(declared)) return maps_compatible(*declared_map, *body_map);
  } else if (const auto* body_struct = model::as<model::Struct>(body)) {
    if (const auto* declared_struct = model::as<model::Struct>(declared)) {
      return structs_compatible(*declared_struct, *body_struct);
    }
  }
  // Also catches mismatched kinds: a body Array against a declared String is neither equal nor
  // numeric, so false; a body Int against a declared Long is true.
  return declared == body || (model::is_numeric(declared) && model::is_numeric(body));
}

}  // namespace marvolt::engine
