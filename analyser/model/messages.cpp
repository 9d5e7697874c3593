/*
 * Builds the text of the analyser's diagnostics, one function per message, each returning a newly
 * built std::string. User names go through quoted, so they appear in single quotes. An optional
 * suggestion becomes a trailing "Did you mean" sentence through did_you_mean. Name sets are listed
 * through joined in the set's sorted order, inside the brackets each caller writes. The functions
 * keep no state and can be called in any order.
 */
#include "analyser/model/messages.h"

#include "analyser/model/types.h"

namespace marvolt::model {
namespace {

// Wraps the text as it is, with no escaping.
std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string did_you_mean(const std::optional<std::string>& suggestion) {
  // The leading space lets callers append straight after their full stop, e.g. "... on schema 'P'.
  // Did you mean 'age'?". With no suggestion nothing is appended, and the message ends at the full
  // stop.
  return suggestion ? " Did you mean " + quoted(*suggestion) + "?" : "";
}

// std::set<std::string> iterates in ascending byte order (unsigned comparison).
std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    // The separator goes only between names, so {"b", "a"} gives "a, b" and an empty set gives "",
    // which callers show as "[]".
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

std::string unknown_column(std::string_view column, std::string_view where,
                           const std::optional<std::string>& suggestion) {
  // `where` is inserted raw, so callers pass a complete description; unknown_schema_column passes
  // "schema 'S'".
  return "Column " + quoted(column) + " does not exist on " + std::string(where) + "." + did_you_mean(suggestion);
}

std::string unknown_alias_column(std::string_view column, std::string_view alias, std::string_view frame,
                                 const std::optional<std::string>& suggestion) {
  // Both the column and the alias are quoted, and the frame description follows in parentheses.
  return "Column " + quoted(column) + " does not exist on alias " + quoted(alias) + " (" + std::string(frame) + ")." +
         did_you_mean(suggestion);
}

std::string alias_not_in_scope(std::string_view alias) {
  return "Alias " + quoted(alias) + " is not in scope on this join. No `.alias(...)` bindings have been registered.";
}

std::string schemas_differ(std::string_view method, std::string_view left, std::string_view right,
                           const std::set<std::string>& missing_in_right,
                           const std::set<std::string>& missing_in_left) {
  // For example, method "union", left A, right B, missing_in_right {x} and an empty
  // missing_in_left give "union between A and B: schemas differ. Missing in B: [x]; missing in A:
  // []." The method name opens the sentence unchanged.
  return std::string(method) + " between " + std::string(left) + " and " + std::string(right) +
         ": schemas differ. Missing in " + std::string(right) + ": [" + joined(missing_in_right) + "]; missing in " +
         std::string(left) + ": [" + joined(missing_in_left) + "].";
}

std::string missing_join_key(std::string_view key, JoinSide side, std::string_view frame) {
  std::string_view side_name;
  // Maps the side to the lowercase word used in the text.
  switch (side) {
    case JoinSide::Left:
      side_name = "left";
      break;
    case JoinSide::Right:
      side_name = "right";
      break;
  }
  return "Join key " + quoted(key) + " does not exist on the " + std::string(side_name) + " side (" +
         std::string(frame) + ").";
}

std::string unknown_nested_field(std::string_view field, const std::optional<std::string>& suggestion) {
  return "Field " + quoted(field) + " does not exist on the nested struct." + did_you_mean(suggestion);
}

std::string not_in_enum_vocabulary(std::string_view value, std::string_view column,
                                   const std::optional<std::string>& suggestion) {
  return quoted(value) + " is not in the enum vocabulary for " + quoted(column) + "." + did_you_mean(suggestion);
}

std::string deprecated_frame_alias(std::string_view written, std::string_view rewrite) {
  // `rewrite` is quoted twice: once as the target of the alias and once in the suggested rewrite.
  return quoted(written) + " is a deprecated alias for " + quoted(rewrite) +
         ", slated for removal in a future marvolt v2.0. Rewrite as " + quoted(rewrite) +
         ", or run `marvolt check --deprecation-report` to inventory remaining sites.";
}

std::string unknown_schema_reference(std::string_view schema, std::string_view annotation) {
  // The annotation text is inserted unquoted, while the schema name is quoted.
  return "Unknown schema " + quoted(schema) + " referenced in " + std::string(annotation) +
         ". Declare it as a class extending Schema.";
}

std::string unknown_cast_schema(std::string_view schema, std::string_view head) {
  // Only the head is shown inside .cast(...); the schema name appears only in quotes, before it.
  return "Unknown schema " + quoted(schema) + " in .cast(" + std::string(head) +
         "[\xE2\x80\xA6]). Declare it as a class extending Schema.";
}

std::string argument_schema_mismatch(std::string_view param, std::string_view expected, std::string_view got,
                                     const std::set<std::string>& missing, const std::set<std::string>& extra) {
  return "Argument schema mismatch for parameter " + quoted(param) + ": expected " + std::string(expected) +
         ", got " + std::string(got) + ". Missing: [" + joined(missing) + "]; extra: [" + joined(extra) + "].";
}

std::string transform_input_mismatch(std::string_view function, std::string_view schema, std::string_view receiver,
                                     const std::set<std::string>& missing, const std::set<std::string>& extra) {
  return "transform(" + quoted(function) + ") expects a DataFrame matching schema " + quoted(schema) +
         ", but the receiver (" + std::string(receiver) + ") does not. Missing: [" + joined(missing) +
         "]; extra: [" + joined(extra) + "].";
}

std::string return_library_part(std::string_view declared_label, std::string_view declared,
                                std::string_view body_label, const std::optional<std::string>& body) {
  // Returns a lowercase fragment with no full stop, meant as one entry for return_type_mismatch.
  // With no body the fragment ends "an unresolved <body_label> value"; otherwise it ends
  // "<body_label> <body>".
  const std::string produced = body ? std::string(body_label) + " " + *body
                                    : "an unresolved " + std::string(body_label) + " value";
  return "declared as " + std::string(declared_label) + " " + std::string(declared) + " but the body produces " +
         produced;
}

std::string return_column_type_part(std::string_view column, std::string_view declared_type,
                                    std::string_view declared, std::string_view body_type) {
  // Another fragment for return_type_mismatch, in the same lowercase form without a full stop.
  return "column " + quoted(column) + " is declared " + std::string(declared_type) + " in " + std::string(declared) +
         ", but the body produces " + std::string(body_type);
}

std::string return_type_mismatch(std::span<const std::string> parts) {
  std::string message = "Return type mismatch: ";
  // Parts P and Q give "Return type mismatch: P; additionally, Q.". An empty span leaves only the
  // prefix and the full stop.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) message += "; additionally, ";
    message += parts[i];
  }
  return message + ".";
}

std::string nullable_in_body(std::string_view column, std::string_view declared) {
  return "Column " + quoted(column) + " is nullable in the body, but " + std::string(declared) +
         " declares it non-nullable.";
}

std::string return_columns_mismatch(std::string_view declared, const std::set<std::string>& missing,
                                    const std::set<std::string>& extra) {
  // Missing and extra names are listed in sorted order, with "[]" for an empty set.
  return "Return type mismatch with declared " + std::string(declared) + ". Missing in body: [" + joined(missing) +
         "]; extra in body: [" + joined(extra) + "].";
}

std::string schema_not_bare_name(std::string_view head, std::string_view written) {
  return std::string(head) + " schema must be a bare name; got " + quoted(written) +
         ". Subscripted/complex schema expressions are not supported.";
}

std::string dialect_only_attribute(std::string_view attribute, std::string_view library, std::string_view receiver) {
  return quoted(attribute) + " is a " + std::string(library) + "-only DataFrame attribute but the receiver is a " +
         std::string(receiver) + ".";
}

std::string dialect_only_method(std::string_view method, std::string_view library, std::string_view receiver,
                                std::string_view hint) {
  // The hint is appended directly after the full stop with no separator, so a non-empty hint must
  // bring its own leading space; an empty hint adds nothing.
  return quoted(method) + " is a " + std::string(library) + "-only DataFrame method but the receiver is a " +
         std::string(receiver) + "." + std::string(hint);
}

std::string non_numeric_arithmetic(std::string_view operand_type) {
  return "Arithmetic operator applied to a non-numeric (" + std::string(operand_type) +
         ") column. Spark coerces or errors here; cast it explicitly if intended.";
}

std::string cross_type_comparison(std::string_view left_type, std::string_view right_type) {
  return "Comparison between unrelated types " + std::string(left_type) + " and " + std::string(right_type) +
         ". Spark coerces them; cast explicitly if intended.";
}

std::string invalid_cast_target(std::string_view target) {
  // COLUMN_TYPE_KEYWORDS_TEXT comes from types.h and is inserted as is as the list of accepted
  // keywords, as in unknown_column_type and unrecognized_column_type.
  return "Cast target " + quoted(target) + " is not a recognized Spark type. Expected one of: " +
         std::string(COLUMN_TYPE_KEYWORDS_TEXT) + ".";
}

std::string branch_vocabulary_conflict() {
  // Takes no arguments, so the text names neither the branches nor the vocabularies involved.
  return "Branch-form expression reconciles enum-typed branches with non-set-equal vocabularies. Reconcile by "
         "widening one side's vocabulary to match the other, or cast a branch to plain string to drop the "
         "constraint.";
}

std::string unknown_schema_column(std::string_view column, std::string_view schema) {
  // Reuses unknown_column with no suggestion, so this message never ends with a "Did you mean"
  // sentence.
  return unknown_column(column, "schema " + quoted(schema), std::nullopt);
}

std::string unknown_schema(std::string_view schema) {
  return "Unknown schema " + quoted(schema) + ". Declare it as a class extending Schema.";
}

std::string merge_vocabulary_conflict(std::string_view earlier, std::string_view later, std::string_view column,
                                      std::string_view earlier_type, std::string_view later_type) {
  // Both schema names are quoted at first mention and written unquoted afterwards; the types are
  // inserted as given.
  return "Merge between " + quoted(earlier) + " and " + quoted(later) + ": enum vocabularies for column " +
         quoted(column) + " differ. " + std::string(earlier) + " declares " + std::string(earlier_type) + "; " +
         std::string(later) + " declares " + std::string(later_type) +
         ". Reconcile by widening one side's vocabulary to match the other.";
}

std::string merge_enum_string_conflict(std::string_view earlier, std::string_view later, std::string_view column,
                                       std::string_view earlier_type, std::string_view later_type) {
  // Shares the opening of merge_vocabulary_conflict but names the two declared types, each
  // followed by its schema.
  return "Merge between " + quoted(earlier) + " and " + quoted(later) + ": column " + quoted(column) +
         " is declared " + std::string(earlier_type) + " in " + std::string(earlier) + " but " +
         std::string(later_type) + " in " + std::string(later) +
         ". Reconcile by declaring the same type (either enum-constrained or plain string) on both sides.";
}

std::string unknown_column_type(std::string_view name) {
  return "Unknown column type " + quoted(name) + ". Expected one of: " + std::string(COLUMN_TYPE_KEYWORDS_TEXT) + ".";
}

std::string unrecognized_column_type(std::string_view written) {
  return "Column type " + quoted(written) + " is not a recognized marvolt type. Use a bare atomic (" +
         std::string(COLUMN_TYPE_KEYWORDS_TEXT) +
         "), a declared Schema, or an `Array[\xE2\x80\xA6]` / `Map[\xE2\x80\xA6, \xE2\x80\xA6]` collection.";
}

std::string empty_enum_vocabulary() {
  // The fixed texts below take no arguments and describe the rule rather than the place where it
  // was broken.
  return "An `enum[...]` vocabulary must have at least one value; `enum[]` is not allowed.";
}

std::string duplicate_enum_value(std::string_view value) {
  return "Duplicate value " + quoted(value) + " in `enum[...]` vocabulary; each entry must be unique.";
}

std::string non_literal_enum_vocabulary() {
  return "An `enum[...]` vocabulary must list string literals only; names, numbers, and nested expressions are "
         "not allowed.";
}

std::string too_many_leading_dots(std::string_view module) {
  return "Cannot resolve module path " + quoted(module) + " \xE2\x80\x94 too many leading dots.";
}

std::string name_not_exported(std::string_view name, std::string_view module) {
  // Both the name and the module are quoted.
  return "Name " + quoted(name) + " is not exported by module " + quoted(module) + ".";
}

std::string duplicate_schema_name(std::string_view schema, std::string_view first_path, std::string_view path) {
  // The two paths are listed unquoted, in argument order.
  return "Schema " + quoted(schema) + " is declared in multiple files: " + std::string(first_path) + ", " +
         std::string(path) + ".";
}

std::string synthetic_pool_full_notice(size_t cap) {
  // The cap is written in decimal by std::to_string. Unlike the other messages, this one begins
  // with a fixed prefix and has no final full stop.
  return "marvolt: synthetic pool reached cap " + std::to_string(cap) + ", further synthetics will not be pooled";
}

}  // namespace marvolt::model
