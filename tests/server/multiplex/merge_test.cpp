#include "server/multiplex/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace marvolt::multiplex {
namespace merge_test {
namespace {

using nlohmann::json;

// The documents the test pretends the child holds rewritten: a ".mrv" file and a ".py" file the
// editor opened. "file:///lib/os.py" is a file the child read from disk by itself.
bool rewritten(std::string_view uri) {
  // std::less<> makes the set transparent, so contains can look up a string_view without building
  // a std::string.
  static const std::set<std::string, std::less<>> open = {"file:///p/a.mrv", "file:///p/b.py"};
  return open.contains(uri);
}

// Flags malformed row text as a failure first; parsing with exceptions off then yields a discarded
// value rather than throwing, so one bad row does not stop the others.
json parse(const char* text) {
  EXPECT_TRUE(json::accept(text)) << text;
  return json::parse(text, nullptr, false);
}

// One table row: a trace name, the LSP method, then the own result, the child result and the
// wanted merge, each as JSON text in which "null" means no result.
struct Case {
  const char* name;
  const char* method;
  const char* own;
  const char* child;
  const char* want;
};


// # stringizes each argument, so RANGE(-1, 0, 25, 0) puts a literal -1 into the text and rows can
// feed lines no Position should hold.
#define RANGE(a, b, c, d) \
  "{\"start\": {\"line\": " #a ", \"character\": " #b "}, \"end\": {\"line\": " #c ", \"character\": " #d "}}"

const Case HOVER_CASES[] = {
    {"both texts join under a rule, own range wins", "textDocument/hover",
     R"({"contents": {"kind": "markdown", "value": "own"}, "range": )" RANGE(1, 0, 1, 3) "}",
     R"({"contents": {"kind": "markdown", "value": "child"}, "range": )" RANGE(22, 0, 22, 3) "}",
     R"({"contents": {"kind": "markdown", "value": "own\n\n---\n\nchild"}, "range": )" RANGE(1, 0, 1, 3) "}"},
    {"own without range takes the shifted child range", "textDocument/hover",
     R"({"contents": {"kind": "markdown", "value": "own"}})",
     R"({"contents": "child", "range": )" RANGE(30, 1, 30, 4) "}",
     R"({"contents": {"kind": "markdown", "value": "own\n\n---\n\nchild"}, "range": )" RANGE(9, 1, 9, 4) "}"},
    {"child alone loses a range inside the stub", "textDocument/hover", "null",
     R"({"contents": "child", "range": )" RANGE(3, 0, 3, 2) "}", R"({"contents": "child"})"},
    {"range from the prefix into the document is removed", "textDocument/hover", "null",
     R"({"contents": "child", "range": )" RANGE(20, 0, 22, 2) "}", R"({"contents": "child"})"},
    {"schema hover stands alone", "textDocument/hover",
     R"({"contents": {"kind": "markdown", "value": "**schema** Orders"}})", R"({"contents": "child"})",
     R"({"contents": {"kind": "markdown", "value": "**schema** Orders"}})"},
    {"own alone when the child is silent", "textDocument/hover",
     R"({"contents": {"kind": "markdown", "value": "own"}})", "null",
     R"({"contents": {"kind": "markdown", "value": "own"}})"},
    {"empty child text counts as none", "textDocument/hover",
     R"({"contents": {"kind": "markdown", "value": "own"}})", R"({"contents": []})",
     R"({"contents": {"kind": "markdown", "value": "own"}})"},
    {"neither text gives null", "textDocument/hover", "null", R"({"contents": ""})", "null"},
    {"array and marked string flatten", "textDocument/hover", R"({"contents": "own"})",
     R"({"contents": ["text", {"language": "python", "value": "x: int"}]})",
     R"({"contents": {"kind": "markdown", "value": "own\n\n---\n\ntext\n\n```python\nx: int\n```"}})"},
};

// For an editor that shows no Markdown the own hover is plain text: the merge keeps that kind and
// writes no fence around a child's marked string; the child's own kind does not matter.
const Case PLAIN_TEXT_HOVER_CASES[] = {
    {"a plain child joins as plain text", "textDocument/hover",
     R"({"contents": {"kind": "plaintext", "value": "column a"}})",
     R"({"contents": {"kind": "plaintext", "value": "a: int"}, "range": )" RANGE(22, 0, 22, 3) "}",
     R"({"contents": {"kind": "plaintext", "value": "column a\n\n---\n\na: int"}, "range": )" RANGE(1, 0, 1, 3) "}"},
    {"a marked string in a language loses its fence", "textDocument/hover",
     R"({"contents": {"kind": "plaintext", "value": "column a"}})",
     R"({"contents": ["text", {"language": "python", "value": "x: int"}]})",
     R"({"contents": {"kind": "plaintext", "value": "column a\n\n---\n\ntext\n\nx: int"}})"},
    {"a markdown child still joins under the own kind", "textDocument/hover",
     R"({"contents": {"kind": "plaintext", "value": "column a"}})",
     R"({"contents": {"kind": "markdown", "value": "child"}})",
     R"({"contents": {"kind": "plaintext", "value": "column a\n\n---\n\nchild"}})"},
    {"a plain schema hover stands alone", "textDocument/hover",
     R"({"contents": {"kind": "plaintext", "value": "schema Orders\n"}})", R"({"contents": "child"})",
     R"({"contents": {"kind": "plaintext", "value": "schema Orders\n"}})"},
    {"the markdown heading is no plain schema hover", "textDocument/hover",
     R"({"contents": {"kind": "plaintext", "value": "**schema** x"}})", R"({"contents": "child"})",
     R"({"contents": {"kind": "plaintext", "value": "**schema** x\n\n---\n\nchild"}})"},
    {"the child alone is kept as it came", "textDocument/hover", "null",
     R"({"contents": {"kind": "plaintext", "value": "a: int"}})",
     R"({"contents": {"kind": "plaintext", "value": "a: int"}})"},
};

const Case COMPLETION_CASES[] = {
    {"plain list, own first", "textDocument/completion", R"([{"label": "a"}])",
     R"({"isIncomplete": false, "items": [{"label": "b"}]})", R"([{"label": "a", "sortText": " 0"}, {"label": "b"}])"},
    {"incomplete list keeps its form", "textDocument/completion", R"([{"label": "a"}])",
     R"({"isIncomplete": true, "items": [{"label": "b"}]})",
     R"({"isIncomplete": true, "items": [{"label": "a", "sortText": " 0"}, {"label": "b"}]})"},
    {"expired request gives the own items", "textDocument/completion", R"([{"label": "a"}])", "null",
     R"([{"label": "a", "sortText": " 0"}])"},
    {"nothing at all is an empty array", "textDocument/completion", "null", "null", "[]"},
    {"child edits move back", "textDocument/completion", "[]",
     R"([{"label": "b", "textEdit": {"range": )" RANGE(25, 1, 25, 3) R"(, "newText": "b"},
        "additionalTextEdits": [{"range": )" RANGE(23, 0, 23, 0) R"(, "newText": "import b\n"}]}])",
     R"([{"label": "b", "textEdit": {"range": )" RANGE(4, 1, 4, 3) R"(, "newText": "b"},
        "additionalTextEdits": [{"range": )" RANGE(2, 0, 2, 0) R"(, "newText": "import b\n"}]}])"},
    {"insert and replace ranges move back", "textDocument/completion", "[]",
     R"([{"label": "b", "textEdit": {"insert": )" RANGE(25, 1, 25, 2) R"(, "replace": )" RANGE(25, 1, 25, 3) R"(, "newText": "b"}}])",
     R"([{"label": "b", "textEdit": {"insert": )" RANGE(4, 1, 4, 2) R"(, "replace": )" RANGE(4, 1, 4, 3) R"(, "newText": "b"}}])"},
    {"auto-import beside the stub import lands at the document start", "textDocument/completion", "[]",
     R"([{"label": "zlib", "additionalTextEdits": [{"range": )" RANGE(1, 87, 1, 87) R"(, "newText": "\nimport zlib"},
        {"range": )" RANGE(1, 0, 1, 0) R"(, "newText": "import os\n"}]}])",
     R"([{"label": "zlib", "additionalTextEdits": [{"range": )" RANGE(0, 0, 0, 0) R"(, "newText": "import zlib\n"},
        {"range": )" RANGE(0, 0, 0, 0) R"(, "newText": "import os\n"}]}])"},
    {"edits that would rewrite stub text are dropped, the item stays", "textDocument/completion", "[]",
     R"([{"label": "b", "textEdit": {"range": )" RANGE(20, 0, 21, 2) R"(, "newText": "b"},
        "additionalTextEdits": [{"range": )" RANGE(4, 0, 4, 5) R"(, "newText": "x"},
        {"range": )" RANGE(4, 3, 4, 3) R"(, "newText": "mid-line"}, 7]}])",
     R"([{"label": "b", "additionalTextEdits": [7]}])"},
};

