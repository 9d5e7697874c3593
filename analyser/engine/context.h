// The analysis state of one function body: which local names hold which frames and of which
// library, which names are assigned at all, the schemas and module symbols in view, the join
// aliases, the names hidden by the comprehension being evaluated, and the three logs that
// navigation reads after the walk. Every engine operation takes this context by reference.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/model/frame.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/ranges.h"
#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// The deepest the statement walk and the expression evaluator recurse into one function's syntax
// (statements and expressions counted together, across nested function bodies and evaluated
// user functions). Beyond it a statement is not walked and an expression yields no frame, so
// that a flat chain of 100,000 operators or method calls, which the parser builds as a tree
// 100,000 levels deep, cannot exhaust the stack. A level costs a few stack frames (a few
// kilobytes under the sanitizers), and real code, whose brackets the parser already limits to
// 200 levels, stays far below it.
inline constexpr uint32_t MAX_WALK_DEPTH = 256;

// A frame as a navigation log holds it: one copy shared by the entries logged on an equal frame,
// so a long walk on a wide frame keeps its logs small. Reads as the frame itself; two are equal
// when their frames are.
struct LoggedFrame {
  std::shared_ptr<const model::FrameShape> shape;  // never null
  operator const model::FrameShape&() const { return *shape; }  // NOLINT(google-explicit-constructor)
  friend bool operator==(const LoggedFrame& a, const LoggedFrame& b) { return *a.shape == *b.shape; }
  friend bool operator==(const LoggedFrame& a, const model::FrameShape& b) { return *a.shape == b; }
};

// How a column name is read. Spark reads a reference as a path: "a.b" is the field b of the
// struct column a, and backticks quote a segment that holds dots. pandas has no struct paths: a
// label is one whole name, dots and backticks included ("G.1" is how read_csv names a repeated
// header, "address.city" how json_normalize names a nested field).
enum class LabelReading : uint8_t { Path, WholeName };

// WholeName for a pandas frame; Path for Spark and for a frame of unknown library, as before
// the libraries were told apart.
LabelReading label_reading(std::optional<model::FrameDialect> dialect);

// A column name looked up in a frame, found or not.
struct ColumnReference {
  LoggedFrame frame;        // the frame as it was when the name was looked up
  std::string name;         // as written (a dotted path stays whole)
  text::ByteRange range;   // the naming expression: a whole string literal (quotes and prefix
                           // included), or an attribute's identifier
  // For `alias.column` resolved through a join alias, `frame` being the alias's frame: the
  // column part. Empty for every other reference, whose column is the whole name.
  std::optional<std::string> aliased_column;
  LabelReading reading = LabelReading::Path;  // how the check read `name`
  bool operator==(const ColumnReference&) const = default;
};

// The column a reference looks up on its frame: the part after a join alias, else the whole
// name (which may still be a path into nested columns).
std::string_view referenced_column(const ColumnReference& reference);

// A plain name bound to a frame by an assignment, an annotated assignment or a with target.
struct BindingSite {
  LoggedFrame frame;
  std::string name;
  text::ByteRange range;  // the bare identifier of the target
  bool operator==(const BindingSite&) const = default;
};

// A call whose value is a frame (a method call the dispatcher answered with a frame, or a call of
// a generic module function).
struct ExpressionFrame {
  LoggedFrame frame;
  text::ByteRange range;  // the whole call expression
  bool operator==(const ExpressionFrame&) const = default;
};

// The frame a function's return annotation promises, and the library of that annotation
// (Pandas for a PandasFrame head, else Spark).
struct DeclaredReturn {
  model::FrameShape shape;
  model::FrameDialect dialect = model::FrameDialect::Spark;
  bool operator==(const DeclaredReturn&) const = default;
};

// Ordered containers keep every walk over them deterministic; names are owned copies.
using NameSet = std::set<std::string, std::less<>>;
template <class V>
using NameMap = std::map<std::string, V, std::less<>>;

