/*
 * Checks the PDF engine from outside: each test builds a small file, opens it with CPDFMgmtcls,
 * and looks at the pictures, PNG files, return values and log that come back. Catalogue supplies
 * one object of each kind, EngineTest a temporary directory to write into, and decode copies a
 * picture out of the engine's callback so it can be compared after the call. The tests go from
 * opening, repair and passwords through image recognition, decoding and original JPEG data to
 * saving images and rendering pages. Damaged or oversized input must be refused without harming
 * the next request. The password cases encrypt their files with the qpdf tool and are skipped
 * where it is not installed.
 */
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "extraction/PDFMgmtcls.h"
#include "platform/MemoryBudget.h"
#include "support/CapturedLog.h"
#include "support/PdfBuilder.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::extraction::CPDFMgmtcls;
using tt::extraction::ExtractedPicture;
using tt::test::PdfBuilder;

namespace {

// A file with one image of every kind, its objects' numbers kept for the tests.
struct Catalogue {
    // Object numbers, given out by the builder in the order the constructor adds the objects.
    int gray, rgb, cmyk, indexed, stencil, softMasked, softMask, jpegGray, jpegRgb, progressive,
        jpegCmyk, form, page, notImageDict, lowerCaseImage, indirectSubtype;
    PdfBuilder pdf;

    Catalogue() {
        gray = pdf.addGrayImage(3, 2, PdfBuilder::solid(3, 2, "\x80"));
        // Strings with zero bytes are given with their length, here 12 for four RGB pixels;
        // without it the text would end at the first zero.
        rgb = pdf.addRgbImage(2, 2,
                              std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x10\x20\x30", 12));
        // Two pixels: no ink at all, then full black.
        cmyk = pdf.addCmykImage(2, 1, std::string("\x00\x00\x00\x00\x00\x00\x00\xFF", 8));
        // The palette is red then blue and the indices are 1, 0, so the picture reads blue, red.
        // An engine that ignored the indices would show it the other way round.
        indexed = pdf.addIndexedImage(2, 1, std::string("\xFF\x00\x00\x00\x00\xFF", 6),
                                      std::string("\x01\x00", 2));
        // One bit a pixel, so a row of 8 pixels is a single byte.
        stencil = pdf.addStencilMask(8, 2, std::string("\x0F\xF0", 2));
        softMasked = pdf.addRgbImageWithSoftMask(2, 1, std::string("\x01\x02\x03\x04\x05\x06", 6),
                                                 std::string("\x00\x80", 2));
        // Relies on the builder adding the mask directly before the image that uses it. Another
        // order in the builder would make this number point at a different object.
        softMask = softMasked - 1;
        jpegGray = pdf.addJpegImage(16, 8, 1, PdfBuilder::gradient(16, 8, 1));
        jpegRgb = pdf.addJpegImage(16, 8, 3, PdfBuilder::gradient(16, 8, 3));
        progressive = pdf.addJpegImage(16, 8, 3, PdfBuilder::gradient(16, 8, 3), true);
        jpegCmyk = pdf.addJpegImage(16, 8, 4, PdfBuilder::gradient(16, 8, 4));
        form = pdf.addForm(PdfBuilder::fillRect(0, 0, 1, 0, 0, 10, 10));
        // An XObject without a /Subtype, and below one with the name in lower case: PDF names are
        // case-sensitive, so neither is an image.
        notImageDict = pdf.addObject("<< /Type /XObject /Width 3 >>");
        lowerCaseImage = pdf.addObject("<< /Subtype /image >>");
        // The subtype is a reference to this name object, so the engine has to resolve it before
        // it compares.
        const int name = pdf.addObject("/Image");
        indirectSubtype = pdf.addStream("/Subtype " + std::to_string(name) +
                                            " 0 R /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                            "/BitsPerComponent 8",
                                        std::string("\x42", 1));
        page = pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 10, 10));
    }
};

class EngineTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;
    // Writes under the same default name each time. A test that needs two files at once has to
    // name them, or the second replaces the first.
    fs::path write(const PdfBuilder &pdf, const std::string &name = "in.pdf") {
        const fs::path path = dir / name;
        pdf.write(path);
        return path;
    }
};

