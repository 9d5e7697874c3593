#include "platform/python/module_names.h"

#include <algorithm>
#include <span>

namespace marvolt::python {
namespace {

class NameCollector {
 public:
  explicit NameCollector(ModuleNames& out) : out_(out) {}

  void block(StmtList body, int depth) {
    if (depth > MAX_NAME_BLOCK_DEPTH) return;
    for (const Stmt* stmt : body) statement(*stmt, depth);
  }

 private:
  void add(std::string_view name) { out_.names.push_back(name); }

  // Tuples, lists and starred targets bind their elements; attributes and subscripts bind none.
  void target(const Expr* expr, uint32_t depth) {
    if (expr == nullptr || depth > MAX_NESTING_DEPTH) return;
    if (const auto* name = expr->as<Name>()) return add(name->id);
    if (const auto* starred = expr->as<Starred>()) return target(starred->value, depth + 1);
    ExprList elements;
    if (const auto* tuple = expr->as<Tuple>()) elements = tuple->elements;
    if (const auto* list = expr->as<List>()) elements = list->elements;
    for (const Expr* element : elements) target(element, depth + 1);
  }

  void pattern(const Pattern* node, uint32_t depth) {
    if (node == nullptr || depth > MAX_NESTING_DEPTH) return;
    switch (node->kind) {
      case PatternKind::MatchValue:
      case PatternKind::MatchSingleton:
        return;
      case PatternKind::MatchSequence:
        for (const Pattern* inner : node->as<MatchSequence>()->patterns) pattern(inner, depth + 1);
        return;
      case PatternKind::MatchOr:
        for (const Pattern* inner : node->as<MatchOr>()->patterns) pattern(inner, depth + 1);
        return;
      case PatternKind::MatchMapping: {
        const auto& mapping = *node->as<MatchMapping>();
        for (const Pattern* inner : mapping.patterns) pattern(inner, depth + 1);
        if (mapping.rest) add(mapping.rest->text);
        return;
      }
      case PatternKind::MatchClass: {
        const auto& match_class = *node->as<MatchClass>();
        for (const Pattern* inner : match_class.patterns) pattern(inner, depth + 1);
        for (const Pattern* inner : match_class.keyword_patterns) pattern(inner, depth + 1);
        return;
      }
      case PatternKind::MatchStar:
        if (const auto& name = node->as<MatchStar>()->name) add(name->text);
        return;
      case PatternKind::MatchAs: {
        const auto& match_as = *node->as<MatchAs>();
        pattern(match_as.pattern, depth + 1);
        if (match_as.name) add(match_as.name->text);
        return;
      }
    }
  }

