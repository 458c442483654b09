// This file implements the ICC profiles that colour conversion reads, parsed within a budget.
#include "imaging/ColourProfile.h"

#include <fstream>
#include <vector>

#include <lcms2.h>

#include "imaging/ColourContext.h"

namespace tt::imaging {

namespace {

ProfileSpace spaceOf(cmsColorSpaceSignature signature) {
    switch (signature) {
    case cmsSigGrayData:
        return ProfileSpace::Gray;
    case cmsSigRgbData:
        return ProfileSpace::Rgb;
    case cmsSigCmykData:
        return ProfileSpace::Cmyk;
    case cmsSigLabData:
        return ProfileSpace::Lab;
    default:
        return ProfileSpace::Other;
    }
}

} // namespace

ColourProfile::ColourProfile(const ColourContext &context, void *handle)
    : m_context(&context), m_handle(handle) {
    auto profile = static_cast<cmsHPROFILE>(handle);
    const cmsColorSpaceSignature signature = cmsGetColorSpace(profile);
    m_space = spaceOf(signature);
    m_components = static_cast<int>(cmsChannelsOf(signature));
}

ColourProfile::~ColourProfile() {
    cmsCloseProfile(static_cast<cmsHPROFILE>(m_handle));
}

std::shared_ptr<const ColourProfile> ColourProfile::adopt(const ColourContext &context,
                                                          void *handle) {
    if (!handle)
        return nullptr;
    std::shared_ptr<const ColourProfile> profile(new ColourProfile(context, handle));
    // An abstract, link or named-colour profile has no device space to read samples in.
    const cmsProfileClassSignature kind = cmsGetDeviceClass(static_cast<cmsHPROFILE>(handle));
    if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass)
        return nullptr;
    if (profile->m_components < 1 || profile->m_components > 15)
        return nullptr;
    return profile;
}

std::shared_ptr<const ColourProfile> ColourProfile::fromBytes(const ColourContext &context,
                                                              std::span<const std::uint8_t> bytes) {
    if (!context || bytes.empty() || bytes.size() > kMaxBytes)
        return nullptr;
    cmsHPROFILE handle =
        cmsOpenProfileFromMemTHR(static_cast<cmsContext>(context.handle()), bytes.data(),
                                 static_cast<cmsUInt32Number>(bytes.size()));
    return adopt(context, handle);
}

std::shared_ptr<const ColourProfile> ColourProfile::fromFile(const ColourContext &context,
                                                             const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<std::uint8_t> bytes;
    char chunk[16384];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        if (bytes.size() + static_cast<std::size_t>(in.gcount()) > kMaxBytes)
            return nullptr;
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    return fromBytes(context, bytes);
}

} // namespace tt::imaging
