// The message book: the exact text of every finding the analyser reports (the schema model, the
// engine and the project check), one function per text. The checks decide what is wrong and
// where; the wording is written once, here, so that a text shared by several checks (an unknown
// column, a deprecated annotation) cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace marvolt::model {

// D0030: "Column '{column}' does not exist on {where}." with " Did you mean '{suggestion}'?"
// when there is a suggestion. `where` describes the frame (describe_frame) or is "the nested
// struct".
std::string unknown_column(std::string_view column, std::string_view where,
                           const std::optional<std::string>& suggestion);

// D0030: "Column '{column}' does not exist on alias '{alias}' ({frame})." and the same tail.
std::string unknown_alias_column(std::string_view column, std::string_view alias, std::string_view frame,
                                 const std::optional<std::string>& suggestion);

// D0030: "Alias '{alias}' is not in scope on this join. No `.alias(...)` bindings have been
// registered."
std::string alias_not_in_scope(std::string_view alias);

// D0040: "{method} between {left} and {right}: schemas differ. Missing in {right}: [a, b]; missing
// in {left}: [c]." The names of each list in ascending byte order, joined by ", ".
std::string schemas_differ(std::string_view method, std::string_view left, std::string_view right,
                           const std::set<std::string>& missing_in_right, const std::set<std::string>& missing_in_left);

enum class JoinSide : uint8_t { Left, Right };

// D0060: "Join key '{key}' does not exist on the left side ({frame})." (or "right").
std::string missing_join_key(std::string_view key, JoinSide side, std::string_view frame);

// D0030: "Field '{field}' does not exist on the nested struct." and the "Did you mean" tail; a
// field named in getField or dropFields.
std::string unknown_nested_field(std::string_view field, const std::optional<std::string>& suggestion);

// D0084: "'{value}' is not in the enum vocabulary for '{column}'." and the "Did you mean" tail.
std::string not_in_enum_vocabulary(std::string_view value, std::string_view column,
                                   const std::optional<std::string>& suggestion);

// D0090: the deprecated `DataFrame` annotation `written`, with `rewrite` as its replacement.
std::string deprecated_frame_alias(std::string_view written, std::string_view rewrite);

// D0020: "Unknown schema '{schema}' referenced in {annotation}. Declare it as a class extending
// Schema." `annotation` is the annotation as labelled (frame_kind_label), e.g. SparkFrame[Orders].
std::string unknown_schema_reference(std::string_view schema, std::string_view annotation);

// D0020 for a frame cast: "Unknown schema '{schema}' in .cast({head}[…]). Declare it as a class
// extending Schema." `head` is the bare head's label (frame_head_label); "…" is U+2026.
std::string unknown_cast_schema(std::string_view schema, std::string_view head);

// D0051: "Argument schema mismatch for parameter '{param}': expected {expected}, got {got}.
// Missing: [a, b]; extra: [c]." `expected` as frame_kind_label writes the annotation, `got` as
// describe_frame writes the argument's frame.
std::string argument_schema_mismatch(std::string_view param, std::string_view expected, std::string_view got,
                                     const std::set<std::string>& missing, const std::set<std::string>& extra);

// D0073: "transform('{function}') expects a DataFrame matching schema '{schema}', but the receiver
// ({receiver}) does not. Missing: [a]; extra: [b]."
std::string transform_input_mismatch(std::string_view function, std::string_view schema, std::string_view receiver,
                                     const std::set<std::string>& missing, const std::set<std::string>& extra);

// The parts of a D0080 return mismatch, written with the return check's own frame texts
// ("schema 'Orders'" or "[a, b]") and frame labels ("SparkFrame", "PandasFrame"):
// "declared as {declared_label} {declared} but the body produces {body_label} {body}", where an
// empty `body` reads "an unresolved {body_label} value".
std::string return_library_part(std::string_view declared_label, std::string_view declared,
                                std::string_view body_label, const std::optional<std::string>& body);
// "column '{column}' is declared {declared_type} in {declared}, but the body produces {body_type}"
std::string return_column_type_part(std::string_view column, std::string_view declared_type,
                                    std::string_view declared, std::string_view body_type);
// D0080: "Return type mismatch: {parts joined by "; additionally, "}."
std::string return_type_mismatch(std::span<const std::string> parts);

// D0083: "Column '{column}' is nullable in the body, but {declared} declares it non-nullable."
std::string nullable_in_body(std::string_view column, std::string_view declared);

// D0050: "Return type mismatch with declared {declared}. Missing in body: [a]; extra in body: [b]."
std::string return_columns_mismatch(std::string_view declared, const std::set<std::string>& missing,
                                    const std::set<std::string>& extra);

