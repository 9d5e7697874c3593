#include "platform/python/module_names.h"

#include <algorithm>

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
        return add(stmt.as<FunctionDef>()->name.text);
      case StmtKind::ClassDef:
        return add(stmt.as<ClassDef>()->name.text);
      case StmtKind::Assign:
        for (const Expr* each : stmt.as<Assign>()->targets) target(each, 0);
        return;
      case StmtKind::AugAssign:
        return target(stmt.as<AugAssign>()->target, 0);
      case StmtKind::AnnAssign:
        return target(stmt.as<AnnAssign>()->target, 0);
      case StmtKind::TypeAlias:
        return target(stmt.as<TypeAlias>()->name, 0);
      case StmtKind::For: {
        const auto* loop = stmt.as<For>();
        target(loop->target, 0);
        block(loop->body, depth + 1);
        return block(loop->orelse, depth + 1);
      }
      case StmtKind::While: {
        const auto* loop = stmt.as<While>();
        block(loop->body, depth + 1);
        return block(loop->orelse, depth + 1);
      }
      case StmtKind::If: {
        const auto* branch = stmt.as<If>();
        block(branch->body, depth + 1);
        for (const IfClause& clause : branch->clauses) block(clause.body, depth + 1);
        return;
      }
      case StmtKind::With: {
        const auto* with = stmt.as<With>();
        for (const WithItem& item : with->items) target(item.target, 0);
        return block(with->body, depth + 1);
      }
      case StmtKind::Match:
        for (const MatchCase& match_case : stmt.as<Match>()->cases) {
          pattern(match_case.pattern, 0);
          block(match_case.body, depth + 1);
        }
        return;
      case StmtKind::Try: {
        const auto* attempt = stmt.as<Try>();
        block(attempt->body, depth + 1);
        for (const ExceptHandler& handler : attempt->handlers) {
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
      case StmtKind::Return:
      case StmtKind::Delete:
      case StmtKind::Raise:
      case StmtKind::Assert:
      case StmtKind::Global:
      case StmtKind::Nonlocal:
      case StmtKind::ExprStmt:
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