// shape runs after the page has been added and just before the file is written, so it can damage
// or encrypt a document that is otherwise whole.
struct OpenCase {
    const char *name;
    bool opens;
    std::function<void(PdfBuilder &)> shape;
};

class OpenDocumentTest : public EngineTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenDocumentTest, OpensWhatTheLibraryCanReadOrRepair) {
    PdfBuilder pdf;
    pdf.addPage(PdfBuilder::fillRect(0, 1, 0, 5, 5, 20, 20));
    GetParam().shape(pdf);
    CPDFMgmtcls engine;
    // Holds the log while it lives, so it has to be made before the call whose messages it should
    // take.
    const tt::test::CapturedLog quiet;
    const bool opened = engine.open_document(write(pdf));
    EXPECT_EQ(opened, GetParam().opens);
    // last_error is checked on both outcomes: 0 after a file opened and -1 after a refusal.
    EXPECT_EQ(engine.last_error(), opened ? 0 : -1);
    if (opened) {
        EXPECT_EQ(engine.page_count(), 1);
        EXPECT_GT(engine.object_count(), 3);
    }
}

// Damage to the cross-reference table must be repaired, and an empty user password needs no
// asking. A file without a page tree has nothing to show and must not open.
INSTANTIATE_TEST_SUITE_P(
    Engine, OpenDocumentTest,
    ::testing::Values(OpenCase{"Plain", true, [](PdfBuilder &) {}},
                      OpenCase{"EmptyUserPassword", true, [](PdfBuilder &p) { p.encrypt(""); }},
                      OpenCase{"NeedsPassword", false, [](PdfBuilder &p) { p.encrypt("secret"); }},
                      OpenCase{
                          "BadXrefOffsets", true,
                          [](PdfBuilder &p) { p.damageXref(PdfBuilder::XrefDamage::BadOffsets); }},
                      OpenCase{"NoXrefNoTrailer", true,
                               [](PdfBuilder &p) { p.damageXref(PdfBuilder::XrefDamage::NoXref); }},
                      OpenCase{"NoPageTree", false, [](PdfBuilder &p) { p.omitPageTree(); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EngineTest, FilesThatAreNoPdfDoNotOpen) {
    tt::test::writeFile(dir / "text.pdf", "this is not a PDF at all\n");
    tt::test::writeFile(dir / "empty.pdf", "");
    // A directory with a PDF's name; missing.pdf is not created at all. Both must fail like
    // unreadable content does.
    fs::create_directory(dir / "folder.pdf");
    for (const char *name : {"text.pdf", "empty.pdf", "folder.pdf", "missing.pdf"}) {
        CPDFMgmtcls engine;
        const tt::test::CapturedLog quiet;
        EXPECT_FALSE(engine.open_document(dir / name)) << name;
        EXPECT_EQ(engine.last_error(), -1);
    }
}

TEST_F(EngineTest, EncryptedFileDecodesItsStreams) {
    PdfBuilder pdf;
    // Known bytes, so a stream left encrypted could not pass for the picture.
    const int im = pdf.addRgbImage(1, 1, std::string("\x11\x22\x33", 3));
    pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 200, 200));
    pdf.encrypt("");
    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(write(pdf)));
    ASSERT_TRUE(engine.is_image_object(im));
    std::vector<int> pixel;
    ASSERT_TRUE(engine.image_picture(im, [&](const ExtractedPicture &p) {
        // Four values are read from a one-pixel image: the three colours and the alpha added to
        // them.
        pixel.assign(p.pixmap.samples, p.pixmap.samples + 4);
        return true;
    }));
    EXPECT_EQ(pixel, (std::vector<int>{0x11, 0x22, 0x33, 255}));
    ASSERT_TRUE(engine.render_page(1, dir / "page.png"));
    EXPECT_EQ(tt::test::decodeWithQt(dir / "page.png").pixel(100, 100), qRgba(255, 0, 0, 255));
}

