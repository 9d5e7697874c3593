// The project configuration file marvolt.json: its content and its strict reader with exact error
// texts (project/rule_config.h applies it to findings). The reader is our
// own rather than the protocol's JSON library because it must report duplicate fields and the
// first error in document order with its line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result/result.h"


namespace marvolt::model {

// Written in the file as "off", "warning" and "error".
enum class RuleSeverity : uint8_t { Off, Warning, Error };

// The content of marvolt.json; the default value is the configuration without a file.
struct Config {
  std::optional<std::string> type_checking_mode;  // "typeCheckingMode", as written
  std::vector<std::string> exclude;               // "exclude": path substrings, in file order
  std::map<std::string, RuleSeverity> rules;      // "rules": rule name or code (as written) -> severity
  bool operator==(const Config&) const = default;
};

// Arrays and objects nested deeper than this (the outermost counted) are refused.
inline constexpr size_t CONFIG_MAX_NESTING = 127;

enum class ConfigErrorKind : uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterInString,
  KeyMustBeAString,
  LoneLeadingSurrogate,
  UnexpectedEndOfHexEscape,
  TrailingComma,
  RecursionLimitExceeded,
  TrailingCharacters,
  InvalidType,     // `found` and `expected` hold the two descriptions
  DuplicateField,  // `found` holds the key
  UnknownVariant,  // `found` holds the string
};

struct ConfigError {
  ConfigErrorKind kind = ConfigErrorKind::ExpectedValue;
  std::string found;     // payload of InvalidType, DuplicateField, UnknownVariant
  std::string expected;  // what InvalidType expected ("struct Config", "a string", ...)
  uint64_t line = 1;     // 1 + the number of "\n" before the position
  uint64_t column = 0;   // bytes from the start of that line to the position
  bool operator==(const ConfigError&) const = default;
};

// The text shown to the user: the message followed by " at line {line} column {column}".
std::string config_error_message(const ConfigError& error);

// Reads marvolt.json: an object with the optional members "typeCheckingMode" (string or null),
// "exclude" (array of strings) and "rules" (object of "off"/"warning"/"error"), other members
// skipped; or an array giving the three values by position. Strict JSON: no comments, no
// trailing commas, no byte-order mark. The first error in document order is returned, never a
// partial Config.
Result<Config, ConfigError> deserialize_config(std::string_view text);

}  // namespace marvolt::model
