// Syntax tree of a Python 3.14 module and the entry point that parses one. Nodes are plain
// structs allocated in the module's arena; children are reached through const pointers and
// spans, identifiers and literal texts through string views into the module's own storage.
// Every node carries a half-open byte range into the parsed text (see byte_range.h) and the
// payload of its kind, reached through `as<T>()`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/python/arena.h"
#include "platform/text/byte_range.h"

namespace marvolt::python {

struct Expr;
struct Stmt;
struct Pattern;

// Children in source order. Pointers are never null inside a list.
using ExprList = std::span<const Expr* const>;
using StmtList = std::span<const Stmt* const>;
using PatternList = std::span<const Pattern* const>;

// An identifier (or a dotted module name) with the range of its text.
struct Identifier {
  std::string_view text;  // as written, compared byte for byte (no NFKC normalisation)
  text::ByteRange range;
};

// ---------------------------------------------------------------------------------------------
// Operators

enum class BoolOperator : uint8_t { And, Or };

enum class BinOperator : uint8_t {
  Add,       // +
  Sub,       // -
  Mult,      // *
  MatMult,   // @
  Div,       // /
  Mod,       // %
  Pow,       // **
  LShift,    // <<
  RShift,    // >>
  BitOr,     // |
  BitXor,    // ^
  BitAnd,    // &
  FloorDiv,  // //
};

enum class UnaryOperator : uint8_t {
  Invert,  // ~
  Not,     // not
  UAdd,    // +
  USub,    // -
};

enum class CmpOperator : uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };

// The operator as written in source ("+", "not in", "and", ...).
std::string_view operator_text(BoolOperator op);
std::string_view operator_text(BinOperator op);
std::string_view operator_text(UnaryOperator op);
std::string_view operator_text(CmpOperator op);

// ---------------------------------------------------------------------------------------------
// Pieces shared by several nodes (stored by value in arena spans; their addresses are stable)

enum class ParameterKind : uint8_t {
  PositionalOnly,  // before "/"
  Ordinary,        // positional or keyword
  VarPositional,   // *args (a bare "*" gives no parameter)
  KeywordOnly,     // after "*" or *args
  VarKeyword,      // **kwargs
};

// One parameter of a def or lambda. A def's or lambda's parameters form one list in source
// order, which is always the order of the kinds above.
struct Parameter {
  ParameterKind kind = ParameterKind::Ordinary;
  Identifier name;
  const Expr* annotation = nullptr;     // null when absent (always absent in a lambda);
                                        // `*args: *Ts` gives a Starred annotation
  const Expr* default_value = nullptr;  // null when absent
  text::ByteRange range;                      // the name to the end of the annotation (as Python's `arg`)
};

enum class TypeParamKind : uint8_t {
  TypeVar,       // T, T: bound, T = default
  ParamSpec,     // **P
  TypeVarTuple,  // *Ts
};

struct TypeParam {
  TypeParamKind kind = TypeParamKind::TypeVar;
  Identifier name;
  const Expr* bound = nullptr;          // TypeVar only; null when absent (a tuple for constraints)
  const Expr* default_value = nullptr;  // null when absent
  text::ByteRange range;                      // from the first token ("*", "**" or the name) to its end
};

// A keyword argument of a call or class header.
struct Keyword {
  std::optional<Identifier> name;  // absent for **mapping
  const Expr* value = nullptr;     // never null
  text::ByteRange range;                 // the name (or "**") to the end of the value
};

// A `for ... in ... if ...` clause of a comprehension.
struct Comprehension {
  const Expr* target = nullptr;  // never null
  const Expr* iter = nullptr;    // never null
  ExprList ifs;
  bool is_async = false;
};

// An entry of a dict display.
struct DictEntry {
  const Expr* key = nullptr;    // null for **mapping
  const Expr* value = nullptr;  // never null
};

// A piece of an f-string or t-string: literal text, or a replacement field `{expr!c:spec}`.
// Implicitly concatenated parts are joined into one list; adjacent literal pieces are merged.
enum class FStringElementKind : uint8_t { Literal, Field };

struct FormatSpec;

struct FStringElement {
  FStringElementKind kind = FStringElementKind::Literal;
  text::ByteRange range;                 // Literal: its source text, from the first merged piece to the
                                   // last; Field: "{" to "}" inclusive
  std::string_view literal;        // Literal: the decoded text ("{{" read as "{")
  const Expr* expression = nullptr;    // Field: the parsed expression (never null for a Field)
  std::string_view expression_text;    // Field: the source text from just after "{" to the end of
                                       // the expression (leading spaces kept, as CPython's
                                       // Interpolation.str)
  char conversion = 0;                 // Field: 0 for none, else 's', 'r' or 'a'; a debug
                                       // field `{x=}` without spec or conversion gets 'r'
  const FormatSpec* format_spec = nullptr;  // Field: null without ":"; not entered by the analyser
};