TEST_F(EngineTest, OnlyDictionariesWithSubtypeImageAreImages) {
    Catalogue c;
    // A free entry in the middle of the table.
    const int freeEntry = c.pdf.reserveObject();
    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(write(c.pdf)));
    for (int image : {c.gray, c.rgb, c.cmyk, c.indexed, c.stencil, c.softMasked, c.softMask,
                      c.jpegGray, c.jpegRgb, c.indirectSubtype})
        EXPECT_TRUE(engine.is_image_object(image)) << image;
    const tt::test::CapturedLog quiet;
    // Object 0 is the head of the free list, and the last number lies beyond the table. The engine
    // must answer false for such numbers instead of failing on them.
    for (int other : {0, 1, 2, c.form, c.page, c.notImageDict, c.lowerCaseImage, freeEntry,
                      engine.object_count() + 5})
        EXPECT_FALSE(engine.is_image_object(other)) << other;
}

// A copy of a picture that outlives the callback. The defaults stay when no picture is delivered,
// so a failed decode shows as zero sizes and no samples.
struct Decoded {
    int w = 0, h = 0, n = 0;
    std::string colorspace;
    std::vector<int> samples;
    std::size_t jpegBytes = 0;
};

Decoded decode(CPDFMgmtcls &engine, int num) {
    Decoded d;
    engine.image_picture(num, [&](const ExtractedPicture &p) {
        // Fills in the sizes and clears the samples, which the loops then add row by row. Going
        // through stride keeps any padding at the end of a row out of the comparison.
        d = {p.pixmap.w, p.pixmap.h, p.pixmap.n, p.pixmap.colorspace, {}, p.originalJpeg.size()};
        for (int y = 0; y < p.pixmap.h; ++y)
            for (int i = 0; i < p.pixmap.w * p.pixmap.n; ++i)
                d.samples.push_back(p.pixmap.samples[y * p.pixmap.stride + i]);
        return true;
    });
    return d;
}

// The size check comes first because the loop indexes want with got's range. An ASSERT in a helper
// ends only the helper; the calling test goes on.
void expectNear(const std::vector<int> &got, const std::vector<int> &want, int tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "sample " << i;
}

