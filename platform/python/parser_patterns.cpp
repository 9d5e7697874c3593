// Patterns of `match` statements (PEP 634): or-patterns, captures and wildcards, literals and
// value patterns, sequence, mapping and class patterns.
#include "platform/python/parser.h"

namespace marvolt::python::detail {

// Parses what follows `case`. A lone pattern without a comma is returned unwrapped, except a star
// pattern, which is always wrapped, so `case *rest:` yields a one-element MatchSequence. A comma
// followed by `:` or `if` ends the list, so `case a,:` is also a one-element sequence.
const Pattern* Parser::parse_patterns() {
  // An open sequence: `case a, *rest:`.
  const uint32_t start = token().start;
  const Pattern* first = at(TokenKind::Star) ? parse_closed_pattern() : parse_pattern();
  if (!at(TokenKind::Comma) && first->kind != PatternKind::MatchStar) return first;
  // patterns_ is a shared stack; the mark records its height, so elements pushed by nested
  // patterns are taken by those patterns, and take_patterns(mark) collects only this list's
  // elements.
  const size_t mark = patterns_.mark();
  patterns_.push(first);
  while (accept(TokenKind::Comma)) {
    if (at(TokenKind::Colon) || at(TokenKind::KwIf)) break;
    patterns_.push(at(TokenKind::Star) ? parse_closed_pattern() : parse_pattern());
  }
  return make_pattern({start, last_end_}, MatchSequence{take_patterns(mark)});
}

// Handles `p as name`. The MatchAs range starts at the or-pattern and ends after the name. `_` is
// rejected as a target because it is the wildcard.
const Pattern* Parser::parse_pattern() {
  const uint32_t start = token().start;
  const Pattern* pattern = parse_or_pattern();
  if (!accept(TokenKind::KwAs)) return pattern;
  const Identifier name = expect_name();
  if (name.text == "_") fail_range(name.range, "Cannot use '_' as a target");
  return make_pattern({start, last_end_}, MatchAs{pattern, name});
}

// Alternatives are closed patterns separated by `|`. A single alternative is returned as is rather
// than wrapped in a one-element MatchOr.
const Pattern* Parser::parse_or_pattern() {
  const uint32_t start = token().start;
  const Pattern* first = parse_closed_pattern();
  if (!at(TokenKind::VBar)) return first;
  const size_t mark = patterns_.mark();
  patterns_.push(first);
  while (accept(TokenKind::VBar)) patterns_.push(parse_closed_pattern());
  return make_pattern({start, last_end_}, MatchOr{take_patterns(mark)});
}

const Pattern* Parser::parse_closed_pattern() {
  // One nesting level is counted for each closed pattern, held until it returns, so patterns
  // nested through parentheses, brackets, braces and class arguments each add a level.
  DepthGuard guard(*this);
  const Token t = token();
  switch (t.kind) {
    case TokenKind::Star: {
      advance();
      // `*_` gives a MatchStar with no bound name; any other name is bound.
      const Identifier name = expect_name();
      std::optional<Identifier> bound;
      if (name.text != "_") bound = name;
      return make_pattern({t.start, last_end_}, MatchStar{bound});
    }
    case TokenKind::LPar: {
      advance();
      // `()` is the empty sequence pattern.
      if (at(TokenKind::RPar)) {
        advance();
        return make_pattern({t.start, last_end_}, MatchSequence{});
      }
      const Pattern* first = at(TokenKind::Star) ? parse_closed_pattern() : parse_pattern();
      // Trace: `(a)` returns the capture of `a` itself, while `(a,)` reaches the loop, which
      // breaks at `)` and yields a one-element sequence. `(*r)` skips the group case because of
      // the star check, so it is a sequence.
      if (at(TokenKind::RPar) && first->kind != PatternKind::MatchStar) {
        advance();
        return first;  // a group: the parentheses only bind
      }
      const size_t mark = patterns_.mark();
      patterns_.push(first);
      while (accept(TokenKind::Comma)) {
        if (at(TokenKind::RPar)) break;
        patterns_.push(at(TokenKind::Star) ? parse_closed_pattern() : parse_pattern());
      }
      expect(TokenKind::RPar);
      return make_pattern({t.start, last_end_}, MatchSequence{take_patterns(mark)});
    }
    // advance returns the `[` token, whose start becomes the range start; parse_sequence_pattern
    // consumes everything through `]`.
    case TokenKind::LSqb: return parse_sequence_pattern(TokenKind::RSqb, advance().start);
    case TokenKind::LBrace: return parse_mapping_pattern();
    case TokenKind::KwNone:
    case TokenKind::KwTrue:
    case TokenKind::KwFalse: {
      // These keywords are parsed as atoms and wrapped as MatchSingleton rather than MatchValue.
      const Expr* value = parse_atom();
      return make_pattern(value->range, MatchSingleton{value});
    }
    case TokenKind::Name: {
      // One token of lookahead decides the case. A name without a following `.` or `(` is a
      // capture pattern. `_` is the wildcard: a MatchAs with neither a subpattern nor a name.
      if (kind_at(1) != TokenKind::Dot && kind_at(1) != TokenKind::LPar) {
        advance();
        const Identifier name{token_text(t), t.range()};
        if (name.text == "_") return make_pattern(t.range(), MatchAs{nullptr, std::nullopt});
        return make_pattern(t.range(), MatchAs{nullptr, name});
      }
      const Expr* value = make_expr(t.range(), Name{token_text(t)});
      advance();
      // Each Attribute's range starts at the first name, so `a.b.c` becomes
      // Attribute(Attribute(Name a, b), c), covering the whole text.
      while (accept(TokenKind::Dot)) {
        const Identifier attr = expect_name();
        value = make_expr({t.start, last_end_}, Attribute{value, attr});
      }
      // A (possibly dotted) name followed by `(` is a class pattern, e.g. `Point(x=0)`. Otherwise
      // a dotted name such as `Color.RED` is a value pattern.
      if (at(TokenKind::LPar)) return parse_class_pattern(value);
      return make_pattern(value->range, MatchValue{value});
    }
    default: {
      // Every other token must start a literal; parse_pattern_value reports an error otherwise.
      const Expr* value = parse_pattern_value();
      return make_pattern(value->range, MatchValue{value});
    }
  }
}

// A trailing comma is allowed and `[]` gives an empty sequence. If a comma is missing, the loop
// stops and expect(closing) reports the stray token.
const Pattern* Parser::parse_sequence_pattern(TokenKind closing, uint32_t start) {
  const size_t mark = patterns_.mark();
  while (!at(closing)) {
    patterns_.push(at(TokenKind::Star) ? parse_closed_pattern() : parse_pattern());
    if (!accept(TokenKind::Comma)) break;
  }
  expect(closing);
  return make_pattern({start, last_end_}, MatchSequence{take_patterns(mark)});
}

// `{` is consumed here. Keys go onto exprs_ and value patterns onto patterns_ in the same order,
// so the i-th key belongs to the i-th pattern.
const Pattern* Parser::parse_mapping_pattern() {
  const uint32_t start = advance().start;
  const size_t keys_mark = exprs_.mark();
  const size_t patterns_mark = patterns_.mark();
  std::optional<Identifier> rest;
  while (!at(TokenKind::RBrace)) {
    // `**rest` must come last: after it only an optional comma is taken before the loop ends and
    // `}` is expected.
    if (accept(TokenKind::DoubleStar)) {
      rest = expect_name();
      accept(TokenKind::Comma);
      break;
    }
    const Expr* key = nullptr;
    if (at(TokenKind::Name)) {
      const Token t = advance();
      key = make_expr(t.range(), Name{token_text(t)});
      // A key that starts with a name must be a dotted lookup; a bare name is rejected.
      if (!at(TokenKind::Dot)) fail_range(t.range(), "Mapping pattern keys may only match literals and attribute lookups");
      while (accept(TokenKind::Dot)) {
        const Identifier attr = expect_name();
        key = make_expr({t.start, last_end_}, Attribute{key, attr});
      }
    } else if (at(TokenKind::KwNone) || at(TokenKind::KwTrue) || at(TokenKind::KwFalse)) {
      key = parse_atom();
    } else {
      key = parse_pattern_value();
    }
    expect(TokenKind::Colon);
    exprs_.push(key);
    patterns_.push(parse_pattern());
    if (!accept(TokenKind::Comma)) break;
  }
  expect(TokenKind::RBrace);
  const ExprList keys = take_exprs(keys_mark);
  return make_pattern({start, last_end_}, MatchMapping{keys, take_patterns(patterns_mark), rest});
}

// Positional patterns collect on patterns_ above positional_mark. Keyword patterns wait in a local
// vector so the two lists do not interleave on the shared stack. They are pushed as one contiguous
// run only after the positional list has been taken. names and keyword patterns keep the same
// order.
const Pattern* Parser::parse_class_pattern(const Expr* cls) {
  advance();
  const size_t positional_mark = patterns_.mark();
  const size_t names_mark = identifiers_.mark();
  std::vector<const Pattern*> keyword_patterns;
  bool seen_keyword = false;
  while (!at(TokenKind::RPar)) {
    // `name =` (two tokens of lookahead) marks a keyword pattern; anything else is positional.
    if (at(TokenKind::Name) && kind_at(1) == TokenKind::Equal) {
      identifiers_.push(expect_name());
      advance();
      keyword_patterns.push_back(parse_pattern());
      seen_keyword = true;
    } else {
      const Pattern* pattern = parse_pattern();
      // Once a keyword pattern has appeared, any later positional pattern is an error.
      if (seen_keyword) fail_range(pattern->range, "Positional patterns follow keyword patterns");
      patterns_.push(pattern);
    }
    if (!accept(TokenKind::Comma)) break;
  }
  expect(TokenKind::RPar);
  const PatternList positional = take_patterns(positional_mark);
  const auto names = identifiers_.take(names_mark, arena_);
  const size_t keyword_mark = patterns_.mark();
  for (const Pattern* p : keyword_patterns) patterns_.push(p);
  return make_pattern({cls->range.start, last_end_}, MatchClass{cls, positional, names, take_patterns(keyword_mark)});
}

// A literal pattern: a possibly negative number, a complex literal `a + bj`, or strings.
const Expr* Parser::parse_pattern_value() {
  const Token t = token();
  // String patterns go through parse_strings. An f-string or t-string result is rejected, leaving
  // only plain string literals.
  if (t.kind == TokenKind::String || t.kind == TokenKind::FStringStart) {
    const Expr* value = parse_strings();
    if (value->kind == ExprKind::FString || value->kind == ExprKind::TString) {
      fail_range(value->range, "Patterns may only match literals and attribute lookups");
    }
    return value;
  }
  // Trace: `-1 + 2j` gives BinOp(UnaryOp(USub, 1), Add, 2j). Without a following `+` or `-`, the
  // signed number alone is the pattern.
  const Expr* number = parse_signed_number();
  if (!at(TokenKind::Plus) && !at(TokenKind::Minus)) return number;
  const BinOperator op = at(TokenKind::Plus) ? BinOperator::Add : BinOperator::Sub;
  advance();
  const Token imaginary = token();
  if (imaginary.kind != TokenKind::Number) fail_expected("an imaginary number");
  // The right operand must be an unsigned Number token that parses to an imaginary literal, so `1
  // + 2` fails.
  const Expr* right = parse_number(advance());
  if (right->kind != ExprKind::ImaginaryLiteral) fail_range(right->range, "Imaginary number required in complex literal");
  return make_expr({t.start, last_end_}, BinOp{number, op, right});
}

const Expr* Parser::parse_signed_number() {
  const Token t = token();
  // A leading `-` must be followed directly by a number and becomes UnaryOp(USub). Any other
  // non-number token fails with "a pattern".
  if (t.kind == TokenKind::Minus) {
    advance();
    if (!at(TokenKind::Number)) fail_expected("a number");
    const Expr* operand = parse_number(advance());
    return make_expr({t.start, last_end_}, UnaryOp{UnaryOperator::USub, operand});
  }
  if (t.kind != TokenKind::Number) fail_expected("a pattern");
  return parse_number(advance());
}

}  // namespace marvolt::python::detail
