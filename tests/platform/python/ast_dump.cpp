/*
 * Renders a parsed Module as indented text, one line per node, giving the field it came from, its
 * kind, its byte range when asked and details such as names, operators and literal values. The
 * Dumper walks the tree depth-first with an explicit stack: visiting a node writes its line and
 * queues its children, which inherit the node's depth plus one and its range as the range they
 * must lie in. The first node whose range is inverted or falls outside that enclosing range is
 * recorded and reported after the dump. quote_value escapes text and byte values for those lines,
 * and dump_parse_result prints either a syntax error or the module.
 */
#include "tests/platform/python/ast_dump.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace marvolt::python {

namespace {

// Tells visit what the Item's untyped node pointer really points to, so it can be cast back to the
// right type.
enum class Tag : uint8_t {
  Stmt, Expr, Pattern, Keyword, Parameter, TypeParam, Comprehension, Alias, WithItem, Handler, IfClause, Case,
  Element, FormatSpec
};

// A node waiting on the walk's stack; label is the field name printed first on its line, and depth
// sets its indent at two spaces a level.
struct Item {
  const char* label;
  Tag tag;
  const void* node;
  uint32_t depth;
  text::ByteRange parent;  // the nearest enclosing range, which must contain this node's range
};

// Prints the double's raw 64 bits as 16 hex digits, so values compare exactly: 1.0 gives
// 3ff0000000000000, and 0.0 and -0.0 print differently.
std::string hex_of_double(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%016" PRIx64, bits);
  return buffer;
}

// The empty string after the switch is reached only for a value outside the listed enumerators.
std::string parameter_kind(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::PositionalOnly: return "posonly";
    case ParameterKind::Ordinary: return "ordinary";
    case ParameterKind::VarPositional: return "vararg";
    case ParameterKind::KeywordOnly: return "kwonly";
    case ParameterKind::VarKeyword: return "kwarg";
  }
  return "";
}

std::string type_param_kind(TypeParamKind kind) {
  switch (kind) {
    case TypeParamKind::TypeVar: return "TypeVar";
    case TypeParamKind::ParamSpec: return "ParamSpec";
    case TypeParamKind::TypeVarTuple: return "TypeVarTuple";
  }
  return "";
}

// Uses one Dumper per dump: out_, violation_ and the stacks are never cleared between runs.
class Dumper {
 public:
  explicit Dumper(bool with_ranges) : with_ranges_(with_ranges) {}

  // Statements are pushed last-first so that the first pops first; each visit fills children_,
  // which is pushed reversed for the same reason, giving pre-order in source order. For a body [a,
  // b], a and all of a's descendants print before b.
  std::string run(const Module& module) {
    // Top-level statements must lie within the whole text, 0 to its length in bytes.
    const text::ByteRange whole{0, static_cast<uint32_t>(module.text.size())};
    for (auto it = module.body.rbegin(); it != module.body.rend(); ++it) {
      stack_.push_back({"body", Tag::Stmt, *it, 0, whole});
    }
    while (!stack_.empty()) {
      const Item item = stack_.back();
      stack_.pop_back();
      children_.clear();
      visit(item);
      for (auto it = children_.rbegin(); it != children_.rend(); ++it) stack_.push_back(*it);
    }
    // Only the first violation is kept, and it is written after the whole dump rather than at the
    // node.
    if (!violation_.empty()) out_ += "range invariant violated: " + violation_ + "\n";
    return std::move(out_);
  }

 private:
  // Keeps the first violation only; later checks return at once. A Name at 5..9 under a parent at
  // 0..7 is recorded as "Name 5..9 outside 0..7".
  void check(const Item& item, std::string_view kind, text::ByteRange range) {
    if (!violation_.empty()) return;
    if (range.start > range.end || !item.parent.contains(range)) {
      violation_ = std::string(kind) + " " + std::to_string(range.start) + ".." + std::to_string(range.end) +
                   " outside " + std::to_string(item.parent.start) + ".." + std::to_string(item.parent.end);
    }
  }

