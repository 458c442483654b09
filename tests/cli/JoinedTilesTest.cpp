// --join-tiles through the real executable: a known picture cut into strips or tiles, drawn
// edge to edge, comes back as that picture, pixel for pixel; pieces that do not make one
// rectangle stay pictures of their own.
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "cli/JsonLine.h"
#include "support/PdfBuilder.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::PdfBuilder;
using tt::test::ProgramRun;
using tt::test::ProgramRunner;

namespace {

constexpr int kW = 40, kH = 30;

struct Piece {
    int x, y, w, h;
    // Points moved right on the page, and a scale of its own (0: the picture's), for pieces
    // that leave a gap or do not match.
    double shift = 0;
    double scale = 0;
};

struct Case {
    const char *what;
    std::vector<Piece> pieces;
    bool joined;
};

// The rows x..x+w, y..y+h of the picture.
std::string cut(const std::string &rgb, const Piece &p) {
    std::string part;
    for (int row = p.y; row < p.y + p.h; ++row)
        part += rgb.substr(static_cast<std::size_t>((row * kW + p.x) * 3),
                           static_cast<std::size_t>(p.w * 3));
    return part;
}

class JoinedTilesTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;
    ProgramRunner program{dir.path()};
    const std::string picture = PdfBuilder::pattern(kW, kH, 3, 11);

    ProgramRun run(const std::string &arguments) {
        return program.shell(ProgramRunner::quoted(ProgramRunner::executable()) + " " + arguments);
    }

    // One page, drawing each piece where it belongs at 2 points a pixel (the page's y up); a
    // turn of the whole page's content by a quarter when turned.
    fs::path piecesPdf(const std::string &name, const std::vector<Piece> &pieces,
                       bool turned = false) {
        PdfBuilder pdf;
        std::map<std::string, int> xobjects;
        std::string content = turned ? "q 0 -1 1 0 0 200 cm\n" : "q\n";
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Piece &p = pieces[i];
            const std::string id = "P" + std::to_string(i);
            xobjects[id] = pdf.addRgbImage(p.w, p.h, cut(picture, p));
            const double s = p.scale ? p.scale : 2;
            content += PdfBuilder::drawImage(id, 10 + p.x * 2 + p.shift, 120 - (p.y + p.h) * 2,
                                             p.w * s, p.h * s);
        }
        pdf.addPage(content + "Q\n", {.xobjects = xobjects});
        pdf.write(dir / name);
        return dir / name;
    }

    // The picture file decoded, as RGB bytes.
    std::string pixelsOf(const fs::path &file) {
        const QImage image = tt::test::decodeWithQt(file).convertToFormat(QImage::Format_RGB888);
        std::string rgb;
        for (int y = 0; y < image.height(); ++y)
            rgb.append(reinterpret_cast<const char *>(image.constScanLine(y)),
                       static_cast<std::size_t>(image.width() * 3));
        return rgb;
    }
};

TEST_F(JoinedTilesTest, StripsAndTilesDrawnEdgeToEdgeComeBackAsThePicture) {
    const Case cases[] = {
        {"strips of uneven heights, as scanners write bands",
         {{0, 0, kW, 7}, {0, 7, kW, 8}, {0, 15, kW, 1}, {0, 16, kW, 14}},
         true},
        {"a grid of tiles",
         {{0, 0, 16, 10}, {16, 0, 24, 10}, {0, 10, 16, 20}, {16, 10, 24, 20}},
         true},
        {"columns", {{0, 0, 25, kH}, {25, 0, 15, kH}}, true},
        {"strips with a gap of two pixels", {{0, 0, kW, 15}, {0, 15, kW, 15, 4}}, false},
        {"a strip drawn at another scale", {{0, 0, kW, 15}, {0, 15, kW, 15, 0, 2.5}}, false},
        {"tiles that leave a corner empty",
         {{0, 0, 20, 15}, {20, 0, 20, 15}, {0, 15, 20, 15}},
         false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "scan" + std::to_string(++n);
        const fs::path pdf = piecesPdf(name + ".pdf", c.pieces);
        const fs::path out = dir / ("out" + std::to_string(n));
        const ProgramRun r = run("extract --join-tiles --only images '" + pdf.string() + "' -o '" +
                                 out.string() + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const fs::path tiles = out / (name + "-page-001-tiles.png");
        if (c.joined) {
            EXPECT_EQ(tt::test::namesIn(out), std::set<std::string>{tiles.filename().string()});
            EXPECT_EQ(pixelsOf(tiles), picture);
        } else {
            EXPECT_EQ(tt::test::namesIn(out).size(), c.pieces.size());
        }
        // list names the page whose picture each piece joins.
        const ProgramRun listed = run("list --json '" + pdf.string() + "'");
        for (const std::string &line : tt::test::linesOf(listed.out)) {
            const auto row = tt::cli::JsonLine::parse(line);
            ASSERT_TRUE(row) << line;
            EXPECT_EQ(row->at("tiles"), c.joined ? "[1]" : "[]") << line;
        }
    }
}

// Strips on a page turned a quarter come back joined as stored, and with --upright as the
// page shows them; without --join-tiles every strip is a picture of its own.
TEST_F(JoinedTilesTest, TurnedStripsJoinAsStoredAndTurnWithUpright) {
    const std::vector<Piece> strips = {{0, 0, kW, 10}, {0, 10, kW, 10}, {0, 20, kW, 10}};
    const fs::path pdf = piecesPdf("turned.pdf", strips, true);
    ASSERT_EQ(run("extract --join-tiles --only images '" + pdf.string() + "' -o '" +
                  (dir / "stored").string() + "'")
                  .exitCode,
              0);
    EXPECT_EQ(pixelsOf(dir / "stored" / "turned-page-001-tiles.png"), picture);
    ASSERT_EQ(run("extract --join-tiles --upright --only images '" + pdf.string() + "' -o '" +
                  (dir / "upright").string() + "'")
                  .exitCode,
              0);
    const QImage upright = tt::test::decodeWithQt(dir / "upright" / "turned-page-001-tiles.png");
    EXPECT_EQ(upright.size(), QSize(kH, kW));
    ASSERT_EQ(
        run("extract --only images '" + pdf.string() + "' -o '" + (dir / "apart").string() + "'")
            .exitCode,
        0);
    EXPECT_EQ(tt::test::namesIn(dir / "apart").size(), strips.size());
}

} // namespace
