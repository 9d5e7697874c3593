/*
 * Implements the syntax-tree readers: each accessor checks a node's kind through `as<>` and
 * returns a view, a pointer or nothing, without copying or walking the tree.
 * `for_each_child_expression` switches on the expression kind and hands each direct child to the
 * caller's visitor. Private helpers pass that visitor along for expression lists, optional
 * children, comprehension clauses and f-/t-string fields. Returned views and pointers refer into
 * the tree or text the caller passed, so they last only as long as those do.
 */
#include "platform/python/ast_readers.h"

#include <algorithm>
#include <span>

namespace marvolt::python {

std::optional<std::string_view> plain_name(const Expr& expr) {
  if (const auto* name = expr.as<Name>()) return name->id;
  return std::nullopt;
}

std::optional<std::string_view> string_literal_value(const Expr& expr) {
  if (const auto* literal = expr.as<StringLiteral>()) return literal->value;
  return std::nullopt;
}

std::optional<std::string_view> string_literal_value(const Expr* expr) {
  // Null is answered here so both overloads give the same result for a missing argument.
  if (expr == nullptr) return std::nullopt;
  return string_literal_value(*expr);
}

const Expr* positional_arg(ExprList args, size_t position) {
  // The bounds test comes before indexing: with two arguments, position 2 gives null instead of
  // reading past the end.
  return position < args.size() ? args[position] : nullptr;
}

const Expr* keyword_value(std::span<const Keyword> keywords, std::string_view name) {
  for (const auto& keyword : keywords) {
    // A `**mapping` entry has no name, so the name is tested before its text. The first match wins
    // when a name repeats.
    if (keyword.name && keyword.name->text == name) return keyword.value;
  }
  return nullptr;
}

const Expr* named_or_positional_arg(const Call& call, std::string_view name, size_t position) {
  // A keyword beats a positional: for `f(a, x=b)` with name "x" and position 0, the result is `b`
  // even though `a` sits at 0.
  if (const auto* named = keyword_value(call.keywords, name)) return named;
  return positional_arg(call.args, position);
}

std::optional<std::string_view> subscript_head(const Subscript& subscript) {
  // A subscript with no value has no head.
  if (subscript.value == nullptr) return std::nullopt;
  return plain_name(*subscript.value);
}

std::vector<const Expr*> slice_elements(const Expr& slice) {
  // `x[a, b]` yields {a, b} and `x[a]` yields {a}. An empty tuple yields an empty vector.
  if (const auto* tuple = slice.as<Tuple>()) return {tuple->elements.begin(), tuple->elements.end()};
  return {&slice};
}

bool is_bare_slice(const Expr& expr) {
  const auto* slice = expr.as<Slice>();
  return slice != nullptr && slice->lower == nullptr && slice->upper == nullptr && slice->step == nullptr;
}

std::string_view range_text(std::string_view text, text::ByteRange range) {
  // Both bounds are clamped before `substr`, so a stale range never throws. With a 10-byte text,
  // {4, 20} gives bytes 4 to 10, {8, 3} gives an empty view at 8, and {15, 18} gives an empty view
  // at 10.
  const size_t start = std::min<size_t>(range.start, text.size());
  const size_t end = std::clamp<size_t>(range.end, start, text.size());
  return text.substr(start, end - start);
}

namespace {

void visit_each(ExprList exprs, const std::function<void(const Expr&)>& visit) {
  // Each entry is dereferenced, so every entry must be present.
  for (const Expr* expr : exprs) visit(*expr);
}

void visit_present(const Expr* expr, const std::function<void(const Expr&)>& visit) {
  if (expr != nullptr) visit(*expr);
}

void visit_generators(std::span<const Comprehension> generators, const std::function<void(const Expr&)>& visit) {
  for (const Comprehension& generator : generators) {
    // For each generator, the target and iterable come first, then its conditions in order.
    visit(*generator.target);
    visit(*generator.iter);
    visit_each(generator.ifs, visit);
  }
}

// Format specifications nest as deep as the text does, so the elements still to visit wait on a
// stack of their own rather than on the call stack.
void visit_fields(std::span<const FStringElement> elements, const std::function<void(const Expr&)>& visit) {
  std::vector<std::span<const FStringElement>> pending = {elements};
  while (!pending.empty()) {
    const auto rest = pending.back();
    pending.pop_back();
    if (rest.empty()) continue;
    const FStringElement& element = rest.front();
    // The remaining siblings are pushed before the format specification. The specification is
    // popped first, so its expressions are visited before the next field: `f"{a:{b}}{c}"` visits
    // a, b, c.
    pending.push_back(rest.subspan(1));
    visit_present(element.expression, visit);
    if (element.format_spec != nullptr) pending.push_back(element.format_spec->elements);
  }
}

}  // namespace

void for_each_child_expression(const Expr& expr, const std::function<void(const Expr&)>& visit) {
  // The switch has no default, so a kind without a case visits nothing.
  switch (expr.kind) {
    case ExprKind::Attribute:
      return visit(*expr.as<Attribute>()->value);
    case ExprKind::Subscript:
      visit(*expr.as<Subscript>()->value);
      return visit(*expr.as<Subscript>()->slice);
    case ExprKind::Call: {
      const auto& call = *expr.as<Call>();
      visit(*call.func);
      visit_each(call.args, visit);
      // Keyword values follow all positional arguments, and a `**` entry's mapping is visited like
      // any other value.
      for (const Keyword& keyword : call.keywords) visit(*keyword.value);
      return;
    }
    case ExprKind::Starred:
      return visit(*expr.as<Starred>()->value);
    case ExprKind::NamedExpr:
      visit(*expr.as<NamedExpr>()->target);
      return visit(*expr.as<NamedExpr>()->value);
    case ExprKind::BoolOp:
      return visit_each(expr.as<BoolOp>()->values, visit);
    case ExprKind::BinOp:
      visit(*expr.as<BinOp>()->left);
      return visit(*expr.as<BinOp>()->right);
    case ExprKind::UnaryOp:
      return visit(*expr.as<UnaryOp>()->operand);
    case ExprKind::Compare:
      visit(*expr.as<Compare>()->left);
      return visit_each(expr.as<Compare>()->comparators, visit);
    case ExprKind::IfExp: {
      const auto& conditional = *expr.as<IfExp>();
      visit(*conditional.test);
      visit(*conditional.body);
      return visit(*conditional.orelse);
    }
    case ExprKind::Lambda: {
      const auto& lambda = *expr.as<Lambda>();
      // Only default values are expressions; parameter names are not visited.
      for (const Parameter& parameter : lambda.parameters) visit_present(parameter.default_value, visit);
      return visit(*lambda.body);
    }
    case ExprKind::Dict:
      for (const DictEntry& entry : expr.as<Dict>()->entries) {
        // A `**` entry in a dict literal has no key, only its value.
        visit_present(entry.key, visit);
        visit(*entry.value);
      }
      return;
    case ExprKind::Set:
      return visit_each(expr.as<Set>()->elements, visit);
    case ExprKind::List:
      return visit_each(expr.as<List>()->elements, visit);
    case ExprKind::Tuple:
      return visit_each(expr.as<Tuple>()->elements, visit);
    case ExprKind::ListComp:
      visit(*expr.as<ListComp>()->element);
      return visit_generators(expr.as<ListComp>()->generators, visit);
    case ExprKind::SetComp:
      visit(*expr.as<SetComp>()->element);
      return visit_generators(expr.as<SetComp>()->generators, visit);
    case ExprKind::GeneratorExp:
      visit(*expr.as<GeneratorExp>()->element);
      return visit_generators(expr.as<GeneratorExp>()->generators, visit);
    case ExprKind::DictComp: {
      const auto& comprehension = *expr.as<DictComp>();
      visit(*comprehension.key);
      visit(*comprehension.value);
      return visit_generators(comprehension.generators, visit);
    }
    case ExprKind::Await:
      return visit(*expr.as<Await>()->value);
    case ExprKind::Yield:
      // A bare `yield` has no value to visit.
      return visit_present(expr.as<Yield>()->value, visit);
    case ExprKind::YieldFrom:
      return visit(*expr.as<YieldFrom>()->value);
    case ExprKind::FString:
      return visit_fields(expr.as<FString>()->elements, visit);
    case ExprKind::TString:
      return visit_fields(expr.as<TString>()->elements, visit);
    case ExprKind::Slice: {
      const auto& slice = *expr.as<Slice>();
      visit_present(slice.lower, visit);
      visit_present(slice.upper, visit);
      return visit_present(slice.step, visit);
    }
    // Names and literals have no children, so the visitor is never called for them.
    case ExprKind::Name:
    case ExprKind::StringLiteral:
    case ExprKind::BytesLiteral:
    case ExprKind::IntLiteral:
    case ExprKind::FloatLiteral:
    case ExprKind::ImaginaryLiteral:
    case ExprKind::TrueLiteral:
    case ExprKind::FalseLiteral:
    case ExprKind::NoneLiteral:
    case ExprKind::EllipsisLiteral:
      return;
  }
}

}  // namespace marvolt::python
