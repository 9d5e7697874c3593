/*
 * Tests the document outline from document_symbols: class, column and function nodes, each with a
 * name, an optional detail, a range and a selection range, and with columns as children of their
 * class. A snapshot test renders a text mixing schemas, a plain class and functions. A generated
 * test builds schema classes through SchemaText, which records byte ranges while writing, and
 * works out the expected outline on its own to compare. A text that does not parse gives no nodes.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "analyser/engine/diagnostics.h"
#include "tests/analyser/project/project_fixture.h"

namespace marvolt::navigation {
namespace {

using analyser::OutlineKind;
using analyser::OutlineNode;
using project::testing::render_range;

// Returns "?" only for a value outside the three enumerators.
std::string_view kind_name(OutlineKind kind) {
  switch (kind) {
    case OutlineKind::ClassOutline: return "class";
    case OutlineKind::ColumnOutline: return "column";
    case OutlineKind::FunctionOutline: return "function";
  }
  return "?";
}

// One line per node, children indented: "kind name [detail] range selection".
void render(const std::vector<OutlineNode>& nodes, const std::string& indent, std::string& out) {
  // Depth-first, each level of children adds two spaces of indent.
  for (const auto& node : nodes) {
    out += indent + std::string(kind_name(node.kind)) + " " + node.name;
    if (node.detail) out += " [" + *node.detail + "]";
    // render_range prints line:column-line:column, as in the snapshot's `1:1-2:12`.
    out += " " + render_range(node.range) + " " + render_range(node.selection_range) + "\n";
    render(node.children, indent + "  ", out);
  }
}

std::string outline(std::string_view text) {
  std::string out;
  render(analyser::document_symbols(text), "", out);
  return out;
}

// The snapshot shows several rules. An inherited column (`id` under Orders) takes the base's
// annotation range, `2:9-2:12`, for both ranges. A column after a method or a docstring (`late`,
// `x`) takes only its annotation. A class not derived from a schema gets no detail and no
// children, so Inner is absent. An untyped function gets no detail.
TEST(Outline, Snapshot) {
  const std::string text =
      "class Base(Schema):\n"              // 1
      "    id: int\n"                        // 2
      "\n"                                   // 3
      "class Orders(Base):\n"                // 4
      "    amount: double\n"                 // 5
      "    buyer: Base\n"                    // 6
      "    note: Unknown\n"                  // 7
      "    def method(self):\n"              // 8
      "        pass\n"                       // 9
      "    late: int\n"                      // 10
      "\n"                                   // 11
      "class Doc(Schema):\n"                 // 12
      "    \"\"\"Text.\"\"\"\n"              // 13
      "    x: string\n"                      // 14
      "\n"                                   // 15
      "class Plain:\n"                       // 16
      "    class Inner:\n"                   // 17
      "        pass\n"                       // 18
      "\n"                                   // 19
      "def typed(a: SparkFrame[Orders], b: int) -> PandasFrame[Base]:\n"  // 20
      "    return a\n"                       // 21
      "\n"                                   // 22
      "def half(a: DataFrame[Orders]):\n"    // 23
      "    return a\n"                       // 24
      "\n"                                   // 25
      "def plain(x):\n"                      // 26
      "    return x\n";                      // 27
  EXPECT_EQ(outline(text),
            "class Base [Schema] 1:1-2:12 1:7-1:11\n"
            "  column id [Int] 2:5-2:12 2:5-2:7\n"
            "class Orders [Schema] 4:1-10:14 4:7-4:13\n"
            "  column id [Int] 2:9-2:12 2:9-2:12\n"
            "  column amount [Double] 5:5-5:19 5:5-5:11\n"
            "  column buyer [Base (nested)] 6:5-6:16 6:5-6:10\n"
            "  column note [Unknown (unresolved)] 7:5-7:18 7:5-7:9\n"
            "  column late [Int] 10:11-10:14 10:11-10:14\n"
            "class Doc [Schema] 12:1-14:14 12:7-12:10\n"
            "  column x [String] 14:8-14:14 14:8-14:14\n"
            "class Plain 16:1-18:13 16:7-16:12\n"
            "function typed [typed(a: SparkFrame[Orders]) -> PandasFrame[Base]] 20:1-21:13 20:5-20:10\n"
            "function half [half(a: DataFrame[Orders])] 23:1-24:13 23:5-23:9\n"
            "function plain 26:1-27:13 26:5-26:10\n");
}

// A text of schema classes written piece by piece, remembering where each class and each column
// line lies, so that the expected outline can be worked out the plain way: each column's line
// searched from the top of its class body, each range converted on its own.
struct SchemaText {
  // `target` covers the column name and `annotation` covers the type text after the colon.
  struct ColumnLine {
    std::string name;
    text::ByteRange target;
    text::ByteRange annotation;
    bool leading = true;  // before the first statement that is not a column line
  };
  // `range` runs from `class` to the end of the body, before the trailing comment.
  struct Class {
    std::string name;
    std::string base;
    text::ByteRange range;
    text::ByteRange name_range;
    std::vector<ColumnLine> lines;
  };
  std::string text;
  std::vector<Class> classes;

  // The current end of the text, which is the offset of the next byte written.
  uint32_t size() const { return static_cast<uint32_t>(text.size()); }

  // `body` holds "name:type" column lines and other statements, which end the leading block;
  // `one_line` writes the body after the colon, separated by "; ".
  void add_class(const std::string& name, const std::string& base, const std::vector<std::string>& body,
                 bool one_line) {
    // The range end stays 0 until the whole body is written.
    Class written{name, base, {size(), 0}, {}, {}};
    text += "class ";
    // Measured after "class " is written, so the range covers only the name.
    written.name_range = {size(), size() + static_cast<uint32_t>(name.size())};
    text += name + "(" + base + "):";
    bool leading = true;
    for (size_t i = 0; i < body.size(); ++i) {
      // On one line the body begins with a space and then uses "; " between items. Otherwise each
      // item gets a new indented line.
      text += one_line ? (i == 0 ? " " : "; ") : "\n    ";
      const auto colon = body[i].find(':');
      // A `def` or an item without a colon (for example "x = 1") is a statement, which ends the
      // leading column block.
      if (body[i].starts_with("def") || colon == std::string::npos) {
        leading = false;
        text += body[i];
        continue;
      }
      ColumnLine line{body[i].substr(0, colon), {}, {}, leading};
      // The target spans the name, whose length equals the colon's index: "c1:double" gives two
      // bytes.
      line.target = {size(), size() + static_cast<uint32_t>(colon)};
      // A space is written after the colon, so the annotation starts after ": ".
      text += line.name + ": ";
      // The annotation length is the item size less the name and colon: "c1:double" gives 9 - 2 -
      // 1 = 6 bytes for "double".
      line.annotation = {size(), size() + static_cast<uint32_t>(body[i].size() - colon - 1)};
      text += body[i].substr(colon + 1);
      written.lines.push_back(line);
    }
    written.range.end = size();
    // The trailing comment holds non-ASCII bytes outside the class range, and it ends the line.
    text += "  # \xC3\xA9t\xC3\xA9\n";
    classes.push_back(written);
  }

  // The columns of a class as the model orders them: inherited ones first, then its own in the
  // order of their first line, each with its last line's annotation.
  std::vector<std::pair<std::string, text::ByteRange>> columns(const Class& of) const {
    std::vector<std::pair<std::string, text::ByteRange>> out;
    // Starts from the base's columns, found by name; a base of "Schema" matches no class, so the
    // list starts empty.
    for (const auto& base : classes) {
      if (base.name == of.base) out = columns(base);
    }
    // A repeated name keeps its first position but takes the latest annotation. Child's
    // `shared:double` stays where Base put `shared` but points at Child's own annotation.
    for (const auto& line : of.lines) {
      bool known = false;
      for (auto& [name, annotation] : out) {
        if (name == line.name) {
          annotation = line.annotation;
          known = true;
        }
      }
      if (!known) out.emplace_back(line.name, line.annotation);
    }
    return out;
  }

  // Expected outline: each range is converted on its own through a line index of the finished
  // text.
  std::string plain_outline() const {
    const auto index = python::build_line_index(text);
    const auto range = [&](text::ByteRange bytes) {
      return render_range(engine::to_source_range(text, index, bytes));
    };
    std::string out;
    for (const auto& written : classes) {
      out += "class " + written.name + " " + range(written.range) + " " + range(written.name_range) + "\n";
      // A column whose name first appears in the leading block spans from that name to its final
      // annotation, with the name as selection. Any other column, inherited or written only after
      // the block, uses its annotation for both ranges.
      for (const auto& [name, annotation] : columns(written)) {
        const ColumnLine* first = nullptr;
        for (const auto& line : written.lines) {
          // Lines after the first statement never supply a column's start.
          if (!line.leading) break;
          if (line.name == name) {
            first = &line;
            break;
          }
        }
        out += "  column " + name + " ";
        out += first ? range({first->target.start, annotation.end}) + " " + range(first->target)
                     : range(annotation) + " " + range(annotation);
        out += "\n";
      }
    }
    return out;
  }
};

// "kind name range selection" per node, children indented; details left out.
std::string outline_ranges(std::string_view text) {
  std::string out;
  // Only one level of children is rendered, which is enough because SchemaText writes no nested
  // classes.
  for (const auto& node : analyser::document_symbols(text)) {
    out += std::string(kind_name(node.kind)) + " " + node.name + " " + render_range(node.range) + " " +
           render_range(node.selection_range) + "\n";
    for (const auto& child : node.children) {
      out += "  " + std::string(kind_name(child.kind)) + " " + child.name + " " + render_range(child.range) + " " +
             render_range(child.selection_range) + "\n";
    }
  }
  return out;
}

TEST(Outline, ManyColumnsMatchThePlainOutline) {
  struct Case {
    const char* name;
    std::vector<std::string> body;
    bool one_line;
  };
  // 400 columns, every seventh name beginning with non-ASCII bytes, so byte and line positions
  // drift across the text.
  std::vector<std::string> wide;
  for (int i = 0; i < 400; ++i) wide.push_back((i % 7 == 0 ? "\xC3\xA9" : "c") + std::to_string(i) + ":int");
  std::vector<std::string> repeated = wide;
  // The statement at 200 ends the leading block, leaving the last 200 columns non-leading. `c1`
  // and `c3` come back after the block, and `late` is new. `c1` and `c3` then span from their
  // first names to the later double annotations.
  repeated.insert(repeated.begin() + 200, "x = 1");
  repeated.push_back("c1:double");
  repeated.push_back("c3:double");
  repeated.push_back("late:int");
  const Case cases[] = {
      {"one column per line", wide, false},
      {"all columns on one line", wide, true},
      {"names again after the column block", repeated, false},
      {"names again on one line", repeated, true},
      {"duplicates in the column block", {"a:int", "b:int", "a:double", "\xC3\xA9:int", "b:double"}, true},
      {"no columns", {"def m(self): pass"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemaText written;
    // Base adds a non-ASCII column name, and Child overrides `shared` while adding `own`, so
    // inheritance and overriding are exercised in every case.
    written.add_class("Base", "Schema", {"\xC3\xA9" "base:int", "shared:int"}, c.one_line);
    written.add_class("Wide", "Base", c.body, c.one_line);
    written.add_class("Child", "Wide", {"shared:double", "own:int"}, c.one_line);
    EXPECT_EQ(outline_ranges(written.text), written.plain_outline());
  }
}

// The missing parenthesis makes the text fail to parse, so no node is rendered.
TEST(Outline, TextThatDoesNotParseHasNoOutline) { EXPECT_EQ(outline("class A(Schema:\n"), ""); }

}  // namespace
}  // namespace marvolt::navigation
