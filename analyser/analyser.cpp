#include "analyser/analyser.h"

#include "analyser/project/project_root.h"

namespace marvolt::analyser {

std::optional<std::string> discover_project_root(std::string_view path) {
  return project::discover_project_root(path);
}

}  // namespace marvolt::analyser
