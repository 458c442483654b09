// The TIFF wrapping of fax data: the tags a reader decodes it by. Whole files are decoded
// again by the PDF library in the save run's tests.
#include <gtest/gtest.h>

#include <map>

#include "imaging/FaxTiff.h"

namespace tt::imaging {
namespace {

// The directory of a little-endian TIFF file: tag to value (single SHORT or LONG values).
std::map<int, std::uint32_t> directoryOf(const std::vector<std::uint8_t> &file) {
    // Bytes are joined low first, so 0x2A 0x00 reads as 42; u32 builds on the same order with the
    // low half first.
    const auto u16 = [&](std::size_t at) { return std::uint32_t(file[at] | file[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::map<int, std::uint32_t> tags;
    // A file without this header gives an empty map, and the caller's lookups then read 0 where it
    // expects a width of 9.
    if (file.size() < 8 || file[0] != 'I' || file[1] != 'I' || u16(2) != 42)
        return tags;
    const std::size_t ifd = u32(4);
    const std::uint32_t count = u16(ifd);
    int previous = -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each and follow the two-byte count, so entry 1 starts at ifd + 14.
        // Within an entry the tag is at 0, the type at 2, the count at 4 and the value at 8.
        const std::size_t at = ifd + 2 + 12 * i;
        const int tag = static_cast<int>(u16(at));
        // TIFF wants ascending tags; the strict comparison also catches a tag written twice.
        EXPECT_GT(tag, previous) << "tags out of order";
        previous = tag;
        EXPECT_EQ(u32(at + 4), 1u);
        // Type 3 is SHORT, which fills only the first two of the four value bytes.
        tags[tag] = u16(at + 2) == 3 ? u16(at + 8) : u32(at + 8);
    }
    // The offset of a next directory follows the last entry; 0 ends the chain.
    EXPECT_EQ(u32(ifd + 2 + 12 * count), 0u);
    return tags;
}

struct TagCase {
    const char *name;
    FaxParameters parameters;
    int compression; // 0: not carried
    int optionsTag;
    // For tag 292, bit 0 means two-dimensional coding and bit 2 fill bits before the ends of line,
    // so mixed, aligned data gives 1 + 4 = 5.
    std::uint32_t options;
    // 0 means that white is zero, 1 that black is.
    int photometric;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of its raw
// bytes.
void PrintTo(const TagCase &c, std::ostream *os) {
    *os << c.name;
}

class FaxTiffTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(FaxTiffTags, TellHowTheDataWasCoded) {
    const TagCase &c = GetParam();
    const std::vector<std::uint8_t> data{0x12, 0x34, 0x56};
    const std::vector<std::uint8_t> file = FaxTiff::wrap(data, c.parameters);
    if (c.compression == 0) {
        EXPECT_TRUE(file.empty());
        EXPECT_FALSE(FaxTiff::canCarry(c.parameters));
        return;
    }
    ASSERT_FALSE(file.empty());
    std::map<int, std::uint32_t> tags = directoryOf(file);
    EXPECT_EQ(tags[256], std::uint32_t(c.parameters.width));
    EXPECT_EQ(tags[257], std::uint32_t(c.parameters.height));
    EXPECT_EQ(tags[259], std::uint32_t(c.compression));
    EXPECT_EQ(tags[262], std::uint32_t(c.photometric));
    EXPECT_EQ(tags[c.optionsTag], c.options);
    // Rows per strip equal to the height make the picture a single strip.
    EXPECT_EQ(tags[278], std::uint32_t(c.parameters.height));
    // The strip is the data, unchanged, at the end of the file.
    ASSERT_EQ(tags[279], data.size());
    // This has to stop the test on failure, as the comparison below reads data.size() bytes from
    // that offset.
    ASSERT_EQ(tags[273] + data.size(), file.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + tags[273]));
}

// Negative k expects compression 4 and other values 3, except that k = 0 with aligned rows and no
// ends of line expects 2.
INSTANTIATE_TEST_SUITE_P(
    Codings, FaxTiffTags,
    ::testing::Values(
        TagCase{"Group4", {.width = 9, .height = 4, .k = -1}, 4, 293, 0, 0},
        TagCase{
            "Group4Negative", {.width = 9, .height = 4, .k = -1, .negative = true}, 4, 293, 0, 1},
        TagCase{"Group3OneDimensional", {.width = 9, .height = 4, .k = 0}, 3, 292, 0, 0},
        TagCase{"Group3Mixed", {.width = 9, .height = 4, .k = 2}, 3, 292, 1, 0},
        TagCase{"Group3AlignedEndsOfLine",
                {.width = 9, .height = 4, .k = 2, .byteAlign = true, .endOfLine = true},
                3,
                292,
                5,
                0},
        TagCase{"AlignedRowsAreModifiedHuffman",
                {.width = 9, .height = 4, .k = 0, .byteAlign = true},
                2,
                292,
                0,
                0},
        TagCase{"Group4AlignedNotCarried",
                {.width = 9, .height = 4, .k = -1, .byteAlign = true},
                0,
                0,
                0,
                0},
        TagCase{"MixedAlignedWithoutEndsOfLineNotCarried",
                {.width = 9, .height = 4, .k = 1, .byteAlign = true},
                0,
                0,
                0,
                0},
        TagCase{"NoSizeNotCarried", {.width = 0, .height = 4, .k = -1}, 0, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tt::imaging
