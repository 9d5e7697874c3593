// Expressions of the Python grammar: operators by precedence climbing (so that long flat chains
// need no recursion), primaries with their postfix calls, attributes and subscripts, displays,
// comprehensions, lambdas, and the checks on assignment targets.
#include "platform/python/parser.h"

namespace marvolt::python::detail {

namespace {

// Ranks the current token as an infix operator, looking one token ahead; PREC_NONE means the token
// does not continue a binary expression, which ends parse_binary's loop. `not` ranks as a
// comparison only when `in` follows, so in `a not in b` it joins the chain, while a bare `not`
// after an operand stops it. PREC_NOT and PREC_UNARY are never returned here; they serve only as
// operand levels in parse_prefix and on the right of `**`.
int binary_precedence(TokenKind kind, TokenKind next) {
  switch (kind) {
    case TokenKind::KwOr: return PREC_OR;
    case TokenKind::KwAnd: return PREC_AND;
    case TokenKind::KwNot: return next == TokenKind::KwIn ? PREC_COMPARE : PREC_NONE;
    case TokenKind::Less:
    case TokenKind::Greater:
    case TokenKind::EqEqual:
    case TokenKind::NotEqual:
    case TokenKind::LessEqual:
    case TokenKind::GreaterEqual:
    case TokenKind::KwIn:
    case TokenKind::KwIs: return PREC_COMPARE;
    case TokenKind::VBar: return PREC_BIT_OR;
    case TokenKind::Circumflex: return PREC_BIT_XOR;
    case TokenKind::Amper: return PREC_BIT_AND;
    case TokenKind::LeftShift:
    case TokenKind::RightShift: return PREC_SHIFT;
    case TokenKind::Plus:
    case TokenKind::Minus: return PREC_ARITH;
    case TokenKind::Star:
    case TokenKind::Slash:
    case TokenKind::DoubleSlash:
    case TokenKind::Percent:
    case TokenKind::At: return PREC_TERM;
    case TokenKind::DoubleStar: return PREC_POWER;
    default: return PREC_NONE;
  }
}

// parse_binary calls this only for tokens ranked PREC_BIT_OR through PREC_TERM, because `**`,
// comparisons and `and`/`or` take their own paths there; any other token falls to Pow.
BinOperator binary_operator(TokenKind kind) {
  switch (kind) {
    case TokenKind::VBar: return BinOperator::BitOr;
    case TokenKind::Circumflex: return BinOperator::BitXor;
    case TokenKind::Amper: return BinOperator::BitAnd;
    case TokenKind::LeftShift: return BinOperator::LShift;
    case TokenKind::RightShift: return BinOperator::RShift;
    case TokenKind::Plus: return BinOperator::Add;
    case TokenKind::Minus: return BinOperator::Sub;
    case TokenKind::Star: return BinOperator::Mult;
    case TokenKind::Slash: return BinOperator::Div;
    case TokenKind::DoubleSlash: return BinOperator::FloorDiv;
    case TokenKind::Percent: return BinOperator::Mod;
    case TokenKind::At: return BinOperator::MatMult;
    default: return BinOperator::Pow;
  }
}

// The noun that ends "Cannot assign to ...", "Cannot delete ..." and the assignment-expression
// message. Attribute and Subscript share "name" with Name.
std::string_view target_description(ExprKind kind) {
  switch (kind) {
    case ExprKind::Call: return "function call";
    case ExprKind::StringLiteral:
    case ExprKind::BytesLiteral:
    case ExprKind::IntLiteral:
    case ExprKind::FloatLiteral:
    case ExprKind::ImaginaryLiteral:
    case ExprKind::TrueLiteral:
    case ExprKind::FalseLiteral:
    case ExprKind::NoneLiteral:
    case ExprKind::EllipsisLiteral: return "literal";
    case ExprKind::FString:
    case ExprKind::TString: return "f-string expression";
    case ExprKind::Compare: return "comparison";
    case ExprKind::BinOp:
    case ExprKind::UnaryOp:
    case ExprKind::BoolOp: return "expression";
    case ExprKind::Lambda: return "lambda";
    case ExprKind::IfExp: return "conditional expression";
    case ExprKind::NamedExpr: return "named expression";
    case ExprKind::Dict: return "dict literal";
    case ExprKind::Set: return "set display";
    case ExprKind::ListComp: return "list comprehension";
    case ExprKind::SetComp: return "set comprehension";
    case ExprKind::DictComp: return "dict comprehension";
    case ExprKind::GeneratorExp: return "generator expression";
    case ExprKind::Await: return "await expression";
    case ExprKind::Yield:
    case ExprKind::YieldFrom: return "yield expression";
    case ExprKind::Starred: return "starred";
    case ExprKind::Tuple: return "tuple";
    case ExprKind::List: return "list";
    case ExprKind::Slice: return "slice";
    case ExprKind::Name:
    case ExprKind::Attribute:
    case ExprKind::Subscript: return "name";
  }
  // Reached for any kind the switch does not list.
  return "expression";
}

}  // namespace

// Used where a comma may be trailing: after a comma, a token outside this set ends the list (as
// `=` or a newline does after `a, b,`), and a bare `yield` takes a value only when one of these
// follows. Star is included so that `a, *b` keeps going.
bool Parser::starts_expression(TokenKind k) const {
  switch (k) {
    case TokenKind::Name:
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::FStringStart:
    case TokenKind::LPar:
    case TokenKind::LSqb:
    case TokenKind::LBrace:
    case TokenKind::Minus:
    case TokenKind::Plus:
    case TokenKind::Tilde:
    case TokenKind::KwNot:
    case TokenKind::KwLambda:
    case TokenKind::KwAwait:
    case TokenKind::KwTrue:
    case TokenKind::KwFalse:
    case TokenKind::KwNone:
    case TokenKind::Ellipsis:
    case TokenKind::Star: return true;
    default: return false;
  }
}

// A lambda is taken whole; otherwise the body comes first at PREC_OR and only a following `if`
// makes it an IfExp. The else branch recurses through parse_expression, so `a if b else c if d
// else e` nests to the right and may end in a lambda, while the test, parsed at PREC_OR, cannot be
// an unparenthesised lambda or conditional.
const Expr* Parser::parse_expression() {
  if (at(TokenKind::KwLambda)) return parse_lambda();
  const uint32_t start = token().start;
  const Expr* body = parse_binary(PREC_OR);
  if (!at(TokenKind::KwIf)) return body;
  advance();
  // Each nested conditional in a right-leaning chain passes through here once more, so long chains
  // are counted against MAX_NESTING_DEPTH.
  DepthGuard guard(*this);
  const Expr* test = parse_binary(PREC_OR);
  expect(TokenKind::KwElse);
  const Expr* orelse = parse_expression();
  // The range starts at the body, since the body comes before the `if`.
  return make_expr({start, last_end_}, IfExp{test, body, orelse});
}

// An assignment expression is recognised only from a bare name followed directly by `:=`, checked
// with one token of lookahead before anything is consumed.
const Expr* Parser::parse_named_expression() {
  if (at(TokenKind::Name) && kind_at(1) == TokenKind::ColonEqual) {
    const Token name = advance();
    advance();
    const Expr* target = make_expr(name.range(), Name{token_text(name)});
    const Expr* value = parse_expression();
    return make_expr({name.start, last_end_}, NamedExpr{target, value});
  }
  // Any other expression stopped by `:=` fails with its kind named, e.g. `f() := 1` gives "Cannot
  // use assignment expression with function call".
  const Expr* expr = parse_expression();
  if (at(TokenKind::ColonEqual)) {
    fail_at(token(), "Cannot use assignment expression with " + std::string(target_description(expr->kind)));
  }
  return expr;
}

// The starred operand is parsed at PREC_BIT_OR, so `*a | b` keeps the `|` inside the Starred while
// `*a < b` or `*a or b` ends it before the operator.
const Expr* Parser::parse_star_expression() {
  if (!at(TokenKind::Star)) return parse_expression();
  const uint32_t start = advance().start;
  DepthGuard guard(*this);
  const Expr* value = parse_binary(PREC_BIT_OR);
  return make_expr({start, last_end_}, Starred{value});
}

const Expr* Parser::parse_star_named_expression() {
  if (at(TokenKind::Star)) return parse_star_expression();
  return parse_named_expression();
}

// For StarTarget the element is parsed at PREC_BIT_OR with no conditional, comparison or `:=`,
// which is what lets `for x in y` stop at `in`: `in` ranks PREC_COMPARE, below the minimum, so
// parse_binary returns before it.
const Expr* Parser::parse_target(ListElement element) {
  switch (element) {
    case ListElement::StarExpression: return parse_star_expression();
    case ListElement::StarNamedExpression: return parse_star_named_expression();
    case ListElement::StarTarget: break;
  }
  if (!at(TokenKind::Star)) return parse_binary(PREC_BIT_OR);
  const uint32_t start = advance().start;
  DepthGuard guard(*this);
  const Expr* value = parse_binary(PREC_BIT_OR);
  return make_expr({start, last_end_}, Starred{value});
}

// One element with no comma is returned as it is, with no Tuple. After each comma the loop stops
// at a token that cannot start an element, so `a, b,` gives a Tuple of two whose range ends at the
// trailing comma, the last token advance consumed.
const Expr* Parser::parse_expression_list(ListElement element) {
  const uint32_t start = token().start;
  const Expr* first = parse_target(element);
  if (!at(TokenKind::Comma)) return first;
  // The mark is taken after the first element is parsed, because that parse pushes and takes back
  // its own items on the same stack.
  const size_t mark = exprs_.mark();
  exprs_.push(first);
  while (accept(TokenKind::Comma)) {
    if (!starts_expression(kind())) break;
    exprs_.push(parse_target(element));
  }
  return make_expr({start, last_end_}, Tuple{take_exprs(mark)});
}

const Expr* Parser::parse_yield_or_star_expressions() {
  if (at(TokenKind::KwYield)) return parse_yield();
  return parse_star_expressions();
}

// `yield from` takes exactly one expression. A bare `yield` takes a value only if the next token
// can begin one, so `(yield)` or `yield` at the end of a line gives a Yield with a null value.
const Expr* Parser::parse_yield() {
  const uint32_t start = advance().start;
  DepthGuard guard(*this);
  if (accept(TokenKind::KwFrom)) {
    const Expr* value = parse_expression();
    return make_expr({start, last_end_}, YieldFrom{value});
  }
  const Expr* value = starts_expression(kind()) ? parse_star_expressions() : nullptr;
  return make_expr({start, last_end_}, Yield{value});
}

// Precedence climbing: each call folds operators ranked at or above min_precedence into `left`,
// parsing right operands one level higher so equal-level operators associate left. For `a - b -
// c`, the right operand call returns b at the second `-` (PREC_ARITH is below PREC_TERM), `left`
// becomes a - b, and the loop folds in c; flat chains thus loop instead of recursing.
const Expr* Parser::parse_binary(int min_precedence) {
  const uint32_t start = token().start;
  const Expr* left = parse_prefix(min_precedence);
  for (;;) {
    const TokenKind k = kind();
    const int precedence = binary_precedence(k, kind_at(1));
    if (precedence == PREC_NONE || precedence < min_precedence) return left;
    // `and`/`or` gather every operand of the same operator into one BoolOp: `a or b or c` becomes
    // Or[a, b, c]. Operands are parsed one level higher, so in `a or b and c` the `and` is
    // absorbed into the second operand.
    if (precedence == PREC_OR || precedence == PREC_AND) {
      const size_t mark = exprs_.mark();
      exprs_.push(left);
      while (accept(k)) exprs_.push(parse_binary(precedence + 1));
      const BoolOperator op = k == TokenKind::KwOr ? BoolOperator::Or : BoolOperator::And;
      left = make_expr({start, last_end_}, BoolOp{op, take_exprs(mark)});
      continue;
    }
    // A comparison chain becomes one Compare with parallel operator and comparator lists: `a < b
    // == c` gives Compare(a, [Lt, Eq], [b, c]). Comparators are parsed at PREC_BIT_OR so the next
    // comparison operator ends each one; the first pass always matches, because the token was
    // ranked PREC_COMPARE.
    if (precedence == PREC_COMPARE) {
      const size_t ops_mark = cmp_ops_.mark();
      const size_t mark = exprs_.mark();
      for (;;) {
        CmpOperator op;
        switch (kind()) {
          case TokenKind::Less: op = CmpOperator::Lt; break;
          case TokenKind::Greater: op = CmpOperator::Gt; break;
          case TokenKind::EqEqual: op = CmpOperator::Eq; break;
          case TokenKind::NotEqual: op = CmpOperator::NotEq; break;
          case TokenKind::LessEqual: op = CmpOperator::LtE; break;
          case TokenKind::GreaterEqual: op = CmpOperator::GtE; break;
          case TokenKind::KwIn: op = CmpOperator::In; break;
          case TokenKind::KwIs:
            // The two-token operators `is not` and `not in` consume their first token here and
            // their second at the shared advance below.
            op = kind_at(1) == TokenKind::KwNot ? CmpOperator::IsNot : CmpOperator::Is;
            if (op == CmpOperator::IsNot) advance();
            break;
          case TokenKind::KwNot:
            if (kind_at(1) != TokenKind::KwIn) goto done;
            op = CmpOperator::NotIn;
            advance();
            break;
          default: goto done;
        }
        advance();
        cmp_ops_.push(op);
        exprs_.push(parse_binary(PREC_BIT_OR));
      }
    done:
      const auto ops = cmp_ops_.take(ops_mark, arena_);
      left = make_expr({start, last_end_}, Compare{left, ops, take_exprs(mark)});
      continue;
    }
    advance();
    // `**` associates to the right: its right operand is parsed at PREC_UNARY, below PREC_POWER,
    // so `a ** b ** c` becomes a ** (b ** c) and `2 ** -1` is accepted. That recursion happens
    // once per `**`, hence the guard.
    if (k == TokenKind::DoubleStar) {
      DepthGuard guard(*this);
      const Expr* right = parse_binary(PREC_UNARY);
      left = make_expr({start, last_end_}, BinOp{left, BinOperator::Pow, right});
      continue;
    }
    const Expr* right = parse_binary(precedence + 1);
    left = make_expr({start, last_end_}, BinOp{left, binary_operator(k), right});
  }
}

// `not` is accepted only where the minimum is at most PREC_NOT: `a and not b` parses, but `a ==
// not b` or `a + not b` fails with "expected an expression". Its operand is parsed at PREC_NOT, so
// `not a == b` is not (a == b). `-`, `+` and `~` take PREC_UNARY operands, so `-a * b` is (-a) * b
// while `-2 ** 2` is -(2 ** 2).
const Expr* Parser::parse_prefix(int min_precedence) {
  const Token t = token();
  UnaryOperator op;
  int operand_precedence = PREC_UNARY;
  switch (t.kind) {
    case TokenKind::KwNot:
      if (min_precedence > PREC_NOT) fail_expected("an expression");
      op = UnaryOperator::Not;
      operand_precedence = PREC_NOT;
      break;
    case TokenKind::Minus: op = UnaryOperator::USub; break;
    case TokenKind::Plus: op = UnaryOperator::UAdd; break;
    case TokenKind::Tilde: op = UnaryOperator::Invert; break;
    default: return parse_await_primary();
  }
  advance();
  // Each prefix operator recurses once, so a long run such as `- - - x` is counted against the
  // nesting limit.
  DepthGuard guard(*this);
  const Expr* operand = parse_binary(operand_precedence);
  return make_expr({t.start, last_end_}, UnaryOp{op, operand});
}

// The operand is a primary, so `await a + b` is (await a) + b and `await a.b()` awaits the whole
// call; since an atom cannot start with `await`, `await await x` fails in parse_atom.
const Expr* Parser::parse_await_primary() {
  if (!at(TokenKind::KwAwait)) return parse_primary();
  const uint32_t start = advance().start;
  const Expr* value = parse_primary();
  return make_expr({start, last_end_}, Await{value});
}

// Trailers are applied in a loop, and every Attribute, Call and Subscript takes the atom's start,
// so in `a.b(c)[d]` each node spans from `a`.
const Expr* Parser::parse_primary() {
  const uint32_t start = token().start;
  const Expr* expr = parse_atom();
  for (;;) {
    switch (kind()) {
      case TokenKind::Dot: {
        advance();
        const Identifier attr = expect_name();
        expr = make_expr({start, last_end_}, Attribute{expr, attr});
        break;
      }
      case TokenKind::LPar: expr = parse_call(expr, start); break;
      case TokenKind::LSqb: expr = parse_subscript(expr, start); break;
      default: return expr;
    }
  }
}

// Names and keyword literals consume their one token here; parse_number gets the token already
// consumed, while strings and brackets consume their own tokens. Any other token fails with
// "expected an expression".
const Expr* Parser::parse_atom() {
  const Token t = token();
  switch (t.kind) {
    case TokenKind::Name: advance(); return make_expr(t.range(), Name{token_text(t)});
    case TokenKind::KwTrue: advance(); return make_expr(t.range(), TrueLiteral{});
    case TokenKind::KwFalse: advance(); return make_expr(t.range(), FalseLiteral{});
    case TokenKind::KwNone: advance(); return make_expr(t.range(), NoneLiteral{});
    case TokenKind::Ellipsis: advance(); return make_expr(t.range(), EllipsisLiteral{});
    case TokenKind::Number: advance(); return parse_number(t);
    case TokenKind::String:
    case TokenKind::FStringStart: return parse_strings();
    case TokenKind::LPar: return parse_parenthesized();
    case TokenKind::LSqb: return parse_list_display();
    case TokenKind::LBrace: return parse_brace_display();
    default: fail_expected("an expression");
  }
}

// After `(`, the first element decides: `()` is an empty Tuple, `(yield x)` is the Yield itself,
// `for` makes a generator, a comma makes a Tuple spanning the parentheses, and otherwise the inner
// expression is returned as is, so `(x)` has x's range without the parentheses. A lone `(*a)` is
// rejected.
const Expr* Parser::parse_parenthesized() {
  const Token open = advance();
  DepthGuard guard(*this);
  if (at(TokenKind::RPar)) {
    advance();
    return make_expr({open.start, last_end_}, Tuple{});
  }
  if (at(TokenKind::KwYield)) {
    const Expr* value = parse_yield();
    expect(TokenKind::RPar);
    return value;
  }
  const Expr* first = parse_star_named_expression();
  if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwFor)) {
    if (first->kind == ExprKind::Starred) fail_range(first->range, "Iterable unpacking cannot be used in comprehension");
    const auto generators = parse_comprehension_clauses();
    expect(TokenKind::RPar);
    return make_expr({open.start, last_end_}, GeneratorExp{first, generators});
  }
  if (at(TokenKind::Comma)) {
    const size_t mark = exprs_.mark();
    exprs_.push(first);
    while (accept(TokenKind::Comma)) {
      // A trailing comma is allowed, so `(x,)` is a one-element Tuple.
      if (at(TokenKind::RPar)) break;
      exprs_.push(parse_star_named_expression());
    }
    expect(TokenKind::RPar);
    return make_expr({open.start, last_end_}, Tuple{take_exprs(mark)});
  }
  expect(TokenKind::RPar);
  if (first->kind == ExprKind::Starred) fail_range(first->range, "Cannot use starred expression here");
  return first;
}

