// The parsed project: every file of one analyser call parsed once, the root that imports without
// leading dots resolve against, a map from path to file, and the per-file module index (top-level
// classes and module symbols). Every project-wide entry point starts from these, so they are
// built once per call and shared by the later steps.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "analyser/values.h"
#include "analyser/model/symbols.h"
#include "platform/os/paths.h"
#include "platform/python/ast.h"

namespace marvolt::project {

using analyser::ProjectFile;

struct ParsedProject {
  // One parse result per file, in file order (element i belongs to file i): the module, or the
  // first syntax error.
  std::vector<python::ParseResult> modules;
  // The directory that imports without leading dots start from. May be "." and may be empty.
  std::string root;
  // The caller's file list, which must outlive the project (the path keys below view it).
  std::span<const ProjectFile> files;
  // Path to file index, paths compared by components; of equal paths the later file wins.
  std::unordered_map<std::string_view, size_t, os::PathHash, os::PathEqual> file_index;
};

// What is known of one file that parsed. Its pointers and views refer into that file's module.
struct ModuleIndex {
  std::vector<const python::Stmt*> classes;  // top-level class statements in source order
  model::ModuleSymbols symbols;
};

// Parses every file in order, fixes the root and builds the path map. The root: "." without
// files; else the project root found upwards from the first file (discover_project_root);
// else the common ancestor of the files' parent directories ("." as soon as one path has no
// parent), which may be empty. Reads file metadata (the root search) and nothing else.
ParsedProject parse_project_files(std::span<const ProjectFile> files);

// The root and the path map of parse_project_files, with no file parsed: every module is a
// placeholder syntax error until the caller parses the files it reads. For a caller that needs a
// few files of a large project (a cursor feature needs its file and the files it imports).
ParsedProject index_project_files(std::span<const ProjectFile> files);

// One entry per module in order: the classes and symbols of a module that parsed; empty for a
// syntax error.
std::vector<std::optional<ModuleIndex>> build_symbol_index(std::span<const python::ParseResult> modules);

// The module's own top-level class statements, in source order (none from nested blocks).
std::vector<const python::Stmt*> module_classes(const python::Module& module);

// The module's own top-level function definitions, async ones included, in source order.
std::vector<const python::Stmt*> module_functions(const python::Module& module);

// python::parse_module(text)'s result; a large text is parsed in parts on the machine's cores
// (in turn when the caller is itself one of the analyser's worker threads).
python::ParseResult parse_python(std::string_view text);

// The module of a parse result; null for a syntax error.
const python::Module* parsed_module(const python::ParseResult& result);

}  // namespace marvolt::project
