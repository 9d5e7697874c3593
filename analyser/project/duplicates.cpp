/*
 * Finds schema class names that files with different path texts both declare, and turns each
 * finding into a D0072 diagnostic. find_duplicate_schemas takes its names from the wanted files
 * only, then gathers every file's declarations of those names. Per name it keeps one record per
 * path, and reports each later path that belongs to a wanted file against the first path. The
 * returned string_views point into `declared` and `files`, which must outlive them.
 */
#include "analyser/project/duplicates.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "analyser/model/messages.h"
#include "analyser/model/rules.h"
#include "analyser/model/schema.h"

namespace marvolt::project {
namespace {

struct SchemaRecord {
  std::string_view path;
  size_t file = 0;
  text::ByteRange range;
};

}  // namespace

std::vector<DeclaredSchema> declared_schemas(const ModuleIndex& module) {
  std::vector<DeclaredSchema> declared;
  for (const auto& schema : model::collect_schemas(module.classes)) {
    declared.push_back({std::string(model::schema_class(schema).name.text), schema.class_def->range});
  }
  return declared;
}

std::vector<DuplicateSchema> find_duplicate_schemas(std::span<const ProjectFile> files,
                                                    std::span<const std::vector<DeclaredSchema>> declared,
                                                    std::span<const size_t> wanted) {
  // Keys view the strings in `declared`; the ordered map yields the entries in byte order of the
  // names.
  std::map<std::string_view, std::vector<SchemaRecord>> by_name;
  for (const size_t file : wanted) {
    for (const auto& schema : declared[file]) by_name.try_emplace(schema.name);
  }
  // No wanted file declares a schema, so nothing can be reported and the scan of all files is
  // skipped.
  if (by_name.empty()) return {};
  for (size_t file = 0; file < declared.size(); ++file) {
    for (const auto& schema : declared[file]) {
      const auto name = by_name.find(schema.name);
      // Records follow file order, then declaration order within a file.
      if (name != by_name.end()) name->second.push_back({files[file].path, file, schema.range});
    }
  }
  std::vector<DuplicateSchema> duplicates;
  for (const auto& [name, records] : by_name) {
    // Byte order of the path texts; the first record of a path stands for it.
    std::map<std::string_view, const SchemaRecord*> by_path;
    // emplace keeps the first record of a path, so a repeated declaration counts once. For
    // example, a name in "b.py" and "a.py" reports "b.py" against "a.py".
    for (const auto& record : records) by_path.emplace(record.path, &record);
    // A name seen under only one path is no duplicate.
    if (by_path.size() < 2) continue;
    const std::string_view first_path = by_path.begin()->first;
    for (auto it = std::next(by_path.begin()); it != by_path.end(); ++it) {
      // binary_search requires `wanted` in ascending order.
      if (!std::binary_search(wanted.begin(), wanted.end(), it->second->file)) continue;
      duplicates.push_back({it->second->file, name, first_path, it->second->range});
    }
  }
  return duplicates;
}

engine::Diagnostic duplicate_schema_diagnostic(const DuplicateSchema& duplicate, std::span<const ProjectFile> files,
                                               const python::LineIndex& index) {
  const ProjectFile& file = files[duplicate.file];
  return duplicate_schema_diagnostic(duplicate.name, duplicate.first_path, file.path, duplicate.range, file.text, index);
}

engine::Diagnostic duplicate_schema_diagnostic(std::string_view name, std::string_view first_path,
                                               std::string_view path, text::ByteRange range, std::string_view text,
                                               const python::LineIndex& index) {
  return engine::make_default_diagnostic(
      model::D0072,
      model::duplicate_schema_name(name, first_path, path),
      range.start, range.end, text, index);
}

}  // namespace marvolt::project