  // Must run before a node's children are queued: it sets depth_ and parent_range_, which child
  // copies into each new Item. A node without a range passes nullptr, so its children are checked
  // against the range above it instead.
  void line(const Item& item, std::string_view kind, const text::ByteRange* range, const std::string& details) {
    if (range != nullptr) check(item, kind, *range);
    parent_range_ = range != nullptr ? *range : item.parent;
    out_.append(item.depth * 2, ' ');
    out_ += item.label;
    out_ += ": ";
    out_ += kind;
    // The range is checked whether or not it is printed; with_ranges_ only decides whether it
    // appears on the line.
    if (range != nullptr && with_ranges_) {
      out_ += ' ' + std::to_string(range->start) + ".." + std::to_string(range->end);
    }
    if (!details.empty()) out_ += ' ' + details;
    out_ += '\n';
    depth_ = item.depth + 1;
  }

  template <class T>
  void child(const char* label, Tag tag, const T* node) {
    // Null children are skipped, so an absent optional field (a bare return, a missing else test)
    // prints no line at all.
    if (node != nullptr) children_.push_back({label, tag, node, depth_, parent_range_});
  }
  void expr(const char* label, const Expr* e) { child(label, Tag::Expr, e); }
  void exprs(const char* label, ExprList list) {
    for (const Expr* e : list) expr(label, e);
  }
  void stmts(const char* label, StmtList list) {
    for (const Stmt* s : list) child(label, Tag::Stmt, s);
  }
  void patterns(const char* label, PatternList list) {
    for (const Pattern* p : list) child(label, Tag::Pattern, p);
  }
  template <class T>
  void items(const char* label, Tag tag, std::span<const T> list) {
    for (const T& x : list) child(label, tag, &x);
  }

  void visit(const Item& item) {
    switch (item.tag) {
      case Tag::Stmt: return visit_stmt(item, *static_cast<const Stmt*>(item.node));
      case Tag::Expr: return visit_expr(item, *static_cast<const Expr*>(item.node));
      case Tag::Pattern: return visit_pattern(item, *static_cast<const Pattern*>(item.node));
      case Tag::Keyword: {
        const auto& k = *static_cast<const Keyword*>(item.node);
        line(item, "Keyword", &k.range, k.name ? "name=" + std::string(k.name->text) : "");
        return expr("value", k.value);
      }
      case Tag::Parameter: {
        const auto& p = *static_cast<const Parameter*>(item.node);
        line(item, "Parameter", &p.range, parameter_kind(p.kind) + " name=" + std::string(p.name.text));
        expr("annotation", p.annotation);
        // The annotation above was queued while parent_range_ was still the parameter's own range,
        // so only the default is checked against the enclosing range.
        parent_range_ = item.parent;  // a default follows the parameter's own range
        return expr("default", p.default_value);
      }
      case Tag::TypeParam: {
        const auto& p = *static_cast<const TypeParam*>(item.node);
        line(item, type_param_kind(p.kind), &p.range, "name=" + std::string(p.name.text));
        expr("bound", p.bound);
        return expr("default", p.default_value);
      }
      case Tag::Comprehension: {
        const auto& c = *static_cast<const Comprehension*>(item.node);
        // A comprehension has no range of its own, so its target, iter and conditions are checked
        // against the enclosing expression's range.
        line(item, "Comprehension", nullptr, c.is_async ? "async" : "");
        expr("target", c.target);
        expr("iter", c.iter);
        return exprs("if", c.ifs);
      }
      case Tag::Alias: {
        const auto& a = *static_cast<const Alias*>(item.node);
        std::string details = "name=" + std::string(a.name.text);
        if (a.asname) details += " as=" + std::string(a.asname->text);
        return line(item, "Alias", &a.range, details);
      }
      case Tag::WithItem: {
        const auto& w = *static_cast<const WithItem*>(item.node);
        // Like a comprehension, a with item has no range, and its context and target inherit the
        // enclosing range.
        line(item, "WithItem", nullptr, "");
        expr("context", w.context);
        return expr("target", w.target);
      }
      case Tag::Handler: {
        const auto& h = *static_cast<const ExceptHandler*>(item.node);
        line(item, "ExceptHandler", &h.range, h.name ? "name=" + std::string(h.name->text) : "");
        expr("type", h.type);
        return stmts("body", h.body);
      }
      case Tag::IfClause: {
        const auto& c = *static_cast<const IfClause*>(item.node);
        // A clause with a test is an elif; the one without is the else.
        line(item, c.test != nullptr ? "Elif" : "Else", &c.range, "");
        expr("test", c.test);
        return stmts("body", c.body);
      }
      case Tag::Case: {
        const auto& c = *static_cast<const MatchCase*>(item.node);
        line(item, "MatchCase", &c.range, "");
        child("pattern", Tag::Pattern, c.pattern);
        expr("guard", c.guard);
        return stmts("body", c.body);
      }
      case Tag::Element: {
        const auto& e = *static_cast<const FStringElement*>(item.node);
        // A literal part prints its quoted text and has no children; a field prints its conversion
        // character, or "none" when it is 0, so a field with !r shows "conversion=r".
        if (e.kind == FStringElementKind::Literal) return line(item, "Literal", &e.range, "value=" + quote_value(e.literal));
        std::string details = "conversion=" + (e.conversion == 0 ? std::string("none") : std::string(1, e.conversion));
        line(item, "Field", &e.range, details);
        expr("value", e.expression);
        // A format spec is made of elements again, so a nested field such as the width in
        // f"{x:{w}}" recurses through FormatSpec and Element.
        return child("format_spec", Tag::FormatSpec, e.format_spec);
      }
      case Tag::FormatSpec: {
        const auto& f = *static_cast<const FormatSpec*>(item.node);
        line(item, "FormatSpec", &f.range, "");
        return items("element", Tag::Element, f.elements);
      }
    }
  }