const Expr* Parser::parse_list_display() {
  const Token open = advance();
  DepthGuard guard(*this);
  // The mark is taken before the first element: its parse takes back everything it pushed, so the
  // stack is at the mark again when `first` is pushed, and `[]` takes an empty list.
  const size_t mark = exprs_.mark();
  if (!at(TokenKind::RSqb)) {
    const Expr* first = parse_star_named_expression();
    if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwFor)) {
      if (first->kind == ExprKind::Starred) fail_range(first->range, "Iterable unpacking cannot be used in comprehension");
      const auto generators = parse_comprehension_clauses();
      expect(TokenKind::RSqb);
      return make_expr({open.start, last_end_}, ListComp{first, generators});
    }
    exprs_.push(first);
    while (accept(TokenKind::Comma)) {
      if (at(TokenKind::RSqb)) break;
      exprs_.push(parse_star_named_expression());
    }
  }
  expect(TokenKind::RSqb);
  return make_expr({open.start, last_end_}, List{take_exprs(mark)});
}

// `{}` is always a Dict. Otherwise the first item decides: `**x` or `key: value` starts a dict,
// anything else a set, and a comprehension may follow only that first item.
const Expr* Parser::parse_brace_display() {
  const Token open = advance();
  DepthGuard guard(*this);
  if (at(TokenKind::RBrace)) {
    advance();
    return make_expr({open.start, last_end_}, Dict{});
  }
  auto at_for = [&] { return at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwFor); };
  const size_t entries_mark = entries_.mark();
  // Shared by both dict openings, with the first entry already pushed. Each `**` entry is stored
  // with a null key and an operand parsed at PREC_BIT_OR.
  auto parse_dict_rest = [&] {
    while (accept(TokenKind::Comma)) {
      if (at(TokenKind::RBrace)) break;
      if (accept(TokenKind::DoubleStar)) {
        entries_.push({nullptr, parse_binary(PREC_BIT_OR)});
        continue;
      }
      const Expr* key = parse_expression();
      expect(TokenKind::Colon);
      entries_.push({key, parse_expression()});
    }
    expect(TokenKind::RBrace);
    return make_expr({open.start, last_end_}, Dict{entries_.take(entries_mark, arena_)});
  };
  if (accept(TokenKind::DoubleStar)) {
    entries_.push({nullptr, parse_binary(PREC_BIT_OR)});
    if (at_for()) fail_at(token(), "Dict unpacking cannot be used in dict comprehension");
    return parse_dict_rest();
  }
  const Expr* first = parse_star_named_expression();
  // A starred first item never starts a dict, so `{*a: 1}` takes the set path and fails at the
  // colon, where `}` is expected.
  if (first->kind != ExprKind::Starred && accept(TokenKind::Colon)) {
    const Expr* value = parse_expression();
    if (at_for()) {
      const auto generators = parse_comprehension_clauses();
      expect(TokenKind::RBrace);
      return make_expr({open.start, last_end_}, DictComp{first, value, generators});
    }
    entries_.push({first, value});
    return parse_dict_rest();
  }
  if (at_for()) {
    if (first->kind == ExprKind::Starred) fail_range(first->range, "Iterable unpacking cannot be used in comprehension");
    const auto generators = parse_comprehension_clauses();
    expect(TokenKind::RBrace);
    return make_expr({open.start, last_end_}, SetComp{first, generators});
  }
  const size_t mark = exprs_.mark();
  exprs_.push(first);
  while (accept(TokenKind::Comma)) {
    if (at(TokenKind::RBrace)) break;
    exprs_.push(parse_star_named_expression());
  }
  expect(TokenKind::RBrace);
  return make_expr({open.start, last_end_}, Set{take_exprs(mark)});
}

