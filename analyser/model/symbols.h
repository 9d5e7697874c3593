// Module symbols: what a module defines at its top level (functions with their parameters,
// classes with their methods, variables and class attributes annotated Head[Arg], and the column
// types returned by its udf and pandas_udf functions). The engine looks module functions and udfs
// up here, and the project analysis copies the table to add imported names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyser/model/ranges.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::model {

enum class ParamKind : uint8_t { PositionalOnly, PositionalOrKeyword, KeywordOnly, VarPositional, VarKeyword };

struct ParamSymbol {
  std::string_view name;                    // borrowed from the module
  const python::Expr* annotation = nullptr; // null without an annotation
  ParamKind kind = ParamKind::PositionalOrKeyword;
  bool operator==(const ParamSymbol&) const = default;
};

struct FunctionSymbol {
  std::vector<std::string_view> type_params;  // plain type variables only (not **P, not *Ts)
  // Positional-only, positional-or-keyword, *args, keyword-only, **kwargs: Python's order.
  std::vector<ParamSymbol> params;
  std::string_view name;
  const python::Stmt* def_stmt = nullptr;  // never null; a FunctionDef statement
  const python::Expr* returns = nullptr;   // null without a return annotation
  text::ByteRange range;                         // the function statement (decorators included)
  bool operator==(const FunctionSymbol&) const = default;
};

struct ClassSymbol {
  std::vector<std::string_view> type_params;  // plain type variables only
  std::string_view name;
  std::map<std::string, FunctionSymbol, std::less<>> methods;  // defs directly in the body
  bool operator==(const ClassSymbol&) const = default;
};

// `name: Head[Arg]` where the target, Head and Arg are plain names (Head is not restricted).
struct AnnotatedVariable {
  std::string_view name;
  std::string_view head;
  std::string_view argument;
  text::ByteRange range;  // the annotated statement
  bool operator==(const AnnotatedVariable&) const = default;
};

// Maps keyed by name; a later definition of a key replaces the earlier one. Ordered maps keep any
// walk over them deterministic. Borrowed texts and pointers refer into the parsed module (or, for
// names the project analysis adds, into the modules they come from), which outlive the table.
struct ModuleSymbols {
  std::map<std::string, ClassSymbol, std::less<>> classes;
  std::map<std::string, AnnotatedVariable, std::less<>> module_variables;
  // (class name, attribute name) of annotated statements directly in a top-level class body.
  std::map<std::pair<std::string, std::string>, AnnotatedVariable> class_attributes;
  std::map<std::string, FunctionSymbol, std::less<>> functions;  // top-level defs, async included
  std::map<std::string, ColumnType, std::less<>> udf_return_types;  // function or variable name
  bool operator==(const ModuleSymbols&) const = default;
};

// The symbols of a module's top-level statements (nested blocks such as `if` are not read).
// Never fails.
ModuleSymbols collect_module_symbols(const python::Module& module);

// The symbol of one function statement. Requires: `def_stmt` is a FunctionDef statement.
FunctionSymbol build_function_symbol(const python::Stmt& def_stmt);

// The module function of that name; null when there is none.
const FunctionSymbol* find_function_symbol(const ModuleSymbols& symbols, std::string_view name);

// Whether `name` is one of a function's or class's type variables (its `type_params`).
bool is_type_param(std::span<const std::string_view> type_params, std::string_view name);

// The recorded udf return type of that name; empty (unknown) when none is recorded.
std::optional<ColumnType> lookup_udf_return_type(const ModuleSymbols& symbols, std::string_view name);

// The class attribute (class name, attribute name); null when there is none.
const AnnotatedVariable* find_class_attribute(const ModuleSymbols& symbols, std::string_view class_name,
                                              std::string_view attribute);

// The column type a return-type argument names: a call of a Spark type class by name or
// attribute (T.LongType(), DecimalType(10, 2); arguments not read), or a str literal holding
// exactly one Spark type text (white space around it allowed); empty for anything else.
std::optional<ColumnType> spark_type_from_expr(const python::Expr& expr);

}  // namespace marvolt::model
