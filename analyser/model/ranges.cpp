/*
 * Maps a configuration text to a type-checking mode, where only exact lowercase names match and
 * everything else means Standard.
 */
#include "analyser/model/ranges.h"

namespace marvolt::model {

TypeCheckingMode parse_type_checking_mode(std::string_view text) {
  if (text == "off") return TypeCheckingMode::Off;
  if (text == "basic") return TypeCheckingMode::Basic;
  if (text == "strict") return TypeCheckingMode::Strict;
  return TypeCheckingMode::Standard;
}

}  // namespace marvolt::model
