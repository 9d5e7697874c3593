/*
 * Tests deserialize_config on JSON texts. Valid texts are compared whole against an expected
 * Config. Invalid ones are compared on the exact message from config_error_message, including its
 * line and column. Further tests cover the nesting limit, very large inputs, mode-name parsing and
 * random mutations of a valid file. The helpers outcome and read_ok turn each table row into one
 * call. PrintTo lets gtest print a Config when a comparison fails.
 */
#include "analyser/model/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "analyser/model/ranges.h"

namespace marvolt::model {

// gtest finds this overload by argument-dependent lookup in Config's own namespace, so it has to
// stay in marvolt::model and outside the anonymous namespace.
void PrintTo(const Config& config, std::ostream* os) {
  *os << "Config{mode=" << (config.type_checking_mode ? "\"" + *config.type_checking_mode + "\"" : "none")
      << ", exclude=[";
  for (const auto& entry : config.exclude) *os << '"' << entry << "\",";
  *os << "], rules={";
  // Severities are printed as their integer values; the trailing comma after each entry is only
  // for display.
  for (const auto& [key, severity] : config.rules) *os << '"' << key << "\":" << static_cast<int>(severity) << ',';
  *os << "}}";
}

namespace {

// The error text, or "ok" when the text reads.
std::string outcome(std::string_view text) {
  // Folding success and failure into one string lets EXPECT_EQ show the expected and the actual
  // message side by side.
  const auto result = deserialize_config(text);
  return result.ok() ? "ok" : config_error_message(result.error());
}

// On failure this records a non-fatal failure and returns a default Config, so the loop goes on to
// the other cases. Where the wanted value is Config{}, the default would compare equal, so this
// ADD_FAILURE is the only thing that catches a parse error there.
Config read_ok(std::string_view text) {
  auto result = deserialize_config(text);
  if (!result.ok()) {
    ADD_FAILURE() << config_error_message(result.error());
    return {};
  }
  return std::move(result).value();
}

// The wanted message is the full config_error_message text, position included.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string want;
};

// These cases fix several reading rules. Unknown members are ignored whatever their shape. A null
// mode reads as absent. The mode text is kept byte for byte, without trimming or case folding. A
// repeated rule key keeps the later value, whereas repeated top-level fields are errors.
TEST(Config, ReadsValidFiles) {
  struct Case {
    const char* name;
    std::string text;
    Config want;
  };
  // Escapes in keys are decoded before field names are matched. A surrogate pair becomes one
  // four-byte UTF-8 sequence. Values under unknown members are not decoded, so bad escapes, stray
  // bytes and out-of-range numbers there still pass. The array form fills mode, exclude and rules
  // by position, and leaves any missing slots at their defaults.
  const Case cases[] = {
      {"empty object", "{}", Config{}},
      {"white space around", " \r\n\t{ }\n\n", Config{}},
      {"unknown members only", R"({"foo": 1, "bar": [1, {"x": null, "y": [true, false, -2.5e-3]}], "baz": "q"})",
       Config{}},
      {"everything",
       R"({"typeCheckingMode": "strict", "exclude": ["gen/", "b"], "rules": {"unknownColumn": "off", "D0030": "error"}})",
       Config{"strict", {"gen/", "b"}, {{"unknownColumn", RuleSeverity::Off}, {"D0030", RuleSeverity::Error}}}},
      {"null mode", R"({"typeCheckingMode": null})", Config{}},
      {"mode kept as written", R"({"typeCheckingMode": "Basic "})", Config{"Basic ", {}, {}}},
      {"later rule wins", R"({"rules": {"a": "off", "a": "warning"}})", Config{std::nullopt, {}, {{"a", RuleSeverity::Warning}}}},
      {"escaped key", R"({"typeChecking\u004dode": "basic"})", Config{"basic", {}, {}}},
      {"surrogate pair", R"({"typeCheckingMode": "\ud83d\ude00"})", Config{"\xF0\x9F\x98\x80", {}, {}}},
      {"escapes", R"({"exclude": ["a\"b\\c\/d\b\f\n\r\t\u00e9"]})", Config{std::nullopt, {"a\"b\\c/d\b\f\n\r\t\xC3\xA9"}, {}}},
      {"raw utf-8", "{\"exclude\": [\"\xC3\xA9t\xC3\xA9\"]}", Config{std::nullopt, {"\xC3\xA9t\xC3\xA9"}, {}}},
      {"skipped values are not decoded", "{\"x\": \"\\udc00\\ud800\xFF\", \"y\": 1e400}", Config{}},
      {"array form empty", "[]", Config{}},
      {"array form mode", R"(["basic"])", Config{"basic", {}, {}}},
      {"array form null mode", R"([null, ["x"]])", Config{std::nullopt, {"x"}, {}}},
      {"array form full", R"(["off", ["a"], {"D0001": "off"}])", Config{"off", {"a"}, {{"D0001", RuleSeverity::Off}}}},
      {"crlf", "{\"typeCheckingMode\": \"strict\"}\r\n", Config{"strict", {}, {}}},
  };
  // SCOPED_TRACE attaches the case name to any failure raised inside this iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_ok(c.text), c.want);
  }
}

