// This file implements the ICC profiles that colour conversion reads, parsed within a budget.
#include "imaging/ColourProfile.h"

#include <fstream>
#include <vector>

#include <lcms2.h>

#include "imaging/ColourContext.h"

namespace tt::imaging {

namespace {

// The header's signatures are outside input: they are read as numbers, never as lcms2's enums,
// which hold only the values lcms2 knows.
ProfileSpace spaceOf(std::uint32_t signature) {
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

// The components of a sample in the space signature names; 0 for a space no sample is read in.
int componentsOf(std::uint32_t signature) {
    switch (signature) {
    case cmsSigGrayData:
        return 1;
    case cmsSigRgbData:
    case cmsSigLabData:
    case cmsSigXYZData:
    case cmsSigYCbCrData:
    case cmsSigLuvData:
    case cmsSigYxyData:
    case cmsSigHsvData:
    case cmsSigHlsData:
    case cmsSigCmyData:
        return 3;
    case cmsSigCmykData:
        return 4;
    default:
        break;
    }
    // "2CLR" to "FCLR": 2 to 15 colorants.
    const int digit = static_cast<int>(signature >> 24);
    if ((signature & 0xFFFFFFu) == 0x434C52u) {
        if (digit >= '2' && digit <= '9')
            return digit - '0';
        if (digit >= 'A' && digit <= 'F')
            return digit - 'A' + 10;
    }
    return 0;
}

} // namespace

ColourProfile::ColourProfile(const ColourContext &context, void *handle)
    : m_context(&context), m_handle(handle) {
    auto profile = static_cast<cmsHPROFILE>(handle);
    const auto signature = static_cast<std::uint32_t>(cmsGetColorSpace(profile));
    m_space = spaceOf(signature);
    m_components = componentsOf(signature);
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
    const auto kind =
        static_cast<std::uint32_t>(cmsGetDeviceClass(static_cast<cmsHPROFILE>(handle)));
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