const Case LOCATION_CASES[] = {
    {"child location moves back", "textDocument/definition", "null",
     R"({"uri": "file:///p/a.mrv", "range": )" RANGE(25, 2, 25, 5) "}",
     R"([{"uri": "file:///p/a.mrv", "range": )" RANGE(4, 2, 4, 5) "}]"},
    {"rewritten .py document moves back too", "textDocument/definition", "null",
     R"([{"uri": "file:///p/b.py", "range": )" RANGE(21, 0, 21, 1) "}]",
     R"([{"uri": "file:///p/b.py", "range": )" RANGE(0, 0, 0, 1) "}]"},
    {"a file the child read itself keeps its lines", "textDocument/definition", "null",
     R"([{"uri": "file:///lib/os.py", "range": )" RANGE(10, 0, 10, 4) "}]",
     R"([{"uri": "file:///lib/os.py", "range": )" RANGE(10, 0, 10, 4) "}]"},
    {"a stub location is the document start", "textDocument/definition", "null",
     R"([{"uri": "file:///p/a.mrv", "range": )" RANGE(15, 6, 15, 16) "}]",
     R"([{"uri": "file:///p/a.mrv", "range": )" RANGE(0, 0, 0, 0) "}]"},
    {"same uri and start as an own location is dropped", "textDocument/definition",
     R"({"uri": "file:///p/a.mrv", "range": )" RANGE(4, 2, 4, 5) "}",
     R"([{"uri": "file:///p/a.mrv", "range": )" RANGE(25, 2, 25, 9) R"(}, {"uri": "file:///p/a.mrv", "range": )" RANGE(26, 0, 26, 1) "}]",
     R"([{"uri": "file:///p/a.mrv", "range": )" RANGE(4, 2, 4, 5) R"(}, {"uri": "file:///p/a.mrv", "range": )" RANGE(5, 0, 5, 1) "}]"},
    {"another spelling of an own location's uri is the same place", "textDocument/references",
     R"([{"uri": "file:///lib/jobs+etl.py", "range": )" RANGE(1, 0, 1, 1) "}]",
     R"([{"uri": "file:///lib/jobs%2betl.py", "range": )" RANGE(1, 0, 1, 3) R"(}, {"uri": "file:///lib/jobs%2Fetl.py", "range": )" RANGE(1, 0, 1, 3) "}]",
     R"([{"uri": "file:///lib/jobs+etl.py", "range": )" RANGE(1, 0, 1, 1) R"(}, {"uri": "file:///lib/jobs%2Fetl.py", "range": )" RANGE(1, 0, 1, 3) "}]"},
    {"child duplicates among themselves are dropped", "textDocument/references", "null",
     R"([{"uri": "file:///lib/os.py", "range": )" RANGE(1, 0, 1, 1) R"(}, {"uri": "file:///lib/os.py", "range": )" RANGE(1, 0, 1, 7) "}]",
     R"([{"uri": "file:///lib/os.py", "range": )" RANGE(1, 0, 1, 1) "}]"},
    {"location link uses the target range without a selection range", "textDocument/definition", "null",
     R"([{"targetUri": "file:///lib/os.py", "targetRange": )" RANGE(3, 0, 5, 0) R"(, "originSelectionRange": )" RANGE(0, 0, 0, 1) "}]",
     R"([{"uri": "file:///lib/os.py", "range": )" RANGE(3, 0, 5, 0) "}]"},
    {"location link prefers its selection range", "textDocument/definition", "null",
     R"([{"targetUri": "file:///p/a.mrv", "targetRange": )" RANGE(22, 0, 25, 0) R"(, "targetSelectionRange": )" RANGE(22, 4, 22, 7) "}]",
     R"([{"uri": "file:///p/a.mrv", "range": )" RANGE(1, 4, 1, 7) "}]"},
    {"own locations are reduced to uri and range", "textDocument/references",
     R"([{"uri": "file:///p/a.mrv", "range": )" RANGE(1, 0, 1, 1) R"(, "extra": 1}])", "null",
     R"([{"uri": "file:///p/a.mrv", "range": )" RANGE(1, 0, 1, 1) "}]"},
    {"nothing gives null", "textDocument/references", "null", "[]", "null"},
    {"unreadable child line is dropped", "textDocument/definition", "null",
     R"([{"uri": "file:///p/a.mrv", "range": )" RANGE(-1, 0, 25, 0) "}]", "null"},
};

// A non-null own rename comes back as it is, child ignored. Child edits shift in rewritten
// documents and those in the stub are dropped, while other files and operations such as create
// pass through; a child result that is not an object gives null. For prepareRename the own range
// wins, a child range or {range, placeholder} shifts, a range in the stub gives null, and
// {defaultBehavior: true} passes unchanged.
const Case RENAME_CASES[] = {
    {"own rename ignores the child", "textDocument/rename", R"({"changes": {}})",
     R"({"changes": {"file:///p/a.mrv": []}})", R"({"changes": {}})"},
    {"child changes move back; stub edits go; other files stay", "textDocument/rename", "null",
     R"({"changes": {"file:///p/a.mrv": [{"range": )" RANGE(5, 6, 5, 12) R"(, "newText": "N"}, {"range": )" RANGE(30, 0, 30, 3) R"(, "newText": "N"}],
        "file:///lib/os.py": [{"range": )" RANGE(5, 0, 5, 3) R"(, "newText": "N"}]}})",
     R"({"changes": {"file:///p/a.mrv": [{"range": )" RANGE(9, 0, 9, 3) R"(, "newText": "N"}],
        "file:///lib/os.py": [{"range": )" RANGE(5, 0, 5, 3) R"(, "newText": "N"}]}})"},
    {"document changes move back", "textDocument/rename", "null",
     R"({"documentChanges": [{"textDocument": {"uri": "file:///p/b.py", "version": 1}, "edits": [{"range": )" RANGE(22, 0, 22, 3) R"(, "newText": "N"}, {"range": )" RANGE(2, 0, 2, 3) R"(, "newText": "N"}]},
        {"kind": "create", "uri": "file:///p/new.py"}]})",
     R"({"documentChanges": [{"textDocument": {"uri": "file:///p/b.py", "version": 1}, "edits": [{"range": )" RANGE(1, 0, 1, 3) R"(, "newText": "N"}]},
        {"kind": "create", "uri": "file:///p/new.py"}]})"},
    {"child rename that is not an object is null", "textDocument/rename", "null", "[]", "null"},
    {"prepare rename: own wins", "textDocument/prepareRename", RANGE(1, 0, 1, 2), RANGE(30, 0, 30, 2), RANGE(1, 0, 1, 2)},
    {"prepare rename: child range moves back", "textDocument/prepareRename", "null", RANGE(30, 0, 30, 2), RANGE(9, 0, 9, 2)},
    {"prepare rename: child range with placeholder", "textDocument/prepareRename", "null",
     R"({"range": )" RANGE(21, 0, 21, 2) R"(, "placeholder": "x"})", R"({"range": )" RANGE(0, 0, 0, 2) R"(, "placeholder": "x"})"},
    {"prepare rename in the prefix answers null", "textDocument/prepareRename", "null", RANGE(3, 0, 3, 2), "null"},
    {"prepare rename default behaviour passes", "textDocument/prepareRename", "null",
     R"({"defaultBehavior": true})", R"({"defaultBehavior": true})"},
};

// Signature help comes from the child alone, null when the request expired. Highlights shift and
// those in the stub go, as do non-object entries; an empty outcome, or a result that is not an
// array, is null. A method the merge does not handle returns the own result.
const Case OTHER_CASES[] = {
    {"signature help is the child's", "textDocument/signatureHelp", "null", R"({"signatures": []})",
     R"({"signatures": []})"},
    {"signature help expired", "textDocument/signatureHelp", "null", "null", "null"},
    {"highlights move back, prefix ones go", "textDocument/documentHighlight", "null",
     R"([{"range": )" RANGE(22, 0, 22, 1) R"(, "kind": 2}, {"range": )" RANGE(2, 0, 2, 1) R"(}, 5])",
     R"([{"range": )" RANGE(1, 0, 1, 1) R"(, "kind": 2}])"},
    {"highlights all in the prefix are null", "textDocument/documentHighlight", "null",
     R"([{"range": )" RANGE(2, 0, 2, 1) "}]", "null"},
    {"highlights not an array are null", "textDocument/documentHighlight", "null", "{}", "null"},
    {"unknown method keeps the own result", "textDocument/declaration", R"({"own": 1})", R"({"child": 1})",
     R"({"own": 1})"},
};

// The stub's line 2 is "def _MarvoltMethod(...": the name stands at characters 4 to 18.
const Case STUB_NAME_CASES[] = {
    {"completion items naming a private name go, in every field", "textDocument/completion",
     R"([{"label": "a", "kind": 5}])",
     R"([{"label": "_MarvoltAny"}, {"label": "x", "insertText": "_MarvoltMethod"}, {"label": "y", "filterText": "_MarvoltM"},
        {"label": "z", "detail": "def _MarvoltMethod"}, {"label": "w", "textEdit": {"range": )" RANGE(22, 0, 22, 1) R"(, "newText": "_MarvoltAny"}},
        {"label": "keep"}])",
     R"([{"label": "a", "kind": 5, "sortText": " 0"}, {"label": "keep"}])"},
    {"a completion list object keeps its other items", "textDocument/completion", "null",
     R"({"isIncomplete": true, "items": [{"label": "_MarvoltMethod"}, {"label": "keep"}]})",
     R"({"isIncomplete": true, "items": [{"label": "keep"}]})"},
    {"a hover naming a private name counts as no child hover", "textDocument/hover",
     R"({"contents": {"kind": "markdown", "value": "own"}})",
     R"({"contents": {"kind": "markdown", "value": "(function) def _MarvoltMethod(*_args: _MarvoltAny) -> _MarvoltAny"}})",
     R"({"contents": {"kind": "markdown", "value": "own"}})"},
    {"such a hover alone gives null", "textDocument/hover", "null",
     R"({"contents": ["x", {"language": "python", "value": "_MarvoltAny"}]})", "null"},
    {"signatures naming a private name go; the active one follows", "textDocument/signatureHelp", "null",
     R"({"signatures": [{"label": "_MarvoltMethod(*_args) -> None"}, {"label": "f(a) -> None"}], "activeSignature": 1, "activeParameter": 0})",
     R"({"signatures": [{"label": "f(a) -> None"}], "activeSignature": 0, "activeParameter": 0})"},
    {"a dropped active signature gives the first kept", "textDocument/signatureHelp", "null",
     R"({"signatures": [{"label": "f(a) -> None"}, {"label": "g", "parameters": [{"label": "x: _MarvoltAny"}]}], "activeSignature": 1})",
     R"({"signatures": [{"label": "f(a) -> None"}], "activeSignature": 0})"},
    {"no signature left gives null", "textDocument/signatureHelp", "null",
     R"({"signatures": [{"label": "_MarvoltMethod() -> None"}], "activeSignature": 0})", "null"},
    {"highlights of a private name give null", "textDocument/documentHighlight", "null",
     R"([{"range": )" RANGE(2, 4, 2, 18) R"(}, {"range": )" RANGE(25, 0, 25, 3) R"(}])", "null"},
    {"highlights of a public stub name keep the document's", "textDocument/documentHighlight", "null",
     R"([{"range": )" RANGE(2, 0, 2, 3) R"(}, {"range": )" RANGE(25, 0, 25, 3) R"(}])",
     R"([{"range": )" RANGE(4, 0, 4, 3) R"(}])"},
};

