/*
 * Parses a token vector into a tree of SELECT statements whose select items are expressions,
 * refusing the constructs it does not handle with a specific error kind. parse_sql checks the size
 * and tokenizes, then hands the tokens to a Parser. The Parser walks the tokens with one position,
 * appends every expression node to tree_.exprs and refers to nodes by their index. Nesting is
 * counted in depth_ by Nest guards, and the first error recorded wins. Every parse method returns
 * an empty optional on failure, and callers pass it straight up until run turns the stored error
 * into the result.
 */
#include "platform/sql/parser.h"

#include <cassert>
#include <optional>
#include <utility>
#include <vector>

#include "platform/sql/keywords.h"
#include "platform/sql/tokenizer.h"

namespace marvolt::sql {
namespace {

// Binding strength of operators, weakest first. Comparisons, IS, IN, BETWEEN and the LIKE
// family share one level and group to the left.
enum Precedence : int {
  // A higher value binds tighter. A binary operator parses its right side at its own level plus
  // one, which makes it group to the left. kPostfix is used only for subscripts.
  kLowest = 0,
  kOr,
  kAnd,
  kNot,
  kCompare,
  kBitOr,
  kBitXor,
  kBitAnd,
  kAdditive,
  kMultiplicative,
  kUnary,
  kPostfix,
};

// The mapping is one to one. The value after the switch is used only for values outside the listed
// enumerators.
ParseErrorKind from_lex_error(LexErrorKind kind) {
  switch (kind) {
    case LexErrorKind::UnterminatedString: return ParseErrorKind::UnterminatedString;
    case LexErrorKind::UnterminatedQuotedIdentifier: return ParseErrorKind::UnterminatedQuotedIdentifier;
    case LexErrorKind::UnterminatedComment: return ParseErrorKind::UnterminatedComment;
    case LexErrorKind::UnknownCharacter: return ParseErrorKind::UnknownCharacter;
    case LexErrorKind::Lambda: return ParseErrorKind::Lambda;
    case LexErrorKind::NamedArgument: return ParseErrorKind::NamedArgument;
    case LexErrorKind::DoubleColonCast: return ParseErrorKind::DoubleColonCast;
    case LexErrorKind::Placeholder: return ParseErrorKind::Placeholder;
  }
  return ParseErrorKind::UnknownCharacter;
}

bool is_identifier_token(TokenKind kind) {
  return kind == TokenKind::Word || kind == TokenKind::QuotedIdentifier || kind == TokenKind::BacktickIdentifier;
}

bool is_like_word(std::string_view word) {
  return is_keyword(word, "LIKE") || is_keyword(word, "ILIKE") || is_keyword(word, "RLIKE") ||
         is_keyword(word, "REGEXP");
}

// Words that follow NOT when it negates the operator after it (a NOT IN b, a NOT LIKE b).
bool is_negatable_word(std::string_view word) {
  return is_keyword(word, "IN") || is_keyword(word, "BETWEEN") || is_like_word(word);
}

LikeOperator like_operator(std::string_view word) {
  if (is_keyword(word, "ILIKE")) return LikeOperator::ILike;
  if (is_keyword(word, "RLIKE")) return LikeOperator::RLike;
  if (is_keyword(word, "REGEXP")) return LikeOperator::Regexp;
  return LikeOperator::Like;
}

// Both "=" and "==" become Eq. Tokens that are not symbol operators give an empty result, and the
// caller then tries the word operators.
std::optional<BinaryOperator> symbol_operator(TokenKind kind) {
  switch (kind) {
    case TokenKind::Eq:
    case TokenKind::DoubleEq: return BinaryOperator::Eq;
    case TokenKind::NotEq: return BinaryOperator::NotEq;
    case TokenKind::Lt: return BinaryOperator::Lt;
    case TokenKind::LtEq: return BinaryOperator::LtEq;
    case TokenKind::Gt: return BinaryOperator::Gt;
    case TokenKind::GtEq: return BinaryOperator::GtEq;
    case TokenKind::Spaceship: return BinaryOperator::Spaceship;
    case TokenKind::Pipe: return BinaryOperator::BitOr;
    case TokenKind::Caret: return BinaryOperator::BitXor;
    case TokenKind::Ampersand: return BinaryOperator::BitAnd;
    case TokenKind::Plus: return BinaryOperator::Plus;
    case TokenKind::Minus: return BinaryOperator::Minus;
    case TokenKind::Concat: return BinaryOperator::Concat;
    case TokenKind::Star: return BinaryOperator::Multiply;
    case TokenKind::Slash: return BinaryOperator::Divide;
    case TokenKind::Percent: return BinaryOperator::Modulo;
    default: return std::nullopt;
  }
}

// "||" concatenation shares the additive level, and DIV (IntDiv) shares the multiplicative one.
// For example, "a || b * c" groups as a || (b * c).
int operator_precedence(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Or: return kOr;
    case BinaryOperator::And: return kAnd;
    case BinaryOperator::Eq:
    case BinaryOperator::NotEq:
    case BinaryOperator::Lt:
    case BinaryOperator::LtEq:
    case BinaryOperator::Gt:
    case BinaryOperator::GtEq:
    case BinaryOperator::Spaceship: return kCompare;
    case BinaryOperator::BitOr: return kBitOr;
    case BinaryOperator::BitXor: return kBitXor;
    case BinaryOperator::BitAnd: return kBitAnd;
    case BinaryOperator::Plus:
    case BinaryOperator::Minus:
    case BinaryOperator::Concat: return kAdditive;
    case BinaryOperator::Multiply:
    case BinaryOperator::Divide:
    case BinaryOperator::Modulo:
    case BinaryOperator::IntDiv: return kMultiplicative;
  }
  return kLowest;
}

using MaybeExpr = std::optional<ExprId>;

// State: tokens_ with pos_ at the next unread token, depth_ for nesting limits, tree_ for the
// result and error_ for the first failure. Every failure path returns through fail, so error_ is
// set whenever a method reports failure.
class Parser {
 public:
  Parser(std::string_view text, std::vector<Token> tokens) : text_(text), tokens_(std::move(tokens)) {}

