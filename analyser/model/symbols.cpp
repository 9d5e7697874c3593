/*
 * Walks a parsed module's top-level statements once and fills a ModuleSymbols table. Function
 * definitions become FunctionSymbols, and a udf or pandas_udf decorator also records a return
 * type. Classes gather their direct defs and their Head[Arg]-annotated attributes. An assignment
 * of a udf(...) call records a return type for each plain-name target, and any other Head[Arg]
 * annotation becomes a module variable. Return types come from spark_type_from_expr, which reads
 * either a Spark type class call or a str literal through the Spark type parser. Every insert uses
 * insert_or_assign, so a later statement with the same key replaces that map's earlier entry.
 */
#include "analyser/model/symbols.h"

#include <algorithm>
#include <cassert>

#include "analyser/model/spark_types.h"
#include "platform/python/ast_readers.h"
#include "platform/unicode/utf8.h"

namespace marvolt::model {
namespace {

using python::Expr;
using python::Stmt;

// Maps the parser's parameter kinds onto the model's; the parser's Ordinary kind becomes
// PositionalOrKeyword.
ParamKind param_kind(python::ParameterKind kind) {
  switch (kind) {
    case python::ParameterKind::PositionalOnly:
      return ParamKind::PositionalOnly;
    case python::ParameterKind::Ordinary:
      return ParamKind::PositionalOrKeyword;
    case python::ParameterKind::VarPositional:
      return ParamKind::VarPositional;
    case python::ParameterKind::KeywordOnly:
      return ParamKind::KeywordOnly;
    case python::ParameterKind::VarKeyword:
      return ParamKind::VarKeyword;
  }
  // Reached only for a value outside the five listed enumerators; such a value is read as
  // positional-or-keyword.
  return ParamKind::PositionalOrKeyword;
}

// Keeps the TypeVar kind in source order and drops every other kind of type parameter; the names
// borrow the module's text.
std::vector<std::string_view> type_variable_names(std::span<const python::TypeParam> type_params) {
  std::vector<std::string_view> names;
  for (const python::TypeParam& param : type_params) {
    if (param.kind == python::TypeParamKind::TypeVar) names.push_back(param.name.text);
  }
  return names;
}

// udf or pandas_udf, as a plain name or as the attribute of anything (F.udf, functions.pandas_udf).
bool is_udf_reference(const Expr& expr) {
  auto is_udf_word = [](std::string_view word) { return word == "udf" || word == "pandas_udf"; };
  if (auto name = python::plain_name(expr)) return is_udf_word(*name);
  if (const auto* attribute = expr.as<python::Attribute>()) return is_udf_word(attribute->attr.text);
  return false;
}

// The return type a udf call names: returnType= when given (unknown: nothing), else the
// positional argument at `type_position` (unknown: String), else String.
std::optional<ColumnType> udf_call_return_type(const python::Call& call, size_t type_position) {
  // returnType= takes precedence even when it cannot be read, so udf(f, returnType=some_var) gives
  // unknown rather than String.
  if (const Expr* return_type = python::keyword_value(call.keywords, "returnType")) {
    return spark_type_from_expr(*return_type);
  }
  // The position is 0 for @udf("long") and 1 for udf(fn, "long"); an unreadable positional type
  // falls back to String.
  if (call.args.size() > type_position) {
    if (auto type = spark_type_from_expr(*call.args[type_position])) return type;
  }
  // No type given at all: PySpark's udf default return type is StringType.
  return ColumnType{String{}};
}

std::optional<ColumnType> decorator_udf_type(const Expr& decorator) {
  // A bare @udf or @F.pandas_udf without a call names no type, so String.
  if (is_udf_reference(decorator)) return ColumnType{String{}};
  const auto* call = decorator.as<python::Call>();
  // A decorator call of anything else, such as @cache(), records nothing.
  if (call == nullptr || !is_udf_reference(*call->func)) return std::nullopt;
  return udf_call_return_type(*call, 0);
}

// f = udf(fn, type): the first positional argument is the wrapped function.
std::optional<ColumnType> assigned_udf_type(const Expr& value) {
  const auto* call = value.as<python::Call>();
  if (call == nullptr || !is_udf_reference(*call->func)) return std::nullopt;
  // Position 1 because the first argument is the wrapped function.
  return udf_call_return_type(*call, 1);
}

// `name: Head[Arg]` with plain names throughout.
std::optional<AnnotatedVariable> annotated_variable(const Stmt& stmt) {
  const auto* annotated = stmt.as<python::AnnAssign>();
  if (annotated == nullptr || annotated->annotation == nullptr) return std::nullopt;
  const auto name = python::plain_name(*annotated->target);
  const auto* subscript = annotated->annotation->as<python::Subscript>();
  // The target must be a plain name (self.x is rejected) and the annotation a subscript.
  if (!name || subscript == nullptr) return std::nullopt;
  const auto head = python::subscript_head(*subscript);
  const auto argument = python::plain_name(*subscript->slice);
  // Example: `df: DataFrame[Schema]` gives name df, head DataFrame, argument Schema; `m: Dict[K,
  // V]` is rejected because its slice is a tuple, and `x: List[a.B]` because its argument is an
  // attribute.
  if (!head || !argument) return std::nullopt;
  return AnnotatedVariable{*name, *head, *argument, stmt.range};
}

void collect_function(const Stmt& stmt, const python::FunctionDef& def, ModuleSymbols& symbols) {
  // The function entry is always written, whether or not a udf decorator follows.
  symbols.functions.insert_or_assign(std::string(def.name.text), build_function_symbol(stmt));
  for (const Expr* decorator : def.decorators) {
    if (auto type = decorator_udf_type(*decorator)) {
      symbols.udf_return_types.insert_or_assign(std::string(def.name.text), std::move(*type));
      // The first decorator that names a udf decides; later decorators are not read.
      return;
    }
  }
}

void collect_class(const python::ClassDef& cls, ModuleSymbols& symbols) {
  // Methods start empty and are filled from the class body below.
  ClassSymbol symbol{type_variable_names(cls.type_params), cls.name.text, {}};
  for (const Stmt* member : cls.body) {
    if (const auto* method = member->as<python::FunctionDef>()) {
      // Only defs directly in the body; defs nested in methods or blocks are not read.
      symbol.methods.insert_or_assign(std::string(method->name.text), build_function_symbol(*member));
    } else if (auto attribute = annotated_variable(*member)) {
      // Attributes go into the module-wide map keyed by (class name, attribute name), not into the
      // ClassSymbol.
      symbols.class_attributes.insert_or_assign({std::string(cls.name.text), std::string(attribute->name)},
                                                *attribute);
    }
  }
  // Inserted after the body is read, so a later class of the same name replaces this one.
  symbols.classes.insert_or_assign(std::string(cls.name.text), std::move(symbol));
}

void collect_assignment(const python::Assign& assign, ModuleSymbols& symbols) {
  auto type = assigned_udf_type(*assign.value);
  if (!type) return;
  for (const Expr* target : assign.targets) {
    // Each plain-name target gets the type: `f = g = udf(fn, "int")` records f and g, while tuple
    // or attribute targets are skipped.
    if (auto name = python::plain_name(*target)) symbols.udf_return_types.insert_or_assign(std::string(*name), *type);
  }
}

}  // namespace

// FunctionDef is tested before Assign, and the annotated-variable test comes last, so each
// statement lands in at most one collector.
ModuleSymbols collect_module_symbols(const python::Module& module) {
  ModuleSymbols symbols;
  for (const Stmt* stmt : module.body) {
    if (const auto* def = stmt->as<python::FunctionDef>()) {
      collect_function(*stmt, *def, symbols);
    } else if (const auto* cls = stmt->as<python::ClassDef>()) {
      collect_class(*cls, symbols);
    } else if (const auto* assign = stmt->as<python::Assign>()) {
      collect_assignment(*assign, symbols);
    } else if (auto variable = annotated_variable(*stmt)) {
      symbols.module_variables.insert_or_assign(std::string(variable->name), *variable);
    }
  }
  return symbols;
}

FunctionSymbol build_function_symbol(const Stmt& def_stmt) {
  const auto* def = def_stmt.as<python::FunctionDef>();
  assert(def != nullptr && "build_function_symbol needs a function statement");
  FunctionSymbol symbol;
  symbol.def_stmt = &def_stmt;
  symbol.range = def_stmt.range;
  // In builds without assertions a non-function statement yields a symbol with only def_stmt and
  // range set.
  if (def == nullptr) return symbol;
  symbol.type_params = type_variable_names(def->type_params);
  // The parser keeps parameters in source order, which is always Python's order of kinds.
  for (const python::Parameter& param : def->parameters) {
    symbol.params.push_back(ParamSymbol{param.name.text, param.annotation, param_kind(param.kind)});
  }
  symbol.name = def->name.text;
  symbol.returns = def->returns;
  return symbol;
}

const FunctionSymbol* find_function_symbol(const ModuleSymbols& symbols, std::string_view name) {
  // The transparent comparator lets the string_view be looked up without building a std::string.
  const auto found = symbols.functions.find(name);
  return found == symbols.functions.end() ? nullptr : &found->second;
}

bool is_type_param(std::span<const std::string_view> type_params, std::string_view name) {
  // Linear search; type parameter lists are short.
  return std::find(type_params.begin(), type_params.end(), name) != type_params.end();
}

std::optional<ColumnType> lookup_udf_return_type(const ModuleSymbols& symbols, std::string_view name) {
  const auto found = symbols.udf_return_types.find(name);
  if (found == symbols.udf_return_types.end()) return std::nullopt;
  // Returns a copy of the recorded type.
  return found->second;
}

const AnnotatedVariable* find_class_attribute(const ModuleSymbols& symbols, std::string_view class_name,
                                              std::string_view attribute) {
  // The pair-keyed map has no transparent comparator, so two strings are built for each lookup.
  const auto found = symbols.class_attributes.find({std::string(class_name), std::string(attribute)});
  return found == symbols.class_attributes.end() ? nullptr : &found->second;
}

std::optional<ColumnType> spark_type_from_expr(const Expr& expr) {
  if (const auto* call = expr.as<python::Call>()) {
    // A call by plain name such as LongType(); the arguments are never read, so DecimalType(10, 2)
    // reads as the class default Decimal(10, 0).
    if (auto name = python::plain_name(*call->func)) return spark_type_class_to_type(*name);
    if (const auto* attribute = call->func->as<python::Attribute>()) {
      // A call through an attribute such as T.LongType() uses only the attribute word.
      return spark_type_class_to_type(attribute->attr.text);
    }
    // A call of any other callee, such as make_type()(), names no type.
    return std::nullopt;
  }
  if (auto value = python::string_literal_value(expr)) {
    const SparkTypeRead read = parse_spark_type_string(unicode::trim_white_space(*value));
    // Accepted only when nothing but white space follows the type: " array<int> " reads, while
    // "int extra" gives empty.
    if (read.type && unicode::trim_white_space(read.rest).empty()) return read.type;
  }
  return std::nullopt;
}

}  // namespace marvolt::model
