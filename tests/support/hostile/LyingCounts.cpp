#include "support/hostile/LyingCounts.h"

#include <string>
#include <utility>

#include "support/PdfBuilder.h"
#include "support/hostile/RawPdf.h"

namespace tt::test::hostile {

namespace {

using Table = RawPdf::Table;
using XrefStream = RawPdf::Stream;

const std::string kImageEntries =
    "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
    "/BitsPerComponent 8";

std::string pagesNode(const std::string &kids, const std::string &count,
                      const std::string &parent = {}) {
    return "<< /Type /Pages /Kids [" + kids + "]" + (count.empty() ? "" : " /Count " + count) +
           (parent.empty() ? "" : " /Parent " + parent + " 0 R") + " >>";
}

std::string pageObject(int parent, int contents = 4) {
    return "<< /Type /Page /Parent " + std::to_string(parent) +
           " 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Im 5 0 R >> >> /Contents " +
           std::to_string(contents) + " 0 R >>";
}

std::string pixels(int seed) {
    return PdfBuilder::pattern(4, 4, 3, seed);
}

// The image object: entries of its dictionary (kImageEntries and more) over data as written.
std::string imageObject(const std::string &entries, const std::string &data) {
    return RawPdf::streamBody(entries, data);
}

std::string flateImage(int seed, const std::string &more = {}) {
    return imageObject(kImageEntries + " /Filter /FlateDecode" + more,
                       PdfBuilder::deflate(pixels(seed)));
}

// One page (object 3, its contents 4) drawing one image (object 5), under the page tree
// root 2 and the catalog 1. Cases change what they lie about.
RawPdf honest(int seed) {
    RawPdf pdf;
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.set(2, pagesNode("3 0 R", "1"));
    pdf.set(3, pageObject(2));
    pdf.set(4, RawPdf::streamBody("", "q 40 0 0 40 10 10 cm /Im Do Q"));
    pdf.set(5, flateImage(seed));
    return pdf;
}

LyingFile file(std::string name, std::string lie, std::string bytes, int pages, int images,
               bool treeDamage = false) {
    return {std::move(name), std::move(lie), std::move(bytes), pages, images, treeDamage};
}

void pageTreeFamily(std::vector<LyingFile> &out) {
    for (const std::string count : {"9999999999", "2147483647"}) {
        RawPdf pdf = honest(1);
        pdf.set(2, pagesNode("3 0 R", count));
        out.push_back(file("root-count-" + count, "the root's /Count " + count + " over one page",
                           pdf.withTable({}), 1, 1, true));
    }
    {
        // The library loads no page at all below a count of -1 or 0.
        RawPdf pdf = honest(2);
        pdf.set(2, pagesNode("3 0 R", "-1"));
        out.push_back(file("root-count-negative", "the root's /Count -1 over one page",
                           pdf.withTable({}), 0, 1, true));
        pdf.set(2, pagesNode("3 0 R", ""));
        out.push_back(file("root-count-missing", "a root without /Count over one page",
                           pdf.withTable({}), 0, 1, true));
    }
    {
        RawPdf pdf = honest(3);
        pdf.set(2, pagesNode("3 0 R 6 0 R 7 0 R", "1"));
        pdf.set(6, pageObject(2));
        pdf.set(7, pageObject(2));
        out.push_back(file("root-count-short", "the root's /Count 1 over three pages",
                           pdf.withTable({}), 1, 1, true));
    }
    {
        // The library numbers the page after the inner node past its claimed two billion.
        RawPdf pdf = honest(4);
        pdf.set(2, pagesNode("6 0 R 7 0 R", "2"));
        pdf.set(6, pagesNode("3 0 R", "2000000000", "2"));
        pdf.set(3, pageObject(6));
        pdf.set(7, pageObject(2));
        out.push_back(file("inner-count-2000000000",
                           "an inner node's /Count 2000000000 over one page", pdf.withTable({}), 1,
                           1, true));
        // An inner node claiming nothing is never entered: the page after it is page 1.
        pdf.set(6, pagesNode("3 0 R", "0", "2"));
        out.push_back(file("inner-count-zero", "an inner node's /Count 0 over one page",
                           pdf.withTable({}), 1, 1, true));
    }
    {
        RawPdf pdf = honest(5);
        pdf.set(2, pagesNode("3 0 R 2 0 R", "2"));
        out.push_back(
            file("kids-cycle", "the root among its own /Kids", pdf.withTable({}), 1, 1, true));
    }
    {
        // 24 nodes, each naming the next one twice: 2^24 leaves by the counts, one page.
        RawPdf pdf = honest(6);
        constexpr int kLevels = 24;
        pdf.set(2, pagesNode("6 0 R 6 0 R", std::to_string(1 << kLevels)));
        for (int level = 1; level < kLevels; ++level) {
            const int num = 5 + level;
            pdf.set(num,
                    pagesNode(std::to_string(num + 1) + " 0 R " + std::to_string(num + 1) + " 0 R",
                              std::to_string(1 << (kLevels - level))));
        }
        pdf.set(5 + kLevels, pagesNode("3 0 R", "1"));
        pdf.set(3, pageObject(5 + kLevels));
        out.push_back(file("kids-doubling-24",
                           "24 nodes naming their kid twice: 2^24 pages by the counts",
                           pdf.withTable({}), 1, 1, true));
    }
    {
        RawPdf pdf = honest(7);
        pdf.set(2, pagesNode("null 99 0 R 7 3 0 R", "4"));
        out.push_back(file("kids-junk", "/Kids holding null, a missing object and a number",
                           pdf.withTable({}), 1, 1, true));
        std::string kids;
        for (int i = 0; i < 100000; ++i)
            kids += "null ";
        pdf.set(2, pagesNode(kids + "3 0 R", "100001"));
        out.push_back(file("kids-100000-nulls", "/Kids of 100000 nulls and one page",
                           pdf.withTable({}), 1, 1, true));
    }
    {
        // An honest tree 1000 nodes deep: no damage, and no walk that recurses per level. The
        // nodes name no /Parent (the library follows at most 100 of them for inherited
        // entries; the page holds its own).
        RawPdf pdf = honest(8);
        constexpr int kDepth = 1000;
        pdf.set(2, pagesNode("6 0 R", "1"));
        for (int i = 0; i < kDepth; ++i)
            pdf.set(6 + i, pagesNode(std::to_string(7 + i) + " 0 R", "1"));
        pdf.set(6 + kDepth, "<< /Type /Page /MediaBox [0 0 100 100] /Resources << /XObject << "
                            "/Im 5 0 R >> >> /Contents 4 0 R >>");
        pdf.set(3, "null");
        out.push_back(file("tree-1000-deep", "a page 1000 nodes deep (true counts)",
                           pdf.withTable({}), 1, 1, false));
    }
}

void crossReferenceFamily(std::vector<LyingFile> &out) {
    for (const std::string size : {"8388607", "2147483647", "-1"}) {
        const RawPdf pdf = honest(11);
        out.push_back(file("trailer-size-" + size,
                           "the trailer's /Size " + size + " over six objects",
                           pdf.withTable({.size = size}), 1, 1));
    }
    {
        const RawPdf pdf = honest(12);
        out.push_back(file("xref-subsection-2000000000",
                           "a table subsection claiming 2000000000 entries over six",
                           pdf.withTable({.count = "2000000000"}), 1, 1));
    }
    struct Case {
        const char *name;
        const char *lie;
        XrefStream stream;
    };
    // The library reads a field of /W bytes byte by byte, also past the data's end: a width of
    // 2^31 costs it seconds (mutool alike), so the case stays at 2^25. The library holds a table
    // entry for each number up to /Size (up to 8388607, 40 bytes each) and the object loops
    // ask for each: the sizes here keep the tests quick.
    const Case streams[] = {
        {"xref-stream-size-2000000",
         "a cross-reference stream's /Size 2000000 over 7 entries",
         {.size = "2000000"}},
        {"xref-stream-index-2000000000",
         "a cross-reference stream's /Index naming 2000000000 entries more",
         {.index = "[0 7 1000000 2000000000]"}},
        {"xref-stream-w-33554432",
         "a cross-reference stream's /W [1 33554432 2]",
         {.w = "[1 33554432 2]"}},
        {"xref-stream-w-zero",
         "a cross-reference stream's /W [0 0 0] and /Size 200000",
         {.w = "[0 0 0]", .size = "200000"}},
        {"xref-stream-w-negative", "a cross-reference stream's /W [1 -4 2]", {.w = "[1 -4 2]"}},
    };
    for (const Case &lying : streams) {
        const RawPdf pdf = honest(13);
        out.push_back(file(lying.name, lying.lie, pdf.withXrefStream(lying.stream), 1, 1));
    }
    {
        // Sections chained by /Prev: to itself, far past the end, and 500 deep.
        const RawPdf pdf = honest(14);
        std::string bytes = pdf.withTable({});
        const std::size_t xref = bytes.rfind("xref\n0 ");
        std::string self = bytes;
        self.insert(self.rfind(" >>\nstartxref"), " /Prev " + std::to_string(xref));
        out.push_back(file("prev-self", "a trailer whose /Prev is its own section", self, 1, 1));
        std::string beyond = bytes;
        beyond.insert(beyond.rfind(" >>\nstartxref"), " /Prev 9999999999");
        out.push_back(
            file("prev-9999999999", "a trailer whose /Prev is far past the end", beyond, 1, 1));
        std::size_t previous = xref;
        for (int i = 0; i < 500; ++i) {
            const std::size_t at = bytes.size();
            bytes += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " +
                     std::to_string(previous) + " >>\nstartxref\n" + std::to_string(at) +
                     "\n%%EOF\n";
            previous = at;
        }
        out.push_back(file("prev-chain-500", "500 sections chained by /Prev", bytes, 1, 1));
    }
}

void objectStreamFamily(std::vector<LyingFile> &out) {
    // The page (3) and the page tree root (2) are held in object stream 6.
    const auto held = [](const std::string &n, const std::string &first, const std::string &index) {
        RawPdf pdf = honest(21);
        const std::string root = pagesNode("3 0 R", "1");
        const std::string page = pageObject(2);
        const std::string objects = root + "\n" + page + "\n";
        const std::string trueIndex = "2 0 3 " + std::to_string(root.size() + 1) + " ";
        const std::string head = index.empty() ? trueIndex : index;
        pdf.set(2, "");
        pdf.set(3, "");
        pdf.set(6, RawPdf::streamBody("/Type /ObjStm /N " + n + " /First " +
                                          (first.empty() ? std::to_string(head.size()) : first),
                                      head + objects));
        return pdf.withXrefStream({.compressed = {{2, {6, 0}}, {3, {6, 1}}}});
    };
    out.push_back(file("objstm-honest", "an object stream holding the page tree (true counts)",
                       held("2", "", ""), 1, 1));
    out.push_back(file("objstm-n-2147483647", "an object stream's /N 2147483647 over two objects",
                       held("2147483647", "", ""), -1, 1));
    out.push_back(file("objstm-first-9999999999", "an object stream's /First 9999999999",
                       held("2", "9999999999", ""), -1, 1));
    out.push_back(file("objstm-offset-2000000000", "an object stream's offset 2000000000",
                       held("2", "", "2 0 3 2000000000 "), -1, 1));
}

void streamLengthFamily(std::vector<LyingFile> &out) {
    for (const std::string length : {"9999999999", "-5", "100000"}) {
        RawPdf pdf = honest(31);
        const std::string data = PdfBuilder::deflate(pixels(31));
        pdf.set(5, "<< " + kImageEntries + " /Filter /FlateDecode /Length " + length +
                       " >>\nstream\n" + data + "\nendstream");
        out.push_back(
            file("length-" + length, "the image's /Length " + length, pdf.withTable({}), 1, 1));
    }
}

void imageSizeFamily(std::vector<LyingFile> &out) {
    const auto image = [&](const std::string &name, const std::string &lie, const std::string &body,
                           int images, const std::string &more = {}) {
        RawPdf pdf = honest(41);
        pdf.set(5, body);
        if (!more.empty())
            pdf.set(6, more);
        out.push_back(file(name, lie, pdf.withTable({}), 1, images));
    };
    const std::string data = PdfBuilder::deflate(pixels(41));
    const std::string rgb =
        "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /BitsPerComponent 8";
    image("image-width-2147483647", "an image's /Width 2147483647 over 16 pixels",
          imageObject(rgb + " /Width 2147483647 /Height 4 /Filter /FlateDecode", data), -1);
    image("image-height-2147483647", "an image's /Height 2147483647 over 16 pixels",
          imageObject(rgb + " /Width 4 /Height 2147483647 /Filter /FlateDecode", data), -1);
    image("image-100000x100000", "an image of 100000 x 100000 pixels over 16",
          imageObject(rgb + " /Width 100000 /Height 100000 /Filter /FlateDecode", data), -1);
    image("image-width-negative", "an image's /Width -4",
          imageObject(rgb + " /Width -4 /Height 4 /Filter /FlateDecode", data), 0);
    image("image-bpc-64", "an image's /BitsPerComponent 64",
          imageObject("/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /BitsPerComponent 64 "
                      "/Width 4 /Height 4 /Filter /FlateDecode",
                      data),
          0);
    image("predictor-columns-2147483647", "a PNG predictor's /Columns 2147483647",
          flateImage(41, " /DecodeParms << /Predictor 15 /Columns 2147483647 /Colors 3 >>"), -1);
    image("predictor-colors-2147483647", "a PNG predictor's /Colors 2147483647",
          flateImage(41, " /DecodeParms << /Predictor 15 /Columns 4 /Colors 2147483647 >>"), -1);
    const std::string fax = PdfBuilder::deflate(std::string(8, '\0'));
    image("ccitt-columns-2147483647", "a fax image's /Columns 2147483647",
          imageObject("/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 1 "
                      "/Width 4 /Height 4 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
                      "/Columns 2147483647 /Rows 4 >>",
                      std::string(8, '\0')),
          -1);
    image("ccitt-rows-2147483647", "a fax image's /Rows 2147483647",
          imageObject("/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 1 "
                      "/Width 8 /Height 2147483647 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
                      "/Columns 8 /Rows 2147483647 >>",
                      std::string(8, '\0')),
          -1);
    image("indexed-hival-2147483647", "an Indexed colour space's highest index 2147483647",
          imageObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 "
                      "/ColorSpace [/Indexed /DeviceRGB 2147483647 <ff000000ff000000ff>]",
                      std::string(16, '\1')),
          -1);
    image("icc-n-2147483647", "an ICC colour space's /N 2147483647",
          imageObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 "
                      "/ColorSpace [/ICCBased 6 0 R] /Filter /FlateDecode",
                      data),
          -1, RawPdf::streamBody("/N 2147483647", "not a profile"));
    image("function-size-2147483647", "a sampled function's /Size [2147483647]",
          imageObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 "
                      "/ColorSpace [/Separation /Spot /DeviceRGB 6 0 R]",
                      std::string(16, '\x80')),
          -1,
          RawPdf::streamBody("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] "
                             "/Size [2147483647] /BitsPerSample 8",
                             "\xff\x00\x00\x00\xff\x00"));
    {
        // An inline image on the page itself, declaring 2147483647 columns over 48 bytes.
        RawPdf pdf = honest(42);
        pdf.set(4, RawPdf::streamBody("", "q 40 0 0 40 10 10 cm /Im Do Q q 20 0 0 20 60 60 cm "
                                          "BI /W 2147483647 /H 4 /CS /RGB /BPC 8 ID " +
                                              pixels(42) + " EI Q"));
        out.push_back(file("inline-width-2147483647", "an inline image's /W 2147483647",
                           pdf.withTable({}), 1, 1));
    }
}

} // namespace

std::vector<LyingFile> lyingFiles() {
    std::vector<LyingFile> out;
    pageTreeFamily(out);
    crossReferenceFamily(out);
    objectStreamFamily(out);
    streamLengthFamily(out);
    imageSizeFamily(out);
    return out;
}

} // namespace tt::test::hostile
