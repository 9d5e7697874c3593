#include "analyser/engine/columns/strict_operators.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

#include "analyser/engine/call_names.h"
#include "analyser/engine/columns/column_names.h"
#include "analyser/engine/columns/common_type.h"
#include "analyser/engine/columns/enums.h"
#include "analyser/engine/columns/typing.h"
#include "analyser/model/messages.h"
#include "analyser/model/rules.h"
#include "analyser/model/spark_types.h"

namespace marvolt::engine {
namespace {

using Type = std::optional<model::ColumnType>;

// Types without Nullable layers that arithmetic accepts without a cast.
bool is_numeric_like(const model::ColumnType& type) {
  const auto& bare = model::strip_nullable(type);
  return !(model::is<model::String>(bare) || model::is<model::Enum>(bare) || model::is<model::Binary>(bare) ||
           model::is<model::Array>(bare) || model::is<model::Map>(bare) || model::is<model::Struct>(bare));
}

enum class Family : uint8_t { Numeric, Text, Boolean, Temporal, Complex };

Family family_of(const model::ColumnType& type) {
  const auto& bare = model::strip_nullable(type);
  if (model::is<model::String>(bare) || model::is<model::Enum>(bare)) return Family::Text;
  if (model::is<model::Bool>(bare)) return Family::Boolean;
  if (model::is<model::Date>(bare) || model::is<model::Timestamp>(bare)) return Family::Temporal;
  if (model::is<model::Binary>(bare) || model::is<model::Array>(bare) || model::is<model::Map>(bare) ||
      model::is<model::Struct>(bare)) {
    return Family::Complex;
  }
  return Family::Numeric;
}

// Spark compares a text with a date or timestamp by parsing it, so those two families are related.
bool are_related(const model::ColumnType& a, const model::ColumnType& b) {
  const Family x = family_of(a);
  const Family y = family_of(b);
  if (x == y) return true;
  return (x == Family::Text && y == Family::Temporal) || (x == Family::Temporal && y == Family::Text);
}

bool is_arithmetic(python::BinOperator op) {
  switch (op) {
    case python::BinOperator::Add:
    case python::BinOperator::Sub:
    case python::BinOperator::Mult:
    case python::BinOperator::Div:
    case python::BinOperator::Mod:
    case python::BinOperator::Pow:
    case python::BinOperator::FloorDiv:
      return true;
    case python::BinOperator::MatMult:
    case python::BinOperator::LShift:
    case python::BinOperator::RShift:
    case python::BinOperator::BitOr:
    case python::BinOperator::BitXor:
    case python::BinOperator::BitAnd:
      return false;
  }
  return false;
}

// `"..." % values` (or an f-string on the left) is Python's printf-style formatting: it builds a
// plain string before Spark sees anything, so it is no column operation whatever its operands.
bool is_string_formatting(const python::BinOp& operation) {
  return operation.op == python::BinOperator::Mod && (operation.left->as<python::StringLiteral>() != nullptr ||
                                                      operation.left->as<python::FString>() != nullptr);
}

bool is_ordering_or_equality(python::CmpOperator op) {
  switch (op) {
    case python::CmpOperator::Eq:
    case python::CmpOperator::NotEq:
    case python::CmpOperator::Lt:
    case python::CmpOperator::LtE:
    case python::CmpOperator::Gt:
    case python::CmpOperator::GtE:
      return true;
    case python::CmpOperator::Is:
    case python::CmpOperator::IsNot:
    case python::CmpOperator::In:
    case python::CmpOperator::NotIn:
      return false;
  }
  return false;
}

bool in_vocabulary(std::span<const std::string> vocabulary, std::string_view value) {
  return std::find(vocabulary.begin(), vocabulary.end(), value) != vocabulary.end();
}

bool is_coalesce_function(std::string_view name) { return name == "coalesce" || name == "nvl" || name == "ifnull"; }

// X.otherwise(...) on a when call; a plain otherwise(...) is no chain.
bool is_otherwise_of_when(const python::Call& call) {
  const auto* callee = call.func->as<python::Attribute>();
  return callee != nullptr && callee->attr.text == "otherwise" && is_when_chain(*callee->value);
}

// Two or more known branch types, all Enums, not all of one vocabulary.
bool vocabularies_conflict(std::span<const Type> branches) {
  size_t known = 0;
  const model::Enum* first = nullptr;
  bool differs = false;
  for (const auto& branch : branches) {
    if (!branch) continue;
    ++known;
    const auto* vocabulary = model::as<model::Enum>(model::strip_nullable(*branch));
    if (vocabulary == nullptr) return false;
    if (first == nullptr) {
      first = vocabulary;
    } else if (!model::same_vocabulary(*first, *vocabulary)) {
      differs = true;
    }
  }
  return known >= 2 && differs;
}

// The checks of the operator walk, shown each node the common walk enters; the state of a whole
// walk (when-chain verdicts, reported D0040 starts) lives here.
class OperatorChecks {
 public:
  OperatorChecks(const model::FrameShape& frame, const AnalysisContext& ctx, Findings& findings)
      : frame_(frame), ctx_(ctx), findings_(findings) {}

