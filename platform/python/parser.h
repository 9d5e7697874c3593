// The recursive-descent parser behind parse_module, shared by the files that implement its
// parts (statements, expressions, string literals, match patterns). Not for use outside
// platform/python: consumers call parse_module (ast.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/python/arena.h"
#include "platform/python/ast.h"
#include "platform/python/string_literal.h"
#include "platform/python/tokenizer.h"

namespace marvolt::python::detail {

// Thrown inside the parser only; parse_module turns it into a SyntaxError value.
struct ParseFailure {
  SyntaxError error;
};

// A stack of child items under construction: a caller notes the size, pushes children (nested
// calls push and pop their own above it), then moves its items into the arena.
template <class T>
class Scratch {
 public:
  size_t mark() const { return items_.size(); }
  void push(const T& item) { items_.push_back(item); }
  T pop() {
    T item = items_.back();
    items_.pop_back();
    return item;
  }
  size_t count_since(size_t mark) const { return items_.size() - mark; }
  const T& at(size_t index) const { return items_[index]; }
  T& at(size_t index) { return items_[index]; }
  std::span<const T> take(size_t mark, Arena& arena) {
    auto out = arena.copy(std::span<const T>(items_.data() + mark, items_.size() - mark));
    items_.resize(mark);
    return out;
  }

 private:
  std::vector<T> items_;
};

// Binding strength of binary operators, weakest first.
enum Precedence : int {
  PREC_NONE = 0,
  PREC_OR,
  PREC_AND,
  PREC_NOT,
  PREC_COMPARE,
  PREC_BIT_OR,
  PREC_BIT_XOR,
  PREC_BIT_AND,
  PREC_SHIFT,
  PREC_ARITH,
  PREC_TERM,
  PREC_UNARY,
  PREC_POWER,
};

class Parser {
 public:
  Parser(std::string_view text, Arena& arena);
  // Parses the stretch `part` of `text` as a module of its own (see TokenStream); ranges and
  // views still point into the whole of `text`.
  Parser(std::string_view text, text::ByteRange part, Arena& arena);

  // The module's statements; throws ParseFailure.
  StmtList parse_file();

  // ---- tokens (parser.cpp). Tokens are read from the stream as the parser reaches them and
  // dropped once consumed, so they are handed out by value.
  Token token() const { return *current_; }
  Token token_at(size_t ahead) const;
  TokenKind kind() const { return current_->kind; }
  TokenKind kind_at(size_t ahead) const { return token_at(ahead).kind; }
  bool at(TokenKind k) const { return kind() == k; }
  std::string_view token_text(const Token& t) const { return text_.substr(t.start, t.end - t.start); }
  bool at_name(std::string_view word) const { return at(TokenKind::Name) && token_text(token()) == word; }
  Token advance() {
    const Token t = *current_;
    if (t.kind == TokenKind::Error || t.kind == TokenKind::EndMarker) fail_at_end(t);
    ++pos_;
    if (++current_ == window_end_) read_tokens(0);
    // Layout tokens never end a node: a statement ends at its last real token.
    if (t.kind != TokenKind::Newline && t.kind != TokenKind::Indent && t.kind != TokenKind::Dedent) {
      last_end_ = t.end;
    }
    return t;
  }
  bool accept(TokenKind k);
  Token expect(TokenKind k);
  Identifier expect_name();
  uint32_t last_end() const { return last_end_; }

  // ---- errors (parser.cpp)
  [[noreturn]] void fail_at(const Token& t, std::string message) const;
  [[noreturn]] void fail_range(text::ByteRange range, std::string message) const;
  [[noreturn]] void fail_expected(std::string_view what) const;
  // Past the Error token or the EndMarker: the lexical error, or an unexpected end.
  [[noreturn]] void fail_at_end(const Token& t) const;
  std::string describe(const Token& t) const;

  // Counts one level of nesting while alive; past MAX_NESTING_DEPTH it fails.
  class DepthGuard {
   public:
    explicit DepthGuard(Parser& parser);
    ~DepthGuard() { --parser_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    Parser& parser_;
  };

  // ---- node construction
  template <class T>
  const Expr* make_expr(text::ByteRange range, const T& payload) {
    return &arena_.make<Node<Expr, T>>(range, payload)->header;
  }
  template <class T>
  const Stmt* make_stmt(text::ByteRange range, const T& payload) {
    return &arena_.make<Node<Stmt, T>>(range, payload)->header;
  }
  template <class T>
  const Pattern* make_pattern(text::ByteRange range, const T& payload) {
    return &arena_.make<Node<Pattern, T>>(range, payload)->header;
  }
  ExprList take_exprs(size_t mark) { return exprs_.take(mark, arena_); }
  StmtList take_stmts(size_t mark) { return stmts_.take(mark, arena_); }
  PatternList take_patterns(size_t mark) { return patterns_.take(mark, arena_); }