// D0021: "{head} schema must be a bare name; got '{written}'. Subscripted/complex schema
// expressions are not supported."
std::string schema_not_bare_name(std::string_view head, std::string_view written);

// D0091 for an attribute read: "'{attribute}' is a {library}-only DataFrame attribute but the
// receiver is a {receiver}."
std::string dialect_only_attribute(std::string_view attribute, std::string_view library, std::string_view receiver);

// D0091 for a method call: "'{method}' is a {library}-only DataFrame method but the receiver is a
// {receiver}." followed by `hint` (dialect_hint_text, possibly empty).
std::string dialect_only_method(std::string_view method, std::string_view library, std::string_view receiver,
                                std::string_view hint);

// D0081: "Arithmetic operator applied to a non-numeric ({operand_type}) column. Spark coerces or
// errors here; cast it explicitly if intended." `operand_type` as fmt_column_type writes it.
std::string non_numeric_arithmetic(std::string_view operand_type);

// D0082: "Comparison between unrelated types {left_type} and {right_type}. Spark coerces them;
// cast explicitly if intended."
std::string cross_type_comparison(std::string_view left_type, std::string_view right_type);

// D0011: "Cast target '{target}' is not a recognized Spark type. Expected one of: {keywords}."
// with the column type keywords (COLUMN_TYPE_KEYWORDS_TEXT).
std::string invalid_cast_target(std::string_view target);

// D0040 over a coalesce or when/otherwise whose enum branches have vocabularies that differ.
std::string branch_vocabulary_conflict();

// D0030 for a column that Pick or Omit names: "Column '{column}' does not exist on schema
// '{schema}'." (never with a suggestion).
std::string unknown_schema_column(std::string_view column, std::string_view schema);

// D0020 for a schema that a schema expression names: "Unknown schema '{schema}'. Declare it as a
// class extending Schema."
std::string unknown_schema(std::string_view schema);

// D0040 for a column that two schemas of a Merge declare with enum types of different
// vocabularies: "Merge between '{earlier}' and '{later}': enum vocabularies for column '{column}'
// differ. {earlier} declares {earlier_type}; {later} declares {later_type}. Reconcile by widening
// one side's vocabulary to match the other." The types as fmt_column_type writes them.
std::string merge_vocabulary_conflict(std::string_view earlier, std::string_view later, std::string_view column,
                                      std::string_view earlier_type, std::string_view later_type);

// D0040 for a column that one schema of a Merge declares as an enum and the other as a plain
// string: "Merge between '{earlier}' and '{later}': column '{column}' is declared {earlier_type}
// in {earlier} but {later_type} in {later}. Reconcile by declaring the same type (either
// enum-constrained or plain string) on both sides."
std::string merge_enum_string_conflict(std::string_view earlier, std::string_view later, std::string_view column,
                                       std::string_view earlier_type, std::string_view later_type);

// D0010: "Unknown column type '{name}'. Expected one of: {keywords}." with the column type
// keywords (COLUMN_TYPE_KEYWORDS_TEXT).
std::string unknown_column_type(std::string_view name);

// D0011 for an annotation that is no column type: "Column type '{written}' is not a recognized
// marvolt type. Use a bare atomic ({keywords}), a declared Schema, or an `Array[…]` /
// `Map[…, …]` collection." ("…" is U+2026).
std::string unrecognized_column_type(std::string_view written);

// D0011 for `enum[]`: "An `enum[...]` vocabulary must have at least one value; `enum[]` is not
// allowed."
std::string empty_enum_vocabulary();

// D0011: "Duplicate value '{value}' in `enum[...]` vocabulary; each entry must be unique."
std::string duplicate_enum_value(std::string_view value);

// D0011 for a vocabulary entry that is not a string literal: "An `enum[...]` vocabulary must list
// string literals only; names, numbers, and nested expressions are not allowed."
std::string non_literal_enum_vocabulary();

// D0070 for a relative import that climbs above the root: "Cannot resolve module path
// '{module}' — too many leading dots." (the dash is U+2014).
std::string too_many_leading_dots(std::string_view module);

// D0071: "Name '{name}' is not exported by module '{module}'."
std::string name_not_exported(std::string_view name, std::string_view module);

// D0072: "Schema '{schema}' is declared in multiple files: {first_path}, {path}."
std::string duplicate_schema_name(std::string_view schema, std::string_view first_path, std::string_view path);

// The one line the analyser writes to standard error, once per process: "marvolt: synthetic pool
// reached cap {cap}, further synthetics will not be pooled" (without the line break).
std::string synthetic_pool_full_notice(size_t cap);

}  // namespace marvolt::model