  // True when the node is not to be entered: string formatting is no column operation.
  bool check(const python::Expr& expr) {
    if (const auto* call = expr.as<python::Call>()) {
      check_call(expr, *call);
    } else if (const auto* operation = expr.as<python::BinOp>()) {
      if (is_string_formatting(*operation)) return true;
      if (is_arithmetic(operation->op)) check_arithmetic(expr, *operation);
    } else if (const auto* comparison = expr.as<python::Compare>()) {
      check_comparison(expr, *comparison);
    }
    return false;
  }

 private:
  Type type(const python::Expr& expr) const { return infer_column_expr_type(expr, frame_, ctx_); }

  // One report per operation, naming the left operand when both are at fault.
  void check_arithmetic(const python::Expr& expr, const python::BinOp& operation) {
    const auto left = type(*operation.left);
    const auto right = type(*operation.right);
    if (left && !is_numeric_like(*left)) {
      return findings_.add(model::D0081, model::non_numeric_arithmetic(model::fmt_column_type(*left)), expr.range);
    }
    if (right && !is_numeric_like(*right)) {
      findings_.add(model::D0081, model::non_numeric_arithmetic(model::fmt_column_type(*right)), expr.range);
    }
  }

  // a < b < c is checked pair by pair; `is` and `in` pairs are skipped but the chain moves on.
  void check_comparison(const python::Expr& expr, const python::Compare& comparison) {
    const python::Expr* left = comparison.left;
    for (size_t i = 0; i < comparison.ops.size(); ++i) {
      const python::Expr* right = comparison.comparators[i];
      if (is_ordering_or_equality(comparison.ops[i])) check_pair(expr, *left, *right);
      left = right;
    }
  }

  void check_pair(const python::Expr& comparison, const python::Expr& left, const python::Expr& right) {
    const auto left_type = type(left);
    const auto right_type = type(right);
    if (left_type && right_type && !are_related(*left_type, *right_type)) {
      auto message = model::cross_type_comparison(model::fmt_column_type(*left_type), model::fmt_column_type(*right_type));
      return findings_.add(model::D0082, std::move(message), comparison.range);
    }
    check_enum_comparison(left, right, left_type, right_type, findings_);
    check_enum_comparison(right, left, right_type, left_type, findings_);
  }

  void check_call(const python::Expr& expr, const python::Call& call) {
    if (const auto* callee = call.func->as<python::Attribute>()) check_method(call, *callee);
    check_branch_form(expr, call);
  }

  void check_method(const python::Call& call, const python::Attribute& callee) {
    const std::string_view method = callee.attr.text;
    const python::Expr& receiver = *callee.value;
    const python::Expr* first = call.args.empty() ? nullptr : call.args.front();
    const bool first_is_string = first != nullptr && first->as<python::StringLiteral>() != nullptr;
    if (method == "getField" && first_is_string) {
      if (const auto received = type(receiver)) check_nested_field(*received, *first, findings_);
    } else if (method == "isin") {
      check_isin(call, receiver);
    } else if (method == "dropFields") {
      const auto received = type(receiver);
      if (!received) return;
      for (const auto* arg : call.args) {
        if (arg->as<python::StringLiteral>() != nullptr) check_nested_field(*received, *arg, findings_);
      }
    } else if (method == "cast" && first_is_string) {
      check_cast_target(*first);
    }
  }

  void check_isin(const python::Call& call, const python::Expr& receiver) {
    const auto column = enum_column_of_col_call(receiver, frame_, *ctx_.schemas);
    if (!column) return;
    for (const auto* arg : call.args) {
      const auto literal = literal_string_of(*arg);
      if (!literal || in_vocabulary(column->vocabulary, literal->value)) continue;
      report_enum_value_mismatch(column->name, literal->value, column->vocabulary, literal->range, findings_);
    }
  }

  // Types the model has no variant for (varchar(10), interval day) are still valid targets.
  void check_cast_target(const python::Expr& literal) {
    const std::string_view target = literal.as<python::StringLiteral>()->value;
    if (model::parse_cast_target(target) || model::validate_cast_target(target)) return;
    findings_.add(model::D0011, model::invalid_cast_target(target), literal.range);
  }

  void check_branch_form(const python::Expr& expr, const python::Call& call) {
    const auto name = call_function_name(call);
    if (!name) return;
    bool conflict = false;
    if (is_coalesce_function(*name)) {
      std::vector<Type> branches;
      for (const auto* arg : call.args) branches.push_back(infer_column_arg_type(*arg, frame_, ctx_));
      conflict = vocabularies_conflict(branches);
    } else if (*name == "when" || is_otherwise_of_when(call)) {
      conflict = chain_conflict(call);
    } else {
      return;
    }
    if (conflict) report_branch_conflict(expr.range);
  }

