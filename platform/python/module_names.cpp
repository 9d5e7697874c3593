/*
 * Collects the names a module binds at module level by walking its statement tree. block visits
 * each statement and statement dispatches on its kind; target, pattern, import_alias and the
 * walrus_targets overloads add what each construct binds to one ModuleNames. The blocks of if,
 * for, while, with, try and match recurse through block with a growing depth, while def and class
 * bodies are never entered. Names are appended in visit order, duplicates included, and
 * module_level_names then sorts them and drops repeats, which binds_name's binary search depends
 * on.
 */
#include "platform/python/module_names.h"

#include <algorithm>
#include <vector>

#include "platform/python/ast_readers.h"

namespace marvolt::python {
namespace {

class NameCollector {
 public:
  // Holds a reference to `out`, which must outlive the collector; every add goes straight into it.
  explicit NameCollector(ModuleNames& out) : out_(out) {}

  void block(StmtList body, int depth) {
    // A block past the limit is skipped whole, so nothing nested inside it is read either.
    if (depth > MAX_NAME_BLOCK_DEPTH) return;
    for (const Stmt* stmt : body) statement(*stmt, depth);
  }

 private:
  void add(std::string_view name) { out_.names.push_back(name); }

  // Tuples, lists and starred targets bind their elements; attributes and subscripts bind none.
  void target(const Expr* expr, uint32_t depth) {
    // Null targets add nothing, so callers pass optional targets straight in without checking.
    if (expr == nullptr || depth > MAX_NESTING_DEPTH) return;
    if (const auto* name = expr->as<Name>()) return add(name->id);
    if (const auto* starred = expr->as<Starred>()) return target(starred->value, depth + 1);
    // Any other kind, such as an attribute or a subscript, leaves `elements` empty and binds
    // nothing; `a, (b, *c) = t` adds "a", "b" and "c".
    ExprList elements;
    if (const auto* tuple = expr->as<Tuple>()) elements = tuple->elements;
    if (const auto* list = expr->as<List>()) elements = list->elements;
    for (const Expr* element : elements) target(element, depth + 1);
  }

  void pattern(const Pattern* node, uint32_t depth) {
    // A null pattern adds nothing, which is what lets MatchAs pass its inner pattern unchecked.
    if (node == nullptr || depth > MAX_NESTING_DEPTH) return;
    switch (node->kind) {
      case PatternKind::MatchValue:
      // Value and singleton patterns only compare against the subject and bind nothing.
      case PatternKind::MatchSingleton:
        return;
      case PatternKind::MatchSequence:
        for (const Pattern* inner : node->as<MatchSequence>()->patterns) pattern(inner, depth + 1);
        return;
      case PatternKind::MatchOr:
        // Every alternative is visited, so a name captured in several alternatives is added
        // several times; the later sort and unique leave it once.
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
        // Only the keyword sub-patterns can capture; the keyword names themselves are attributes
        // of the class and bind nothing.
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
  // scope of its own, its defaults are not. An explicit stack keeps long operator chains, which
  // the parser builds as trees as deep as they are long, off the call stack.
  void walrus_targets(const Expr* root) {
    // Popping from the back visits the tree in no set order; that is harmless because the names
    // are sorted afterwards.
    std::vector<const Expr*> pending;
    const auto push = [&](const Expr* expr) {
      if (expr != nullptr) pending.push_back(expr);
    };
    push(root);
    while (!pending.empty()) {
      const Expr& expr = *pending.back();
      pending.pop_back();
      if (const auto* walrus = expr.as<NamedExpr>()) {
        // Only a plain name as target is added. No `continue` follows, so the walrus's own value
        // is still searched for nested walruses.
        if (const auto* name = walrus->target->as<Name>()) add(name->id);
      }
      if (const auto* lambda = expr.as<Lambda>()) {
        for (const Parameter& parameter : lambda->parameters) push(parameter.default_value);
        // Skipping the children here is what keeps the lambda's body, its own scope, unread while
        // its defaults are still searched.
        continue;
      }
      // Children are pushed without a null check, since the callback hands references.
      for_each_child_expression(expr, [&](const Expr& child) { pending.push_back(&child); });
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
      // Only decorators and defaults are read; annotations and the body are skipped.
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
    // `import a.b as c` and `from m import x as y` bind only the alias, "c" and "y".
    if (alias.asname) return add(alias.asname->text);
    if (from_import && alias.name.text == "*") {
      // A star import binds no name of its own; the flag tells callers the list may be incomplete.
      out_.star_import = true;
      return;
    }
    // `import a.b` binds the package name "a".
    const std::string_view name = alias.name.text;
    // With no dot, find returns npos and substr keeps the whole name, so `import os` adds "os".
    add(name.substr(0, name.find('.')));
  }

  void statement(const Stmt& stmt, int depth) {
    switch (stmt.kind) {
      case StmtKind::FunctionDef:
        header_walrus_targets(stmt);
        // The def's name is bound, but its body is never passed to block.
        return add(stmt.as<FunctionDef>()->name.text);
      case StmtKind::ClassDef:
        header_walrus_targets(stmt);
        return add(stmt.as<ClassDef>()->name.text);
      case StmtKind::Assign: {
        const auto* assign = stmt.as<Assign>();
        walrus_targets(assign->value);
        // Targets are searched too, since a subscript index can hold a walrus, as in `x[(i := 0)]
        // = 1`.
        walrus_targets(assign->targets);
        // Chained assignment has one target per `=`, so `a = b = 1` adds both "a" and "b".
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
        // Only the alias's name is read, not its value.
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
          // A clause whose test is null is ignored by walrus_targets, as push skips null.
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
          // Pattern depth starts at 0 for each case, apart from the block depth, so the two limits
          // are counted separately.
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
          // A bare `except` has a null type and adds nothing here; the `as` name is added on its
          // own.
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
        // Deleted names are not added; only walruses inside the targets bind.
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
        // These kinds bind nothing in the module's namespace.
        return;
    }
  }

  ModuleNames& out_;
};

}  // namespace

ModuleNames module_level_names(const Module& module) {
  ModuleNames result;
  // The collector is a temporary; it fills `result` through its reference and is gone before the
  // sort.
  NameCollector(result).block(module.body, 0);
  std::sort(result.names.begin(), result.names.end());
  // Sort then unique removes repeats: ["b", "a", "b"] becomes ["a", "b"].
  result.names.erase(std::unique(result.names.begin(), result.names.end()), result.names.end());
  return result;
}

bool binds_name(const ModuleNames& names, std::string_view name) {
  // Correct only on a list sorted by string_view order, as module_level_names leaves it.
  return std::binary_search(names.names.begin(), names.names.end(), name);
}

}  // namespace marvolt::python