// Runs each row with the rewritten predicate; SCOPED_TRACE tags any failure with the row's name
// and the dump shows what came back.
template <size_t N>
void run_cases(const Case (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json got = merge_child_response(c.method, parse(c.own), parse(c.child), rewritten);
    EXPECT_EQ(got, parse(c.want)) << got.dump();
  }
}

TEST(MergeChildResponse, Hover) { run_cases(HOVER_CASES); }
// Own hovers in plaintext: the child joins under that kind without code fences, the plain "schema
// Orders" hover stands alone while a plaintext "**schema** x" still joins the child, and a lone
// child hover keeps its own kind.
TEST(MergeChildResponse, PlainTextHover) { run_cases(PLAIN_TEXT_HOVER_CASES); }
TEST(MergeChildResponse, Completion) { run_cases(COMPLETION_CASES); }
TEST(MergeChildResponse, Locations) { run_cases(LOCATION_CASES); }
TEST(MergeChildResponse, RenameAndPrepareRename) { run_cases(RENAME_CASES); }
TEST(MergeChildResponse, SignatureHelpHighlightAndOthers) { run_cases(OTHER_CASES); }
TEST(MergeChildResponse, StubPrivateNamesLeftOut) { run_cases(STUB_NAME_CASES); }

// Editors that sort by sortText (the label where there is none), byte for byte, must still show
// the own items first and in their order.
TEST(MergeChildResponse, OwnCompletionItemsSortFirstInTheirOrder) {
  // Each row gives how many own items to build, a child result, and the key the first own item
  // must get so it sorts below every child key.
  struct Case {
    const char* name;
    size_t own_count;
    const char* child;
    const char* first_own_sort_text;
  };
  // Own keys are a blank and a zero-padded index; the blank is 0x20, below digits, letters and "!"
  // (0x21). As the rows show, a child key opening with blanks or a byte under 0x20 has that
  // opening copied, so "  \t0zz" gives "  \t 0", whose fourth byte 0x20 sorts under '0'. Twelve
  // items take two digits so that " 10" cannot sort before " 2".
  const Case cases[] = {
      {"pyright's keys", 3, R"([{"label": "Orders", "sortText": "09.9999.Orders"}, {"label": "abs", "sortText": "00.0000.abs"}])",
       " 0"},
      {"labels where the child gives no sortText", 2, R"([{"label": "!bang"}, {"label": "Apple"}, {"label": "_x"}])", " 0"},
      {"a child key that starts with blanks", 2, R"([{"label": "x", "sortText": "  \t0zz"}, {"label": "y", "sortText": "1"}])",
       "  \t 0"},
      {"a key below the blank is kept before it", 1, R"([{"label": "x", "sortText": "\u0001a"}])", "\x01 0"},
      {"a non-ASCII child key", 2, R"([{"label": "\u00e9t\u00e9"}])", " 0"},
      {"twelve own items take two digits", 12, R"([{"label": "a", "sortText": "0"}])", " 00"},
      {"no child items", 2, "[]", " 0"},
      {"a list object", 2, R"({"isIncomplete": true, "items": [{"label": "z", "sortText": "0"}]})", " 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json own = json::array();
    for (size_t i = 0; i < c.own_count; ++i) own.push_back({{"label", "own" + std::to_string(i)}});
    const json merged = merge_child_response("textDocument/completion", own, parse(c.child), rewritten);
    // The merge keeps the list-object form when the child sent one, so the items may sit under
    // "items".
    const json& items = merged.is_array() ? merged : merged["items"];
    // Stops the row before the indexing below could run past the end.
    ASSERT_GE(items.size(), c.own_count);
    EXPECT_EQ(items[0]["sortText"], c.first_own_sort_text);
    std::vector<std::pair<std::string, std::string>> keyed;  // (key, label) as an editor sorts them
    for (const json& item : items) {
      // An editor sorts an item without sortText by its label, so the key falls back the same way.
      const json& key = item.contains("sortText") ? item["sortText"] : item["label"];
      keyed.emplace_back(key.get<std::string>(), item["label"].get<std::string>());
    }
    // std::string compares through char_traits<char>, which orders bytes as unsigned char, so a
    // UTF-8 lead byte such as 0xC3 sorts above the blank; the stable sort keeps equal keys in list
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The first own_count entries after sorting must be exactly own0, own1, ... in build order.
    for (size_t i = 0; i < c.own_count; ++i) EXPECT_EQ(keyed[i].second, "own" + std::to_string(i));
  }
}

// An empty predicate counts no URI as rewritten, so the child's 25:0 stays; the single location
// still comes back wrapped in an array.
TEST(MergeChildResponse, WithoutPredicateNothingCountsAsRewritten) {
  const json got = merge_child_response("textDocument/definition", nullptr,
                                        parse(R"({"uri": "file:///p/a.mrv", "range": )" RANGE(25, 0, 25, 1) "}"), {});
  EXPECT_EQ(got, parse(R"([{"uri": "file:///p/a.mrv", "range": )" RANGE(25, 0, 25, 1) "}]"));
}

TEST(LineAfterPrefix, ReadsOnlyNonNegativeIntegers) {
  struct LineCase {
    const char* name;
    const char* object;
    PrefixLine want;
  };
  const LineCase cases[] = {
      {"21 is document line 0", R"({"start": {"line": 21}})", {true, 0}},
      {"20 is in the prefix", R"({"start": {"line": 20}})", {false, 0}},
      {"fraction", R"({"start": {"line": 25.0}})", {false, 0}},
      {"negative", R"({"start": {"line": -3}})", {false, 0}},
      {"above 32 bits", R"({"start": {"line": 4294967317}})", {false, 0}},
      {"missing", R"({"end": {"line": 30}})", {false, 0}},
      {"text", R"({"start": {"line": "30"}})", {false, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PrefixLine got = line_after_prefix(parse(c.object), "start");
    EXPECT_EQ(got.after_prefix, c.want.after_prefix);
    EXPECT_EQ(got.line, c.want.line);
  }
}

// A range must lie wholly after the stub to shift: 20:7-22:3 is refused and left as it was, while
// 21:7-22:3 becomes 0:7-1:3 with characters untouched.
TEST(ShiftRangeBack, LeavesPartlyPrefixedRangesAlone) {
  json range = parse(RANGE(20, 7, 22, 3));
  EXPECT_FALSE(shift_range_back(range));
  EXPECT_EQ(range, parse(RANGE(20, 7, 22, 3)));
  json inside = parse(RANGE(21, 7, 22, 3));
  EXPECT_TRUE(shift_range_back(inside));
  EXPECT_EQ(inside, parse(RANGE(0, 7, 1, 3)));
}

// Unlike shift_range_back, a start in the stub is pulled to 0:0 rather than refused, so 20:7-22:3
// maps to 0:0-1:3; a range with no end is refused and left untouched.
TEST(MapRangeToDocument, PrefixEndsBecomeTheDocumentStart) {
  json straddling = parse(RANGE(20, 7, 22, 3));
  EXPECT_TRUE(map_range_to_document(straddling));
  EXPECT_EQ(straddling, parse(RANGE(0, 0, 1, 3)));
  json unreadable = parse(R"({"start": {"line": 30, "character": 0}})");
  EXPECT_FALSE(map_range_to_document(unreadable));
  EXPECT_EQ(unreadable, parse(R"({"start": {"line": 30, "character": 0}})"));
}

TEST(ShiftTextEdits, KeepsOnlyEditsThatMap) {
  json edits = parse(R"([{"range": )" RANGE(21, 0, 21, 1) R"(, "newText": "a"}, {"newText": "no range"}, 3,
      {"range": )" RANGE(5, 0, 5, 0) R"(, "newText": "\r\nimport x"}, {"range": )" RANGE(5, 0, 5, 0) R"(, "newText": 1}])");
  shift_text_edits(edits);
  EXPECT_EQ(edits, parse(R"([{"range": )" RANGE(0, 0, 0, 1) R"(, "newText": "a"},
      {"range": )" RANGE(0, 0, 0, 0) R"(, "newText": "import x\r\n"}])"));
  json not_array = parse(R"({"a": 1})");
  shift_text_edits(not_array);
  EXPECT_EQ(not_array, parse(R"({"a": 1})"));
}

// A MarkupContent gives its value whatever its kind, a MarkedString becomes a fence tagged with
// its language, and array parts join with a blank line even when a part is empty; anything without
// text gives the empty string.
TEST(CollectMarkupText, FlattensEveryForm) {
  struct MarkupCase {
    const char* name;
    const char* contents;
    const char* want;
  };
  const MarkupCase cases[] = {
      {"text", R"("a")", "a"},
      {"markup content ignores kind", R"({"kind": "plaintext", "value": "v"})", "v"},
      {"marked string", R"({"language": "py", "value": "v"})", "```py\nv\n```"},
      {"array keeps empty places", R"(["a", "", "b"])", "a\n\n\n\nb"},
      {"object without a text value", R"({"value": 3})", ""},
      {"number", "5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect_markup_text(parse(c.contents)), c.want);
  }
}

// Arrays nested 1000 deep around "x" give empty text: flattening gives up at such depth instead of
// overflowing the stack.
TEST(CollectMarkupText, DeepNestingStopsWithoutOverflow) {
  json contents = "x";
  for (int i = 0; i < 1000; ++i) contents = json::array({std::move(contents)});
  EXPECT_EQ(collect_markup_text(contents), "");
}

// Nothing comes back for an object lacking a uri or a readable range, a link with only targetUri,
// or a non-object; a bare number gives an empty list.
TEST(NormalizeLocation, NeedsARange) {
  EXPECT_FALSE(normalize_location(parse(R"({"uri": "u"})")));
  EXPECT_FALSE(normalize_location(parse(R"({"targetUri": "u"})")));
  EXPECT_FALSE(normalize_location(parse(R"({"range": {}})")));
  EXPECT_FALSE(normalize_location(parse("[]")));
  EXPECT_TRUE(normalize_locations(parse("7")).empty());
}

// Each call advances next: after the first match, item 0, it stands at 2, one more match follows,
// and the third call finds none.
TEST(FindItemWithMatchingRange, StepsThroughTheArray) {
  const json items = parse(R"([{"range": )" RANGE(1, 0, 1, 0) R"(}, {"range": )" RANGE(22, 0, 22, 0) R"(}, {"range": )" RANGE(23, 0, 23, 0) "}]");
  size_t next = 0;
  auto first = find_item_with_matching_range(items, next);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, parse(R"({"range": )" RANGE(1, 0, 1, 0) "}"));
  EXPECT_EQ(next, 2u);
  EXPECT_TRUE(find_item_with_matching_range(items, next));
  EXPECT_FALSE(find_item_with_matching_range(items, next));
}

}  // namespace
}  // namespace merge_test
}  // namespace marvolt::multiplex
