#pragma once

#include <cstdint>
#include <vector>

struct fz_context;
struct pdf_document;
struct pdf_obj;

namespace tt::imaging {
class ColourContext;
}

namespace tt::extraction {

// The ICC profile of an RGB or gray ICC-based image, for a picture that keeps its samples as
// stored and says what they are: the profile's bytes as the file stores them decoded, when the
// image's /ColorSpace is [/ICCBased stream] of 1 or 3 components whose profile parses in
// context as a profile of that kind. Empty otherwise: any other space (a palette over one too,
// whose entries are converted), a profile that does not parse, one larger than any real one.
// The profile is outside input: it is read no further than ColourProfile::kMaxBytes, and
// parsed in context, which charges the run's bound. No call throws.
std::vector<std::uint8_t> keptProfile(fz_context *ctx, pdf_obj *image,
                                      const imaging::ColourContext &context);
// The same for image object num of doc.
std::vector<std::uint8_t> keptProfile(fz_context *ctx, pdf_document *doc, int num,
                                      const imaging::ColourContext &context);

} // namespace tt::extraction