  void visit_stmt(const Item& item, const Stmt& s) {
    // Each case writes the statement's line first and then queues its fields in source order,
    // since line sets the depth and range those children take.
    const std::string_view kind = kind_name(s.kind);
    switch (s.kind) {
      case StmtKind::FunctionDef: {
        const auto& f = *s.as<FunctionDef>();
        line(item, kind, &s.range, "name=" + std::string(f.name.text) + (f.is_async ? " async" : ""));
        exprs("decorator", f.decorators);
        items("type_param", Tag::TypeParam, f.type_params);
        items("parameter", Tag::Parameter, f.parameters);
        expr("returns", f.returns);
        return stmts("body", f.body);
      }
      case StmtKind::ClassDef: {
        const auto& c = *s.as<ClassDef>();
        line(item, kind, &s.range, "name=" + std::string(c.name.text));
        exprs("decorator", c.decorators);
        items("type_param", Tag::TypeParam, c.type_params);
        exprs("base", c.bases);
        items("keyword", Tag::Keyword, c.keywords);
        return stmts("body", c.body);
      }
      // Statements with one child share a line: write, then queue the child.
      case StmtKind::Return: line(item, kind, &s.range, ""); return expr("value", s.as<Return>()->value);
      case StmtKind::Delete: line(item, kind, &s.range, ""); return exprs("target", s.as<Delete>()->targets);
      case StmtKind::Assign:
        line(item, kind, &s.range, "");
        exprs("target", s.as<Assign>()->targets);
        return expr("value", s.as<Assign>()->value);
      case StmtKind::AugAssign: {
        const auto& a = *s.as<AugAssign>();
        line(item, kind, &s.range, "op=" + std::string(operator_text(a.op)));
        expr("target", a.target);
        return expr("value", a.value);
      }
      case StmtKind::AnnAssign: {
        const auto& a = *s.as<AnnAssign>();
        line(item, kind, &s.range, a.simple ? "simple" : "");
        expr("target", a.target);
        expr("annotation", a.annotation);
        return expr("value", a.value);
      }
      case StmtKind::TypeAlias: {
        const auto& t = *s.as<TypeAlias>();
        line(item, kind, &s.range, "");
        expr("name", t.name);
        items("type_param", Tag::TypeParam, t.type_params);
        return expr("value", t.value);
      }
      case StmtKind::For: {
        const auto& f = *s.as<For>();
        line(item, kind, &s.range, f.is_async ? "async" : "");
        expr("target", f.target);
        expr("iter", f.iter);
        stmts("body", f.body);
        return stmts("orelse", f.orelse);
      }
      case StmtKind::While: {
        const auto& w = *s.as<While>();
        line(item, kind, &s.range, "");
        expr("test", w.test);
        stmts("body", w.body);
        return stmts("orelse", w.orelse);
      }
      case StmtKind::If: {
        const auto& i = *s.as<If>();
        line(item, kind, &s.range, "");
        expr("test", i.test);
        stmts("body", i.body);
        return items("clause", Tag::IfClause, i.clauses);
      }
      case StmtKind::With: {
        const auto& w = *s.as<With>();
        line(item, kind, &s.range, w.is_async ? "async" : "");
        items("item", Tag::WithItem, w.items);
        return stmts("body", w.body);
      }
      case StmtKind::Match: {
        const auto& m = *s.as<Match>();
        line(item, kind, &s.range, "");
        expr("subject", m.subject);
        return items("case", Tag::Case, m.cases);
      }
      case StmtKind::Raise:
        line(item, kind, &s.range, "");
        expr("exc", s.as<Raise>()->exc);
        return expr("cause", s.as<Raise>()->cause);
      case StmtKind::Try: {
        const auto& t = *s.as<Try>();
        line(item, kind, &s.range, t.is_star ? "star" : "");
        stmts("body", t.body);
        items("handler", Tag::Handler, t.handlers);
        stmts("orelse", t.orelse);
        return stmts("finalbody", t.finalbody);
      }
      case StmtKind::Assert:
        line(item, kind, &s.range, "");
        expr("test", s.as<Assert>()->test);
        return expr("msg", s.as<Assert>()->msg);
      case StmtKind::Import: line(item, kind, &s.range, ""); return items("alias", Tag::Alias, s.as<Import>()->names);
      case StmtKind::ImportFrom: {
        const auto& i = *s.as<ImportFrom>();
        // The module name is not a node, so its range is only printed, not checked against the
        // statement's range.
        std::string details = "level=" + std::to_string(i.level);
        if (i.module) {
          details += " module=" + std::string(i.module->text);
          if (with_ranges_) details += " " + std::to_string(i.module->range.start) + ".." + std::to_string(i.module->range.end);
        }
        line(item, kind, &s.range, details);
        return items("alias", Tag::Alias, i.names);
      }
      case StmtKind::Global:
      case StmtKind::Nonlocal: {
        // Global and Nonlocal render alike: their names joined by commas, as "names=a,b".
        const auto names = s.kind == StmtKind::Global ? s.as<Global>()->names : s.as<Nonlocal>()->names;
        std::string details = "names=";
        for (size_t n = 0; n < names.size(); ++n) details += (n > 0 ? "," : "") + std::string(names[n].text);
        return line(item, kind, &s.range, details);
      }
      case StmtKind::ExprStmt: line(item, kind, &s.range, ""); return expr("value", s.as<ExprStmt>()->value);
      case StmtKind::Pass:
      case StmtKind::Break:
      case StmtKind::Continue: return line(item, kind, &s.range, "");
    }
  }