TEST(Config, ReportsErrorsWithPositions) {
  // In the array form, a comma after the third slot followed by `]` is a trailing comma. Anything
  // else after that comma, end of input included, is trailing characters. Skipped values get
  // plainer syntax errors than kept ones: "expected value" or "key must be a string" instead of
  // "trailing comma", and "invalid number" instead of EOF on cut numbers. Integers stay integers
  // within the unsigned and signed 64-bit ranges; anything beyond, and -0, is shown as floating
  // point. Parsing stops at the first error.
  const ErrorCase cases[] = {
      // The two positions fixed by the file format's contract.
      {"empty file", "", "EOF while parsing a value at line 1 column 0"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      // Values of the wrong kind: the position is the last byte of the value read.
      {"number mode", R"({"typeCheckingMode": 5})", "invalid type: integer `5`, expected a string at line 1 column 22"},
      {"bool mode", R"({"typeCheckingMode": true})",
       "invalid type: boolean `true`, expected a string at line 1 column 25"},
      {"exclude string", R"({"exclude": "x"})", "invalid type: string \"x\", expected a sequence at line 1 column 15"},
      {"exclude null", R"({"exclude": null})", "invalid type: null, expected a sequence at line 1 column 16"},
      {"exclude element", R"({"exclude": [1]})", "invalid type: integer `1`, expected a string at line 1 column 14"},
      {"exclude element false", R"({"exclude": [false]})",
       "invalid type: boolean `false`, expected a string at line 1 column 18"},
      {"exclude object", R"({"exclude": {}})", "invalid type: map, expected a sequence at line 1 column 12"},
      {"rules array", R"({"rules": []})", "invalid type: sequence, expected a map at line 1 column 10"},
      {"rules number value", R"({"rules": {"a": 1}})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 17"},
      {"rules null value", R"({"rules": {"a": null}})",
       "invalid type: null, expected variant identifier at line 1 column 20"},
      {"rules object value", R"({"rules": {"a": {"off": null}}})",
       "invalid type: map, expected variant identifier at line 1 column 16"},
      {"top-level integer", "5", "invalid type: integer `5`, expected struct Config at line 1 column 1"},
      {"top-level string", R"("x")", "invalid type: string \"x\", expected struct Config at line 1 column 3"},
      {"top-level true", "true", "invalid type: boolean `true`, expected struct Config at line 1 column 4"},
      {"top-level null", "null", "invalid type: null, expected struct Config at line 1 column 4"},
      {"top-level float", "-1.5e3", "invalid type: floating point `-1500.0`, expected struct Config at line 1 column 6"},
      // Field and variant errors: after the string that caused them.
      {"duplicate mode", R"({"typeCheckingMode": "a", "typeCheckingMode": "a"})",
       "duplicate field `typeCheckingMode` at line 1 column 44"},
      {"duplicate null mode", R"({"typeCheckingMode": null, "typeCheckingMode": null})",
       "duplicate field `typeCheckingMode` at line 1 column 45"},
      {"duplicate through an escape", R"({"exclude": [], "exclud\u0065": []})",
       "duplicate field `exclude` at line 1 column 30"},
      {"capital severity", R"({"rules": {"D0030": "Warning"}})",
       "unknown variant `Warning`, expected one of `off`, `warning`, `error` at line 1 column 29"},
      {"severity on line 3", "{\n  \"rules\": {\n    \"D0030\": \"Warning\"\n  }\n}",
       "unknown variant `Warning`, expected one of `off`, `warning`, `error` at line 3 column 22"},
      {"element on line 3", "{\"exclude\": [\n\"a\",\n5]}",
       "invalid type: integer `5`, expected a string at line 3 column 1"},
      // Text after the value.
      {"second value", "{} x", "trailing characters at line 1 column 4"},
      {"second object", "{}{}", "trailing characters at line 1 column 3"},
      {"fourth element", "[null, [], {}, 1]", "trailing characters at line 1 column 16"},
      {"fourth element cut", "[null, [], {},", "trailing characters at line 1 column 14"},
      {"three elements then garbage", "[null, [], {} 1]", "trailing characters at line 1 column 15"},
      // Syntax.
      {"trailing comma after fourth slot", "[null, [], {},]", "trailing comma at line 1 column 15"},
      {"trailing comma in exclude", R"({"exclude": ["a",]})", "trailing comma at line 1 column 18"},
      {"trailing comma in config", R"({"exclude": [],})", "trailing comma at line 1 column 16"},
      {"trailing comma after unknown member", R"({"a": 1,})", "trailing comma at line 1 column 9"},
      {"trailing comma in rules", R"({"rules": {"a": "off",}})", "trailing comma at line 1 column 23"},
      {"trailing comma inside a skipped array", R"({"x": [1,]})", "expected value at line 1 column 10"},
      {"trailing comma inside a skipped object", R"({"x": {"a":1,}})", "key must be a string at line 1 column 14"},
      {"open object", "{", "EOF while parsing an object at line 1 column 1"},
      {"open array", "[", "EOF while parsing a list at line 1 column 1"},
      {"open exclude", R"({"exclude": [)", "EOF while parsing a list at line 1 column 13"},
      {"key without colon at end", R"({"exclude")", "EOF while parsing an object at line 1 column 10"},
      {"colon at end", R"({"exclude":)", "EOF while parsing a value at line 1 column 11"},
      {"open key", R"({"exc)", "EOF while parsing a string at line 1 column 5"},
      {"open mode string", R"({"typeCheckingMode": "a)", "EOF while parsing a string at line 1 column 23"},
      {"rules cut after member", R"({"rules": {"a": "off")", "EOF while parsing an object at line 1 column 21"},
      {"rules cut after comma", R"({"rules": {"a": "off",)", "EOF while parsing a value at line 1 column 22"},
      {"array form cut", R"([null, ["a"])", "EOF while parsing a list at line 1 column 12"},
      {"missing colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"missing comma in list", R"({"exclude": ["a" "b"]})", "expected `,` or `]` at line 1 column 18"},
      {"missing comma in object", R"({"exclude": [] "rules": {}})", "expected `,` or `}` at line 1 column 16"},
      {"missing comma in array form", R"([null ["a"]])", "expected `,` or `]` at line 1 column 7"},
      {"number key", R"({1: 2})", "key must be a string at line 1 column 2"},
      {"bad literal", R"({"x": nul})", "expected ident at line 1 column 10"},
      {"cut literal", R"({"x": tru)", "EOF while parsing a value at line 1 column 9"},
      {"missing value", R"({"x": })", "expected value at line 1 column 7"},
      {"bracket for a string", R"({"exclude": ]})", "expected value at line 1 column 13"},
      {"bad escape", R"({"x": "\q"})", "invalid escape at line 1 column 9"},
      {"bad hex digit", R"({"x": "a\u00zz"})", "invalid escape at line 1 column 13"},
      {"short hex escape", R"({"x": "\u12)", "EOF while parsing a string at line 1 column 11"},
      {"lone trailing surrogate", R"({"typeCheckingMode": "\udc00"})",
       "lone leading surrogate in hex escape at line 1 column 28"},
      {"leading surrogate then text", R"({"typeCheckingMode": "\ud800x"})",
       "unexpected end of hex escape at line 1 column 29"},
      {"leading surrogate then other escape", R"({"typeCheckingMode": "\ud800\n"})",
       "unexpected end of hex escape at line 1 column 30"},
      {"leading surrogate then bmp", R"({"typeCheckingMode": "\ud800\u0041"})",
       "lone leading surrogate in hex escape at line 1 column 34"},
      {"surrogate in a key", R"({"\udc00": 1})", "lone leading surrogate in hex escape at line 1 column 8"},
      {"control character", "{\"typeCheckingMode\": \"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 24"},
      {"control character in a skipped string", "{\"x\": \"\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"newline in a string", "{\"x\": \"a\nb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"invalid utf-8 in a kept string", "{\"typeCheckingMode\": \"\xFF\"}",
       "invalid unicode code point at line 1 column 24"},
      // Numbers: kept values are range-checked, skipped values only checked for shape.
      {"leading zero", R"({"x": 01})", "invalid number at line 1 column 8"},
      {"minus alone", R"({"x": -})", "invalid number at line 1 column 8"},
      {"minus at end skipped", R"({"x": -)", "invalid number at line 1 column 7"},
      {"minus at end kept", R"({"exclude": -)", "EOF while parsing a value at line 1 column 13"},
      {"dot without digits skipped", R"({"x": 1.})", "invalid number at line 1 column 9"},
      {"dot without digits kept", R"({"exclude": 1.})", "invalid number at line 1 column 15"},
      {"dot at end kept", R"({"exclude": 1.)", "EOF while parsing a value at line 1 column 14"},
      {"dot at end skipped", R"({"x": 1.)", "invalid number at line 1 column 8"},
      {"exponent at end kept", R"({"exclude": 1e)", "EOF while parsing a value at line 1 column 14"},
      {"exponent at end skipped", R"({"x": 1e)", "invalid number at line 1 column 8"},
      {"exponent without digits", R"({"exclude": 1e+x})", "invalid number at line 1 column 16"},
      {"too large", "1e400", "number out of range at line 1 column 5"},
      {"too large kept", R"({"exclude": 1e400})", "number out of range at line 1 column 17"},
      {"exponent overflow", R"({"exclude": 1e99999999999})", "number out of range at line 1 column 24"},
      {"long integer", R"({"exclude": 18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected a sequence at line 1 column 32"},
      {"largest unsigned", R"({"exclude": 18446744073709551615})",
       "invalid type: integer `18446744073709551615`, expected a sequence at line 1 column 32"},
      {"most negative", R"({"exclude": -9223372036854775808})",
       "invalid type: integer `-9223372036854775808`, expected a sequence at line 1 column 32"},
      {"below most negative", R"({"exclude": -9223372036854775809})",
       "invalid type: floating point `-9223372036854776000.0`, expected a sequence at line 1 column 32"},
      {"negative zero", R"({"exclude": -0})", "invalid type: floating point `-0.0`, expected a sequence at line 1 column 14"},
      {"zero", R"({"exclude": 0})", "invalid type: integer `0`, expected a sequence at line 1 column 13"},
      {"half", R"({"exclude": 0.5})", "invalid type: floating point `0.5`, expected a sequence at line 1 column 15"},
      {"underflow", R"({"exclude": 1e-400})", "invalid type: floating point `0.0`, expected a sequence at line 1 column 18"},
      {"zero with huge exponent", R"({"exclude": 0e99999999999})",
       "invalid type: floating point `0.0`, expected a sequence at line 1 column 25"},
      {"exponent form", R"({"exclude": 1.5E+2})", "invalid type: floating point `150.0`, expected a sequence at line 1 column 18"},
      {"fraction", R"({"exclude": 123456789.125})",
       "invalid type: floating point `123456789.125`, expected a sequence at line 1 column 25"},
      {"large float", R"({"exclude": 1e21})",
       "invalid type: floating point `1000000000000000000000.0`, expected a sequence at line 1 column 16"},
      {"small float", R"({"exclude": 1.5e-7})",
       "invalid type: floating point `0.00000015`, expected a sequence at line 1 column 18"},
      {"string shown with escapes", "{\"exclude\": \"a\\\"b\\\\c\\n\\u0001\xC3\xA9'\"}",
       "invalid type: string \"a\\\"b\\\\c\\n\\u{1}\xC3\xA9'\", expected a sequence at line 1 column 32"},
      {"skipped members still need syntax", R"({"x": [1 2]})", "expected `,` or `]` at line 1 column 10"},
      {"skipped object without colon", R"({"x": {"a" 1}})", "expected `:` at line 1 column 12"},
      {"skipped object missing comma", R"({"x": {"a": 1 "b": 2}})", "expected `,` or `}` at line 1 column 15"},
      {"skipped open array", R"({"x": [)", "EOF while parsing a list at line 1 column 7"},
      {"skipped open object", R"({"x": {)", "EOF while parsing an object at line 1 column 7"},
      {"skipped open key", R"({"x": {"a")", "EOF while parsing an object at line 1 column 10"},
      {"first error wins", R"({"typeCheckingMode": 1, "exclude": })",
       "invalid type: integer `1`, expected a string at line 1 column 22"},
  };
  // Each input is compared by its whole message, so any change in wording or position fails here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.text), c.want);
  }
}

// nested(n) puts n brackets inside {"x": ...}, which makes n + 1 levels counting the object. With
// a limit of 127 levels, 126 brackets pass and 127 fail.
TEST(Config, NestingLimit) {
  const auto nested = [](size_t levels) {
    return "{\"x\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // The object itself is the first of the 127 levels.
  EXPECT_EQ(outcome(nested(126)), "ok");
  // The 6-byte prefix `{"x": ` plus 127 brackets puts the bracket that opens level 128 at column
  // 133.
  EXPECT_EQ(outcome(nested(127)), "recursion limit exceeded at line 1 column 133");
  // A million unclosed brackets fail at that same column, so the limit is hit before the missing
  // closers matter.
  EXPECT_EQ(outcome("{\"x\": " + std::string(1000000, '[')), "recursion limit exceeded at line 1 column 133");
  std::string objects = "{\"x\": ";
  for (int i = 0; i < 200; ++i) objects += "{\"a\": ";
  // Each `{"a": ` is 6 bytes. The prefix and 126 nested objects fill all 127 levels, so the next
  // brace is at 6 + 756 + 1 = 763.
  EXPECT_EQ(outcome(objects), "recursion limit exceeded at line 1 column " + std::to_string(6 + 126 * 6 + 1));
}

// Two hundred thousand skipped numbers with huge exponents are accepted, because skipped numbers
// are only checked for shape.
TEST(Config, HugeInputsStayFast) {
  std::string many = "{\"x\": [";
  for (int i = 0; i < 200000; ++i) many += "1e999999999999999999, ";
  many += "0]}";
  EXPECT_EQ(outcome(many), "ok");
  // `{"exclude": ` takes 12 bytes and the 100001 digits occupy columns 13 to 100013. The range
  // error is reported at the last digit.
  EXPECT_EQ(outcome("{\"exclude\": 1" + std::string(100000, '0') + "}"),
            "number out of range at line 1 column 100013");
}

// Only the exact lowercase names map to their modes. A capitalised name or an empty text falls
// back to Standard, so mode text kept verbatim by the reader is matched here.
TEST(Config, ModeTexts) {
  EXPECT_EQ(parse_type_checking_mode("off"), TypeCheckingMode::Off);
  EXPECT_EQ(parse_type_checking_mode("basic"), TypeCheckingMode::Basic);
  EXPECT_EQ(parse_type_checking_mode("standard"), TypeCheckingMode::Standard);
  EXPECT_EQ(parse_type_checking_mode("strict"), TypeCheckingMode::Strict);
  EXPECT_EQ(parse_type_checking_mode("Strict"), TypeCheckingMode::Standard);
  EXPECT_EQ(parse_type_checking_mode(""), TypeCheckingMode::Standard);
}

}  // namespace
}  // namespace marvolt::model

namespace marvolt::model {
namespace {

// Mutations of a valid file never crash and always stop inside the text.
TEST(Config, MutatedFilesStayInBounds) {
  // The base file has every known field and an unknown member with nested values, spread over
  // several lines so that edits move line numbers too.
  const std::string base =
      "{\n  \"typeCheckingMode\": \"strict\",\n  \"exclude\": [\"gen/\", \"b\\u00e9\"],\n"
      "  \"rules\": {\"unknownColumn\": \"off\", \"D0030\": \"warning\"},\n  \"x\": [1.5e3, -2, {\"y\": null}]\n}\n";
  // The alphabet mixes JSON punctuation, letters of literals and numbers, a control byte and high
  // bytes, so that edits reach most error paths.
  const std::string alphabet = "{}[]\":,\\ \n-+.eE0123456789tfnulrsa\x01\xC3\xA9\xFF";
  // The fixed seed yields the same 3000 texts on every run, and SCOPED_TRACE prints the text that
  // failed.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // `at` may equal the size, which lets an insert land at the end. Erase and replace skip that
      // position.
      const size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = c; break;
      }
    }
    SCOPED_TRACE(text);
    const auto result = deserialize_config(text);
    if (!result.ok()) {
      const auto* error = &result.error();
      // Lines number from 1 and each newline opens one more, so newlines plus one bounds the line.
      // The column bound is the whole text size.
      const auto lines = 1 + static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
      EXPECT_LE(error->line, lines);
      EXPECT_LE(error->column, text.size());
      EXPECT_FALSE(config_error_message(*error).empty());
    }
  }
}

}  // namespace
}  // namespace marvolt::model
