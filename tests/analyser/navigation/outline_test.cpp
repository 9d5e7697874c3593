#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "tests/analyser/project/project_fixture.h"

namespace marvolt::navigation {
namespace {

using analyser::OutlineKind;
using analyser::OutlineNode;
using project::testing::render_range;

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
  for (const auto& node : nodes) {
    out += indent + std::string(kind_name(node.kind)) + " " + node.name;
    if (node.detail) out += " [" + *node.detail + "]";
    out += " " + render_range(node.range) + " " + render_range(node.selection_range) + "\n";
    render(node.children, indent + "  ", out);
  }
}

std::string outline(std::string_view text) {
  std::string out;
  render(analyser::document_symbols(text), "", out);
  return out;
}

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

TEST(Outline, TextThatDoesNotParseHasNoOutline) { EXPECT_EQ(outline("class A(Schema:\n"), ""); }

}  // namespace
}  // namespace marvolt::navigation