// Every colour space but gray reaches the writers as RGB with alpha; gray images and masks stay
// one gray component.
TEST_F(EngineTest, DecodedImagesAreFittedToRgbaOrLeftWithoutColourSpace) {
    Catalogue c;
    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(write(c.pdf)));

    // A gray image stays one component, with its own values.
    const Decoded gray = decode(engine, c.gray);
    EXPECT_EQ(gray.n, 1);
    EXPECT_EQ(gray.colorspace, "");
    EXPECT_EQ(gray.w, 3);
    // 3 x 2 pixels of 0x80 give six values of 128.
    EXPECT_EQ(gray.samples, std::vector<int>(6, 128));

    const Decoded rgb = decode(engine, c.rgb);
    EXPECT_EQ(rgb.samples,
              (std::vector<int>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 16, 32, 48, 255}));

    const Decoded cmyk = decode(engine, c.cmyk);
    EXPECT_EQ(cmyk.n, 4);
    // Paper must come out near white and full black near black. The tolerance of 40 leaves room
    // for the conversion, whose exact result is not the point here.
    expectNear(cmyk.samples, {255, 255, 255, 255, 0, 0, 0, 255}, 40);

    const Decoded indexed = decode(engine, c.indexed);
    EXPECT_EQ(indexed.samples, (std::vector<int>{0, 0, 255, 255, 255, 0, 0, 255}));

    const Decoded stencil = decode(engine, c.stencil);
    EXPECT_EQ(stencil.n, 1);
    EXPECT_EQ(stencil.colorspace, "");
    EXPECT_EQ(stencil.w, 8);
    EXPECT_EQ(stencil.h, 2);

    // The soft mask is not folded in: only the image's own samples, opaque.
    const Decoded masked = decode(engine, c.softMasked);
    // The mask's values are 0x00 and 0x80, so an alpha of 255 on both pixels shows it was not
    // applied.
    EXPECT_EQ(masked.samples, (std::vector<int>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST_F(EngineTest, OriginalJpegOnlyForBaselineGrayOrRgbWithoutMasks) {
    Catalogue c;
    const std::string pixels = PdfBuilder::gradient(16, 8, 3);
    const std::string jpeg = PdfBuilder::encodeJpeg(16, 8, 3, pixels);
    using Params = PdfBuilder::ImageParams;
    // An ordinary baseline RGB image. Each copy below changes one thing, so a refusal can be put
    // down to that one.
    const Params base{.width = 16, .height = 8, .samples = jpeg, .filter = Params::Filter::DCT};
    Params decoded = base;
    // Inverts every component: the JPEG's own bytes would show the negative of the picture.
    decoded.decode = "[1 0 1 0 1 0]";
    Params masked = base;
    masked.softMask = c.softMask;
    Params transformed = base;
    // Overrides how the JPEG's components are to be read, which a viewer given just the JPEG data
    // would not know.
    transformed.extraEntries = "/DecodeParms << /ColorTransform 0 >>";
    Params wrongSize = base;
    // The dictionary says 15 columns while the JPEG holds 16, so the file's data does not match
    // the picture the PDF describes.
    wrongSize.width = 15;
    const int withDecode = c.pdf.addImage(decoded);
    const int withSoftMask = c.pdf.addImage(masked);
    const int withTransform = c.pdf.addImage(transformed);
    const int mismatched = c.pdf.addImage(wrongSize);

    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(write(c.pdf)));
    EXPECT_GT(decode(engine, c.jpegGray).jpegBytes, 0u);
    std::string original;
    // The bytes are copied out inside the callback, as p describes the engine's data.
    engine.image_picture(c.jpegRgb, [&](const ExtractedPicture &p) {
        original.assign(reinterpret_cast<const char *>(p.originalJpeg.data()),
                        p.originalJpeg.size());
        return true;
    });
    // Encodes the same pixels again and expects the same bytes, so the original must be passed on
    // whole and not encoded anew.
    EXPECT_EQ(original, PdfBuilder::encodeJpeg(16, 8, 3, pixels));
    const tt::test::CapturedLog quiet;
    for (int refused :
         {c.progressive, c.jpegCmyk, withDecode, withSoftMask, withTransform, mismatched, c.rgb})
        EXPECT_EQ(decode(engine, refused).jpegBytes, 0u) << refused;
}

TEST_F(EngineTest, SaveImageWritesPngsAndTracesTheirNames) {
    Catalogue c;
    // Object 12345 to see the name grow past four digits.
    while (c.pdf.objectCount() < 12344)
        c.pdf.reserveObject();
    const int big = c.pdf.addRgbImage(1, 1, std::string("\x01\x02\x03", 3));
    // The trace check at the end looks for this very number, so a change in the builder's
    // numbering has to stop the test here.
    ASSERT_EQ(big, 12345);
    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(write(c.pdf)));

    struct Expect {
        int num;
        int colourType;
    };
    const tt::test::CapturedLog log;
    for (const Expect e : {Expect{c.gray, 6}, Expect{c.cmyk, 6}, Expect{c.indexed, 6},
                           Expect{c.stencil, 0}, Expect{c.jpegRgb, 6}, Expect{big, 6}}) {
        const fs::path out = dir / ("img" + std::to_string(e.num) + ".png");
        ASSERT_TRUE(engine.save_image(e.num, out)) << e.num;
        const tt::test::PngParts png = tt::test::splitPng(tt::test::readFile(out));
        // Byte 9 of a PNG header is the colour type, after four bytes each of width and height and
        // one of bit depth. 6 is RGB with alpha and 0 is gray: the gray image is saved as RGBA,
        // the stencil as gray.
        EXPECT_EQ(png.ihdr[9], e.colourType) << e.num;
        EXPECT_FALSE(tt::test::decodeWithQt(out).isNull());
    }
    const std::string trace = log.text();
    char expected[64];
    // %04d pads short numbers with zeros, 7 to 0007, but does not cut longer ones, so 12345 keeps
    // its five digits.
    std::snprintf(expected, sizeof expected, "extracting image img-%04d.png\n", c.gray);
    EXPECT_NE(trace.find(expected), std::string::npos) << trace;
    EXPECT_NE(trace.find("extracting image img-12345.png\n"), std::string::npos);
}

