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
using analyser::ProjectSource;
using analyser::TextReader;

// The entries of analyze_project at the indexes `focus` (ascending, each below the number of
// files), in that order, equal to them diagnostic for diagnostic, where analyze_project receives
// `files` with their texts (a file not held read through `read`, one that cannot be read left
// out). The cache ends up holding the summary of every path of `files` and nothing else; files
// whose summary is missing or stale are summarised in parallel on the machine's cores.
// Requires: every focus file holds its text; the line indexes of the entries view it.
std::vector<FileReportEntry> analyze_project_focus(std::span<const ProjectSource> files, std::span<const size_t> focus,
                                                   CheckCache& cache, const TextReader& read);

}  // namespace marvolt::project
