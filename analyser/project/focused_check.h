// The project check answered for a few files of a large project (the documents an editor has
// open): the chosen files are checked against the modules they import, and every other file
// takes part only through its summary (the schema names it declares), kept between calls in a
// cache the caller owns, so an unchanged file is neither parsed nor checked again.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "analyser/values.h"

namespace marvolt::project {

using analyser::CheckCache;
using analyser::FileReportEntry;
using analyser::ProjectFile;

// The entries of analyze_project(files) at the indexes `focus` (ascending, each below the number
// of files), in that order, equal to them diagnostic for diagnostic. The cache ends up holding
// the summary of every path of `files` and nothing else; files whose summary is missing or whose
// text differs from the summarised one are parsed, in parallel on the machine's cores.
std::vector<FileReportEntry> analyze_project_focus(std::span<const ProjectFile> files, std::span<const size_t> focus,
                                                   CheckCache& cache);

}  // namespace marvolt::project
