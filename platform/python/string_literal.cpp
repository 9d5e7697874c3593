/*
 * Reads the prefix letters of string tokens and turns literal bodies into their values for the
 * parser. body_needs_decoding is a quick scan that says whether decode_literal_body would change
 * anything, which lets callers use the source text itself as the value. decode_literal_body makes
 * one pass over the body, normalising line breaks, undoubling braces in FieldText pieces, and
 * expanding escapes to UTF-8 for text or to single bytes for bytes. A failure stops decoding and
 * returns a DecodeError whose offset is relative to the body.
 */
#include "platform/python/string_literal.h"

#include "platform/python/unicode_names.h"
#include "platform/text/ascii.h"
#include "platform/unicode/utf8.h"

namespace marvolt::python {

namespace {

constexpr char32_t MAX_CODE_POINT = 0x10FFFF;
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// In bytes mode only the low 8 bits are kept, so octal `\777` (511) becomes byte 0xFF; in text
// mode a surrogate code point, which UTF-8 cannot encode, becomes U+FFFD.
void append_code_point(std::string& out, char32_t c, bool bytes) {
  if (bytes) {
    out.push_back(static_cast<char>(c & 0xFF));
    return;
  }
  unicode::append_utf8(out, (c >= 0xD800 && c <= 0xDFFF) ? REPLACEMENT_CHARACTER : c);
}

}  // namespace

// Counts prefix letters up to the first other character, normally the quote, without judging the
// combination: `Rb'x'` gives raw, bytes and length 2.
StringPrefix read_string_prefix(std::string_view token) {
  StringPrefix prefix;
  for (const char c : token) {
    switch (c) {
      case 'r': case 'R': prefix.raw = true; break;
      case 'b': case 'B': prefix.bytes = true; break;
      case 'f': case 'F': prefix.formatted = true; break;
      case 't': case 'T': prefix.templated = true; break;
      case 'u': case 'U': break;
      default: return prefix;
    }
    ++prefix.length;
  }
  return prefix;
}

bool body_needs_decoding(std::string_view body, LiteralBody kind, bool raw) {
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // A carriage return always needs decoding because it is normalised even in raw bodies, and a
    // non-ASCII byte in bytes must reach the decoder to raise its error.
    if (c == '\r' || (c == '\\' && !raw)) return true;
    if (kind == LiteralBody::FieldText && (c == '{' || c == '}')) return true;
    if (kind == LiteralBody::Bytes && static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

std::optional<DecodeError> decode_literal_body(std::string_view body, LiteralBody kind, bool raw, std::string& out) {
  const bool bytes = kind == LiteralBody::Bytes;
  const auto size = static_cast<uint32_t>(body.size());
  uint32_t i = 0;
  while (i < size) {
    const char c = body[i];
    if (c == '\r') {
      out.push_back('\n');
      // `\r\n` is one break and yields a single `\n`.
      i += (i + 1 < size && body[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (bytes && static_cast<unsigned char>(c) >= 0x80) {
      return DecodeError{"Bytes can only contain ASCII literal characters", i, 1};
    }
    if (kind == LiteralBody::FieldText && (c == '{' || c == '}')) {
      // The tokenizer only leaves doubled braces in literal pieces.
      out.push_back(c);
      i += (i + 1 < size && body[i + 1] == c) ? 2 : 1;
      continue;
    }
    // A trailing backslash with nothing after it is copied unchanged.
    if (c != '\\' || i + 1 >= size) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (raw) {
      // A raw body keeps its backslashes; the character after one is still taken as is.
      out.push_back('\\');
      ++i;
      // A backslash before `\r` leaves the `\r` for the next iteration, which turns it, with any
      // following `\n`, into one `\n`.
      if (body[i] != '\r') {
        out.push_back(body[i]);
        ++i;
      }
      continue;
    }
    const uint32_t escape_start = i;
    const char e = body[i + 1];
    i += 2;
    switch (e) {
      // An escaped line break is a continuation and contributes nothing.
      case '\n': break;
      case '\r':
        if (i < size && body[i] == '\n') ++i;
        break;
      case '\\': out.push_back('\\'); break;
      case '\'': out.push_back('\''); break;
      case '"': out.push_back('"'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        char32_t value = static_cast<char32_t>(e - '0');
        // At most three octal digits in all: `\1234` reads as `\123` followed by a literal 4.
        for (int n = 1; n < 3 && i < size && text::is_ascii_octal_digit(body[i]); ++n, ++i) {
          value = value * 8 + (body[i] - '0');
        }
        append_code_point(out, value, bytes);
        break;
      }
      case 'x': case 'u': case 'U': {
        if (bytes && e != 'x') {
          out.append(body.substr(escape_start, 2));
          break;
        }
        const uint32_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        char32_t value = 0;
        for (uint32_t n = 0; n < digits; ++n) {
          const auto h = i + n < size ? text::hex_value(body[i + n]) : std::nullopt;
          if (!h) {
            const char* what = e == 'x' ? "Truncated \\xXX escape" : e == 'u' ? "Truncated \\uXXXX escape"
                                                                              : "Truncated \\UXXXXXXXX escape";
            // The error spans from the backslash to the first bad digit: for `\x4g` the length is
            // 3, covering `\x4`.
            return DecodeError{what, escape_start, i + n - escape_start};
          }
          value = value * 16 + *h;
        }
        i += digits;
        if (value > MAX_CODE_POINT) return DecodeError{"Illegal Unicode character", escape_start, i - escape_start};
        append_code_point(out, value, bytes);
        break;
      }
      case 'N': {
        if (bytes) {
          out.append(body.substr(escape_start, 2));
          break;
        }
        const size_t close = i < size && body[i] == '{' ? body.find('}', i) : std::string_view::npos;
        // A missing `{`, no later `}`, or an empty name as in `\N{}` is malformed.
        if (close == std::string_view::npos || close == i + 1) {
          return DecodeError{"Malformed \\N character escape", escape_start, i - escape_start};
        }
        const auto value = lookup_unicode_name(body.substr(i + 1, close - i - 1));
        const auto end = static_cast<uint32_t>(close + 1);
        if (!value) return DecodeError{"Unknown Unicode character name", escape_start, end - escape_start};
        append_code_point(out, *value, false);
        i = end;
        break;
      }
      default:
        // Unknown escapes keep their backslash (CPython warns about them).
        out.push_back('\\');
        // Rewinding to just after the backslash makes the next character be read again as ordinary
        // text, so `\d` stays `\d`.
        i = escape_start + 1;
        break;
    }
  }
  return std::nullopt;
}

}  // namespace marvolt::python
