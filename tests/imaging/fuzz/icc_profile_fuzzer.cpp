// Drives the parsing of an ICC profile as a PDF embeds it and the transforms made from it into
// sRGB, in a context whose allocations a small budget bounds: the first byte chooses the
// intent, black point compensation and whether alpha comes along, the rest is the profile.
// Checks that whatever parses converts a ramp of every sample value without going past its
// buffers, and that every byte the context took goes back to the budget.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "imaging/ColourContext.h"
#include "imaging/ColourProfile.h"
#include "imaging/SrgbTransform.h"
#include "platform/MemoryBudget.h"

using tt::imaging::ColourContext;
using tt::imaging::ColourProfile;
using tt::imaging::ConversionOptions;
using tt::imaging::ProfileSpace;
using tt::imaging::RenderingIntent;
using tt::imaging::SrgbTransform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t choice = data[0];
    ConversionOptions options;
    options.intent = static_cast<RenderingIntent>(choice & 3);
    options.blackPointCompensation = (choice & 4) != 0;
    const bool alpha = (choice & 8) != 0;

    tt::platform::MemoryBudget budget(std::uint64_t{64} << 20);
    {
        ColourContext context(&budget);
        if (!context)
            return 0;
        const auto profile = ColourProfile::fromBytes(context, std::span(data + 1, size - 1));
        if (!profile)
            return 0;
        const int components = profile->components();
        if (components < 1 || components > 15)
            std::abort();
        std::vector<SrgbTransform::Layout> layouts = {{SrgbTransform::Output::Rgb, alpha, true}};
        if (profile->space() == ProfileSpace::Gray)
            layouts.push_back({SrgbTransform::Output::Gray, alpha, alpha});
        constexpr int kPixels = 256;
        for (const SrgbTransform::Layout &layout : layouts) {
            const auto transform = SrgbTransform::create(*profile, layout, options);
            if (!transform)
                continue;
            if (transform->sourceBytes() != components + (alpha ? 1 : 0))
                std::abort();
            std::vector<std::uint8_t> in(static_cast<std::size_t>(kPixels) *
                                         transform->sourceBytes());
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = static_cast<std::uint8_t>(i * 7 + i / transform->sourceBytes());
            std::vector<std::uint8_t> out(static_cast<std::size_t>(kPixels) *
                                          transform->targetBytes());
            transform->convertRows(in.data(), kPixels / 16 * transform->sourceBytes(), out.data(),
                                   kPixels / 16 * transform->targetBytes(), kPixels / 16, 16);
        }
    }
    if (budget.used() != 0)
        std::abort();
    return 0;
}