TEST_F(EngineTest, BrokenImageIsRefusedAndTheNextStillDecodes) {
    PdfBuilder pdf;
    // The dictionary is sound and promises 50 x 50 RGB, 7500 bytes, but the data cannot be
    // inflated.
    const int broken = pdf.addStream(
        "/Subtype /Image /Width 50 /Height 50 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /FlateDecode",
        "definitely not deflate data");
    // The data has the length of 2 x 2 RGB; it is the colour space name that means nothing.
    const int unknownFilter = pdf.addStream(
        "/Subtype /Image /Width 2 /Height 2 /ColorSpace /Nonsense /BitsPerComponent 8",
        "abcdefghijkl");
    const int good = pdf.addGrayImage(1, 1, "\x10");
    pdf.addPage("");
    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(write(pdf)));
    const tt::test::CapturedLog quiet;
    // All three images go through one engine, the good one last, so an error state left over from
    // the broken ones would show.
    const bool brokenSaved = engine.save_image(broken, dir / "a.png");
    const bool unknownSaved = engine.save_image(unknownFilter, dir / "b.png");
    // Not one row of the broken stream decodes: the library's blank padding is no picture, and
    // no file is left behind.
    EXPECT_FALSE(brokenSaved);
    EXPECT_FALSE(fs::exists(dir / "a.png"));
    EXPECT_FALSE(unknownSaved);
    EXPECT_TRUE(engine.save_image(good, dir / "c.png"));
}

TEST_F(EngineTest, PageRenderIsRgbaAtOnePixelPerPointOnTransparentBlack) {
    PdfBuilder pdf;
    const int im = pdf.addRgbImage(1, 1, std::string("\x00\x00\xFF", 3));
    // Red covers the left 50 points and the image a 50-point square at the lower right. Everything
    // between stays unpainted.
    pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 50, 100) +
                    PdfBuilder::drawImage("Im1", 150, 0, 50, 50),
                {.width = 200, .height = 100, .xobjects = {{"Im1", im}}});
    pdf.addPage(PdfBuilder::fillRect(0, 1, 0, 0, 0, 50, 50),
                {.width = 200, .height = 100, .rotate = 90});
    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(write(pdf)));

    ASSERT_TRUE(engine.render_page(1, dir / "p1.png"));
    EXPECT_EQ(tt::test::splitPng(tt::test::readFile(dir / "p1.png")).ihdr[9], 6);
    const QImage p1 = tt::test::decodeWithQt(dir / "p1.png");
    ASSERT_EQ(p1.size(), QSize(200, 100));
    EXPECT_EQ(p1.pixel(10, 50), qRgba(255, 0, 0, 255));  // painted
    EXPECT_EQ(p1.pixelColor(100, 50).alpha(), 0);        // unpainted: transparent
    // PDF counts y from the bottom, so row 75 of 100 lies about 25 points up, inside the image's 0
    // to 50.
    EXPECT_EQ(p1.pixel(175, 75), qRgba(0, 0, 255, 255)); // the image, y flipped

    ASSERT_TRUE(engine.render_page(2, dir / "p2.png"));
    const QImage p2 = tt::test::decodeWithQt(dir / "p2.png");
    // A rotation of 90 degrees swaps the sides: 200 x 100 points become 100 x 200 pixels.
    EXPECT_EQ(p2.size(), QSize(100, 200));

    const tt::test::CapturedLog quiet;
    // Pages count from 1 and there are two, so 3 and 0 lie just outside on either side. A refused
    // page must leave no file.
    EXPECT_FALSE(engine.render_page(3, dir / "p3.png"));
    EXPECT_FALSE(engine.render_page(0, dir / "p0.png"));
    EXPECT_FALSE(fs::exists(dir / "p3.png"));
}

TEST_F(EngineTest, BrokenContentStreamStillRendersWhatCameBefore) {
    PdfBuilder pdf;
    // A sound fill, then an XObject that does not exist and an unclosed string. The error comes
    // after the fill, so the red must survive it.
    pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 20, 20) +
                    "/Nonexistent Do\n 1 2 3 4 re (unclosed",
                {.width = 40, .height = 40});
    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(write(pdf)));
    const tt::test::CapturedLog quiet;
    ASSERT_TRUE(engine.render_page(1, dir / "p.png"));
    // Row 35 of 40 is about 5 points from the bottom, inside the 20-point square.
    EXPECT_EQ(tt::test::decodeWithQt(dir / "p.png").pixel(5, 35), qRgba(255, 0, 0, 255));
}

} // namespace