  // Every expression has a range, so each case passes the same pointer to line.
  void visit_expr(const Item& item, const Expr& e) {
    const std::string_view kind = kind_name(e.kind);
    const text::ByteRange* range = &e.range;
    switch (e.kind) {
      case ExprKind::Name: return line(item, kind, range, "id=" + std::string(e.as<Name>()->id));
      case ExprKind::Attribute: {
        const auto& a = *e.as<Attribute>();
        // The attribute name is checked against the Attribute's own range by passing a copy of the
        // item with that range as parent. It runs before line, so a bad attr range is the one
        // reported if both are wrong.
        check({item.label, item.tag, item.node, item.depth, e.range}, "attr", a.attr.range);
        std::string details = "attr=" + std::string(a.attr.text);
        if (with_ranges_) details += " " + std::to_string(a.attr.range.start) + ".." + std::to_string(a.attr.range.end);
        line(item, kind, range, details);
        return expr("value", a.value);
      }
      case ExprKind::Subscript:
        line(item, kind, range, "");
        expr("value", e.as<Subscript>()->value);
        return expr("slice", e.as<Subscript>()->slice);
      case ExprKind::Call: {
        const auto& c = *e.as<Call>();
        line(item, kind, range, "");
        expr("func", c.func);
        exprs("arg", c.args);
        return items("keyword", Tag::Keyword, c.keywords);
      }
      case ExprKind::Starred: line(item, kind, range, ""); return expr("value", e.as<Starred>()->value);
      case ExprKind::NamedExpr:
        line(item, kind, range, "");
        expr("target", e.as<NamedExpr>()->target);
        return expr("value", e.as<NamedExpr>()->value);
      case ExprKind::BoolOp:
        line(item, kind, range, "op=" + std::string(operator_text(e.as<BoolOp>()->op)));
        return exprs("value", e.as<BoolOp>()->values);
      case ExprKind::BinOp: {
        const auto& b = *e.as<BinOp>();
        line(item, kind, range, "op=" + std::string(operator_text(b.op)));
        expr("left", b.left);
        return expr("right", b.right);
      }
      case ExprKind::UnaryOp:
        line(item, kind, range, "op=" + std::string(operator_text(e.as<UnaryOp>()->op)));
        return expr("operand", e.as<UnaryOp>()->operand);
      case ExprKind::Compare: {
        const auto& c = *e.as<Compare>();
        std::string details = "ops=";
        // Chained comparisons list every operator in order, so a < b <= c shows "ops=<,<=".
        for (size_t n = 0; n < c.ops.size(); ++n) details += (n > 0 ? "," : "") + std::string(operator_text(c.ops[n]));
        line(item, kind, range, details);
        expr("left", c.left);
        return exprs("comparator", c.comparators);
      }
      case ExprKind::IfExp: {
        const auto& i = *e.as<IfExp>();
        line(item, kind, range, "");
        expr("test", i.test);
        expr("body", i.body);
        return expr("orelse", i.orelse);
      }
      case ExprKind::Lambda:
        line(item, kind, range, "");
        items("parameter", Tag::Parameter, e.as<Lambda>()->parameters);
        return expr("body", e.as<Lambda>()->body);
      case ExprKind::Dict:
        line(item, kind, range, "");
        // A null key marks a ** entry: expr skips the key, and its value is labelled unpack
        // instead of value.
        for (const DictEntry& entry : e.as<Dict>()->entries) {
          expr("key", entry.key);
          expr(entry.key != nullptr ? "value" : "unpack", entry.value);
        }
        return;
      case ExprKind::Set: line(item, kind, range, ""); return exprs("element", e.as<Set>()->elements);
      case ExprKind::List: line(item, kind, range, ""); return exprs("element", e.as<List>()->elements);
      case ExprKind::Tuple: line(item, kind, range, ""); return exprs("element", e.as<Tuple>()->elements);
      case ExprKind::ListComp:
        line(item, kind, range, "");
        expr("element", e.as<ListComp>()->element);
        return items("generator", Tag::Comprehension, e.as<ListComp>()->generators);
      case ExprKind::SetComp:
        line(item, kind, range, "");
        expr("element", e.as<SetComp>()->element);
        return items("generator", Tag::Comprehension, e.as<SetComp>()->generators);
      case ExprKind::GeneratorExp:
        line(item, kind, range, "");
        expr("element", e.as<GeneratorExp>()->element);
        return items("generator", Tag::Comprehension, e.as<GeneratorExp>()->generators);
      case ExprKind::DictComp:
        line(item, kind, range, "");
        expr("key", e.as<DictComp>()->key);
        expr("value", e.as<DictComp>()->value);
        return items("generator", Tag::Comprehension, e.as<DictComp>()->generators);
      case ExprKind::Await: line(item, kind, range, ""); return expr("value", e.as<Await>()->value);
      case ExprKind::Yield: line(item, kind, range, ""); return expr("value", e.as<Yield>()->value);
      case ExprKind::YieldFrom: line(item, kind, range, ""); return expr("value", e.as<YieldFrom>()->value);
      case ExprKind::StringLiteral:
        return line(item, kind, range, "value=" + quote_value(e.as<StringLiteral>()->value));
      case ExprKind::BytesLiteral:
        return line(item, kind, range, "value=" + quote_value(e.as<BytesLiteral>()->value));
      case ExprKind::FString: line(item, kind, range, ""); return items("element", Tag::Element, e.as<FString>()->elements);
      case ExprKind::TString: line(item, kind, range, ""); return items("element", Tag::Element, e.as<TString>()->elements);
      case ExprKind::IntLiteral: {
        const auto& value = e.as<IntLiteral>()->value;
        // An empty value prints as "big" instead of a number.
        return line(item, kind, range, "value=" + (value ? std::to_string(*value) : std::string("big")));
      }
      // Floats and imaginary parts print their bits so the dump does not depend on decimal
      // formatting.
      case ExprKind::FloatLiteral: return line(item, kind, range, "bits=" + hex_of_double(e.as<FloatLiteral>()->value));
      case ExprKind::ImaginaryLiteral:
        return line(item, kind, range, "bits=" + hex_of_double(e.as<ImaginaryLiteral>()->value));
      case ExprKind::TrueLiteral:
      case ExprKind::FalseLiteral:
      case ExprKind::NoneLiteral:
      case ExprKind::EllipsisLiteral: return line(item, kind, range, "");
      case ExprKind::Slice: {
        const auto& s = *e.as<Slice>();
        line(item, kind, range, "");
        expr("lower", s.lower);
        expr("upper", s.upper);
        return expr("step", s.step);
      }
    }
  }