// The text after ":" of a replacement field; may hold nested fields.
struct FormatSpec {
  std::span<const FStringElement> elements;
  text::ByteRange range;  // from the ":" to just before the field's "}"
};

// An `as` clause of an import: `a.b as c`, `x`, or `*` (name text "*", from-imports only).
struct Alias {
  Identifier name;                   // dotted names keep their dots, without any spaces
  std::optional<Identifier> asname;  // absent without `as`
  text::ByteRange range;                   // the name to the end of the `as` name
};

struct WithItem {
  const Expr* context = nullptr;  // never null
  const Expr* target = nullptr;   // null without `as`
};

struct ExceptHandler {
  const Expr* type = nullptr;      // null for a bare `except:`; `except A, B:` gives a Tuple
  std::optional<Identifier> name;  // the `as` name
  StmtList body;
  text::ByteRange range;  // from `except` to the end of the body
};

// An `elif` or `else` clause of an if statement, in source order.
struct IfClause {
  const Expr* test = nullptr;  // null for `else`
  StmtList body;
  text::ByteRange range;  // from `elif`/`else` to the end of the body
};

struct MatchCase {
  const Pattern* pattern = nullptr;  // never null
  const Expr* guard = nullptr;       // null without `if`
  StmtList body;
  text::ByteRange range;  // from `case` to the end of the body
};

// ---------------------------------------------------------------------------------------------
// Node layout. A node is a header (its kind and range) directly followed by the payload of its
// kind, the two allocated together in the module's arena, so that each node takes the size of
// its own payload rather than that of the largest one: an expression statement of one name takes
// 24 + 32 bytes, where a header holding a variant of every payload took 128 + 64. Readers reach
// the payload through the header's `as<T>()`; a header cannot be copied, as the copy would leave
// its payload behind.

// The payload types of one node family, in the order of its kind enum.
template <class... T>
struct PayloadTypes {};

namespace detail {

template <class T, class First, class... Rest>
constexpr size_t payload_index(PayloadTypes<First, Rest...> /*types*/) {
  if constexpr (std::is_same_v<T, First>) {
    return 0;
  } else {
    static_assert(sizeof...(Rest) > 0, "not a payload of this node family");
    return 1 + payload_index<T>(PayloadTypes<Rest...>{});
  }
}

}  // namespace detail

// A node as allocated: the header, then the payload. Standard layout, so a pointer to the header
// is a pointer to the node.
template <class Header, class T>
struct Node {
  Node(text::ByteRange range, const T& value) : header(Header::template kind_of<T>, range), payload(value) {
    static_assert(std::is_standard_layout_v<Node> && std::is_trivially_destructible_v<Node>);
  }

  Header header;
  T payload;
};