  ParseResult run() {
    if (!parse_statements()) return std::move(*error_);
    return std::move(tree_);
  }

 private:
  // Counts one level of nesting for as long as it lives.
  class Nest {
   public:
    // The guard counts the level while it is alive. The destructor also undoes the count on every
    // early error return.
    explicit Nest(Parser& parser) : parser_(parser) { ++parser_.depth_; }
    ~Nest() { --parser_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    // The check comes after the increment, so kMaxNestingDepth levels are allowed and the next one
    // fails.
    bool too_deep() const { return parser_.depth_ > kMaxNestingDepth; }

   private:
    Parser& parser_;
  };

  // ---- tokens ----

  const Token& peek(size_t ahead = 0) const {
    // Looking past the end gives the last token instead of reading out of bounds.
    const size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Token& advance() {
    const Token& t = peek();
    // The position never moves past End, so repeated advances at the end keep returning End, and
    // loops waiting for a delimiter reach it and stop.
    if (t.kind != TokenKind::End) ++pos_;
    return t;
  }
  // Only bare words count. A quoted identifier such as "select" is never taken as a keyword.
  bool peek_keyword(std::string_view keyword, size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == TokenKind::Word && is_keyword(t.text, keyword);
  }
  bool accept_keyword(std::string_view keyword) {
    if (!peek_keyword(keyword)) return false;
    advance();
    return true;
  }
  bool accept(TokenKind kind) {
    if (peek().kind != kind) return false;
    advance();
    return true;
  }

  // ---- errors ----

  // Records the error (the first one wins) and returns an empty result for chaining.
  std::nullopt_t fail(ParseErrorKind kind, const Token& at) {
    // Later failures can come from callers unwinding, so they must not overwrite the first cause.
    // The token text is copied only for the two kinds whose message quotes it. The nullopt result
    // converts to every optional return type used here.
    if (!error_) {
      ParseError e{kind, at.range, {}};
      if (kind == ParseErrorKind::UnexpectedToken || kind == ParseErrorKind::UnsupportedClause) {
        e.token = std::string(text_.substr(at.range.start, at.range.end - at.range.start));
      }
      error_ = std::move(e);
    }
    return std::nullopt;
  }
  // The current token is not what the grammar allows here.
  std::nullopt_t unexpected() {
    const Token& t = peek();
    // An unexpected colon directly before a name, as in ":id", is reported as a placeholder rather
    // than a stray token.
    if (t.kind == TokenKind::End) return fail(ParseErrorKind::UnexpectedEnd, t);
    if (t.kind == TokenKind::Colon && is_identifier_token(peek(1).kind)) return fail(ParseErrorKind::Placeholder, t);
    return fail(ParseErrorKind::UnexpectedToken, t);
  }
  bool expect(TokenKind kind) {
    if (accept(kind)) return true;
    unexpected();
    return false;
  }
  bool expect_keyword(std::string_view keyword) {
    if (accept_keyword(keyword)) return true;
    unexpected();
    return false;
  }

  // The returned id is the node's index in tree_.exprs. Each node is added after the nodes it
  // refers to, so an operand's id is smaller than its parent's.
  ExprId add(Expr expr) {
    tree_.exprs.push_back(std::move(expr));
    return static_cast<ExprId>(tree_.exprs.size() - 1);
  }

  // ---- statements ----

  bool parse_statements() {
    // Text with no tokens before End is a success with no statements. After each statement, only a
    // semicolon or the end may follow. A trailing semicolon is allowed, but ";;" fails in
    // parse_statement at the second semicolon.
    if (peek().kind == TokenKind::End) return true;
    while (true) {
      const size_t before = pos_;
      if (!parse_statement()) return false;
      // A successful statement has consumed at least SELECT, so the loop always makes progress.
      assert(pos_ > before);
      (void)before;
      if (accept(TokenKind::Semicolon)) {
        if (peek().kind == TokenKind::End) return true;
        continue;
      }
      if (peek().kind == TokenKind::End) return true;
      // For example, in "SELECT a FROM t", FROM is reserved and so is not taken as an alias of a.
      // It is reported as UnsupportedClause with the token text "FROM".
      if (peek().kind == TokenKind::Word && is_clause_word(peek().text)) {
        fail(ParseErrorKind::UnsupportedClause, peek());
        return false;
      }
      unexpected();
      return false;
    }
  }

  bool parse_statement() {
    if (!expect_keyword("SELECT")) return false;
    Statement statement;
    if (accept_keyword("DISTINCT")) {
      statement.quantifier = Quantifier::Distinct;
    } else if (accept_keyword("ALL")) {
      statement.quantifier = Quantifier::All;
    }
    do {
      auto item = parse_select_item();
      if (!item) return false;
      statement.items.push_back(std::move(*item));
    } while (accept(TokenKind::Comma));
    tree_.statements.push_back(std::move(statement));
    return true;
  }

  // Tokens name ( . name )* . * from the current one: the length of the run, or 0.
  size_t qualified_wildcard_length() const {
    // The result is odd when non-zero. "t.*" gives 3, and "s.t.*" gives 5. "t.a" gives 0, so it is
    // parsed as an expression.
    size_t i = 0;
    while (is_identifier_token(peek(i).kind) && peek(i + 1).kind == TokenKind::Period) {
      if (peek(i + 2).kind == TokenKind::Star) return i + 3;
      i += 2;
    }
    return 0;
  }

  std::optional<SelectItem> parse_select_item() {
    if (accept(TokenKind::Star)) return SelectItem{Wildcard{}};
    if (const size_t length = qualified_wildcard_length(); length > 0) {
      QualifiedWildcard wildcard;
      // The loop consumes the name-and-period pairs. For a length of 5 it reads two qualifiers,
      // and then the star is left for the advance below.
      for (size_t i = 0; i + 1 < length; i += 2) {
        wildcard.qualifier.push_back(to_identifier(advance()));
        advance();  // the period
      }
      advance();  // the star
      return SelectItem{std::move(wildcard)};
    }
    const auto expr = parse_expression(kLowest);
    if (!expr) return std::nullopt;
    ExprItem item{*expr, std::nullopt};
    if (accept_keyword("AS")) {
      // After AS, any identifier token is taken, reserved words included, as in "SELECT a AS
      // from".
      if (!is_identifier_token(peek().kind)) return unexpected();
      item.alias = to_identifier(advance());
    } else if (is_implicit_alias(peek())) {
      item.alias = to_identifier(advance());
    }
    return SelectItem{std::move(item)};
  }

  // Quoted identifiers are always aliases. Bare words are aliases only when they are not reserved,
  // so FROM or a keyword such as AND ends the item instead.
  static bool is_implicit_alias(const Token& t) {
    if (t.kind == TokenKind::QuotedIdentifier || t.kind == TokenKind::BacktickIdentifier) return true;
    return t.kind == TokenKind::Word && !is_reserved_word(t.text);
  }

  static Identifier to_identifier(const Token& t) {
    switch (t.kind) {
      case TokenKind::QuotedIdentifier: return {t.text, QuoteStyle::DoubleQuote};
      case TokenKind::BacktickIdentifier: return {t.text, QuoteStyle::Backtick};
      // Word tokens, and any other kind passed in, keep no quote style.
      default: return {t.text, QuoteStyle::None};
    }
  }

  // ---- expressions ----

  // Precedence climbing: operands of left-associative operators are gathered by the loop, so
  // a flat chain of any length recurses only as deep as its precedence levels.
  MaybeExpr parse_expression(int min_precedence) {
    // For example, in "1 - 2 - 3", the right side of the first "-" is parsed at kAdditive+1 and
    // stops before the second "-". The loop then folds the two into ((1 - 2) - 3). In "1 + 2 * 3",
    // "*" is stronger than kAdditive+1, so it is taken inside the right side, giving 1 + (2 * 3).
    auto left = parse_prefix();
    if (!left) return std::nullopt;
    while (true) {
      const auto precedence = infix_precedence();
      if (!precedence || *precedence < min_precedence) return left;
      const size_t before = pos_;
      left = parse_infix(*left, *precedence);
      if (!left) return std::nullopt;
      // Every infix parse consumes at least its operator token, so the loop cannot spin in place.
      assert(pos_ > before);
      (void)before;
    }
  }

  std::optional<int> infix_precedence() const {
    const Token& t = peek();
    if (t.kind == TokenKind::LBracket) return kPostfix;
    if (const auto op = symbol_operator(t.kind)) return operator_precedence(*op);
    if (t.kind != TokenKind::Word) return std::nullopt;
    if (is_keyword(t.text, "OR")) return kOr;
    if (is_keyword(t.text, "AND")) return kAnd;
    if (is_keyword(t.text, "DIV")) return kMultiplicative;
    // Bare IN, BETWEEN and the LIKE family count as infix operators at the comparison level.
    if (is_keyword(t.text, "IS") || is_negatable_word(t.text)) return kCompare;
    // NOT counts as infix only when a negatable word follows it. So "a NOT b" ends the expression
    // at NOT, and the caller then reports it.
    if (is_keyword(t.text, "NOT") && peek(1).kind == TokenKind::Word && is_negatable_word(peek(1).text)) {
      return kCompare;
    }
    return std::nullopt;
  }

  MaybeExpr parse_infix(ExprId left, int precedence) {
    // The operator token is consumed before it is inspected. The subscript index is parsed from
    // kLowest because the brackets delimit it.
    const Token& t = advance();
    if (t.kind == TokenKind::LBracket) {
      Nest nest(*this);
      if (nest.too_deep()) return fail(ParseErrorKind::TooDeep, t);
      const auto index = parse_expression(kLowest);
      if (!index || !expect(TokenKind::RBracket)) return std::nullopt;
      return add(Subscript{left, *index});
    }
    if (const auto op = symbol_operator(t.kind)) return parse_binary_right(left, *op, precedence);
    if (is_keyword(t.text, "OR")) return parse_binary_right(left, BinaryOperator::Or, precedence);
    if (is_keyword(t.text, "AND")) return parse_binary_right(left, BinaryOperator::And, precedence);
    if (is_keyword(t.text, "DIV")) return parse_binary_right(left, BinaryOperator::IntDiv, precedence);
    if (is_keyword(t.text, "IS")) return parse_is(left);
    const bool negated = is_keyword(t.text, "NOT");
    // When the operator starts with NOT, the word after it is consumed too. infix_precedence has
    // already checked that this word is IN, BETWEEN or one of the LIKE family.
    const Token& word = negated ? advance() : t;
    if (is_keyword(word.text, "IN")) return parse_in_list(left, negated);
    if (is_keyword(word.text, "BETWEEN")) return parse_between(left, negated);
    // The only words left here are the LIKE family, and like_operator maps each of them.
    return parse_like(left, like_operator(word.text), negated);
  }

  MaybeExpr parse_binary_right(ExprId left, BinaryOperator op, int precedence) {
    // The right side is parsed one level above the operator, so AND and OR also group to the left.
    const auto right = parse_expression(precedence + 1);
    if (!right) return std::nullopt;
    return add(BinaryOp{op, left, *right});
  }

  // Accepts IS [NOT] NULL, TRUE, FALSE or DISTINCT FROM. The right side of DISTINCT FROM is parsed
  // above the comparison level, so "a IS DISTINCT FROM b = c" groups as (a IS DISTINCT FROM b) =
  // c.
  MaybeExpr parse_is(ExprId left) {
    const bool negated = accept_keyword("NOT");
    if (accept_keyword("NULL")) return add(IsTest{IsTestKind::Null, negated, left});
    if (accept_keyword("TRUE")) return add(IsTest{IsTestKind::True, negated, left});
    if (accept_keyword("FALSE")) return add(IsTest{IsTestKind::False, negated, left});
    if (accept_keyword("DISTINCT")) {
      if (!expect_keyword("FROM")) return std::nullopt;
      const auto right = parse_expression(kCompare + 1);
      if (!right) return std::nullopt;
      return add(IsDistinctFrom{negated, left, *right});
    }
    return unexpected();
  }

  MaybeExpr parse_in_list(ExprId left, bool negated) {
    const Token& open = peek();
    if (!expect(TokenKind::LParen)) return std::nullopt;
    // The subquery check comes before the Nest, so a subquery is reported as Subquery even at the
    // depth limit.
    if (peek_keyword("SELECT") || peek_keyword("WITH")) return fail(ParseErrorKind::Subquery, peek());
    Nest nest(*this);
    if (nest.too_deep()) return fail(ParseErrorKind::TooDeep, open);
    InList in{left, {}, negated};
    if (!parse_expression_list(in.list) || !expect(TokenKind::RParen)) return std::nullopt;
    return add(std::move(in));
  }

  // expr (, expr)*: at least one expression.
  bool parse_expression_list(std::vector<ExprId>& out) {
    do {
      const auto e = parse_expression(kLowest);
      if (!e) return false;
      out.push_back(*e);
    } while (accept(TokenKind::Comma));
    return true;
  }

  MaybeExpr parse_between(ExprId left, bool negated) {
    // The bounds are parsed above the AND level, so the AND that follows the low bound ends it.
    // For example, "a BETWEEN 1 AND 2 AND b" groups as (a BETWEEN 1 AND 2) AND b.
    const auto low = parse_expression(kCompare + 1);
    if (!low || !expect_keyword("AND")) return std::nullopt;
    const auto high = parse_expression(kCompare + 1);
    if (!high) return std::nullopt;
    return add(Between{left, *low, *high, negated});
  }

  MaybeExpr parse_like(ExprId left, LikeOperator op, bool negated) {
    const auto pattern = parse_expression(kCompare + 1);
    if (!pattern) return std::nullopt;
    Like like{op, negated, left, *pattern, std::nullopt};
    if (accept_keyword("ESCAPE")) {
      // The escape must be a string token; any other expression is refused.
      if (peek().kind != TokenKind::String) return unexpected();
      like.escape = add(Literal{LiteralKind::SingleQuotedString, advance().text});
    }
    return add(std::move(like));
  }

  MaybeExpr parse_prefix() {
    const Token& t = peek();
    switch (t.kind) {
      // Each literal case consumes its token as it builds the node. Any token kind not listed here
      // cannot start an expression.
      case TokenKind::Number: return add(Literal{LiteralKind::Number, advance().text});
      case TokenKind::String: return add(Literal{LiteralKind::SingleQuotedString, advance().text});
      case TokenKind::LParen: return parse_parenthesised();
      case TokenKind::Minus: return parse_unary(UnaryOperator::Minus, kUnary);
      case TokenKind::Plus: return parse_unary(UnaryOperator::Plus, kUnary);
      case TokenKind::Tilde: return parse_unary(UnaryOperator::BitNot, kUnary);
      case TokenKind::QuotedIdentifier:
      case TokenKind::BacktickIdentifier: return parse_name();
      case TokenKind::Word: return parse_word();
      default: return unexpected();
    }
  }

  // The operand is parsed at the operator's level. "-a * b" stops before "*" and gives (-a) * b.
  // "NOT a = b" takes the comparison, because kCompare is above kNot, and gives NOT (a = b). "NOT
  // a AND b" gives (NOT a) AND b.
  MaybeExpr parse_unary(UnaryOperator op, int precedence) {
    const Token& t = advance();
    Nest nest(*this);
    if (nest.too_deep()) return fail(ParseErrorKind::TooDeep, t);
    const auto operand = parse_expression(precedence);
    if (!operand) return std::nullopt;
    return add(UnaryOp{op, *operand});
  }

  MaybeExpr parse_word() {
    const Token& t = peek();
    const std::string_view w = t.text;
    // NOT, the literals, CASE, CAST and the keyword functions are reserved words. They are
    // therefore handled before the reserved-word refusal below.
    if (is_keyword(w, "NOT")) return parse_unary(UnaryOperator::Not, kNot);
    if (is_keyword(w, "TRUE") || is_keyword(w, "FALSE")) return add(Literal{LiteralKind::Boolean, advance().text});
    if (is_keyword(w, "NULL")) return add(Literal{LiteralKind::Null, advance().text});
    if (is_keyword(w, "CASE")) return parse_case();
    if (is_keyword(w, "CAST") || is_keyword(w, "TRY_CAST")) return parse_cast();
    if (is_keyword_function(w)) return parse_keyword_function();
    if (is_keyword(w, "SELECT") || is_keyword(w, "WITH") || is_keyword(w, "EXISTS")) {
      return fail(ParseErrorKind::Subquery, t);
    }
    // Any other reserved word, such as FROM or AND, cannot start an expression.
    if (is_reserved_word(w)) return unexpected();
    // DATE, TIMESTAMP and INTERVAL start a literal only before one; otherwise they are the
    // ordinary column names they often are.
    if (peek(1).kind == TokenKind::String) {
      if (is_keyword(w, "DATE")) return parse_typed_string(LiteralKind::Date);
      if (is_keyword(w, "TIMESTAMP")) return parse_typed_string(LiteralKind::Timestamp);
    }
    // Without a following string or number, INTERVAL falls through to parse_name as a column name.
    if (is_keyword(w, "INTERVAL") && (peek(1).kind == TokenKind::String || peek(1).kind == TokenKind::Number)) {
      return parse_interval();
    }
    return parse_name();
  }

  // parse_word has already checked that a string follows the keyword. This consumes the keyword
  // and takes the string as the literal's text.
  MaybeExpr parse_typed_string(LiteralKind kind) {
    advance();
    return add(Literal{kind, advance().text});
  }

  // INTERVAL value [unit [TO unit]].
  MaybeExpr parse_interval() {
    // A unit is optional, and a word that is not a unit is left for the caller, for instance as an
    // implicit alias. A TO without a unit after it is consumed before the error, so the error
    // points at the token after TO.
    advance();
    const Token& v = advance();
    const auto kind = v.kind == TokenKind::String ? LiteralKind::SingleQuotedString : LiteralKind::Number;
    Interval interval{add(Literal{kind, v.text}), {}, {}};
    if (peek().kind == TokenKind::Word && is_interval_unit(peek().text)) {
      interval.leading_unit = advance().text;
      if (peek_keyword("TO")) {
        if (peek(1).kind != TokenKind::Word || !is_interval_unit(peek(1).text)) {
          advance();
          return unexpected();
        }
        advance();
        interval.last_unit = advance().text;
      }
    }
    return add(std::move(interval));
  }

  MaybeExpr parse_keyword_function() {
    Function f;
    f.name.push_back(to_identifier(advance()));
    // With parentheses, the keyword is parsed like any call. Without them, the node is marked so
    // that the missing parentheses are kept.
    if (peek().kind == TokenKind::LParen) return parse_call(std::move(f));
    f.parentheses = false;
    return add(std::move(f));
  }

  // name (. name)* as an identifier, a compound identifier or the name of a call.
  MaybeExpr parse_name() {
    std::vector<Identifier> parts;
    parts.push_back(to_identifier(advance()));
    // A period that is not followed by an identifier stops the name and stays unread. "t.*" inside
    // an expression therefore ends at the period, and the caller reports it.
    while (peek().kind == TokenKind::Period && is_identifier_token(peek(1).kind)) {
      advance();
      parts.push_back(to_identifier(advance()));
    }
    if (peek().kind == TokenKind::LParen) {
      Function f;
      f.name = std::move(parts);
      return parse_call(std::move(f));
    }
    // One part becomes a plain Identifier node; two or more become a CompoundIdentifier.
    if (parts.size() == 1) return add(std::move(parts.front()));
    return add(CompoundIdentifier{std::move(parts)});
  }

  // ( [DISTINCT|ALL] args | * | ) [OVER (window)], the name already read.
  MaybeExpr parse_call(Function f) {
    // The block ends the call's Nest before OVER is parsed, so the window's own Nest starts from
    // the depth outside the call.
    const Token& open = advance();
    {
      Nest nest(*this);
      if (nest.too_deep()) return fail(ParseErrorKind::TooDeep, open);
      if (!accept(TokenKind::RParen)) {
        if (accept_keyword("DISTINCT")) {
          f.quantifier = Quantifier::Distinct;
        } else if (accept_keyword("ALL")) {
          f.quantifier = Quantifier::All;
        }
        // "*" is taken only when no quantifier was read and ")" follows at once. "count(*)" sets
        // star. "count(DISTINCT *)" goes to the expression list and fails at "*".
        if (f.quantifier == Quantifier::None && peek().kind == TokenKind::Star && peek(1).kind == TokenKind::RParen) {
          advance();
          f.star = true;
        } else if (!parse_expression_list(f.args)) {
          return std::nullopt;
        }
        if (!expect(TokenKind::RParen)) return std::nullopt;
      }
    }
    if (peek_keyword("OVER")) {
      auto window = parse_window();
      if (!window) return std::nullopt;
      // Windows live in tree_.windows, and the call keeps the window's index.
      tree_.windows.push_back(std::move(*window));
      f.over = static_cast<WindowId>(tree_.windows.size() - 1);
    }
    return add(std::move(f));
  }

  // OVER ( [PARTITION BY exprs] [ORDER BY items] [frame] ).
  std::optional<WindowSpec> parse_window() {
    advance();
    const Token& open = peek();
    if (!expect(TokenKind::LParen)) return std::nullopt;
    Nest nest(*this);
    if (nest.too_deep()) return fail(ParseErrorKind::TooDeep, open);
    WindowSpec window;
    if (accept_keyword("PARTITION")) {
      if (!expect_keyword("BY") || !parse_expression_list(window.partition_by)) return std::nullopt;
    }
    if (accept_keyword("ORDER")) {
      if (!expect_keyword("BY")) return std::nullopt;
      do {
        const auto e = parse_expression(kLowest);
        if (!e) return std::nullopt;
        OrderItem item{*e, std::nullopt, std::nullopt};
        // ASC/DESC and NULLS FIRST/LAST are optional and stay empty when not written. NULLS must
        // be followed by FIRST or LAST.
        if (accept_keyword("ASC")) {
          item.ascending = true;
        } else if (accept_keyword("DESC")) {
          item.ascending = false;
        }
        if (accept_keyword("NULLS")) {
          if (accept_keyword("FIRST")) {
            item.nulls_first = true;
          } else if (accept_keyword("LAST")) {
            item.nulls_first = false;
          } else {
            return unexpected();
          }
        }
        window.order_by.push_back(item);
      } while (accept(TokenKind::Comma));
    }
    const bool rows = peek_keyword("ROWS");
    if (rows || peek_keyword("RANGE")) {
      advance();
      WindowFrame frame;
      frame.units = rows ? FrameUnits::Rows : FrameUnits::Range;
      // Without BETWEEN, only the start bound is set, as in "ROWS UNBOUNDED PRECEDING".
      if (accept_keyword("BETWEEN")) {
        auto start = parse_frame_bound();
        if (!start || !expect_keyword("AND")) return std::nullopt;
        auto end = parse_frame_bound();
        if (!end) return std::nullopt;
        frame.start = *start;
        frame.end = *end;
      } else {
        auto start = parse_frame_bound();
        if (!start) return std::nullopt;
        frame.start = *start;
      }
      window.frame = frame;
    }
    if (!expect(TokenKind::RParen)) return std::nullopt;
    return window;
  }

  std::optional<FrameBound> parse_frame_bound() {
    if (accept_keyword("UNBOUNDED")) {
      if (accept_keyword("PRECEDING")) return FrameBound{FrameBoundKind::UnboundedPreceding, std::nullopt};
      if (accept_keyword("FOLLOWING")) return FrameBound{FrameBoundKind::UnboundedFollowing, std::nullopt};
      return unexpected();
    }
    if (accept_keyword("CURRENT")) {
      if (!expect_keyword("ROW")) return std::nullopt;
      return FrameBound{FrameBoundKind::CurrentRow, std::nullopt};
    }
    // Above the comparisons, so that the AND of BETWEEN ... AND ... ends the offset.
    const auto offset = parse_expression(kBitOr);
    if (!offset) return std::nullopt;
    // An offset must be followed by PRECEDING or FOLLOWING; "1 ROW" is refused at ROW.
    if (accept_keyword("PRECEDING")) return FrameBound{FrameBoundKind::Preceding, offset};
    if (accept_keyword("FOLLOWING")) return FrameBound{FrameBoundKind::Following, offset};
    return unexpected();
  }

  // ( expr ) or ( expr, expr, ... ).
  MaybeExpr parse_parenthesised() {
    // "(a)" becomes a Nested node and "(a, b)" a Tuple. "(a b)" fails at b, where a comma or ")"
    // was expected. "()" fails at ")".
    const Token& open = advance();
    if (peek_keyword("SELECT") || peek_keyword("WITH")) return fail(ParseErrorKind::Subquery, peek());
    Nest nest(*this);
    if (nest.too_deep()) return fail(ParseErrorKind::TooDeep, open);
    const auto first = parse_expression(kLowest);
    if (!first) return std::nullopt;
    if (accept(TokenKind::RParen)) return add(Nested{*first});
    Tuple tuple{{*first}};
    if (!expect(TokenKind::Comma) || !parse_expression_list(tuple.elements) || !expect(TokenKind::RParen)) {
      return std::nullopt;
    }
    return add(std::move(tuple));
  }

  // CASE [operand] WHEN c THEN r ... [ELSE e] END.
  MaybeExpr parse_case() {
    const Token& keyword = advance();
    Nest nest(*this);
    // A CASE is a simple CASE when an operand comes before the first WHEN. At least one WHEN
    // branch is required, and END must close it.
    if (nest.too_deep()) return fail(ParseErrorKind::TooDeep, keyword);
    Case c;
    if (!peek_keyword("WHEN")) {
      c.operand = parse_expression(kLowest);
      if (!c.operand) return std::nullopt;
    }
    if (!peek_keyword("WHEN")) return unexpected();
    while (accept_keyword("WHEN")) {
      const auto condition = parse_expression(kLowest);
      if (!condition || !expect_keyword("THEN")) return std::nullopt;
      const auto result = parse_expression(kLowest);
      if (!result) return std::nullopt;
      c.branches.push_back({*condition, *result});
    }
    if (accept_keyword("ELSE")) {
      c.else_result = parse_expression(kLowest);
      if (!c.else_result) return std::nullopt;
    }
    if (!expect_keyword("END")) return std::nullopt;
    return add(std::move(c));
  }

  // CAST ( expr AS type ): the type is a balanced run of tokens up to the closing parenthesis,
  // kept as text and never read.
  MaybeExpr parse_cast() {
    const Token& keyword = advance();
    Cast cast;
    cast.try_cast = is_keyword(keyword.text, "TRY_CAST");
    const Token& open = peek();
    if (!expect(TokenKind::LParen)) return std::nullopt;
    Nest nest(*this);
    // This Nest covers the expression; the brackets of the type are counted separately below.
    if (nest.too_deep()) return fail(ParseErrorKind::TooDeep, open);
    const auto e = parse_expression(kLowest);
    if (!e || !expect_keyword("AS")) return std::nullopt;
    cast.expr = *e;
    // A stack of the closers still expected lets the loop stop only at the ")" that matches CAST's
    // own "(". For example, "CAST(a AS DECIMAL(10, 2))" pushes at "(" and pops at the first ")",
    // then stops at the last one. The type text is "DECIMAL(10, 2)", sliced from the text with its
    // own spacing.
    std::vector<TokenKind> closers;
    const uint32_t type_begin = peek().range.start;
    uint32_t type_end = type_begin;
    while (!(closers.empty() && peek().kind == TokenKind::RParen)) {
      const Token& t = peek();
      switch (t.kind) {
        case TokenKind::End:
        case TokenKind::Semicolon: return unexpected();
        case TokenKind::LParen:
        case TokenKind::LBracket:
          closers.push_back(t.kind == TokenKind::LParen ? TokenKind::RParen : TokenKind::RBracket);
          // Brackets inside the type add to the current depth_, so a deeply bracketed type meets
          // the same limit as nested expressions.
          if (depth_ + closers.size() > kMaxNestingDepth) return fail(ParseErrorKind::TooDeep, t);
          break;
        case TokenKind::RParen:
        case TokenKind::RBracket:
          if (closers.empty() || closers.back() != t.kind) return unexpected();
          closers.pop_back();
          break;
        default: break;
      }
      type_end = advance().range.end;
    }
    // Nothing between AS and ")" means no type, so "CAST(a AS)" fails at ")".
    if (type_end == type_begin) return unexpected();
    cast.type = std::string(text_.substr(type_begin, type_end - type_begin));
    advance();  // the closing parenthesis
    return add(std::move(cast));
  }

  // text_ is used to slice error tokens and cast types by byte range, so it must outlive the
  // Parser.
  std::string_view text_;
  // The Parser owns the token vector. The references returned by peek and advance stay valid
  // because the vector is never changed after construction.
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  uint32_t depth_ = 0;
  SqlTree tree_;
  std::optional<ParseError> error_;
};

}  // namespace

// Only UnexpectedToken and UnsupportedClause quote the token text, because fail copies it only for
// those kinds.
std::string error_message(const ParseError& error) {
  switch (error.kind) {
    case ParseErrorKind::UnexpectedToken: return "Unexpected '" + error.token + "'";
    case ParseErrorKind::UnexpectedEnd: return "Unexpected end of text";
    case ParseErrorKind::UnterminatedString: return "Unterminated string literal";
    case ParseErrorKind::UnterminatedQuotedIdentifier: return "Unterminated quoted identifier";
    case ParseErrorKind::UnterminatedComment: return "Unterminated comment";
    case ParseErrorKind::UnknownCharacter: return "Unknown character";
    case ParseErrorKind::UnsupportedClause: return "'" + error.token + "' after the select list is not supported";
    case ParseErrorKind::Subquery: return "Subqueries are not supported";
    case ParseErrorKind::Lambda: return "Lambda functions are not supported";
    case ParseErrorKind::NamedArgument: return "Named arguments are not supported";
    case ParseErrorKind::Placeholder: return "Placeholders are not supported";
    case ParseErrorKind::DoubleColonCast: return "'::' casts are not supported";
    case ParseErrorKind::TooDeep: return "Expression nested too deeply";
    case ParseErrorKind::TooLarge: return "Text too large";
  }
  return "Invalid SQL";
}

ParseResult parse_sql(std::string_view text) {
  // Byte ranges are 32-bit, so text of 4 GiB or more is refused before tokenizing, with an empty
  // range.
  if (text.size() >= (uint64_t{1} << 32)) {
    return ParseError{ParseErrorKind::TooLarge, {}, {}};
  }
  auto tokens = tokenize(text);
  if (const auto* error = std::get_if<LexError>(&tokens)) {
    // A lexical error ends parsing before any token is read and keeps the lexer's range.
    return ParseError{from_lex_error(error->kind), error->range, {}};
  }
  return Parser(text, std::move(std::get<std::vector<Token>>(tokens))).run();
}

}  // namespace marvolt::sql
