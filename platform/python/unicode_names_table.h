// The generated character-name table read by unicode_names.cpp; its layout is described in
// scripts/gen_unicode_names, which writes unicode_names_table.cpp.
#pragma once

#include <cstdint>

namespace marvolt::python::unicode_names {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Front-coded names in sorted order, split into literals of at most about 60 kB.
extern const char* const CHUNKS[];
// Per bucket of 16 names: (chunk index << 24) | offset of the bucket's first entry.
extern const uint32_t BUCKET_HEADS[];
extern const uint32_t BUCKET_COUNT;
extern const uint32_t NAME_COUNT;
// The code point of each name, in the same order.
extern const char32_t CODES[];
// Blocks whose characters are named "CJK UNIFIED IDEOGRAPH-<hex>".
extern const CodeRange CJK_UNIFIED_RANGES[];
extern const uint32_t CJK_UNIFIED_RANGE_COUNT;

inline constexpr uint32_t BUCKET_SIZE = 16;

}  // namespace marvolt::python::unicode_names
