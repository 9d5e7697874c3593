// The stretches of a file written in the schema language rather than in Python: the annotations
// of its schema classes' columns and the schemas between the brackets of its frame annotations.
// The child Python server reads them as Python types and complains about what is no type to it;
// the server checks them itself and drops those complaints.
#pragma once

#include <vector>

#include "analyser/navigation/view.h"
#include "platform/text/byte_range.h"

namespace marvolt::navigation {

// Byte ranges into the view's text, sorted by start: the annotation of each column that a schema
// class of the view's own file declares in its body (inherited columns stand in other classes),
// and the slice of each frame annotation (SparkFrame, PandasFrame or DataFrame with brackets,
// inside any number of Optional[...]) of a parameter, a return or an annotated assignment
// anywhere in the file: in functions, methods and nested blocks too.
std::vector<text::ByteRange> schema_language_ranges(const FileView& view);

}  // namespace marvolt::navigation