// --- Passwords

namespace {

// Encrypts in with qpdf into out; false when qpdf is missing or fails.
bool encryptWithQpdf(const fs::path &in, const fs::path &out, const std::string &user,
                     const std::string &owner, const std::string &method) {
    // The quotes keep a password with a space, such as user pw, in one piece. method stays outside
    // them on purpose: 128 --use-aes=y has to reach qpdf as two arguments. A single quote in a
    // password or path would break the command.
    const std::string command = "qpdf --allow-weak-crypto --encrypt '" + user + "' '" + owner +
                                "' " + method + " -- '" + in.string() + "' '" + out.string() +
                                "' >/dev/null 2>&1";
    // Any exit status but 0 counts as failure, and the file must be there as well.
    return std::system(command.c_str()) == 0 && fs::exists(out);
}

struct PasswordCase {
    std::string name;
    std::string method; // qpdf's key length and options
    std::string given;
    bool opens;
};

// Takes the temporary directory and write from EngineTest and adds the parameter.
class PasswordTest : public EngineTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordTest, OpensWithTheRightUserOrOwnerPasswordOnly) {
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf is not installed (scripts/install-deps.sh)";
    PdfBuilder pdf;
    // Drawn on the page: qpdf keeps only what the document reaches.
    const int im = pdf.addRgbImage(1, 1, std::string("\x11\x22\x33", 3));
    pdf.addPage(PdfBuilder::drawImage("Im1", 0, 0, 20, 20), {.xobjects = {{"Im1", im}}});
    const fs::path plain = write(pdf, "plain.pdf");
    const fs::path locked = dir / "locked.pdf";
    ASSERT_TRUE(encryptWithQpdf(plain, locked, "user pw", "owner pw", GetParam().method));

    CPDFMgmtcls engine;
    const tt::test::CapturedLog log;
    const bool opened = engine.open_document(locked, GetParam().given);
    const std::string trace = log.text();
    ASSERT_EQ(opened, GetParam().opens);
    // On a refusal, the engine must say that the password was the reason; after opening, it must
    // not.
    EXPECT_EQ(engine.needs_password(), !GetParam().opens);
    // Searching for an empty string finds it at position 0 in any text, so the check makes sense
    // only for a password that was given.
    if (!GetParam().given.empty()) {
        EXPECT_EQ(trace.find(GetParam().given), std::string::npos) << "password in the trace";
    }
    if (!opened)
        return;
    // qpdf numbers the objects anew: look for the image.
    std::vector<int> pixel;
    // Stops at the first image that yields pixels. The file holds just one, so its new number does
    // not matter.
    for (int num = 1; num < engine.object_count() && pixel.empty(); ++num)
        if (engine.is_image_object(num))
            engine.image_picture(num, [&](const ExtractedPicture &p) {
                pixel.assign(p.pixmap.samples, p.pixmap.samples + 4);
                return true;
            });
    EXPECT_EQ(pixel, (std::vector<int>{0x11, 0x22, 0x33, 255}));
}

// GoogleTest finds this by the parameter's type and prints the case name in messages. It must stay
// in the namespace of PasswordCase for that lookup to work.
void PrintTo(const PasswordCase &c, std::ostream *os) {
    *os << c.name;
}

// Crosses four encryption methods with four passwords, 16 cases. The names join both parts, as in
// Aes256_Owner, and have to be unique and free of spaces for GoogleTest.
std::vector<PasswordCase> passwordCases() {
    const std::vector<std::pair<const char *, std::string>> methods = {
        {"Rc4_40", "40"},
        {"Rc4_128", "128 --use-aes=n"},
        {"Aes128", "128 --use-aes=y"},
        {"Aes256", "256"},
    };
    std::vector<PasswordCase> cases;
    for (const auto &[name, method] : methods) {
        for (const auto &[suffix, given, opens] :
             std::vector<std::tuple<std::string, std::string, bool>>{{"_User", "user pw", true},
                                                                     {"_Owner", "owner pw", true},
                                                                     {"_Wrong", "wrong", false},
                                                                     {"_None", "", false}}) {
            cases.push_back({std::string(name) + suffix, method, given, opens});
        }
    }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Engine, PasswordTest, ::testing::ValuesIn(passwordCases()),
                         [](const auto &info) { return info.param.name; });