struct AnalysisContext {
  // The frame each local name is known to hold. Replaced by a later frame; removed when the name
  // is assigned a value that gives none (it then moves to `unknown_values`).
  NameMap<model::FrameShape> bindings;
  // Local names whose last assignment gave no frame: they hold a value of which nothing is known,
  // which hides a module variable of the same name as Python's local scope does.
  NameSet unknown_values;
  // The library of bound names whose library is known; no entry means unknown.
  NameMap<model::FrameDialect> dialects;
  // Names whose frame descends from the deprecated `DataFrame` annotation spelling; frames reached
  // from them are exempt from the cross-dialect check.
  NameSet legacy_alias_names;
  // Names known to hold an instance of a module class: name -> class name.
  NameMap<std::string> instance_classes;
  // The schemas in view for the file and its module symbols. Never null; both outlive the context.
  const model::SchemaTable* schemas = nullptr;
  const model::ModuleSymbols* module_symbols = nullptr;
  // Frames named so far by `frame.alias('name')`.
  NameMap<model::FrameShape> join_aliases;
  // Every name bound anywhere in the function so far (parameters, targets of every kind,
  // except-handler names, nested function and class names).
  NameSet assigned_names;
  // Navigation logs, appended in walk order and never shortened, while `keeps_logs` holds.
  std::vector<ColumnReference> column_references;
  std::vector<BindingSite> binding_sites;
  std::vector<ExpressionFrame> expression_frames;
  // The target names of the comprehensions being evaluated; such a name hides any frame.
  NameSet comprehension_names;
  // Nesting of function-on-frame evaluation: 0 in a function context, parent + 1 in a child.
  uint32_t depth = 0;
  // Current recursion depth of the walk over syntax (see MAX_WALK_DEPTH). A context made for a
  // body walked inside another walk starts with the caller's value (new_child_context).
  uint32_t walk_nesting = 0;
  // Bytes of user-function bodies evaluated on a frame so far for the walked top-level function:
  // one count shared by its context and every context made on its behalf (see
  // MAX_EVALUATED_BODY_BYTES).
  std::shared_ptr<uint32_t> evaluated_body_bytes = std::make_shared<uint32_t>(0);
  // Whether the navigation logs are recorded. A walk whose logs no one reads (a body evaluated on
  // a frame, a nested function) records none.
  bool keeps_logs = true;
  // The frames logged last, newest first: an entry on a frame equal to one of them shares its
  // copy, so a chain of thousands of steps on a frame of thousands of columns does not copy
  // millions of columns.
  std::vector<std::shared_ptr<const model::FrameShape>> recent_logged_frames;
  // How the column names met now are read: set for the frame operation being checked
  // (LabelReadingScope), so that every check under it reads the names of its frame's library.
  LabelReading labels = LabelReading::Path;
};

// The context of one function body: every map, set and log empty, depth 0, the given table and
// symbols (both must outlive the context). Each named entry of `params` (the return annotation
// has no name and is skipped) whose annotation gives a frame is bound with its dialect (Pandas
// for a pandas annotation, else Spark) and, for the deprecated spelling, marked legacy: a schema
// name gives Declared of that schema (nothing when unknown), a schema expression gives its
// resolution (possibly nothing), a bare or unsupported annotation gives nothing. Then every
// parameter name of `def` (starred ones included) becomes an assigned name, and a parameter
// annotated with the plain name of a module class is recorded as an instance of that class.
// Does not walk the body.
AnalysisContext new_function_context(const python::FunctionDef& def, std::span<const model::AnnotatedParam> params,
                                     const model::SchemaTable& schemas, const model::ModuleSymbols& symbols);

// The frame a frame annotation declares: a schema name gives Declared of that schema (none when
// the table has no such schema), a schema expression its resolution (possibly none), a bare or
// unsupported annotation none.
std::optional<model::FrameShape> annotation_frame(const model::FrameAnnotation& annotation,
                                                  const model::SchemaTable& schemas);

// The library a frame annotation names: Pandas for a PandasFrame head, else Spark.
model::FrameDialect annotation_dialect(const model::FrameAnnotation& annotation);

// An empty context for a body walked on behalf of `parent`: the parent's table, symbols, depth,
// walk nesting and count of evaluated body bytes; every map, set and log empty, and no logs kept.
// Callers that evaluate a user function on a frame raise `depth` by one themselves.
AnalysisContext new_child_context(const AnalysisContext& parent);

// Binds `name` to `shape` (dropping an earlier frame or unknown value), records the dialect or
// removes the recorded one when `dialect` is empty, clears the legacy mark (callers that want it
// add it again after the call) and adds the name to the assigned names.
void scope_bind(AnalysisContext& ctx, std::string_view name, model::FrameShape shape,
                std::optional<model::FrameDialect> dialect);

// The name now holds a value of which nothing is known, as after `df = helper(df)` with a helper
// that gives no frame: its frame, recorded library and legacy mark are dropped, a module variable
// of that name is hidden, and the name becomes an assigned name. Keeping the old frame would
// report the columns such a helper adds as missing.
void scope_bind_unknown(AnalysisContext& ctx, std::string_view name);

// scope_bind_unknown of every plain name of an assignment target (collect_target_names).
void scope_bind_unknown_targets(AnalysisContext& ctx, const python::Expr& target);

// A copy of the frame `name` holds: none for a comprehension name; else the local binding; else
// none for a name that holds an unknown value (scope_bind_unknown); else, for a module-level
// variable annotated Head[Arg], Declared of the schema named Arg (none when
// the table has no such schema); else none.
std::optional<model::FrameShape> scope_get_value(const AnalysisContext& ctx, std::string_view name);

// The library of the frame `name` holds: empty for a comprehension name; the recorded library of
// a local binding (empty when none is recorded); for a name that reads a module variable
// (module_variable_in_view), the library its head declares (declared_dialect); else empty.
std::optional<model::FrameDialect> binding_dialect(const AnalysisContext& ctx, std::string_view name);

