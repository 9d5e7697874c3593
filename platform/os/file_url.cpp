/*
 * Converts between file URLs and paths, and puts URIs into forms that can be compared.
 * normalize_uri lowercases the scheme and re-encodes the rest: escapes that mean the same as the
 * raw byte are decoded, and other bytes are escaped in upper-case hex. uri_key only lowercases the
 * scheme. file_url_to_path accepts an empty or localhost host, cuts the query and fragment,
 * resolves dot segments and then percent-decodes. path_to_file_url escapes every byte outside the
 * kept path set.
 */
#include "platform/os/file_url.h"

#include <algorithm>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/unicode/utf8.h"

namespace marvolt::os {
namespace {

using text::hex_value;
using text::is_ascii_alnum;
using text::is_ascii_alpha;
using unicode::ascii_lower;
using unicode::equals_ignore_ascii_case;

// Length of the scheme before ":", or 0 when the text does not start with a valid scheme.
size_t scheme_length(std::string_view uri) {
  // The scheme must start with a letter and end at the first ':'; e.g. "file:/x" gives 4, while
  // "c/d:x" or text with no ':' gives 0.
  if (uri.empty() || !is_ascii_alpha(uri[0])) return 0;
  for (size_t i = 1; i < uri.size(); ++i) {
    const char c = uri[i];
    if (c == ':') return i;
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// "." and its encodings ("%2e" in either case) count as a dot segment, as in URL parsers.
bool is_single_dot(std::string_view segment) {
  return segment == "." || equals_ignore_ascii_case(segment, "%2e");
}
bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignore_ascii_case(segment, ".%2e") || equals_ignore_ascii_case(segment, "%2e.") ||
         equals_ignore_ascii_case(segment, "%2e%2e");
}

// Resolves "." and ".." in an absolute path, never above the root. A final dot segment leaves
// a trailing "/", so "/a/b/.." is "/a/".
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  bool trailing_slash = false;
  size_t start = 1;  // path[0] == '/'
  for (;;) {
    const size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view segment = path.substr(start, last ? std::string_view::npos : slash - start);
    // Only the last segment decides the trailing slash: "/a/../b" ends in "b" with none, while
    // "/a/b/.." pops b and gives "/a/".
    trailing_slash = false;
    if (is_double_dot(segment)) {
      // At the root, ".." pops nothing, so "/../x" is "/x".
      if (!kept.empty()) kept.pop_back();
      trailing_slash = true;
    } else if (is_single_dot(segment)) {
      trailing_slash = true;
    } else {
      kept.push_back(segment);
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out;
  for (const auto segment : kept) {
    out.push_back('/');
    out.append(segment);
  }
  // An empty kept list, as for "/..", still yields the root "/".
  if (out.empty() || trailing_slash) out.push_back('/');
  return out;
}

// Decodes %XX escapes; a "%" without two hex digits stays as written. Nothing when a NUL
// byte results, since no path can hold one.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The test i + 2 < size needs both hex digits inside the text, so a "%4" at the end stays
    // literal.
    const auto high = c == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : std::nullopt;
    const auto low = high ? hex_value(text[i + 2]) : std::nullopt;
    if (high && low) {
      c = static_cast<char>(*high * 16 + *low);
      i += 2;
    }
    // The check comes after decoding, so a raw NUL and "%00" both make the result nothing.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

bool is_kept_in_url_path(unsigned char c) {
  if (is_ascii_alnum(c)) return true;
  switch (c) {
    case '/': case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=': case ':': case '@':
      return true;
    default:
      return false;
  }
}

bool is_unreserved_or_sub_delimiter(unsigned char c) {
  if (is_ascii_alnum(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Characters that delimit parts of a URI: their raw and escaped forms mean different things.
bool is_general_delimiter(unsigned char c) {
  switch (c) {
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':
      return true;
    default:
      return false;
  }
}

// Whether an escaped byte means the same as the byte written raw. ":" and "@" delimit only in
// the authority (user, host, port); in a path, query or fragment they are plain characters.
bool is_decodable_escape(unsigned char c, bool in_authority) {
  if (is_unreserved_or_sub_delimiter(c)) return true;
  return !in_authority && (c == ':' || c == '@');
}

void append_escape(std::string& out, unsigned char byte) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(HEX[byte >> 4]);
  out.push_back(HEX[byte & 0xF]);
}

}  // namespace

std::optional<std::string> normalize_uri(std::string_view uri) {
  const size_t length = scheme_length(uri);
  if (length == 0) return std::nullopt;
  std::string out;
  out.reserve(uri.size());
  for (size_t i = 0; i < length; ++i) out.push_back(ascii_lower(uri[i]));
  out.push_back(':');
  const std::string_view rest = uri.substr(length + 1);
  const bool has_authority = rest.starts_with("//");
  const size_t authority_end = has_authority ? std::min(rest.find_first_of("/?#", 2), rest.size()) : 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    const bool in_authority = i < authority_end;
    // This is the same two-digit test as percent_decode. An escape that is kept is written again
    // in upper case, so "%2f" becomes "%2F".
    const auto high = c == '%' && i + 2 < rest.size() ? hex_value(rest[i + 1]) : std::nullopt;
    const auto low = high ? hex_value(rest[i + 2]) : std::nullopt;
    if (low) {
      const auto byte = static_cast<unsigned char>(*high * 16 + *low);
      i += 2;
      if (is_decodable_escape(byte, in_authority)) {
        out.push_back(static_cast<char>(byte));
      } else {
        append_escape(out, byte);
      }
      continue;
    }
    // A '%' without two hex digits after it passes through raw, as do delimiters; any other byte,
    // such as a space or a non-ASCII byte, is escaped.
    if (c == '%' || is_unreserved_or_sub_delimiter(c) || is_general_delimiter(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

// Unlike normalize_uri, this leaves escapes and case after the scheme untouched, so "FILE:/a%2f"
// keys as "file:/a%2f".
std::optional<std::string> uri_key(std::string_view uri) {
  const size_t length = scheme_length(uri);
  if (length == 0) return std::nullopt;
  std::string key;
  key.reserve(uri.size());
  for (size_t i = 0; i < length; ++i) key.push_back(ascii_lower(uri[i]));
  key.append(uri.substr(length));
  return key;
}

std::optional<std::string> file_url_to_path(std::string_view url) {
  const size_t length = scheme_length(url);
  if (length == 0 || !equals_ignore_ascii_case(url.substr(0, length), "file")) return std::nullopt;
  std::string_view rest = url.substr(length + 1);
  // The query and fragment are cut before any decoding, so an escaped "%3F" stays part of the
  // path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equals_ignore_ascii_case(host, "localhost")) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  // Dot segments are resolved before decoding, so a "%2F" never splits a segment, while "%2e"
  // segments are still caught as dots.
  return percent_decode(remove_dot_segments(rest));
}

std::optional<std::string> path_to_file_url(std::string_view path) {
  if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string url = "file://";
  url.reserve(url.size() + path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_kept_in_url_path(byte)) {
      url.push_back(c);
      continue;
    }
    append_escape(url, byte);
  }
  return url;
}

}  // namespace marvolt::os
