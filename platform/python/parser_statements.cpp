// Statements of the Python grammar: simple statements, blocks, compound statements,
// definitions with their parameters and type parameters, imports.
#include "platform/python/parser.h"

namespace marvolt::python::detail {

namespace {

// Maps each augmented-assignment token to its binary operator. Every other token gives nullopt,
// which is how parse_expression_statement detects that no augmented assignment follows.
std::optional<BinOperator> augmented_operator(TokenKind kind) {
  switch (kind) {
    case TokenKind::PlusEqual: return BinOperator::Add;
    case TokenKind::MinusEqual: return BinOperator::Sub;
    case TokenKind::StarEqual: return BinOperator::Mult;
    case TokenKind::AtEqual: return BinOperator::MatMult;
    case TokenKind::SlashEqual: return BinOperator::Div;
    case TokenKind::PercentEqual: return BinOperator::Mod;
    case TokenKind::DoubleStarEqual: return BinOperator::Pow;
    case TokenKind::LeftShiftEqual: return BinOperator::LShift;
    case TokenKind::RightShiftEqual: return BinOperator::RShift;
    case TokenKind::VBarEqual: return BinOperator::BitOr;
    case TokenKind::CircumflexEqual: return BinOperator::BitXor;
    case TokenKind::AmperEqual: return BinOperator::BitAnd;
    case TokenKind::DoubleSlashEqual: return BinOperator::FloorDiv;
    default: return std::nullopt;
  }
}

}  // namespace

// Results are pushed onto stmts_ rather than returned; the caller takes everything since its mark.
// A compound statement pushes one node, while a simple-statement line may push several.
void Parser::parse_statement() {
  switch (kind()) {
    case TokenKind::KwDef:
    case TokenKind::KwClass:
    case TokenKind::KwIf:
    case TokenKind::KwWhile:
    case TokenKind::KwFor:
    case TokenKind::KwTry:
    case TokenKind::KwWith:
    case TokenKind::At:
    // The token start is passed along so that for `async def`, `async for` and `async with` the
    // statement's range begins at `async`.
    case TokenKind::KwAsync: stmts_.push(parse_compound_statement(token().start)); return;
    case TokenKind::Name:
      // `match` is a soft keyword: it arrives as a Name token and only at_match_statement decides
      // whether it starts a match statement.
      if (at_match_statement()) {
        stmts_.push(parse_match());
        return;
      }
      break;
    default: break;
  }
  parse_simple_statements();
}

void Parser::parse_simple_statements() {
  for (;;) {
    stmts_.push(parse_simple_statement());
    // A `;` directly before the newline is allowed, so `a; b;` pushes two statements and then
    // expects the newline.
    if (!accept(TokenKind::Semi) || at(TokenKind::Newline)) break;
  }
  expect(TokenKind::Newline);
}

// After the colon, a block is either simple statements on the same line (`if x: pass`) or NEWLINE
// INDENT statements DEDENT. The result is every statement pushed since mark.
StmtList Parser::parse_block() {
  expect(TokenKind::Colon);
  const size_t mark = stmts_.mark();
  if (!accept(TokenKind::Newline)) {
    parse_simple_statements();
    return take_stmts(mark);
  }
  expect(TokenKind::Indent);
  // One nesting level is counted per indented block; same-line bodies do not enter the guard.
  DepthGuard guard(*this);
  while (!at(TokenKind::Dedent)) {
    const size_t before = pos_;
    parse_statement();
    // If parse_statement consumed no token, the loop would repeat on the same position forever, so
    // it fails instead.
    if (pos_ == before) fail_expected("a statement");
  }
  // Consumes the Dedent that closes the block.
  advance();
  return take_stmts(mark);
}

const Stmt* Parser::parse_simple_statement() {
  const Token first = token();
  const uint32_t start = first.start;
  switch (first.kind) {
    case TokenKind::KwPass: advance(); return make_stmt(first.range(), Pass{});
    case TokenKind::KwBreak: advance(); return make_stmt(first.range(), Break{});
    case TokenKind::KwContinue: advance(); return make_stmt(first.range(), Continue{});
    case TokenKind::KwReturn: {
      advance();
      // The value is parsed only when the next token can start an expression, so a bare `return`
      // gets a null value.
      const Expr* value = starts_expression(kind()) ? parse_star_expressions() : nullptr;
      return make_stmt({start, last_end_}, Return{value});
    }
    case TokenKind::KwRaise: {
      advance();
      const Expr* exc = nullptr;
      const Expr* cause = nullptr;
      // A bare `raise` has neither operand; `from cause` is only looked for after an exception
      // expression.
      if (starts_expression(kind())) {
        exc = parse_expression();
        if (accept(TokenKind::KwFrom)) cause = parse_expression();
      }
      return make_stmt({start, last_end_}, Raise{exc, cause});
    }
    case TokenKind::KwGlobal:
    case TokenKind::KwNonlocal: {
      advance();
      const size_t mark = identifiers_.mark();
      // At least one name is required; `global` and `nonlocal` share this parsing and differ only
      // in the node built.
      do {
        identifiers_.push(expect_name());
      } while (accept(TokenKind::Comma));
      const auto names = identifiers_.take(mark, arena_);
      if (first.kind == TokenKind::KwGlobal) return make_stmt({start, last_end_}, Global{names});
      return make_stmt({start, last_end_}, Nonlocal{names});
    }
    case TokenKind::KwDel: {
      advance();
      const size_t mark = exprs_.mark();
      do {
        // Breaking here allows a trailing comma (`del a, b,`). A bare `del` breaks at once, leaves
        // the count at zero and fails below.
        if (at(TokenKind::Newline) || at(TokenKind::Semi)) break;  // trailing comma
        const Expr* target = parse_binary(PREC_BIT_OR);
        check_target(target, TargetUse::Delete);
        exprs_.push(target);
      } while (accept(TokenKind::Comma));
      if (exprs_.count_since(mark) == 0) fail_expected("a target");
      return make_stmt({start, last_end_}, Delete{take_exprs(mark)});
    }
    case TokenKind::KwAssert: {
      advance();
      const Expr* test = parse_expression();
      const Expr* msg = accept(TokenKind::Comma) ? parse_expression() : nullptr;
      return make_stmt({start, last_end_}, Assert{test, msg});
    }
    case TokenKind::KwImport: return parse_import();
    case TokenKind::KwFrom: return parse_from_import();
    case TokenKind::Name:
      // `type` starts an alias only when a name follows (`type X = int`); `type(x)` and `type = 1`
      // stay expression statements.
      if (token_text(first) == "type" && kind_at(1) == TokenKind::Name) return parse_type_alias();
      break;
    default: break;
  }
  return parse_expression_statement();
}

const Stmt* Parser::parse_expression_statement() {
  const uint32_t start = token().start;
  // Trace for `a = b = 1`: a, b and 1 are pushed, 1 is popped as the value, and [a, b] become the
  // targets. Targets are checked only after the whole chain is read, since only the last element
  // is known to be the value.
  const Expr* first = parse_yield_or_star_expressions();
  if (at(TokenKind::Equal)) {
    const size_t mark = exprs_.mark();
    exprs_.push(first);
    while (accept(TokenKind::Equal)) exprs_.push(parse_yield_or_star_expressions());
    const Expr* value = exprs_.pop();
    for (size_t i = mark; i < exprs_.mark(); ++i) check_target(exprs_.at(i), TargetUse::Assign);
    return make_stmt({start, last_end_}, Assign{take_exprs(mark), value});
  }
  if (at(TokenKind::Colon)) {
    check_target(first, TargetUse::Annotated);
    advance();
    const Expr* annotation = parse_expression();
    const Expr* value = accept(TokenKind::Equal) ? parse_yield_or_star_expressions() : nullptr;
    // simple is true only for an unparenthesised name. In `(x): int`, first is the Name x, but
    // start is the `(` position, so the starts differ and simple is false.
    const bool simple = first->kind == ExprKind::Name && first->range.start == start;
    return make_stmt({start, last_end_}, AnnAssign{first, annotation, value, simple});
  }
  // An augmented assignment takes exactly one target and no chain.
  if (const auto op = augmented_operator(kind())) {
    check_target(first, TargetUse::AugAssign);
    advance();
    const Expr* value = parse_yield_or_star_expressions();
    return make_stmt({start, last_end_}, AugAssign{first, *op, value});
  }
  return make_stmt({start, last_end_}, ExprStmt{first});
}

const Stmt* Parser::parse_compound_statement(uint32_t start) {
  // Nesting is counted by the blocks (parse_block), one level per nested block.
  switch (kind()) {
    case TokenKind::KwDef: return parse_function(start, {}, false);
    case TokenKind::KwClass: return parse_class(start, {});
    case TokenKind::KwIf: return parse_if();
    case TokenKind::KwWhile: return parse_while();
    case TokenKind::KwFor: return parse_for(start, false);
    case TokenKind::KwTry: return parse_try();
    case TokenKind::KwWith: return parse_with(start, false);
    case TokenKind::At: return parse_decorated();
    default: break;
  }
  expect(TokenKind::KwAsync);
  switch (kind()) {
    case TokenKind::KwDef: return parse_function(start, {}, true);
    case TokenKind::KwFor: return parse_for(start, true);
    case TokenKind::KwWith: return parse_with(start, true);
    default: fail_expected("'def', 'for' or 'with' after 'async'");
  }
}

const Stmt* Parser::parse_if() {
  // if, while and try take their start from their own keyword token, which advance returns.
  const uint32_t start = advance().start;
  const Expr* test = parse_named_expression();
  const StmtList body = parse_block();
  const size_t mark = if_clauses_.mark();
  // elif clauses and a final else are collected in if_clauses_. The else clause has a null test.
  // Each clause's range runs from its keyword to the end of its block.
  while (at(TokenKind::KwElif)) {
    const uint32_t clause_start = advance().start;
    const Expr* clause_test = parse_named_expression();
    const StmtList clause_body = parse_block();
    if_clauses_.push({clause_test, clause_body, {clause_start, last_end_}});
  }
  if (at(TokenKind::KwElse)) {
    const uint32_t clause_start = advance().start;
    const StmtList clause_body = parse_block();
    if_clauses_.push({nullptr, clause_body, {clause_start, last_end_}});
  }
  return make_stmt({start, last_end_}, If{test, body, if_clauses_.take(mark, arena_)});
}

const Stmt* Parser::parse_while() {
  const uint32_t start = advance().start;
  const Expr* test = parse_named_expression();
  const StmtList body = parse_block();
  StmtList orelse;
  // The `else` block of a loop is optional and left empty when absent.
  if (accept(TokenKind::KwElse)) orelse = parse_block();
  return make_stmt({start, last_end_}, While{test, body, orelse});
}

const Stmt* Parser::parse_for(uint32_t start, bool is_async) {
  expect(TokenKind::KwFor);
  // The target list may contain starred targets and is checked as a for-target before `in` is
  // required.
  const Expr* target = parse_expression_list(ListElement::StarTarget);
  check_target(target, TargetUse::For);
  expect(TokenKind::KwIn);
  const Expr* iter = parse_star_expressions();
  const StmtList body = parse_block();
  StmtList orelse;
  if (accept(TokenKind::KwElse)) orelse = parse_block();
  return make_stmt({start, last_end_}, For{target, iter, body, orelse, is_async});
}

const Stmt* Parser::parse_with(uint32_t start, bool is_async) {
  expect(TokenKind::KwWith);
  // `with (a, b as c):` lists its items in parentheses; `with (a, b) as c:` is one item.
  bool parenthesized = false;
  // The scan starts at `(` (depth 1) and stops at its matching close or at the end of the line.
  // The items are parenthesised only when that close is `)` directly followed by `:`. Trace: `with
  // (a, b as c):` has `):`, so the items are a and `b as c`. `with (a, b) as c:` has `) as`, so it
  // is a single item whose context is a tuple. `(yield ...)` is excluded before the scan.
  if (at(TokenKind::LPar) && kind_at(1) != TokenKind::KwYield) {
    size_t ahead = 0;
    int depth = 0;
    for (;; ++ahead) {
      const TokenKind k = kind_at(ahead);
      if (k == TokenKind::LPar || k == TokenKind::LSqb || k == TokenKind::LBrace) ++depth;
      if (k == TokenKind::RPar || k == TokenKind::RSqb || k == TokenKind::RBrace) --depth;
      if (depth == 0 || k == TokenKind::EndMarker || k == TokenKind::Error || k == TokenKind::Newline) break;
    }
    parenthesized = kind_at(ahead) == TokenKind::RPar && kind_at(ahead + 1) == TokenKind::Colon;
  }
  const size_t mark = with_items_.mark();
  auto parse_item = [&] {
    const Expr* context = parse_expression();
    const Expr* target = nullptr;
    if (accept(TokenKind::KwAs)) {
      target = parse_target(ListElement::StarTarget);
      check_target(target, TargetUse::With);
    }
    with_items_.push({context, target});
  };
  if (parenthesized) {
    advance();
    do {
      // Inside the parentheses a trailing comma is allowed, but the first item is always parsed,
      // so `with ():` fails on `)`.
      if (at(TokenKind::RPar) && with_items_.count_since(mark) > 0) break;
      parse_item();
    } while (accept(TokenKind::Comma));
    expect(TokenKind::RPar);
  } else {
    do {
      parse_item();
    } while (accept(TokenKind::Comma));
  }
  // The items are taken before the body is parsed, so with statements nested in the body use the
  // stack above this point.
  const auto items = with_items_.take(mark, arena_);
  const StmtList body = parse_block();
  return make_stmt({start, last_end_}, With{items, body, is_async});
}

const Stmt* Parser::parse_try() {
  const uint32_t start = advance().start;
  const StmtList body = parse_block();
  const size_t mark = handlers_.mark();
  bool any_star = false;
  while (at(TokenKind::KwExcept)) {
    const Token except_token = advance();
    const bool is_star = accept(TokenKind::Star);
    // Each handler's star flag must equal the previous one. All handlers therefore share one flag,
    // and any_star ends as that flag, or false when there are none.
    if (handlers_.count_since(mark) > 0 && is_star != any_star) {
      fail_at(except_token, "Cannot have both 'except' and 'except*' on the same 'try'");
    }
    any_star = is_star;
    const Expr* type = nullptr;
    std::optional<Identifier> name;
    if (!at(TokenKind::Colon)) {
      type = parse_expression();
      if (at(TokenKind::Comma)) {
        // `except A, B:` (an unparenthesised tuple of types, without `as`).
        const size_t types = exprs_.mark();
        exprs_.push(type);
        while (accept(TokenKind::Comma)) exprs_.push(parse_expression());
        const uint32_t tuple_start = type->range.start;
        type = make_expr({tuple_start, last_end_}, Tuple{take_exprs(types)});
        if (at(TokenKind::KwAs)) {
          fail_at(token(), "Multiple exception types must be parenthesized when using 'as'");
        }
      } else if (accept(TokenKind::KwAs)) {
        name = expect_name();
      }
    } else if (is_star) {
      fail_expected("an exception type after 'except*'");
    }
    const StmtList handler_body = parse_block();
    handlers_.push({type, name, handler_body, {except_token.start, last_end_}});
  }
  // The handler count is read before take collects the entries since mark.
  const bool has_handlers = handlers_.count_since(mark) > 0;
  const auto handlers = handlers_.take(mark, arena_);
  StmtList orelse;
  StmtList finalbody;
  // `else` is consumed only when there are handlers. Without them, an `else` token is left
  // unconsumed and the finally check below fails.
  if (has_handlers && accept(TokenKind::KwElse)) orelse = parse_block();
  if (accept(TokenKind::KwFinally)) {
    finalbody = parse_block();
  } else if (!has_handlers) {
    fail_expected("'except' or 'finally'");
  }
  return make_stmt({start, last_end_}, Try{body, handlers, orelse, finalbody, any_star});
}

const Stmt* Parser::parse_decorated() {
  const uint32_t start = token().start;
  const size_t mark = exprs_.mark();
  // Each `@expr` must end its own line. The statement's range starts at the first `@`.
  while (accept(TokenKind::At)) {
    exprs_.push(parse_named_expression());
    expect(TokenKind::Newline);
  }
  const ExprList decorators = take_exprs(mark);
  // Decorators may only precede `def`, `class` or `async def`.
  if (at(TokenKind::KwDef)) return parse_function(start, decorators, false);
  if (at(TokenKind::KwClass)) return parse_class(start, decorators);
  if (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwDef) {
    advance();
    return parse_function(start, decorators, true);
  }
  fail_expected("'def' or 'class' after decorators");
}

const Stmt* Parser::parse_function(uint32_t start, ExprList decorators, bool is_async) {
  expect(TokenKind::KwDef);
  const Identifier name = expect_name();
  // The type parameter list is optional and recognised by a `[` directly after the name.
  const auto type_params = at(TokenKind::LSqb) ? parse_type_params() : std::span<const TypeParam>{};
  expect(TokenKind::LPar);
  const auto parameters = parse_parameters(TokenKind::RPar, true);
  expect(TokenKind::RPar);
  // The return annotation is parsed only after `->`.
  const Expr* returns = accept(TokenKind::RArrow) ? parse_expression() : nullptr;
  const StmtList body = parse_block();
  return make_stmt({start, last_end_}, FunctionDef{name, decorators, type_params, parameters, returns, body, is_async});
}

const Stmt* Parser::parse_class(uint32_t start, ExprList decorators) {
  expect(TokenKind::KwClass);
  const Identifier name = expect_name();
  const auto type_params = at(TokenKind::LSqb) ? parse_type_params() : std::span<const TypeParam>{};
  Arguments arguments;
  // Without parentheses, arguments stays default, so `class C:` has no bases or keywords.
  if (at(TokenKind::LPar)) {
    const uint32_t open = advance().start;
    arguments = parse_arguments(false, open);
    expect(TokenKind::RPar);
  }
  const StmtList body = parse_block();
  return make_stmt({start, last_end_}, ClassDef{name, decorators, type_params, arguments.args, arguments.keywords, body});
}

// Accepts `T`, `T: bound`, `*Ts` and `**P`, each with an optional `= default`. At least one
// parameter is required and a trailing comma is allowed. A TypeVarTuple default goes through
// parse_star_expression so it may be starred.
std::span<const TypeParam> Parser::parse_type_params() {
  expect(TokenKind::LSqb);
  const size_t mark = type_params_.mark();
  do {
    if (at(TokenKind::RSqb) && type_params_.count_since(mark) > 0) break;
    const uint32_t start = token().start;
    TypeParam param;
    if (accept(TokenKind::Star)) {
      param.kind = TypeParamKind::TypeVarTuple;
      param.name = expect_name();
      if (accept(TokenKind::Equal)) param.default_value = parse_star_expression();
    } else if (accept(TokenKind::DoubleStar)) {
      param.kind = TypeParamKind::ParamSpec;
      param.name = expect_name();
      if (accept(TokenKind::Equal)) param.default_value = parse_expression();
    } else {
      param.name = expect_name();
      if (accept(TokenKind::Colon)) param.bound = parse_expression();
      if (accept(TokenKind::Equal)) param.default_value = parse_expression();
    }
    param.range = {start, last_end_};
    type_params_.push(param);
  } while (accept(TokenKind::Comma));
  if (type_params_.count_since(mark) == 0) fail_expected("a type parameter");
  expect(TokenKind::RSqb);
  return type_params_.take(mark, arena_);
}

// Parameters are validated in one pass using the flags below. `/` needs at least one parameter
// before it and must come before `*`. Parameters after `*` or `*args` are keyword-only. Nothing
// may follow `**`. A bare `*` must be followed by a named parameter.
std::span<const Parameter> Parser::parse_parameters(TokenKind closing, bool annotations) {
  const size_t mark = parameters_.mark();
  bool seen_slash = false;
  bool seen_star = false;
  bool seen_default = false;
  bool bare_star_pending = false;
  bool seen_kwargs = false;
  // With annotations false, a `:` after a name is left unconsumed.
  auto annotation = [&]() -> const Expr* {
    if (!annotations || !accept(TokenKind::Colon)) return nullptr;
    return parse_expression();
  };
  while (!at(closing)) {
    const Token first = token();
    if (seen_kwargs) fail_at(first, "Parameters cannot follow '**' parameter");
    Parameter param;
    if (accept(TokenKind::Slash)) {
      if (seen_slash || seen_star || parameters_.count_since(mark) == 0) fail_at(first, "Misplaced '/'");
      seen_slash = true;
      // `/` turns every parameter pushed so far into positional-only. Trace for `def f(a, b=1, /,
      // c)`: a and b are rewritten, then c fails because seen_default survives the `/`.
      for (size_t i = mark; i < parameters_.mark(); ++i) parameters_.at(i).kind = ParameterKind::PositionalOnly;
    } else if (accept(TokenKind::Star)) {
      if (seen_star) fail_at(first, "'*' may appear only once among parameters");
      seen_star = true;
      // `*` followed by `,` or the closing token is a bare star; it pushes no parameter and waits
      // for a named one.
      if (at(TokenKind::Comma) || at(closing)) {
        bare_star_pending = true;
      } else {
        param.kind = ParameterKind::VarPositional;
        param.name = expect_name();
        if (annotations && accept(TokenKind::Colon)) {
          // Only `*args` accepts a starred annotation such as `*args: *Ts`.
          param.annotation = at(TokenKind::Star) ? parse_star_expression() : parse_expression();
        }
        param.range = {param.name.range.start, last_end_};
        if (at(TokenKind::Equal)) fail_at(token(), "'*' parameter cannot have a default value");
        parameters_.push(param);
      }
    } else if (accept(TokenKind::DoubleStar)) {
      if (bare_star_pending) fail_at(first, "Named parameters must follow bare '*'");
      seen_kwargs = true;
      param.kind = ParameterKind::VarKeyword;
      param.name = expect_name();
      param.annotation = annotation();
      param.range = {param.name.range.start, last_end_};
      if (at(TokenKind::Equal)) fail_at(token(), "'**' parameter cannot have a default value");
      parameters_.push(param);
    } else {
      param.kind = seen_star ? ParameterKind::KeywordOnly : ParameterKind::Ordinary;
      param.name = expect_name();
      param.annotation = annotation();
      param.range = {param.name.range.start, last_end_};
      if (accept(TokenKind::Equal)) param.default_value = parse_expression();
      // The default ordering rule applies only before `*`; keyword-only parameters may omit
      // defaults in any order.
      if (!seen_star) {
        if (param.default_value != nullptr) {
          seen_default = true;
        } else if (seen_default) {
          fail_range(param.name.range, "Parameter without a default follows parameter with a default");
        }
      }
      // Any named parameter satisfies a pending bare `*`.
      bare_star_pending = false;
      parameters_.push(param);
    }
    if (!accept(TokenKind::Comma)) break;
  }
  // Catches a bare `*` at the end, e.g. `def f(a, *)`.
  if (bare_star_pending) fail_at(token(), "Named parameters must follow bare '*'");
  return parameters_.take(mark, arena_);
}

// Parts are joined with `.`. When every dot directly touches its neighbours, the name is a slice
// of the source text. Otherwise the joined text is copied into the arena, so `a . b` still yields
// "a.b". The range spans from the first to the last part either way.
Identifier Parser::parse_dotted_name() {
  const Identifier first = expect_name();
  if (!at(TokenKind::Dot)) return first;
  bool contiguous = true;
  uint32_t end = first.range.end;
  std::string joined(first.text);
  while (at(TokenKind::Dot)) {
    const Token dot = advance();
    const Identifier part = expect_name();
    contiguous = contiguous && dot.start == end && part.range.start == dot.end;
    end = part.range.end;
    joined += '.';
    joined += part.text;
  }
  const text::ByteRange range{first.range.start, end};
  if (contiguous) return {text_.substr(range.start, range.end - range.start), range};
  return {arena_.copy_text(joined), range};
}

const Stmt* Parser::parse_import() {
  const uint32_t start = advance().start;
  const size_t mark = aliases_.mark();
  do {
    Alias alias;
    alias.name = parse_dotted_name();
    // Each alias may rename one dotted module with `as`.
    if (accept(TokenKind::KwAs)) alias.asname = expect_name();
    alias.range = {alias.name.range.start, last_end_};
    aliases_.push(alias);
  } while (accept(TokenKind::Comma));
  return make_stmt({start, last_end_}, Import{aliases_.take(mark, arena_)});
}

const Stmt* Parser::parse_from_import() {
  const uint32_t start = advance().start;
  uint32_t level = 0;
  // Relative level counts the leading dots. An Ellipsis token counts three, so `....x` read as
  // `...` and `.` gives level 4.
  for (;;) {
    if (accept(TokenKind::Dot)) {
      level += 1;
    } else if (accept(TokenKind::Ellipsis)) {
      level += 3;
    } else {
      break;
    }
  }
  std::optional<Identifier> module;
  // The module may be omitted only for a relative import directly followed by `import`, as in
  // `from . import x`.
  if (level == 0 || !at(TokenKind::KwImport)) module = parse_dotted_name();
  expect(TokenKind::KwImport);
  const size_t mark = aliases_.mark();
  if (at(TokenKind::Star)) {
    const Token star = advance();
    // `*` is stored as an alias whose name is the star's own text, with no asname.
    aliases_.push({{token_text(star), star.range()}, std::nullopt, star.range()});
  } else {
    const bool parenthesized = accept(TokenKind::LPar);
    do {
      // With parentheses a trailing comma is allowed, but at least one name is required.
      if (parenthesized && at(TokenKind::RPar) && aliases_.count_since(mark) > 0) break;
      Alias alias;
      alias.name = expect_name();
      if (accept(TokenKind::KwAs)) alias.asname = expect_name();
      alias.range = {alias.name.range.start, last_end_};
      aliases_.push(alias);
    } while (accept(TokenKind::Comma));
    if (parenthesized) expect(TokenKind::RPar);
  }
  return make_stmt({start, last_end_}, ImportFrom{module, aliases_.take(mark, arena_), level});
}

const Stmt* Parser::parse_type_alias() {
  const uint32_t start = advance().start;
  const Identifier name = expect_name();
  // The alias name is wrapped as a Name expression for the TypeAlias node.
  const Expr* name_expr = make_expr(name.range, Name{name.text});
  const auto type_params = at(TokenKind::LSqb) ? parse_type_params() : std::span<const TypeParam>{};
  expect(TokenKind::Equal);
  const Expr* value = parse_expression();
  return make_stmt({start, last_end_}, TypeAlias{name_expr, type_params, value});
}

bool Parser::at_match_statement() const {
  // `match` starts a match statement only when its logical line ends with ":" (and then a
  // block); otherwise it is a name (`match = re.match(...)`, `match(x)`).
  if (!at_name("match")) return false;
  const TokenKind next = kind_at(1);
  // Immediately after `match`, a `:`, `=` or newline means it is used as a name.
  if (next == TokenKind::Colon || next == TokenKind::Equal || next == TokenKind::Newline) return false;
  // Scans to the end of the logical line. `match x:` ends with a colon before the newline and is a
  // match statement; `match(x)` ends with `)` and is not.
  for (size_t ahead = 1;; ++ahead) {
    const TokenKind k = kind_at(ahead);
    if (k == TokenKind::Newline) return kind_at(ahead - 1) == TokenKind::Colon;
    if (k == TokenKind::EndMarker || k == TokenKind::Error) return false;
  }
}

const Stmt* Parser::parse_match() {
  const uint32_t start = advance().start;
  // The match statement itself counts one nesting level; each case body adds its own through
  // parse_block.
  DepthGuard guard(*this);
  // The subject may be a list with starred and named elements, e.g. `match a, *b:`.
  const Expr* subject = parse_expression_list(ListElement::StarNamedExpression);
  expect(TokenKind::Colon);
  expect(TokenKind::Newline);
  expect(TokenKind::Indent);
  const size_t mark = cases_.mark();
  // Every line of the indented body must start with the soft keyword `case`; a guard follows `if`
  // and is a named expression.
  while (!at(TokenKind::Dedent)) {
    if (!at_name("case")) fail_expected("'case'");
    const uint32_t case_start = advance().start;
    const Pattern* pattern = parse_patterns();
    const Expr* guard_expr = accept(TokenKind::KwIf) ? parse_named_expression() : nullptr;
    const StmtList body = parse_block();
    cases_.push({pattern, guard_expr, body, {case_start, last_end_}});
  }
  // Consumes the Dedent that ends the case list.
  advance();
  return make_stmt({start, last_end_}, Match{subject, cases_.take(mark, arena_)});
}

}  // namespace marvolt::python::detail