// The module variable a plain name reads in the body, as scope_get_value reads it: null for a
// comprehension name, a name the body bound to a frame or to an unknown value, and a name that
// the module symbols do not hold as a variable.
const model::AnnotatedVariable* module_variable_in_view(const AnalysisContext& ctx, std::string_view name);

// The class attribute `Class.attr` reads: the owner a plain name, and (owner, attr) a class
// attribute of the module symbols whose argument names a schema of the table; null otherwise.
const model::AnnotatedVariable* class_attribute_in_view(const python::Attribute& attribute,
                                                        const AnalysisContext& ctx);

// The module function that a call with a plain-name callee calls; null for any other callee, a
// name that the body assigns (it hides the module's function) and a name the module does not define.
const model::FunctionSymbol* called_module_function(const python::Call& call, const AnalysisContext& ctx);

// The module class whose instance `expr` is: a plain name (not hidden by a comprehension)
// recorded in `ctx.instance_classes`; or `receiver.method(...)` where the receiver is an instance
// of a module class C that has `method`, whose return annotation is the string 'C', the name C
// or the name Self. Anything else: none. The view is valid until the context's
// instance_classes next change.
std::optional<std::string_view> expr_class_name(const python::Expr& expr, const AnalysisContext& ctx);

// The library a declaration's head word names: Pandas for PandasFrame, Spark for SparkFrame and
// the deprecated DataFrame; empty for any other word (`Optional[Orders]` names no library).
std::optional<model::FrameDialect> declared_dialect(std::string_view head);

bool is_comprehension_name(const AnalysisContext& ctx, std::string_view name);
bool is_assigned_name(const AnalysisContext& ctx, std::string_view name);

// Appends the plain names an assignment or comprehension target binds, in written order: a name;
// what a starred target stars; each element of a list or tuple target, recursively. Attributes,
// subscripts and every other expression bind nothing.
void collect_target_names(const python::Expr& target, std::vector<std::string_view>& names);

// Adds the plain names of an assignment target (collect_target_names) to the assigned names.
void mark_assigned_targets(AnalysisContext& ctx, const python::Expr& target);

// Append to the navigation logs when the context keeps them (keeps_logs); otherwise nothing.
void log_column_reference(AnalysisContext& ctx, const model::FrameShape& frame, std::string_view name,
                          text::ByteRange range, std::optional<std::string> aliased_column = std::nullopt);
void log_binding_site(AnalysisContext& ctx, const model::FrameShape& frame, std::string_view name,
                      text::ByteRange range);
void log_expression_frame(AnalysisContext& ctx, const model::FrameShape& frame, text::ByteRange range);

// Records `frame.alias(name)`: the alias now names `shape`, dropping an earlier frame.
void register_join_alias(AnalysisContext& ctx, std::string_view alias, model::FrameShape shape);

// The registered alias names in ascending byte order (a prefix sorts first).
std::vector<std::string> sorted_alias_names(const AnalysisContext& ctx);

// Counts one level of recursion of the walk over syntax for as long as it lives. `entered()` is
// false when the level would exceed MAX_WALK_DEPTH; the caller then does nothing and yields no
// result. Every recursive walk of the engine over a function's syntax holds one per level: on the
// context's own count, or, for a walk that only reads the context, on a count of its own seeded
// with ctx.walk_nesting.
class WalkNesting {
 public:
  explicit WalkNesting(AnalysisContext& ctx) : WalkNesting(ctx.walk_nesting) {}
  explicit WalkNesting(uint32_t& nesting) : nesting_(nesting), entered_(nesting < MAX_WALK_DEPTH) {
    if (entered_) ++nesting_;
  }
  WalkNesting(const WalkNesting&) = delete;
  WalkNesting& operator=(const WalkNesting&) = delete;
  ~WalkNesting() {
    if (entered_) --nesting_;
  }
  bool entered() const { return entered_; }

 private:
  uint32_t& nesting_;
  bool entered_;
};

// The type of the column `name` names on `frame`, read as ctx.labels says (lookup_column_path
// or lookup_column_label); empty for unknown.
std::optional<model::ColumnType> lookup_column(const AnalysisContext& ctx, const model::FrameShape& frame,
                                               std::string_view name);

// Reads column names as `reading` says for as long as it lives, then as before. A frame operation
// holds one for its receiver's library while it checks its arguments; an operation on another
// frame nested in those arguments holds its own.
class LabelReadingScope {
 public:
  LabelReadingScope(AnalysisContext& ctx, LabelReading reading) : ctx_(ctx), before_(ctx.labels) {
    ctx.labels = reading;
  }
  LabelReadingScope(const LabelReadingScope&) = delete;
  LabelReadingScope& operator=(const LabelReadingScope&) = delete;
  ~LabelReadingScope() { ctx_.labels = before_; }

 private:
  AnalysisContext& ctx_;
  LabelReading before_;
};

}  // namespace marvolt::engine
