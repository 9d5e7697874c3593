/*
 * Tests the project's JSON reader against nlohmann's parser, with every number's type spelled out
 * so that unsigned, signed and floating readings of the same number differ. Fixed tables pin
 * numbers, literals, escapes, UTF-8, white space and structure where both readers agree. Further
 * tables cover the cases where this reader differs, and the error kind reported past the depth
 * limit. A seeded Generator feeds random values that are dumped and read back, mutated byte by
 * byte and compared with nlohmann and with an envelope rebuilt from parse_json, and counted
 * without being built. The last tests refuse texts past the value limits and read only the members
 * that name a message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/lsp/json.h"
#include "platform/unicode/utf8.h"

namespace marvolt::lsp {
namespace {

// The value with every number's type spelled out (nlohmann's == takes 0u, 0 and 0.0 as equal):
// u:1 unsigned, i:-1 signed, d:1.5 double; strings, literals and containers as compact JSON.
std::string typed(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_unsigned:
      return "u:" + value.dump();
    case Json::value_t::number_integer:
      return "i:" + value.dump();
    case Json::value_t::number_float:
      return "d:" + value.dump();
    case Json::value_t::array: {
      std::string out = "[";
      // Every item is followed by a comma, so [1] prints as [u:1,] and [] as [].
      for (const auto& item : value) out += typed(item) + ",";
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      // Keys go through Json(key).dump() so they appear quoted and escaped. Members come in the
      // object's iteration order, which the expected strings show sorted by key.
      for (const auto& [key, item] : value.items()) out += Json(key).dump() + ":" + typed(item) + ",";
      return out + "}";
    }
    default:
      // Strings, booleans and null print as their compact JSON.
      return value.dump();
  }
}

// typed() of the value read, or "error".
std::string ours(std::string_view text) {
  const auto parsed = parse_json(text);
  if (const auto* value = std::get_if<Json>(&parsed)) return typed(*value);
  return "error";
}

std::string nlohmanns(std::string_view text) {
  // With exceptions off, a failed parse returns a discarded value instead of throwing.
  const Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? "error" : typed(value);
}

// Makes depth nested empty arrays; for example, nested(2) is [[]], two levels deep.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReader, AgreesWithNlohmannTypeExact) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const std::string big_text = [] {
    std::string text;
    // 20000 repeats of escaped quotes, unicode and surrogate-pair escapes, raw UTF-8, and newline
    // and tab escapes, so the string is long and switches often between plain runs and escapes.
    // Its expected value is whatever nlohmann reads.
    for (int i = 0; i < 20000; ++i) text += "line \\\"quoted\\\" \\u00e9\\ud83d\\ude00 caf\xC3\xA9\\n\\t";
    return text;
  }();
  // Non-negative integers read as unsigned and negative ones as signed. Integers that fit neither,
  // and any number with a fraction or exponent, read as double. A double that overflows is an
  // error, while underflow gives zero with the input's sign.
  const Case cases[] = {
      {"zero", "0", "u:0"},
      {"minus zero is a signed integer", "-0", "i:0"},
      {"minus zero point zero", "-0.0", "d:-0.0"},
      {"exponent", "1e5", "d:100000.0"},
      {"exponent with sign", "1E+5", "d:100000.0"},
      {"fraction and negative exponent", "-1.5e-3", "d:-0.0015"},
      {"largest unsigned", "18446744073709551615", "u:18446744073709551615"},
      {"past the largest unsigned", "18446744073709551616", "d:1.8446744073709552e+19"},
      {"smallest signed", "-9223372036854775808", "i:-9223372036854775808"},
      {"past the smallest signed", "-9223372036854775809", "d:-9.223372036854776e+18"},
      {"long integer", "123456789012345678901234567890", "d:1.2345678901234568e+29"},
      {"overflowing double", "1e400", "error"},
      {"overflowing negative double", "-1e400", "error"},
      {"overflow by digits", std::string(400, '9'), "error"},
      {"overflow hidden behind a fraction", "0.00001e314", "error"},
      {"underflow is zero", "1e-400", "d:0.0"},
      {"negative underflow is minus zero", "-1e-400", "d:-0.0"},
      {"underflow behind many digits", "123e-99999999999999999999", "d:0.0"},
      {"subnormal", "5e-324", "d:5e-324"},
      {"zero with huge exponent", "0e99999", "d:0.0"},
      {"leading zero", "01", "error"},
      {"negative leading zero", "-01", "error"},
      {"point without digits", "1.", "error"},
      {"point first", ".5", "error"},
      {"plus sign", "+1", "error"},
      {"lone minus", "-", "error"},
      {"exponent without digits", "1e", "error"},
      {"exponent sign without digits", "1e+", "error"},
      {"hex", "0x10", "error"},
      {"NaN", "NaN", "error"},
      {"Infinity", "-Infinity", "error"},
      {"literals", "[true,false,null]", "[true,false,null,]"},
      {"literal cut short", "tru", "error"},
      {"literal in capitals", "True", "error"},
      {"literal with trailing letters", "nulls", "error"},
      {"every simple escape", R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
      {"unicode escapes in both cases", R"("\u00e9\u00C9\u0000")", "\"\xC3\xA9\xC3\x89\\u0000\""},
      {"surrogate pair", R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {"unknown escape", R"("\x41")", "error"},
      {"escape cut short", R"("\u00e")", "error"},
      {"escape at the end", "\"\\", "error"},
      {"raw UTF-8", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"overlong encoding", "\"\xC0\xAF\"", "error"},
      {"UTF-8 encoded surrogate", "\"\xED\xA0\x80\"", "error"},
      {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", "error"},
      {"truncated sequence", "\"\xE2\x82\"", "error"},
      {"lone continuation byte", "\"a\x80\"", "error"},
      {"invalid byte outside a string", "[1,\xFF]", "error"},
      {"raw control character", "\"a\x01\"", "error"},
      {"raw tab", "\"a\tb\"", "error"},
      {"raw line feed", "\"a\nb\"", "error"},
      {"raw DEL is text", "\"a\x7F\"", "\"a\x7F\""},
      {"all white space kinds", " \t\r\n[ 1 ,\t2\r\n]\n", "[u:1,u:2,]"},
      {"vertical tab is no white space", "\v1", "error"},
      {"no-break space is no white space", "\xC2\xA0" "1", "error"},
      {"empty text", "", "error"},
      {"only white space", " \n", "error"},
      {"trailing garbage", "{} x", "error"},
      {"two values", "1 2", "error"},
      {"trailing comma in an array", "[1,]", "error"},
      {"trailing comma in an object", R"({"a":1,})", "error"},
      {"missing colon", R"({"a" 1})", "error"},
      {"key not a string", "{1:2}", "error"},
      {"unterminated array", "[1", "error"},
      {"unterminated string", "\"abc", "error"},
      {"duplicate keys: the last wins", R"({"a":1,"b":2,"a":[3]})", "{\"a\":[u:3,],\"b\":u:2,}"},
      {"duplicate key replaces a container", R"({"a":{"x":1},"a":"s"})", "{\"a\":\"s\",}"},
      {"empty containers", R"({"a":[],"b":{}})", "{\"a\":[],\"b\":{},}"},
      {"long string of runs and escapes", "\"" + big_text + "\"", nlohmanns("\"" + big_text + "\"")},
      {"long plain string", "\"" + std::string(3'000'001, 'x') + "\"", "\"" + std::string(3'000'001, 'x') + "\""},
  };
  // Every case is checked against both readers, so each expected string also fixes nlohmann's
  // reading.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ours(c.text), c.want);
    EXPECT_EQ(nlohmanns(c.text), c.want);
  }
}

TEST(JsonReader, WhereItDiffersFromNlohmann) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // A lone surrogate escape is replaced instead of refused, and a non-surrogate escape after a
  // high one is replaced and kept, but a broken escape is still an error. A leading byte-order
  // mark and a NUL after the value are refused, and depth is accepted up to MAX_JSON_DEPTH only.
  const Case cases[] = {
      {"lone high surrogate", R"("a\ud800b")", "\"a\xEF\xBF\xBD" "b\""},
      {"lone low surrogate", R"("\uDC00")", "\"\xEF\xBF\xBD\""},
      {"high surrogate before a non-surrogate escape", R"("\ud83d\u0041")", "\"\xEF\xBF\xBD" "A\""},
      {"high surrogate before a broken escape", R"("\ud83d\u00")", "error"},
      {"two high surrogates then a low one", R"("\ud83d\ud83d\ude00")", "\"\xEF\xBF\xBD\xF0\x9F\x98\x80\""},
      {"byte-order mark", "\xEF\xBB\xBF{}", "error"},
      {"NUL after the value", std::string("[1]\0x", 5), "error"},
      {"depth at the limit", nested(MAX_JSON_DEPTH), typed(Json::parse(nested(MAX_JSON_DEPTH)))},
      {"depth past the limit", nested(MAX_JSON_DEPTH + 1), "error"},
  };
  // Only this reader is checked here, since nlohmann reads these texts otherwise.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ours(c.text), c.want);
  }
}

JsonErrorKind error_kind(std::string_view text) {
  const auto parsed = parse_json(text);
  const auto* error = std::get_if<JsonError>(&parsed);
  // A text that parses also maps to Syntax, so the helper only separates TooDeep from every other
  // outcome.
  return error == nullptr ? JsonErrorKind::Syntax : error->kind;
}

TEST(JsonReader, TooDeepWhereverTheSyntaxBreaks) {
  std::string objects;
  // MAX_JSON_DEPTH + 1 unterminated object openings, each one level deeper.
  for (size_t i = 0; i <= MAX_JSON_DEPTH; ++i) objects += R"({"a":)";
  struct Case {
    const char* name;
    std::string text;
    JsonErrorKind want;
  };
  // The depth error wins wherever a syntax error sits, even before the brackets or after a
  // complete first value. Brackets inside a string add no depth, and exactly MAX_JSON_DEPTH levels
  // followed by bad text is a plain syntax error.
  const Case cases[] = {
      {"arrays past the limit", nested(MAX_JSON_DEPTH + 1), JsonErrorKind::TooDeep},
      {"objects past the limit, unterminated", objects, JsonErrorKind::TooDeep},
      {"syntax breaks after the depth", nested(MAX_JSON_DEPTH + 1) + "x", JsonErrorKind::TooDeep},
      {"syntax breaks before the depth", "x" + nested(MAX_JSON_DEPTH + 1), JsonErrorKind::TooDeep},
      {"a deep second value", "[] " + nested(MAX_JSON_DEPTH + 1), JsonErrorKind::TooDeep},
      {"brackets in a string do not count", "[\"" + std::string(500, '[') + "\"", JsonErrorKind::Syntax},
      {"at the limit then broken", std::string(MAX_JSON_DEPTH, '[') + "x", JsonErrorKind::Syntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_kind(c.text), c.want);
  }
}

// Random values without the letter d in any string, so that no mutation can form a surrogate
// escape (where the two readers differ on purpose).
class Generator {
 public:
  // A fixed seed gives the same sequence on every run.
  explicit Generator(uint64_t seed) : rng_(seed) {}

  // n must be positive; below(2), for example, is 0 or 1.
  uint64_t below(uint64_t n) { return rng_() % n; }

  Json value(int depth) {
    // Past depth 4 only the six scalar cases remain, so containers nest at most five deep (depths
    // 0 to 4).
    switch (below(depth > 4 ? 6 : 8)) {
      case 0:
        return nullptr;
      case 1:
        return below(2) == 0;
      case 2:  // a text reads a non-negative integer as unsigned
        // Dropping the top bit keeps the magnitude at most 2^63 - 1, so negating and subtracting 1
        // gives -1 down to -2^63, always negative and within int64_t.
        return -static_cast<int64_t>(rng_() >> below(64) >> 1) - 1;
      case 3:
        // A shift of 0 to 63 bits spreads magnitudes from the full 64 bits down to 0.
        return rng_() >> below(64);
      case 4:
        return finite_double();
      case 5:
        return text();
      case 6: {
        Json items = Json::array();
        for (uint64_t n = below(5); n > 0; --n) items.push_back(value(depth + 1));
        return items;
      }
      default: {
        Json members = Json::object();
        for (uint64_t n = below(5); n > 0; --n) members[text()] = value(depth + 1);
        return members;
      }
    }
  }

 private:
  double finite_double() {
    // Half the time this is a multiple of 1/8 from -125 to 125, which a double holds exactly.
    // Otherwise random bits are reinterpreted as a double and redrawn until finite, since JSON has
    // no NaN or infinity.
    if (below(2) == 0) return static_cast<double>(static_cast<int64_t>(rng_() % 2001) - 1000) / 8;
    for (;;) {
      const uint64_t bits = rng_();
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      if (std::isfinite(d)) return d;
    }
  }

  std::string text() {
    // Letters, quote, backslash, slash, control characters, DEL and code points of two to four
    // UTF-8 bytes, so that escaping and raw UTF-8 are both exercised.
    static constexpr char32_t POOL[] = {'a', 'b', 'e', 'u', '"', '\\', '/', '\n', '\t', 0x01, 0x1F, 0x7F,
                                        0xE9, 0x20AC, 0xFFFD, 0x1F600, 0x10FFFF, ' '};
    std::string out;
    // Zero to eleven characters.
    for (uint64_t n = below(12); n > 0; --n) {
      const char32_t c = POOL[below(std::size(POOL))];
      unicode::append_utf8(out, c);
    }
    return out;
  }

  std::mt19937_64 rng_;
};

TEST(JsonReader, RandomValuesReadBackTypeExact) {
  Generator gen(20240601);
  for (int i = 0; i < 3000; ++i) {
    const Json value = gen.value(0);
    const std::string compact = value.dump();
    const std::string ascii = value.dump(2, ' ', /*ensure_ascii=*/true);
    SCOPED_TRACE(compact);
    EXPECT_EQ(ours(compact), typed(value));
    EXPECT_EQ(ours(ascii), typed(value));
  }
}