// Reads one or more `for`/`async for` clauses. Each target is a StarTarget list, so it stops
// before `in`; the iterable and each `if` filter are parsed at PREC_OR, so in `for x in a if b`,
// `if b` is a filter, not part of a conditional. `[x for x in xs if p if q for y in x]` gives two
// clauses, the first with two filters.
std::span<const Comprehension> Parser::parse_comprehension_clauses() {
  const size_t mark = comprehensions_.mark();
  while (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwFor)) {
    // `accept` consumes `async` if present, and the advance that follows consumes `for`.
    const bool is_async = accept(TokenKind::KwAsync);
    advance();
    const Expr* target = parse_expression_list(ListElement::StarTarget);
    check_target(target, TargetUse::Comprehension);
    expect(TokenKind::KwIn);
    const Expr* iter = parse_binary(PREC_OR);
    const size_t ifs_mark = exprs_.mark();
    while (accept(TokenKind::KwIf)) exprs_.push(parse_binary(PREC_OR));
    comprehensions_.push({target, iter, take_exprs(ifs_mark), is_async});
  }
  return comprehensions_.take(mark, arena_);
}

// The call spans from the start of the callee's primary; a lone generator argument takes the `(`
// as its start, so in `f(x for x in y)` it spans `(x for x in y)`.
const Expr* Parser::parse_call(const Expr* func, uint32_t start) {
  const Token open = advance();
  DepthGuard guard(*this);
  const Arguments arguments = parse_arguments(true, open.start);
  expect(TokenKind::RPar);
  return make_expr({start, last_end_}, Call{func, arguments.args, arguments.keywords});
}

