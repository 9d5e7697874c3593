// Small value types that every layer of the analyser passes around: 1-based source ranges
// counted in code points, the type-checking mode and the severity of a finding (byte ranges are
// the platform's text::ByteRange). They live apart so that the model, the engine and the server agree on them without
// depending on one another.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text/byte_range.h"

namespace marvolt::model {

// Start and end of a range as 1-based lines and 1-based columns counted in Unicode code points;
// the end is exclusive (the column just after the last character).
struct SourceRange {
  uint64_t start_line = 1;
  uint64_t start_column = 1;
  uint64_t end_line = 1;
  uint64_t end_column = 1;
  bool operator==(const SourceRange&) const = default;
};

// How much checking the user asked for; a finding is reported when its lowest mode is not above
// the mode in force. The numeric values are part of the contract (they are compared).
enum class TypeCheckingMode : uint8_t { Off = 0, Basic = 1, Standard = 2, Strict = 3 };

enum class Severity : uint8_t { Error = 0, Warning = 1 };

// The mode named by a configuration or initialisation text: exactly "off", "basic" or "strict";
// any other text (case differences included) means Standard.
TypeCheckingMode parse_type_checking_mode(std::string_view text);

}  // namespace marvolt::model