// parse_json_envelope's outcome for a text, from parse_json's: the same error, or the members
// that name a message with their arrays and objects emptied.
std::string expected_envelope(std::string_view text) {
  const auto parsed = parse_json(text);
  if (const auto* error = std::get_if<JsonError>(&parsed)) return "error: " + json_error_message(*error);
  // Replaces containers with empty ones of the same kind and keeps scalars.
  const auto emptied = [](const Json& v) -> Json {
    if (v.is_array()) return Json::array();
    if (v.is_object()) return Json::object();
    return v;
  };
  const Json& value = std::get<Json>(parsed);
  // A top-level value that is not an object is its own envelope, emptied, so [{},{}] gives [].
  if (!value.is_object()) return typed(emptied(value));
  Json members = Json::object();
  // Only these three members are kept; a missing one is left out instead of being set to null.
  for (const char* key : {"jsonrpc", "id", "method"}) {
    if (value.contains(key)) members[key] = emptied(value[key]);
  }
  return typed(members);
}

std::string envelope(std::string_view text) {
  const auto read = parse_json_envelope(text);
  if (const auto* error = std::get_if<JsonError>(&read)) return "error: " + json_error_message(*error);
  return typed(std::get<Json>(read));
}

TEST(JsonReader, RandomMutationsAgreeWithNlohmann) {
  // No 'd' or 'D' (see Generator), nor a byte-order mark's first byte.
  static constexpr char ALPHABET[] = "{}[],:\" \t\n\r\\/0123456789-+.eEtrufalsnxb\x00\x01\x1F\x7F\x80\xA9\xC3\xE2\xF0\xFF";
  Generator gen(7);
  int accepted = 0;
  for (int i = 0; i < 4000; ++i) {
    // The dump is either compact (indent -1) or indented by one space.
    std::string text = gen.value(0).dump(gen.below(2) == 0 ? -1 : 1);
    // One to three mutations, each replacing, inserting or erasing one byte. at may equal the
    // size; there a replace or erase does nothing and an insert appends.
    for (uint64_t n = 1 + gen.below(3); n > 0; --n) {
      const size_t at = gen.below(text.size() + 1);
      // sizeof ALPHABET - 1 leaves out the literal's terminating NUL, while the \x00 written
      // inside it can still be drawn.
      const char c = ALPHABET[gen.below(sizeof ALPHABET - 1)];
      switch (gen.below(3)) {
        case 0:
          if (at < text.size()) text[at] = c;
          break;
        case 1:
          text.insert(at, 1, c);
          break;
        default:
          if (at < text.size()) text.erase(at, 1);
          break;
      }
    }
    SCOPED_TRACE(text);
    // nlohmann ends its input at a NUL byte; any it accepts lies after the value (it refuses
    // one inside a string as a control character), which this reader refuses.
    const bool has_nul = text.find('\0') != std::string::npos;
    const std::string got = ours(text);
    EXPECT_EQ(got, has_nul ? "error" : nlohmanns(text));
    // The envelope of a refused message is read with the same syntax.
    EXPECT_EQ(envelope(text), expected_envelope(text));
    if (got != "error") ++accepted;
  }
  // The mutations must leave both outcomes common, or the comparison shows little.
  EXPECT_GT(accepted, 400);
  // Between 10% and 90% of the 4000 texts must be accepted.
  EXPECT_LT(accepted, 3600);
}