  // Patterns follow the same write-then-queue order as statements and expressions.
  void visit_pattern(const Item& item, const Pattern& p) {
    const std::string_view kind = kind_name(p.kind);
    const text::ByteRange* range = &p.range;
    switch (p.kind) {
      case PatternKind::MatchValue: line(item, kind, range, ""); return expr("value", p.as<MatchValue>()->value);
      case PatternKind::MatchSingleton: line(item, kind, range, ""); return expr("value", p.as<MatchSingleton>()->value);
      case PatternKind::MatchSequence: line(item, kind, range, ""); return patterns("pattern", p.as<MatchSequence>()->patterns);
      case PatternKind::MatchMapping: {
        const auto& m = *p.as<MatchMapping>();
        line(item, kind, range, m.rest ? "rest=" + std::string(m.rest->text) : "");
        exprs("key", m.keys);
        return patterns("pattern", m.patterns);
      }
      case PatternKind::MatchClass: {
        const auto& c = *p.as<MatchClass>();
        std::string details;
        // The first keyword name gets the "kwd=" prefix and the rest a comma, so names x and y
        // give "kwd=x,y"; with none the details stay empty.
        for (size_t n = 0; n < c.keyword_names.size(); ++n) {
          details += (n > 0 ? "," : "kwd=") + std::string(c.keyword_names[n].text);
        }
        line(item, kind, range, details);
        expr("cls", c.cls);
        patterns("pattern", c.patterns);
        return patterns("kwd_pattern", c.keyword_patterns);
      }
      case PatternKind::MatchStar: {
        const auto& name = p.as<MatchStar>()->name;
        return line(item, kind, range, name ? "name=" + std::string(name->text) : "");
      }
      case PatternKind::MatchAs: {
        const auto& a = *p.as<MatchAs>();
        line(item, kind, range, a.name ? "name=" + std::string(a.name->text) : "");
        // The inner pattern is optional and skipped when null, so a capture-only or wildcard
        // pattern has no children.
        return child("pattern", Tag::Pattern, a.pattern);
      }
      case PatternKind::MatchOr: line(item, kind, range, ""); return patterns("pattern", p.as<MatchOr>()->patterns);
    }
  }

