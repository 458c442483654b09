#pragma once

#include <cstdint>
#include <span>

#include "imaging/FaxTiff.h"

namespace tt::extraction {

// An image's data in the form the PDF stores it, where a standard file can hold that form
// without loss and shows what the PDF shows.
struct StoredImage {
    enum class Form {
        None,  // no such form: the decoded pixels serve
        Jpeg,  // a JPEG file
        Jp2,   // a JPEG 2000 file with its boxes
        J2k,   // a bare JPEG 2000 codestream
        Jbig2, // an embedded JBIG2 stream, its global segments apart
        Fax,   // CCITT fax data, to be wrapped in a TIFF file
    };
    Form form = Form::None;
    // The stored bytes, any filters before the image's own decoded. Valid only during the call
    // that hands them over.
    std::span<const std::uint8_t> bytes;
    // For Jbig2: the /JBIG2Globals stream's bytes; empty when the image has none.
    std::span<const std::uint8_t> globals;
    // For Fax: how the data was coded.
    imaging::FaxParameters fax;
};

} // namespace tt::extraction
