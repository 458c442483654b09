#pragma once

#include <string_view>

namespace tt::recovery {

// A careful look at an object's text as the raw scan found it, before a rebuild copies it.
// The library that reads a rebuilt file rebuilds its cross-reference by parsing object after
// object: one whose string, array or dictionary never closes (garbled bytes, a cut) makes it
// read on into the objects behind it, and in the worst case give up on the whole file. Such an
// object is better left out: it holds nothing a reader could use.
class ObjectSyntax {
public:
    // True when the text between "obj" and "endobj" (for a stream, up to its "stream"
    // keyword) closes every string, hex string, array and dictionary it opens, in order, with
    // no stray closing delimiter and no comment that swallows a closing one. Text without an
    // "obj" keyword (a trailer) is not an object and passes.
    static bool parses(std::string_view spanText);
};

} // namespace tt::recovery