namespace detail {

// The payload that follows `header` when its kind is T's, else null.
template <class T, class Header>
const T* payload_if(const Header& header) {
  if (header.kind != Header::template kind_of<T>) return nullptr;
  return &reinterpret_cast<const Node<Header, T>*>(&header)->payload;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Expressions. Each payload is the type of `ExprPayloads` that matches its `ExprKind` (same
// name, same order). An expression's range excludes redundant enclosing parentheses; a
// parenthesised tuple or generator expression includes its own parentheses.

struct Name {
  std::string_view id;
};
struct Attribute {
  const Expr* value = nullptr;
  Identifier attr;  // the identifier after the dot, with its own range
};
struct Subscript {
  const Expr* value = nullptr;
  const Expr* slice = nullptr;  // `a[x, y]` and `a[(x, y)]` give a Tuple; `a[()]` an empty Tuple;
                                // `a[1:2]` a Slice
};
struct Call {
  const Expr* func = nullptr;
  ExprList args;                      // positional arguments in order, Starred included
  std::span<const Keyword> keywords;  // keyword and ** arguments in order
};
struct Starred {
  const Expr* value = nullptr;
};
struct NamedExpr {
  const Expr* target = nullptr;  // always a Name
  const Expr* value = nullptr;
};
struct BoolOp {
  BoolOperator op = BoolOperator::And;
  ExprList values;  // two or more; `a and b and c` is one BoolOp
};
struct BinOp {
  const Expr* left = nullptr;
  BinOperator op = BinOperator::Add;
  const Expr* right = nullptr;
};
struct UnaryOp {
  UnaryOperator op = UnaryOperator::Not;
  const Expr* operand = nullptr;  // `-5` is a UnaryOp over the literal 5
};
struct Compare {
  const Expr* left = nullptr;
  std::span<const CmpOperator> ops;  // same length as comparators
  ExprList comparators;
};
struct IfExp {
  const Expr* test = nullptr;
  const Expr* body = nullptr;
  const Expr* orelse = nullptr;
};
struct Lambda {
  std::span<const Parameter> parameters;
  const Expr* body = nullptr;
};
struct Dict {
  std::span<const DictEntry> entries;
};
struct Set {
  ExprList elements;  // never empty (`{}` is a Dict)
};
struct List {
  ExprList elements;
};
struct Tuple {
  ExprList elements;
};
struct ListComp {
  const Expr* element = nullptr;
  std::span<const Comprehension> generators;
};
struct SetComp {
  const Expr* element = nullptr;
  std::span<const Comprehension> generators;
};
struct DictComp {
  const Expr* key = nullptr;
  const Expr* value = nullptr;
  std::span<const Comprehension> generators;
};
struct GeneratorExp {
  const Expr* element = nullptr;
  std::span<const Comprehension> generators;
};
struct Await {
  const Expr* value = nullptr;
};
struct Yield {
  const Expr* value = nullptr;  // null for a bare `yield`
};
struct YieldFrom {
  const Expr* value = nullptr;
};
// A str literal, implicit concatenation of str parts joined. The range runs from the first
// part's prefix to the last part's closing quote.
struct StringLiteral {
  std::string_view value;   // decoded (escapes, CRLF in triple quotes read as "\n"), UTF-8
  uint32_t part_count = 1;  // number of implicitly concatenated parts
};
struct BytesLiteral {
  std::string_view value;  // decoded bytes
  uint32_t part_count = 1;
};
// A str concatenation with at least one f-part.
struct FString {
  std::span<const FStringElement> elements;
};
// A t-string (PEP 750), t-parts only.
struct TString {
  std::span<const FStringElement> elements;
};
struct IntLiteral {
  std::string_view text;           // as written: prefix, digits and underscores
  std::optional<uint64_t> value;   // absent when the value does not fit in 64 bits
};
struct FloatLiteral {
  double value = 0;  // nearest double; too large gives infinity
};
struct ImaginaryLiteral {
  double value = 0;  // the imaginary part (`2j` gives 2)
};
struct TrueLiteral {};
struct FalseLiteral {};
struct NoneLiteral {};
struct EllipsisLiteral {};
// Only as a subscript's slice or an element of a subscript's Tuple.
struct Slice {
  const Expr* lower = nullptr;  // each null when absent; `:` and `::` have none
  const Expr* upper = nullptr;
  const Expr* step = nullptr;
};

enum class ExprKind : uint8_t {
  Name,
  Attribute,
  Subscript,
  Call,
  Starred,
  NamedExpr,
  BoolOp,
  BinOp,
  UnaryOp,
  Compare,
  IfExp,
  Lambda,
  Dict,
  Set,
  List,
  Tuple,
  ListComp,
  SetComp,
  DictComp,
  GeneratorExp,
  Await,
  Yield,
  YieldFrom,
  StringLiteral,
  BytesLiteral,
  FString,
  TString,
  IntLiteral,
  FloatLiteral,
  ImaginaryLiteral,
  TrueLiteral,
  FalseLiteral,
  NoneLiteral,
  EllipsisLiteral,
  Slice,
};

using ExprPayloads =
    PayloadTypes<Name, Attribute, Subscript, Call, Starred, NamedExpr, BoolOp, BinOp, UnaryOp, Compare, IfExp,
                 Lambda, Dict, Set, List, Tuple, ListComp, SetComp, DictComp, GeneratorExp, Await, Yield,
                 YieldFrom, StringLiteral, BytesLiteral, FString, TString, IntLiteral, FloatLiteral,
                 ImaginaryLiteral, TrueLiteral, FalseLiteral, NoneLiteral, EllipsisLiteral, Slice>;

struct Expr {
  template <class T>
  static constexpr ExprKind kind_of = static_cast<ExprKind>(detail::payload_index<T>(ExprPayloads{}));

  ExprKind kind = ExprKind::NoneLiteral;  // the kind of the payload that follows
  text::ByteRange range;

  // A lone header is a None literal, the one kind a placeholder can be without a payload.
  Expr() = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;

  // The payload when it is a T, else null: `if (auto* call = expr.as<Call>()) ...`
  template <class T>
  const T* as() const {
    return detail::payload_if<T>(*this);
  }

 private:
  template <class Header, class T>
  friend struct Node;
  Expr(ExprKind k, text::ByteRange r) : kind(k), range(r) {}
};

// ---------------------------------------------------------------------------------------------
// Patterns of `match` statements.

struct MatchValue {
  const Expr* value = nullptr;  // a literal, a signed or complex number, or a dotted name
};
struct MatchSingleton {
  const Expr* value = nullptr;  // TrueLiteral, FalseLiteral or NoneLiteral
};
struct MatchSequence {
  PatternList patterns;  // `[a, *rest]`, `(a, b)`, `a, b`
};
struct MatchMapping {
  ExprList keys;                   // same length as patterns
  PatternList patterns;
  std::optional<Identifier> rest;  // `**rest`
};
struct MatchClass {
  const Expr* cls = nullptr;  // a Name or Attribute
  PatternList patterns;
  std::span<const Identifier> keyword_names;  // same length as keyword_patterns
  PatternList keyword_patterns;
};
struct MatchStar {
  std::optional<Identifier> name;  // absent for `*_`
};
struct MatchAs {
  const Pattern* pattern = nullptr;  // null for a capture `x` or the wildcard `_`
  std::optional<Identifier> name;    // absent for `_`
};
struct MatchOr {
  PatternList patterns;  // two or more
};

enum class PatternKind : uint8_t {
  MatchValue,
  MatchSingleton,
  MatchSequence,
  MatchMapping,
  MatchClass,
  MatchStar,
  MatchAs,
  MatchOr,
};

using PatternPayloads = PayloadTypes<MatchValue, MatchSingleton, MatchSequence, MatchMapping, MatchClass, MatchStar,
                                     MatchAs, MatchOr>;

// Every pattern has a payload, so only the parser makes them.
struct Pattern {
  template <class T>
  static constexpr PatternKind kind_of = static_cast<PatternKind>(detail::payload_index<T>(PatternPayloads{}));

  PatternKind kind;  // the kind of the payload that follows
  text::ByteRange range;

  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  template <class T>
  const T* as() const {
    return detail::payload_if<T>(*this);
  }

 private:
  template <class Header, class T>
  friend struct Node;
  Pattern(PatternKind k, text::ByteRange r) : kind(k), range(r) {}
};

// ---------------------------------------------------------------------------------------------
// Statements. A statement's range runs from its first token (the first decorator of a decorated
// def or class) to the end of its last token (the last token of the last nested block).

struct FunctionDef {
  Identifier name;
  ExprList decorators;  // in source order, without the "@"
  std::span<const TypeParam> type_params;
  std::span<const Parameter> parameters;
  const Expr* returns = nullptr;  // null without "->"
  StmtList body;
  bool is_async = false;
};
struct ClassDef {
  Identifier name;
  ExprList decorators;
  std::span<const TypeParam> type_params;
  ExprList bases;                     // positional arguments of the header, Starred included
  std::span<const Keyword> keywords;  // keyword and ** arguments of the header
  StmtList body;
};
struct Return {
  const Expr* value = nullptr;  // null for a bare `return`
};
struct Delete {
  ExprList targets;
};
// `a = b = v` has the targets a and b, in order.
struct Assign {
  ExprList targets;
  const Expr* value = nullptr;
};
struct AugAssign {
  const Expr* target = nullptr;  // Name, Attribute or Subscript
  BinOperator op = BinOperator::Add;
  const Expr* value = nullptr;
};
struct AnnAssign {
  const Expr* target = nullptr;  // Name, Attribute or Subscript
  const Expr* annotation = nullptr;
  const Expr* value = nullptr;   // null without "="
  bool simple = false;           // a plain name target written without parentheses
};
// `type X[T] = v`
struct TypeAlias {
  const Expr* name = nullptr;  // a Name
  std::span<const TypeParam> type_params;
  const Expr* value = nullptr;
};
struct For {
  const Expr* target = nullptr;
  const Expr* iter = nullptr;
  StmtList body;
  StmtList orelse;
  bool is_async = false;
};
struct While {
  const Expr* test = nullptr;
  StmtList body;
  StmtList orelse;
};
struct If {
  const Expr* test = nullptr;
  StmtList body;
  std::span<const IfClause> clauses;  // the elif clauses, then an optional else, in order
};
struct With {
  std::span<const WithItem> items;
  StmtList body;
  bool is_async = false;
};
struct Match {
  const Expr* subject = nullptr;
  std::span<const MatchCase> cases;
};
struct Raise {
  const Expr* exc = nullptr;    // null for a bare `raise`
  const Expr* cause = nullptr;  // null without `from`
};
struct Try {
  StmtList body;
  std::span<const ExceptHandler> handlers;
  StmtList orelse;
  StmtList finalbody;
  bool is_star = false;  // `except*`
};
struct Assert {
  const Expr* test = nullptr;
  const Expr* msg = nullptr;  // null when absent
};
struct Import {
  std::span<const Alias> names;
};
struct ImportFrom {
  std::optional<Identifier> module;  // dotted name without the leading dots; absent for `from . import x`
  std::span<const Alias> names;      // `*` is one alias named "*"
  uint32_t level = 0;                // number of leading dots (`...` counts three)
};
struct Global {
  std::span<const Identifier> names;
};
struct Nonlocal {
  std::span<const Identifier> names;
};
struct ExprStmt {
  const Expr* value = nullptr;
};
struct Pass {};
struct Break {};
struct Continue {};

enum class StmtKind : uint8_t {
  FunctionDef,
  ClassDef,
  Return,
  Delete,
  Assign,
  AugAssign,
  AnnAssign,
  TypeAlias,
  For,
  While,
  If,
  With,
  Match,
  Raise,
  Try,
  Assert,
  Import,
  ImportFrom,
  Global,
  Nonlocal,
  ExprStmt,
  Pass,
  Break,
  Continue,
};

using StmtPayloads = PayloadTypes<FunctionDef, ClassDef, Return, Delete, Assign, AugAssign, AnnAssign, TypeAlias,
                                  For, While, If, With, Match, Raise, Try, Assert, Import, ImportFrom, Global,
                                  Nonlocal, ExprStmt, Pass, Break, Continue>;

struct Stmt {
  template <class T>
  static constexpr StmtKind kind_of = static_cast<StmtKind>(detail::payload_index<T>(StmtPayloads{}));

  StmtKind kind = StmtKind::Pass;  // the kind of the payload that follows
  text::ByteRange range;

  // A lone header is a `pass`, which has no payload.
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  template <class T>
  const T* as() const {
    return detail::payload_if<T>(*this);
  }

 private:
  template <class Header, class T>
  friend struct Node;
  Stmt(StmtKind k, text::ByteRange r) : kind(k), range(r) {}
};

static_assert(std::is_trivially_destructible_v<Expr> && std::is_trivially_destructible_v<Stmt> &&
              std::is_trivially_destructible_v<Pattern>);

// Kind names as in Python's `ast` module where one exists ("Name", "Call", "FunctionDef"),
// else the payload's name ("StringLiteral", "IntLiteral", "ExprStmt"). For dumps and messages.
std::string_view kind_name(ExprKind kind);
std::string_view kind_name(StmtKind kind);
std::string_view kind_name(PatternKind kind);

// ---------------------------------------------------------------------------------------------
// Parsing

// A parsed module. Owns its nodes and a copy of the parsed text; every pointer, span and
// string view reachable from it stays valid (and keeps its address) while the module lives,
// including across moves. Move-only.
struct Module {
  std::string_view text;  // the parsed text, byte for byte (a leading BOM included)
  StmtList body;
  Arena arena;
};

// The first syntax error of a text; no tree is kept.
struct SyntaxError {
  std::string message;  // short, e.g. "Expected ':', found newline"
  text::ByteRange range;      // the offending token; an empty range at the end of the text for an
                        // unexpected end
  bool operator==(const SyntaxError&) const = default;
};

using ParseResult = std::variant<Module, SyntaxError>;

// Nesting deeper than this is a syntax error, so that no input can exhaust the parser's stack.
// Each bracketed form (parenthesised expression, display, call, subscript), block, unary or
// `not` operator, `**` right operand, conditional, lambda, yield, string concatenation with an
// f-string and replacement field counts one level; brackets alone are also limited to 200 by the
// tokenizer, as in CPython. Flat chains (`a + b + ...`, `f(x)(y)...`,
// `a.b.c...`) cost no levels, but their trees are as deep as they are long: walks over the tree
// need their own depth guard or an explicit stack.
inline constexpr uint32_t MAX_NESTING_DEPTH = 200;

// Parses `text` (UTF-8; a leading BOM is skipped but counted in offsets) as a Python 3.14
// module. Errors: the first syntax error; invalid UTF-8 and a NUL byte are syntax errors; a
// text of 4 GiB or more is refused with an error of empty range at 0. Compile-time checks that
// are not grammar (return outside a function, duplicate parameters, nonlocal at module level)
// are not errors. Invalid assignment targets (`f() = 1`, `del 1`) are errors, as in Python.
[[nodiscard]] ParseResult parse_module(std::string_view text);

}  // namespace marvolt::python