  // The verdict for the when/otherwise chain from `call` inwards. The walk descends into every
  // link of a chain and asks again; the verdicts of a whole chain are worked out when its
  // outermost link is met, in one pass from the innermost link outwards, so a chain of any length
  // is typed once.
  bool chain_conflict(const python::Call& call) {
    if (const auto known = chain_verdicts_.find(&call); known != chain_verdicts_.end()) return known->second;
    std::vector<const python::Call*> links;
    std::vector<Type> branches;
    for (const python::Call* link = &call;;) {
      const auto name = call_function_name(*link);
      if (name == "when") {
        branches.push_back(link->args.size() >= 2 ? type(*link->args[1]) : std::nullopt);
      } else if (name == "otherwise") {
        branches.push_back(link->args.empty() ? std::nullopt : type(*link->args.front()));
      } else {
        break;
      }
      links.push_back(link);
      const auto* callee = link->func->as<python::Attribute>();
      const auto* next = callee != nullptr ? callee->value->as<python::Call>() : nullptr;
      if (next == nullptr) break;
      link = next;
    }
    // Set-equality is an equivalence (vocabularies hold distinct values), so the branches from a
    // link inwards conflict exactly when they are two or more Enums of more than one vocabulary.
    size_t known = 0;
    bool all_enums = true;
    bool differs = false;
    const model::Enum* seen = nullptr;
    for (size_t i = links.size(); i-- > 0;) {
      if (branches[i]) {
        ++known;
        const auto* vocabulary = model::as<model::Enum>(model::strip_nullable(*branches[i]));
        if (vocabulary == nullptr) {
          all_enums = false;
        } else {
          if (seen != nullptr && !differs && !model::same_vocabulary(*seen, *vocabulary)) differs = true;
          seen = vocabulary;
        }
      }
      chain_verdicts_[links[i]] = known >= 2 && all_enums && differs;
    }
    return chain_verdicts_[&call];
  }

  // Once per start position: the links of one chain all start where the outermost call starts.
  void report_branch_conflict(text::ByteRange range) {
    if (!reported_starts_seeded_) {
      for (const auto& pending : findings_.unconverted) {
        if (findings_.diagnostics[pending.at].code == model::D0040) reported_starts_.insert(pending.range.start);
      }
      reported_starts_seeded_ = true;
    }
    if (!reported_starts_.insert(range.start).second) return;
    findings_.add(model::D0040, model::branch_vocabulary_conflict(), range);
  }

  const model::FrameShape& frame_;
  const AnalysisContext& ctx_;
  Findings& findings_;
  // Keyed by node address for lookups only; never iterated.
  std::unordered_map<const python::Call*, bool> chain_verdicts_;
  // Byte starts of the D0040 findings of this walk, read from the sink on first need (a function's
  // findings are still unconverted while its body is walked).
  std::set<uint32_t> reported_starts_;
  bool reported_starts_seeded_ = false;
};

}  // namespace

void check_column_operator(const python::Expr& expr, const model::FrameShape& frame, const AnalysisContext& ctx,
                           Findings& findings) {
  OperatorChecks checks(frame, ctx, findings);
  ColumnExprWalk walk(ctx, BranchEntry::Enter, IndexEntry::Skip,
                      [&checks](const python::Expr& node, ColumnExprWalk&) { return checks.check(node); });
  walk.visit(expr);
}

std::optional<EnumColumn> enum_column_of_col_call(const python::Expr& expr, const model::FrameShape& frame,
                                                  const model::SchemaTable& schemas) {
  const auto* col = plain_call_of(expr, "col");
  const auto name = col != nullptr ? first_string_argument(*col) : std::nullopt;
  if (!name) return std::nullopt;
  const auto column_type = model::lookup_column_path(frame, *name, schemas);
  const auto* vocabulary = column_type ? model::as<model::Enum>(model::strip_nullable(*column_type)) : nullptr;
  if (vocabulary == nullptr) return std::nullopt;
  return EnumColumn{*name, vocabulary->values};
}

void check_enum_comparison(const python::Expr& side, const python::Expr& other, const Type& side_type,
                           const Type& other_type, Findings& findings) {
  if (!side_type || !other_type) return;
  const auto* vocabulary = model::as<model::Enum>(model::strip_nullable(*side_type));
  if (vocabulary == nullptr) return;
  const auto* col = plain_call_of(side, "col");
  const auto column = col != nullptr ? first_string_argument(*col) : std::nullopt;
  if (!column) return;
  const auto literal = literal_string_of(other);
  if (!literal || in_vocabulary(vocabulary->values, literal->value)) return;
  report_enum_value_mismatch(*column, literal->value, vocabulary->values, literal->range, findings);
}

}  // namespace marvolt::engine