  bool with_ranges_;
  // stack_ holds every queued node; children_ gathers only the current node's children before they
  // are moved onto it reversed.
  std::vector<Item> stack_;
  std::vector<Item> children_;
  // depth_ and parent_range_ hold what line set for the node being visited and are read by child
  // while its children are queued.
  uint32_t depth_ = 0;
  text::ByteRange parent_range_;
  std::string violation_;
  std::string out_;
};

}  // namespace

// Works byte by byte: backslash and double quote get a backslash, printable ASCII from 0x20 to
// 0x7E stays, and every other byte becomes a lowercase \x escape. A newline gives \x0a, and a
// two-byte UTF-8 character gives two escapes.
std::string quote_value(std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    }
  }
  return out + "\"";
}

// A new Dumper for each call, since a run moves its output out and keeps its stack state.
std::string dump_module(const Module& module, bool with_ranges) { return Dumper(with_ranges).run(module); }

std::string dump_parse_result(const ParseResult& result) {
  // A syntax error prints as one line, "error start..end message", in place of any tree.
  if (const auto* error = std::get_if<SyntaxError>(&result)) {
    return "error " + std::to_string(error->range.start) + ".." + std::to_string(error->range.end) + " " +
           error->message + "\n";
  }
  return dump_module(std::get<Module>(result));
}

}  // namespace marvolt::python