// The counts as the built value has them: one per value, and one more per string, key, array
// and object.
JsonValueCounts counted(const Json& value) {
  // values starts at 1 for this value, and allocated starts at 1 for a string, array or object.
  // For example, {"a":1,"b":[2,3]} gives values 1+1+3 = 5 and allocated 1 (object) + 2 (keys) + 1
  // (array) = 4.
  JsonValueCounts counts{1, value.is_string() || value.is_array() || value.is_object() ? size_t{1} : 0};
  const auto add = [&](const Json& item) {
    const auto inner = counted(item);
    counts.values += inner.values;
    counts.allocated += inner.allocated;
  };
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      ++counts.allocated;
      add(item);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) add(item);
  }
  return counts;
}

TEST(JsonReader, CountsValuesWithoutBuildingThem) {
  struct Case {
    const char* name;
    std::string text;
    JsonValueCounts want;
  };
  // Brackets, commas and escaped quotes inside a string count as nothing, so the sixth case is one
  // array of two strings, {3, 3}.
  const Case cases[] = {
      {"a number", "1", {1, 0}},
      {"empty array", "[]", {1, 1}},
      {"empty object with white space", "{ \n}", {1, 1}},
      {"empty containers as items", R"([{},[],"",0])", {5, 4}},
      {"keys count as strings", R"({"a":1,"b":[2,3]})", {5, 4}},
      {"brackets, commas and escaped quotes inside strings", R"(["a,[{\"\\", "}]"])", {3, 3}},
      {"nested empty arrays", "[[[]]]", {3, 3}},
      {"spaces around items", "[ 1 , 2 ]", {3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_json_values(c.text), c.want);
  }
  Generator gen(99);
  for (int i = 0; i < 2000; ++i) {
    const Json value = gen.value(0);
    const std::string text = value.dump(gen.below(2) == 0 ? -1 : 1);
    SCOPED_TRACE(text);
    // Random values, compact or indented, must count the same as the recursive count over the
    // built value.
    EXPECT_EQ(count_json_values(text), counted(value));
  }
}

// `item` `count` times over, built by doubling (tens of megabytes in a few copies).
std::string repeated(std::string_view item, size_t count) {
  std::string out(item);
  // Reserving the final size up front keeps the doublings from reallocating.
  out.reserve(item.size() * count);
  while (out.size() * 2 <= item.size() * count) out += out;
  // The remainder is a whole number of items taken from the front of out, which holds only whole
  // copies; here it adds 2 bytes to reach 10.
  out += std::string_view(out).substr(0, item.size() * count - out.size());
  return out;
}

// A message of very many small values would cost many times its size built; past the bounds it
// is refused whole before anything is built, whatever follows in its text.
TEST(JsonReader, TooManyValuesAreRefusedBeforeAnythingIsBuilt) {
  // One object past MAX_JSON_ALLOCATED_VALUES, plus the array itself.
  const std::string objects = "[" + repeated("{},", MAX_JSON_ALLOCATED_VALUES) + "{}]";
  // One number past MAX_JSON_VALUES, plus the array.
  const std::string numbers = "[" + repeated("0,", MAX_JSON_VALUES) + "0]";
  const std::string too_many_allocated = "JSON of more than 2097152 strings, arrays and objects";
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // Empty strings count twice per member, so half the limit in members, plus one more, passes it.
  // A syntax error after the values still reports the count, and too much depth is reported ahead
  // of the count.
  const Case cases[] = {
      {"empty objects", objects, too_many_allocated},
      {"empty strings as members",
       "{" + repeated(R"("":"",)", MAX_JSON_ALLOCATED_VALUES / 2) + R"("":""})", too_many_allocated},
      {"numbers", numbers, "JSON of more than 16777216 values"},
      {"broken after the values", objects + "x", too_many_allocated},
      {"too deep as well", nested(MAX_JSON_DEPTH + 1) + objects, "JSON nested deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_json(c.text);
    const auto* error = std::get_if<JsonError>(&parsed);
    ASSERT_NE(error, nullptr);
    // The message text, not only the kind, must match.
    EXPECT_EQ(json_error_message(*error), c.want);
  }
}

// Of a refused message, only what names it is built; the rest is still read for its syntax.
TEST(JsonReader, EnvelopeNamesTheMessage) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // the envelope as compact JSON, or "error: {message}"
  };
  // Members under id, jsonrpc and method are kept, with containers emptied and the last of
  // repeated keys winning. params and result are only checked for syntax and depth, so an error
  // anywhere in them still refuses the whole text.
  const Case cases[] = {
      {"request", R"({"jsonrpc":"2.0","id":7,"method":"x","params":[{},{"a":[1]}]})",
       R"({"id":7,"jsonrpc":"2.0","method":"x"})"},
      {"notification, escapes decoded", R"({"params":["y"],"method":"m\u00e9"})", "{\"method\":\"m\xC3\xA9\"}"},
      {"response", R"({"id":"c-1","result":{"data":[1,2,3]},"jsonrpc":"2.0"})", R"({"id":"c-1","jsonrpc":"2.0"})"},
      {"containers as empty ones", R"({"id":[1,2],"method":{"a":1}})", R"({"id":[],"method":{}})"},
      {"a repeated member keeps its last value", R"({"id":1,"id":2})", R"({"id":2})"},
      {"top-level array", "[{},{},{}]", "[]"},
      {"top-level number", " 5 ", "5"},
      {"syntax broken inside the params", R"({"id":1,"params":[{},{]})", "error: invalid JSON: unexpected character at byte 22"},
      {"text after the message", R"({"id":1} x)", "error: invalid JSON: text after the value at byte 9"},
      {"nested too deep inside the params", R"({"id":1,"params":)" + nested(MAX_JSON_DEPTH) + "}",
       "error: JSON nested deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = parse_json_envelope(c.text);
    if (const auto* error = std::get_if<JsonError>(&read)) {
      EXPECT_EQ("error: " + json_error_message(*error), c.want);
      continue;
    }
    // The expected strings list members sorted by key, so id comes before jsonrpc, which comes
    // before method.
    EXPECT_EQ(std::get<Json>(read).dump(), c.want);
  }
}

}  // namespace
}  // namespace marvolt::lsp