  // ---- statements (parser.cpp, parser_statements.cpp)
  void parse_statement();
  void parse_simple_statements();
  const Stmt* parse_simple_statement();
  const Stmt* parse_expression_statement();
  StmtList parse_block();
  const Stmt* parse_compound_statement(uint32_t start);
  const Stmt* parse_if();
  const Stmt* parse_while();
  const Stmt* parse_for(uint32_t start, bool is_async);
  const Stmt* parse_with(uint32_t start, bool is_async);
  const Stmt* parse_try();
  const Stmt* parse_function(uint32_t start, ExprList decorators, bool is_async);
  const Stmt* parse_class(uint32_t start, ExprList decorators);
  const Stmt* parse_decorated();
  const Stmt* parse_import();
  const Stmt* parse_from_import();
  const Stmt* parse_type_alias();
  Identifier parse_dotted_name();
  std::span<const TypeParam> parse_type_params();
  std::span<const Parameter> parse_parameters(TokenKind closing, bool annotations);
  bool at_match_statement() const;
  const Stmt* parse_match();

  // ---- patterns (parser_patterns.cpp)
  const Pattern* parse_patterns();
  const Pattern* parse_pattern();
  const Pattern* parse_or_pattern();
  const Pattern* parse_closed_pattern();
  const Pattern* parse_sequence_pattern(TokenKind closing, uint32_t start);
  const Pattern* parse_mapping_pattern();
  const Pattern* parse_class_pattern(const Expr* cls);
  const Expr* parse_pattern_value();
  const Expr* parse_signed_number();

  // ---- expressions (parser_expressions.cpp)
  const Expr* parse_expression();
  const Expr* parse_named_expression();
  const Expr* parse_star_expression();
  const Expr* parse_star_named_expression();
  // Elements separated by commas; a comma makes an unparenthesised Tuple.
  enum class ListElement : uint8_t { StarExpression, StarNamedExpression, StarTarget };
  const Expr* parse_expression_list(ListElement element);
  const Expr* parse_star_expressions() { return parse_expression_list(ListElement::StarExpression); }
  const Expr* parse_yield_or_star_expressions();
  const Expr* parse_binary(int min_precedence);
  const Expr* parse_prefix(int min_precedence);
  const Expr* parse_await_primary();
  const Expr* parse_primary();
  const Expr* parse_atom();
  const Expr* parse_parenthesized();
  const Expr* parse_list_display();
  const Expr* parse_brace_display();
  const Expr* parse_call(const Expr* func, uint32_t start);
  struct Arguments {
    ExprList args;
    std::span<const Keyword> keywords;
  };
  // Arguments up to (not including) the closing ")"; a lone generator expression argument is
  // allowed only when `allow_generator`, and then takes `open_start` as its start.
  Arguments parse_arguments(bool allow_generator, uint32_t open_start);
  const Expr* parse_subscript(const Expr* value, uint32_t start);
  const Expr* parse_slice_element();
  const Expr* parse_slice();
  const Expr* parse_lambda();
  const Expr* parse_yield();
  std::span<const Comprehension> parse_comprehension_clauses();
  const Expr* parse_target(ListElement element);
  bool starts_expression(TokenKind k) const;

  // ---- targets (parser_expressions.cpp)
  enum class TargetUse : uint8_t { Assign, AugAssign, Delete, For, With, Comprehension, Annotated };
  void check_target(const Expr* target, TargetUse use);

  // ---- literals (parser_strings.cpp)
  const Expr* parse_strings();
  const Expr* parse_number(const Token& t);
  // Literal text of an f-string collected since the last replacement field.
  struct PendingLiteral {
    std::string text;
    text::ByteRange range;
    bool active = false;
    void add_range(text::ByteRange piece) {
      if (!active) range.start = piece.start;
      range.end = piece.end;
      active = true;
    }
  };
  void flush_literal(PendingLiteral& pending);
  void parse_fstring_part(PendingLiteral& pending);
  void parse_replacement_field(PendingLiteral& pending, bool raw);
  const FormatSpec* parse_format_spec(bool raw);
  std::string_view decode_into_arena(std::string_view body, LiteralBody kind, bool raw, uint32_t body_start);
  void decode_append(std::string_view body, LiteralBody kind, bool raw, uint32_t body_start, std::string& out);

  // Reads tokens until the one `ahead` of the current one is in the window or the stream has
  // ended; first drops the consumed tokens when they make up most of the window.
  void read_tokens(size_t ahead) const;

  std::string_view text_;
  mutable TokenStream stream_;
  mutable std::vector<Token> window_;  // tokens read and not yet dropped; never empty
  mutable const Token* current_ = nullptr;     // in window_, always a token read
  mutable const Token* window_end_ = nullptr;  // the end of window_
  Arena& arena_;
  size_t pos_ = 0;  // the current token's number in the stream
  uint32_t last_end_ = 0;
  uint32_t depth_ = 0;

  Scratch<const Expr*> exprs_;
  Scratch<const Stmt*> stmts_;
  Scratch<const Pattern*> patterns_;
  Scratch<Keyword> keywords_;
  Scratch<Parameter> parameters_;
  Scratch<TypeParam> type_params_;
  Scratch<Comprehension> comprehensions_;
  Scratch<DictEntry> entries_;
  Scratch<CmpOperator> cmp_ops_;
  Scratch<FStringElement> elements_;
  Scratch<Alias> aliases_;
  Scratch<Identifier> identifiers_;
  Scratch<WithItem> with_items_;
  Scratch<ExceptHandler> handlers_;
  Scratch<IfClause> if_clauses_;
  Scratch<MatchCase> cases_;
};

}  // namespace marvolt::python::detail
