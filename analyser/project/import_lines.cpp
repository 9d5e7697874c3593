#include "analyser/project/import_lines.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

#include "platform/python/tokenizer.h"

namespace marvolt::project {
namespace {

using python::TokenKind;

// A cursor over the line's tokens; past the end it reads EndMarker.
struct LineTokens {
  std::string_view line;
  std::vector<python::Token> list;
  size_t at = 0;

  TokenKind kind() const { return at < list.size() ? list[at].kind : TokenKind::EndMarker; }
  TokenKind kind_after() const { return at + 1 < list.size() ? list[at + 1].kind : TokenKind::EndMarker; }
  const python::Token& token() const { return list[at]; }
  std::string_view text() const { return line.substr(list[at].start, list[at].end - list[at].start); }
  // The end of the token before the cursor. Requires: at > 0.
  uint32_t last_end() const { return list[at - 1].end; }
  bool take(TokenKind wanted) {
    if (kind() != wanted) return false;
    ++at;
    return true;
  }
};

// `Name (. Name)*` into `path`; false when no name stands at the cursor. A dot joins two names
// only: "a." leaves the dot unread.
bool read_dotted_name(LineTokens& tokens, std::vector<std::string>& path) {
  if (tokens.kind() != TokenKind::Name) return false;
  while (true) {
    path.emplace_back(tokens.text());
    ++tokens.at;
    if (tokens.kind() != TokenKind::Dot || tokens.kind_after() != TokenKind::Name) return true;
    ++tokens.at;
  }
}

// An optional `as Name`; false when `as` stands without a name after it.
bool skip_as_name(LineTokens& tokens) {
  if (!tokens.take(TokenKind::KwAs)) return true;
  return tokens.take(TokenKind::Name);
}

// `import a.b [as c], ...` after the keyword; false at a token that does not fit.
bool read_plain_import(LineTokens& tokens, std::vector<ImportLineItem>& items) {
  while (true) {
    if (tokens.kind() != TokenKind::Name) return false;
    const uint32_t start = tokens.token().start;
    ImportBinding module;
    read_dotted_name(tokens, module.module_path);
    items.push_back({{start, tokens.last_end()}, std::move(module), ImportedAs::FileOrPackage});
    if (!skip_as_name(tokens)) return false;
    if (!tokens.take(TokenKind::Comma)) return true;
  }
}

// `from M import ...` from the keyword on; false at a token that does not fit.
bool read_from_import(LineTokens& tokens, std::vector<ImportLineItem>& items) {
  const uint32_t start = tokens.token().start;
  ++tokens.at;
  ImportBinding module;
  // The tokenizer reads "..." as one token.
  for (;; ++tokens.at) {
    if (tokens.kind() == TokenKind::Dot) {
      ++module.level;
    } else if (tokens.kind() == TokenKind::Ellipsis) {
      module.level += 3;
    } else {
      break;
    }
  }
  read_dotted_name(tokens, module.module_path);
  if (module.level == 0 && module.module_path.empty()) return false;
  if (!tokens.take(TokenKind::KwImport)) return false;
  const size_t statement = items.size();
  items.push_back({{start, tokens.last_end()}, module, ImportedAs::FileOnly});
  const auto close = [&](bool fits) {
    items[statement].range.end = tokens.last_end();
    return fits;
  };
  if (tokens.take(TokenKind::Star)) return close(true);
  const bool parenthesised = tokens.take(TokenKind::LPar);
  while (tokens.kind() == TokenKind::Name) {
    ImportBinding submodule = module;
    submodule.module_path.emplace_back(tokens.text());
    items.push_back({tokens.token().range(), std::move(submodule), ImportedAs::FileOrPackage});
    ++tokens.at;
    if (!skip_as_name(tokens)) return close(false);
    if (!tokens.take(TokenKind::Comma)) break;
  }
  if (parenthesised) tokens.take(TokenKind::RPar);
  return close(true);
}

}  // namespace

std::vector<ImportLineItem> read_import_line(std::string_view line) {
  LineTokens tokens{line, python::tokenize(line).tokens, 0};
  std::vector<ImportLineItem> items;
  tokens.take(TokenKind::Indent);
  while (true) {
    [[maybe_unused]] const size_t before = tokens.at;
    bool fits = false;
    if (tokens.take(TokenKind::KwImport)) {
      fits = read_plain_import(tokens, items);
    } else if (tokens.kind() == TokenKind::KwFrom) {
      fits = read_from_import(tokens, items);
    }
    if (!fits || !tokens.take(TokenKind::Semi)) break;
    // Every statement read consumes its keyword at least.
    assert(tokens.at > before);
  }
  return items;
}

PackageDirectories package_directories(const ParsedProject& project) {
  PackageDirectories packages;
  std::vector<std::string> between;
  for (const auto& [path, index] : project.file_index) {
    between.clear();
    auto directory = os::parent_path(path);
    // Up to the root, or to a directory already known, whose own ancestors are known too.
    while (directory && !os::paths_equal(*directory, project.root) && !packages.contains(*directory)) {
      auto parent = os::parent_path(*directory);
      between.push_back(std::move(*directory));
      directory = std::move(parent);
    }
    if (!directory) continue;  // outside the root
    for (auto& name : between) packages.insert(std::move(name));
  }
  return packages;
}

bool names_project_module(const ImportLineItem& item, std::string_view importing_path, const ParsedProject& project,
                          const PackageDirectories& packages) {
  const auto file = resolve_import_target(item.module, importing_path, project.root);
  if (file && project.file_index.contains(*file)) return true;
  if (item.imported_as == ImportedAs::FileOnly) return false;
  const auto directory = resolve_import_directory(item.module, importing_path, project.root);
  return directory && packages.contains(*directory);
}

std::vector<text::ByteRange> project_module_ranges(std::span<const ImportLineItem> items,
                                                   std::string_view importing_path, const ParsedProject& project,
                                                   const PackageDirectories& packages) {
  std::vector<text::ByteRange> ranges;
  for (const auto& item : items) {
    if (names_project_module(item, importing_path, project, packages)) ranges.push_back(item.range);
  }
  std::sort(ranges.begin(), ranges.end(),
            [](text::ByteRange a, text::ByteRange b) { return a.start < b.start; });
  std::vector<text::ByteRange> joined;
  for (const auto range : ranges) {
    if (!joined.empty() && range.start <= joined.back().end) {
      joined.back() = joined.back().cover(range);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

}  // namespace marvolt::project