// Enforces argument order: a positional after `**` or after a keyword fails, and `*` after `**`
// fails, while `*` after a keyword is accepted. A keyword is recognised only as a name directly
// followed by `=`, so `f(a == b)` is positional. The loop stops at `)`, which permits a trailing
// comma.
Parser::Arguments Parser::parse_arguments(bool allow_generator, uint32_t open_start) {
  const size_t args_mark = exprs_.mark();
  const size_t keywords_mark = keywords_.mark();
  bool seen_keyword = false;
  bool seen_mapping = false;
  while (!at(TokenKind::RPar)) {
    const Token first = token();
    if (accept(TokenKind::Star)) {
      // The Starred node is built here, and its operand is a full expression, so `f(*a if c else
      // b)` unpacks the whole conditional.
      const Expr* value = parse_expression();
      if (seen_mapping) fail_at(first, "Iterable argument unpacking follows keyword argument unpacking");
      exprs_.push(make_expr({first.start, last_end_}, Starred{value}));
    } else if (accept(TokenKind::DoubleStar)) {
      const Expr* value = parse_expression();
      keywords_.push({std::nullopt, value, {first.start, last_end_}});
      seen_mapping = true;
    } else if (at(TokenKind::Name) && kind_at(1) == TokenKind::Equal) {
      const Identifier name = expect_name();
      advance();
      const Expr* value = parse_expression();
      keywords_.push({name, value, {first.start, last_end_}});
      seen_keyword = true;
    } else {
      const Expr* value = parse_named_expression();
      if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwFor)) {
        // Counted before the clauses are parsed, because they push and take back their own items;
        // count_since then covers only this call's arguments.
        const bool alone = exprs_.count_since(args_mark) == 0 && keywords_.count_since(keywords_mark) == 0;
        const auto generators = parse_comprehension_clauses();
        if (!allow_generator || !alone || !at(TokenKind::RPar)) {
          fail_range({value->range.start, last_end_}, "Generator expression must be parenthesized");
        }
        // The end is the still unconsumed `)`, so the range includes both parentheses; nothing may
        // follow, hence the break.
        exprs_.push(make_expr({open_start, token().end}, GeneratorExp{value, generators}));
        break;
      }
      // Reached for input such as `f(a.b=1)`: only a bare name before `=` forms a keyword, so the
      // attribute is parsed as an expression and stops at `=`.
      if (at(TokenKind::Equal)) fail_at(token(), "Expected a parameter name before '='");
      if (seen_mapping) fail_range(value->range, "Positional argument follows keyword argument unpacking");
      if (seen_keyword) fail_range(value->range, "Positional argument follows keyword argument");
      exprs_.push(value);
    }
    if (!accept(TokenKind::Comma)) break;
  }
  const auto keywords = keywords_.take(keywords_mark, arena_);
  return {take_exprs(args_mark), keywords};
}

