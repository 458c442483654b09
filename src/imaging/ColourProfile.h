#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace tt::imaging {

class ColourContext;

// The device family a profile's samples are in.
enum class ProfileSpace { Gray, Rgb, Cmyk, Lab, Other };

// An ICC profile, parsed in a ColourContext (which must outlive it). Profiles from a PDF are
// outside input: a profile that does not parse, or whose tables the context's budget refuses,
// is none.
class ColourProfile {
public:
    // The largest profile read: real ones are a few kilobytes to a few megabytes.
    static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;

    // Parses bytes (copied; they need not stay). None for a profile that does not parse, one of
    // more than kMaxBytes, and one that is no input profile of a device or Lab space.
    static std::shared_ptr<const ColourProfile> fromBytes(const ColourContext &context,
                                                          std::span<const std::uint8_t> bytes);
    // The same from a file; none also when it can't be read.
    static std::shared_ptr<const ColourProfile> fromFile(const ColourContext &context,
                                                         const std::filesystem::path &file);
    // Takes over an lcms2 profile (cmsHPROFILE) made in context, for profiles built from a
    // PDF's own colour-space dictionaries; none when handle is null.
    static std::shared_ptr<const ColourProfile> adopt(const ColourContext &context, void *handle);

    ~ColourProfile();
    ColourProfile(const ColourProfile &) = delete;
    ColourProfile &operator=(const ColourProfile &) = delete;

    ProfileSpace space() const { return m_space; }
    // The components of a sample in the profile's space: 1, 3, 4, or up to 15 for Other.
    int components() const { return m_components; }
    // The lcms2 profile (cmsHPROFILE).
    void *handle() const { return m_handle; }
    const ColourContext &context() const { return *m_context; }

private:
    ColourProfile(const ColourContext &context, void *handle);

    const ColourContext *m_context;
    void *m_handle;
    ProfileSpace m_space = ProfileSpace::Other;
    int m_components = 0;
};

} // namespace tt::imaging