  // Names bound by assignment expressions in code that runs in the module's own scope. A walrus
  // binds in the enclosing scope even inside a comprehension (PEP 572); a lambda's body is a
  // scope of its own, its defaults are not. Explicit stacks keep long operator chains, which the
  // parser builds as trees as deep as they are long, off the call stack.
  void walrus_targets(const Expr* root) {
    std::vector<const Expr*> pending;
    std::vector<std::span<const FStringElement>> pieces;
    const auto push = [&](const Expr* expr) {
      if (expr != nullptr) pending.push_back(expr);
    };
    push(root);
    const auto push_all = [&](ExprList exprs) {
      for (const Expr* expr : exprs) push(expr);
    };
    const auto push_generators = [&](std::span<const Comprehension> generators) {
      for (const Comprehension& generator : generators) {
        push(generator.target);
        push(generator.iter);
        push_all(generator.ifs);
      }
    };
    while (!pending.empty() || !pieces.empty()) {
      if (!pieces.empty()) {
        const auto elements = pieces.back();
        pieces.pop_back();
        for (const FStringElement& element : elements) {
          push(element.expression);
          if (element.format_spec != nullptr) pieces.push_back(element.format_spec->elements);
        }
        continue;
      }
      const Expr& expr = *pending.back();
      pending.pop_back();
      switch (expr.kind) {
        case ExprKind::NamedExpr: {
          const auto& walrus = *expr.as<NamedExpr>();
          if (const auto* name = walrus.target->as<Name>()) add(name->id);
          push(walrus.value);
          break;
        }
        case ExprKind::Attribute:
          push(expr.as<Attribute>()->value);
          break;
        case ExprKind::Subscript:
          push(expr.as<Subscript>()->value);
          push(expr.as<Subscript>()->slice);
          break;
        case ExprKind::Call: {
          const auto& call = *expr.as<Call>();
          push(call.func);
          push_all(call.args);
          for (const Keyword& keyword : call.keywords) push(keyword.value);
          break;
        }
        case ExprKind::Starred:
          push(expr.as<Starred>()->value);
          break;
        case ExprKind::BoolOp:
          push_all(expr.as<BoolOp>()->values);
          break;
        case ExprKind::BinOp:
          push(expr.as<BinOp>()->left);
          push(expr.as<BinOp>()->right);
          break;
        case ExprKind::UnaryOp:
          push(expr.as<UnaryOp>()->operand);
          break;
        case ExprKind::Compare:
          push(expr.as<Compare>()->left);
          push_all(expr.as<Compare>()->comparators);
          break;
        case ExprKind::IfExp: {
          const auto& conditional = *expr.as<IfExp>();
          push(conditional.test);
          push(conditional.body);
          push(conditional.orelse);
          break;
        }
        case ExprKind::Lambda:
          for (const Parameter& parameter : expr.as<Lambda>()->parameters) push(parameter.default_value);
          break;
        case ExprKind::Dict:
          for (const DictEntry& entry : expr.as<Dict>()->entries) {
            push(entry.key);
            push(entry.value);
          }
          break;
        case ExprKind::Set:
          push_all(expr.as<Set>()->elements);
          break;
        case ExprKind::List:
          push_all(expr.as<List>()->elements);
          break;
        case ExprKind::Tuple:
          push_all(expr.as<Tuple>()->elements);
          break;
        case ExprKind::ListComp:
          push(expr.as<ListComp>()->element);
          push_generators(expr.as<ListComp>()->generators);
          break;
        case ExprKind::SetComp:
          push(expr.as<SetComp>()->element);
          push_generators(expr.as<SetComp>()->generators);
          break;
        case ExprKind::GeneratorExp:
          push(expr.as<GeneratorExp>()->element);
          push_generators(expr.as<GeneratorExp>()->generators);
          break;
        case ExprKind::DictComp: {
          const auto& comprehension = *expr.as<DictComp>();
          push(comprehension.key);
          push(comprehension.value);
          push_generators(comprehension.generators);
          break;
        }
        case ExprKind::Await:
          push(expr.as<Await>()->value);
          break;
        case ExprKind::Yield:
          push(expr.as<Yield>()->value);
          break;
        case ExprKind::YieldFrom:
          push(expr.as<YieldFrom>()->value);
          break;
        case ExprKind::FString:
          pieces.push_back(expr.as<FString>()->elements);
          break;
        case ExprKind::TString:
          pieces.push_back(expr.as<TString>()->elements);
          break;
        case ExprKind::Slice: {
          const auto& slice = *expr.as<Slice>();
          push(slice.lower);
          push(slice.upper);
          push(slice.step);
          break;
        }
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
          break;
      }
    }
  }

  void walrus_targets(ExprList exprs) {
    for (const Expr* expr : exprs) walrus_targets(expr);
  }

  // The parts of a def or class header that run when the statement does: decorators, defaults,
  // bases and keywords. Annotations and type parameters are evaluated later, in scopes of their
  // own.
  void header_walrus_targets(const Stmt& stmt) {
    if (const auto* def = stmt.as<FunctionDef>()) {
      walrus_targets(def->decorators);
      for (const Parameter& parameter : def->parameters) walrus_targets(parameter.default_value);
      return;
    }
    if (const auto* class_def = stmt.as<ClassDef>()) {
      walrus_targets(class_def->decorators);
      walrus_targets(class_def->bases);
      for (const Keyword& keyword : class_def->keywords) walrus_targets(keyword.value);
    }
  }

  void import_alias(const Alias& alias, bool from_import) {
    if (alias.asname) return add(alias.asname->text);
    if (from_import && alias.name.text == "*") {
      out_.star_import = true;
      return;
    }
    // `import a.b` binds the package name "a".
    const std::string_view name = alias.name.text;
    add(name.substr(0, name.find('.')));
  }