// `a[1]` keeps the element itself as the slice; `a[1, 2]` or `a[1,]` wraps the elements in a
// Tuple; a lone `a[*b]` becomes a one-element Tuple with the starred item's range.
const Expr* Parser::parse_subscript(const Expr* value, uint32_t start) {
  advance();
  DepthGuard guard(*this);
  const uint32_t slice_start = token().start;
  const Expr* first = parse_slice_element();
  const Expr* slice = first;
  if (at(TokenKind::Comma)) {
    const size_t mark = exprs_.mark();
    exprs_.push(first);
    while (accept(TokenKind::Comma)) {
      if (at(TokenKind::RSqb)) break;
      exprs_.push(parse_slice_element());
    }
    slice = make_expr({slice_start, last_end_}, Tuple{take_exprs(mark)});
  } else if (first->kind == ExprKind::Starred) {
    const size_t mark = exprs_.mark();
    exprs_.push(first);
    slice = make_expr(first->range, Tuple{take_exprs(mark)});
  }
  expect(TokenKind::RSqb);
  return make_expr({start, last_end_}, Subscript{value, slice});
}

const Expr* Parser::parse_slice_element() {
  if (at(TokenKind::Star)) return parse_star_expression();
  return parse_slice();
}

// `a[1:]` gives lower 1 and no upper or step; `a[::2]` gives only a step, because the first part
// finds `:` at once; `a[::]` gives none. The walrus check compares starts: a parenthesised `(b :=
// 1)` comes back from parse_parenthesized as the NamedExpr itself, whose range starts after the
// `(`, so it differs from `start` and is allowed.
const Expr* Parser::parse_slice() {
  const uint32_t start = token().start;
  const Expr* lower = nullptr;
  if (!at(TokenKind::Colon)) {
    lower = parse_named_expression();
    if (!at(TokenKind::Colon)) return lower;
    // A slice bound is a plain expression: `a[b := 1 : 2]` needs parentheses.
    if (lower->kind == ExprKind::NamedExpr && lower->range.start == start) fail_expected("']'");
  }
  advance();
  auto ends_part = [&] { return at(TokenKind::Colon) || at(TokenKind::Comma) || at(TokenKind::RSqb); };
  const Expr* upper = ends_part() ? nullptr : parse_expression();
  const Expr* step = nullptr;
  if (accept(TokenKind::Colon) && !ends_part()) step = parse_expression();
  return make_expr({start, last_end_}, Slice{lower, upper, step});
}