TEST_F(EngineTest, NeedsPasswordIsToldApartFromDamage) {
    PdfBuilder locked;
    locked.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 20, 20));
    locked.encrypt("secret");
    tt::test::writeFile(dir / "text.pdf", "this is not a PDF at all\n");
    PdfBuilder noTree;
    noTree.addPage("");
    noTree.omitPageTree();

    // One engine for every attempt, so each call has to set the password state afresh, not keep
    // that of the call before.
    CPDFMgmtcls engine;
    const tt::test::CapturedLog quiet;
    EXPECT_FALSE(engine.open_document(write(locked, "locked.pdf")));
    EXPECT_TRUE(engine.needs_password());
    EXPECT_FALSE(engine.open_document(dir / "locked.pdf", "wrong"));
    EXPECT_TRUE(engine.needs_password());
    // A password is given for a file that is no PDF. This must still count as damage, or the user
    // would be asked for a password again and again.
    EXPECT_FALSE(engine.open_document(dir / "text.pdf", "secret"));
    EXPECT_FALSE(engine.needs_password());
    EXPECT_FALSE(engine.open_document(write(noTree, "notree.pdf")));
    EXPECT_FALSE(engine.needs_password());
    // The same engine opens the file once the password is right, and forgets the state.
    ASSERT_TRUE(engine.open_document(dir / "locked.pdf", "secret"));
    EXPECT_FALSE(engine.needs_password());
    EXPECT_EQ(engine.page_count(), 1);
    EXPECT_TRUE(engine.render_page(1, dir / "page.png"));
    // The fill covers the lowest 20 points, and row 190 of the 200-point page lies in it. This
    // shows the content was decrypted, not just the page count read.
    EXPECT_EQ(tt::test::decodeWithQt(dir / "page.png").pixel(10, 190), qRgba(255, 0, 0, 255));
}

// Each image left out for the memory bound tells what it needed itself, whatever was left out
// before it.
TEST_F(EngineTest, ImageLeftOutForTheBoundTellsItsOwnNeed) {
    struct Size {
        int w, h;
    };
    // The smaller size stands after a larger one on purpose. The second image may report at most
    // 9,000,000 bytes, while the first needs at least 12,000,000, so a figure left over from the
    // first would fail.
    const std::vector<Size> sizes = {{2000, 2000}, {1500, 1500}, {2500, 2000}};
    PdfBuilder pdf;
    std::vector<int> images;
    for (const Size &s : sizes)
        images.push_back(pdf.addRgbImage(s.w, s.h, PdfBuilder::solid(s.w, s.h, "\x10\x20\x30")));
    pdf.addPage("");
    // 8,388,608 bytes. The second image's RGB samples, 6,750,000 bytes, are below that, but its
    // RGBA picture of 9,000,000 is not. The budget is declared before the engine, which gets a
    // pointer to it, and so outlives it.
    tt::platform::MemoryBudget budget(8 << 20);
    CPDFMgmtcls engine;
    engine.set_memory_budget(&budget);
    ASSERT_TRUE(engine.open_document(write(pdf)));
    const tt::test::CapturedLog quiet;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const tt::extraction::PictureOutcome outcome =
            engine.image_picture(images[i], [](const ExtractedPicture &) { return true; });
        // The decoded samples, or the picture they become with its alpha.
        const std::uint64_t pixels = std::uint64_t(sizes[i].w) * std::uint64_t(sizes[i].h);
        // Refusal alone is not enough: tooLarge tells a picture beyond the bound apart from one
        // that could not be decoded.
        EXPECT_FALSE(outcome.ok) << i;
        EXPECT_TRUE(outcome.tooLarge) << i;
        // For 2000 x 2000 the answer must lie between 12,000,000 and 16,000,000 bytes, three or
        // four for each pixel.
        EXPECT_GE(outcome.bytesNeeded, pixels * 3) << i;
        EXPECT_LE(outcome.bytesNeeded, pixels * 4) << i;
    }
}
