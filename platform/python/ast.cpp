/*
 * Checks at compile time that each node family's kind enum lines up with its list of payload
 * types, and maps operators and node kinds to fixed text. The operator_text overloads give the
 * spelling an operator has in source; the kind_name overloads give the name used in dumps and
 * messages. Each of these is a switch over one enum whose cases return string literals, so the
 * views they return stay valid for the whole program.
 */
#include "platform/python/ast.h"

namespace marvolt::python {

namespace {

// The kind enums mirror the payload lists one to one; a node's kind is the index of its
// payload, so a reordering in either list must fail here.
template <class... T>
constexpr size_t count(PayloadTypes<T...> /*types*/) {
  // The number of payload types in the list, compared below with the last enumerator plus one.
  return sizeof...(T);
}

// Pins chosen payloads to their enumerators: kind_of is a payload's index in ExprPayloads, so
// Name, at index 0, must equal ExprKind::Name.
static_assert(Expr::kind_of<Name> == ExprKind::Name);
static_assert(Expr::kind_of<Slice> == ExprKind::Slice);
static_assert(Expr::kind_of<StringLiteral> == ExprKind::StringLiteral);
static_assert(Expr::kind_of<EllipsisLiteral> == ExprKind::EllipsisLiteral);
// Slice is enumerator 34, so ExprPayloads must hold exactly 35 types; a type added to the payload
// list alone makes the two counts differ.
static_assert(count(ExprPayloads{}) == size_t(ExprKind::Slice) + 1);
static_assert(Stmt::kind_of<Continue> == StmtKind::Continue);
static_assert(Stmt::kind_of<ExprStmt> == StmtKind::ExprStmt);
static_assert(Stmt::kind_of<TypeAlias> == StmtKind::TypeAlias);
// Continue is enumerator 23, so StmtPayloads must hold 24 types.
static_assert(count(StmtPayloads{}) == size_t(StmtKind::Continue) + 1);
static_assert(Pattern::kind_of<MatchOr> == PatternKind::MatchOr);
static_assert(Pattern::kind_of<MatchClass> == PatternKind::MatchClass);
// MatchOr is enumerator 7, so PatternPayloads must hold 8 types.
static_assert(count(PatternPayloads{}) == size_t(PatternKind::MatchOr) + 1);

}  // namespace

std::string_view operator_text(BoolOperator op) {
  switch (op) {
    case BoolOperator::And: return "and";
    case BoolOperator::Or: return "or";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to the enum; it
  // yields an empty view rather than any operator's text, as each function below does.
  return "";
}

// An AugAssign carries only its BinOperator, so `+=` reads back as "+".
std::string_view operator_text(BinOperator op) {
  switch (op) {
    case BinOperator::Add: return "+";
    case BinOperator::Sub: return "-";
    case BinOperator::Mult: return "*";
    case BinOperator::MatMult: return "@";
    case BinOperator::Div: return "/";
    case BinOperator::Mod: return "%";
    case BinOperator::Pow: return "**";
    case BinOperator::LShift: return "<<";
    case BinOperator::RShift: return ">>";
    case BinOperator::BitOr: return "|";
    case BinOperator::BitXor: return "^";
    case BinOperator::BitAnd: return "&";
    case BinOperator::FloorDiv: return "//";
  }
  return "";
}

// UAdd and USub share their text with BinOperator::Add and Sub, so the spelling alone does not
// tell a unary operator from a binary one; the overload chosen by the operator's type does.
std::string_view operator_text(UnaryOperator op) {
  switch (op) {
    case UnaryOperator::Invert: return "~";
    case UnaryOperator::Not: return "not";
    case UnaryOperator::UAdd: return "+";
    case UnaryOperator::USub: return "-";
  }
  return "";
}

// IsNot and NotIn give two keywords with one space between them, whatever spacing the source used.
std::string_view operator_text(CmpOperator op) {
  switch (op) {
    case CmpOperator::Eq: return "==";
    case CmpOperator::NotEq: return "!=";
    case CmpOperator::Lt: return "<";
    case CmpOperator::LtE: return "<=";
    case CmpOperator::Gt: return ">";
    case CmpOperator::GtE: return ">=";
    case CmpOperator::Is: return "is";
    case CmpOperator::IsNot: return "is not";
    case CmpOperator::In: return "in";
    case CmpOperator::NotIn: return "not in";
  }
  return "";
}

// Each case returns its enumerator's name spelled exactly, which is also the name of its payload
// type.
std::string_view kind_name(ExprKind kind) {
  switch (kind) {
    case ExprKind::Name: return "Name";
    case ExprKind::Attribute: return "Attribute";
    case ExprKind::Subscript: return "Subscript";
    case ExprKind::Call: return "Call";
    case ExprKind::Starred: return "Starred";
    case ExprKind::NamedExpr: return "NamedExpr";
    case ExprKind::BoolOp: return "BoolOp";
    case ExprKind::BinOp: return "BinOp";
    case ExprKind::UnaryOp: return "UnaryOp";
    case ExprKind::Compare: return "Compare";
    case ExprKind::IfExp: return "IfExp";
    case ExprKind::Lambda: return "Lambda";
    case ExprKind::Dict: return "Dict";
    case ExprKind::Set: return "Set";
    case ExprKind::List: return "List";
    case ExprKind::Tuple: return "Tuple";
    case ExprKind::ListComp: return "ListComp";
    case ExprKind::SetComp: return "SetComp";
    case ExprKind::DictComp: return "DictComp";
    case ExprKind::GeneratorExp: return "GeneratorExp";
    case ExprKind::Await: return "Await";
    case ExprKind::Yield: return "Yield";
    case ExprKind::YieldFrom: return "YieldFrom";
    case ExprKind::StringLiteral: return "StringLiteral";
    case ExprKind::BytesLiteral: return "BytesLiteral";
    case ExprKind::FString: return "FString";
    case ExprKind::TString: return "TString";
    case ExprKind::IntLiteral: return "IntLiteral";
    case ExprKind::FloatLiteral: return "FloatLiteral";
    case ExprKind::ImaginaryLiteral: return "ImaginaryLiteral";
    case ExprKind::TrueLiteral: return "TrueLiteral";
    case ExprKind::FalseLiteral: return "FalseLiteral";
    case ExprKind::NoneLiteral: return "NoneLiteral";
    case ExprKind::EllipsisLiteral: return "EllipsisLiteral";
    case ExprKind::Slice: return "Slice";
  }
  return "";
}

std::string_view kind_name(StmtKind kind) {
  switch (kind) {
    case StmtKind::FunctionDef: return "FunctionDef";
    case StmtKind::ClassDef: return "ClassDef";
    case StmtKind::Return: return "Return";
    case StmtKind::Delete: return "Delete";
    case StmtKind::Assign: return "Assign";
    case StmtKind::AugAssign: return "AugAssign";
    case StmtKind::AnnAssign: return "AnnAssign";
    case StmtKind::TypeAlias: return "TypeAlias";
    case StmtKind::For: return "For";
    case StmtKind::While: return "While";
    case StmtKind::If: return "If";
    case StmtKind::With: return "With";
    case StmtKind::Match: return "Match";
    case StmtKind::Raise: return "Raise";
    case StmtKind::Try: return "Try";
    case StmtKind::Assert: return "Assert";
    case StmtKind::Import: return "Import";
    case StmtKind::ImportFrom: return "ImportFrom";
    case StmtKind::Global: return "Global";
    case StmtKind::Nonlocal: return "Nonlocal";
    case StmtKind::ExprStmt: return "ExprStmt";
    case StmtKind::Pass: return "Pass";
    case StmtKind::Break: return "Break";
    case StmtKind::Continue: return "Continue";
  }
  return "";
}

// One case for each of the eight PatternKind values.
std::string_view kind_name(PatternKind kind) {
  switch (kind) {
    case PatternKind::MatchValue: return "MatchValue";
    case PatternKind::MatchSingleton: return "MatchSingleton";
    case PatternKind::MatchSequence: return "MatchSequence";
    case PatternKind::MatchMapping: return "MatchMapping";
    case PatternKind::MatchClass: return "MatchClass";
    case PatternKind::MatchStar: return "MatchStar";
    case PatternKind::MatchAs: return "MatchAs";
    case PatternKind::MatchOr: return "MatchOr";
  }
  return "";
}

}  // namespace marvolt::python