// Parameters are read up to the colon with annotations off; the body goes through
// parse_expression, so it may be a conditional or another lambda.
const Expr* Parser::parse_lambda() {
  const uint32_t start = advance().start;
  DepthGuard guard(*this);
  const auto parameters = parse_parameters(TokenKind::Colon, false);
  expect(TokenKind::Colon);
  const Expr* body = parse_expression();
  return make_expr({start, last_end_}, Lambda{parameters, body});
}

// Name, Attribute and Subscript are always valid. Starred and Tuple/List recurse into their parts
// for plain, for, with and comprehension targets; a tuple or list fails with its own message when
// annotated or augmented, and a starred one when deleted, annotated or augmented. Other kinds fail
// through target_description, e.g. `f() = 1` gives "Cannot assign to function call" and `del 1`
// gives "Cannot delete literal".
void Parser::check_target(const Expr* target, TargetUse use) {
  const bool single_only = use == TargetUse::AugAssign || use == TargetUse::Annotated;
  switch (target->kind) {
    case ExprKind::Name:
    case ExprKind::Attribute:
    case ExprKind::Subscript: return;
    case ExprKind::Starred:
      if (!single_only && use != TargetUse::Delete) {
        check_target(target->as<Starred>()->value, use);
        return;
      }
      break;
    case ExprKind::Tuple:
    case ExprKind::List: {
      if (use == TargetUse::Annotated) fail_range(target->range, "Only a single target (not a tuple or list) can be annotated");
      if (use == TargetUse::AugAssign) break;
      const ExprList elements = target->kind == ExprKind::Tuple ? target->as<Tuple>()->elements
                                                                 : target->as<List>()->elements;
      for (const Expr* element : elements) check_target(element, use);
      return;
    }
    default: break;
  }
  const char* verb = use == TargetUse::Delete ? "Cannot delete " : "Cannot assign to ";
  // Only reached for a Tuple or List by the augmented-assignment break above, which fails with its
  // own message.
  if (use == TargetUse::AugAssign && (target->kind == ExprKind::Tuple || target->kind == ExprKind::List)) {
    fail_range(target->range, "Invalid target for augmented assignment");
  }
  fail_range(target->range, verb + std::string(target_description(target->kind)));
}

}  // namespace marvolt::python::detail