  void statement(const Stmt& stmt, int depth) {
    switch (stmt.kind) {
      case StmtKind::FunctionDef:
        header_walrus_targets(stmt);
        return add(stmt.as<FunctionDef>()->name.text);
      case StmtKind::ClassDef:
        header_walrus_targets(stmt);
        return add(stmt.as<ClassDef>()->name.text);
      case StmtKind::Assign: {
        const auto* assign = stmt.as<Assign>();
        walrus_targets(assign->value);
        walrus_targets(assign->targets);
        for (const Expr* each : assign->targets) target(each, 0);
        return;
      }
      case StmtKind::AugAssign:
        walrus_targets(stmt.as<AugAssign>()->value);
        walrus_targets(stmt.as<AugAssign>()->target);
        return target(stmt.as<AugAssign>()->target, 0);
      case StmtKind::AnnAssign:
        walrus_targets(stmt.as<AnnAssign>()->value);
        walrus_targets(stmt.as<AnnAssign>()->target);
        return target(stmt.as<AnnAssign>()->target, 0);
      case StmtKind::TypeAlias:
        return target(stmt.as<TypeAlias>()->name, 0);
      case StmtKind::For: {
        const auto* loop = stmt.as<For>();
        walrus_targets(loop->iter);
        walrus_targets(loop->target);
        target(loop->target, 0);
        block(loop->body, depth + 1);
        return block(loop->orelse, depth + 1);
      }
      case StmtKind::While: {
        const auto* loop = stmt.as<While>();
        walrus_targets(loop->test);
        block(loop->body, depth + 1);
        return block(loop->orelse, depth + 1);
      }
      case StmtKind::If: {
        const auto* branch = stmt.as<If>();
        walrus_targets(branch->test);
        block(branch->body, depth + 1);
        for (const IfClause& clause : branch->clauses) {
          walrus_targets(clause.test);
          block(clause.body, depth + 1);
        }
        return;
      }
      case StmtKind::With: {
        const auto* with = stmt.as<With>();
        for (const WithItem& item : with->items) {
          walrus_targets(item.context);
          walrus_targets(item.target);
          target(item.target, 0);
        }
        return block(with->body, depth + 1);
      }
      case StmtKind::Match: {
        const auto* match = stmt.as<Match>();
        walrus_targets(match->subject);
        for (const MatchCase& match_case : match->cases) {
          pattern(match_case.pattern, 0);
          walrus_targets(match_case.guard);
          block(match_case.body, depth + 1);
        }
        return;
      }
      case StmtKind::Try: {
        const auto* attempt = stmt.as<Try>();
        block(attempt->body, depth + 1);
        for (const ExceptHandler& handler : attempt->handlers) {
          walrus_targets(handler.type);
          if (handler.name) add(handler.name->text);
          block(handler.body, depth + 1);
        }
        block(attempt->orelse, depth + 1);
        return block(attempt->finalbody, depth + 1);
      }
      case StmtKind::Import:
        for (const Alias& alias : stmt.as<Import>()->names) import_alias(alias, false);
        return;
      case StmtKind::ImportFrom:
        for (const Alias& alias : stmt.as<ImportFrom>()->names) import_alias(alias, true);
        return;
      case StmtKind::Delete:
        return walrus_targets(stmt.as<Delete>()->targets);
      case StmtKind::Raise:
        walrus_targets(stmt.as<Raise>()->exc);
        return walrus_targets(stmt.as<Raise>()->cause);
      case StmtKind::Assert:
        walrus_targets(stmt.as<Assert>()->test);
        return walrus_targets(stmt.as<Assert>()->msg);
      case StmtKind::ExprStmt:
        return walrus_targets(stmt.as<ExprStmt>()->value);
      // A module-level return never runs: the module does not compile.
      case StmtKind::Return:
      case StmtKind::Global:
      case StmtKind::Nonlocal:
      case StmtKind::Pass:
      case StmtKind::Break:
      case StmtKind::Continue:
        return;
    }
  }

  ModuleNames& out_;
};

}  // namespace

ModuleNames module_level_names(const Module& module) {
  ModuleNames result;
  NameCollector(result).block(module.body, 0);
  std::sort(result.names.begin(), result.names.end());
  result.names.erase(std::unique(result.names.begin(), result.names.end()), result.names.end());
  return result;
}

bool binds_name(const ModuleNames& names, std::string_view name) {
  return std::binary_search(names.names.begin(), names.names.end(), name);
}

}  // namespace marvolt::python
