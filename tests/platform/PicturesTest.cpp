// The pictures are rendered at build time from vector drawings; these tests hold the result to
// what the page templates expect of it: every number present, each at exactly its size, the
// hover forms really different, and the help file compiled beside the program.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <string>

namespace {

enum class Kind {
    Opaque, // fills its control: header, about picture
    Icon,   // drawn over whatever lies behind it, so its outer frame is mostly clear
    Plate,  // a caption button's hover form: a tinted plate over the whole button
};

struct Picture {
    const char *name;
    int width;
    int height;
    Kind kind;
};

void PrintTo(const Picture &picture, std::ostream *out) {
    *out << picture.name;
}

QImage load(const char *name) {
    return QImage(QStringLiteral(":/res/%1.png").arg(QString::fromLatin1(name)));
}

const Picture kPictures[] = {
    {"172", 645, 65, Kind::Opaque}, {"153", 308, 202, Kind::Opaque},
    {"171", 20, 20, Kind::Icon},    {"137", 16, 16, Kind::Icon},
    {"148", 20, 20, Kind::Icon},    {"128", 128, 128, Kind::Icon},
    {"128-16", 16, 16, Kind::Icon}, {"128-32", 32, 32, Kind::Icon},
    {"128-48", 48, 48, Kind::Icon}, {"128-256", 256, 256, Kind::Icon},
    {"144", 25, 18, Kind::Icon},    {"145", 25, 18, Kind::Plate},
    {"161", 25, 18, Kind::Icon},    {"134", 25, 18, Kind::Plate},
    {"138", 24, 24, Kind::Icon},    {"140", 24, 24, Kind::Icon},
    {"135", 24, 24, Kind::Icon},    {"136", 24, 24, Kind::Icon},
    {"146", 24, 24, Kind::Icon},    {"147", 24, 24, Kind::Icon},
    {"156", 24, 24, Kind::Icon},    {"157", 24, 24, Kind::Icon},
    {"141", 24, 24, Kind::Icon},    {"142", 24, 24, Kind::Icon},
    {"151", 24, 24, Kind::Icon},    {"152", 24, 24, Kind::Icon},
    {"175", 24, 24, Kind::Icon},    {"176", 24, 24, Kind::Icon},
    {"165", 24, 24, Kind::Icon},    {"166", 24, 24, Kind::Icon},
    {"169", 24, 24, Kind::Icon},    {"170", 24, 24, Kind::Icon},
    {"167", 24, 24, Kind::Icon},    {"168", 24, 24, Kind::Icon},
    {"149", 24, 24, Kind::Icon},    {"150", 24, 24, Kind::Icon},
};

class PictureTest : public ::testing::TestWithParam<Picture> {};

TEST_P(PictureTest, IsBundledAtItsExactSize) {
    const Picture &p = GetParam();
    const QImage image = load(p.name);
    ASSERT_FALSE(image.isNull()) << ":/res/" << p.name << ".png is missing";
    EXPECT_EQ(image.width(), p.width);
    EXPECT_EQ(image.height(), p.height);

    // An icon rendered onto a background would show a box on every control it sits on; a
    // picture that fills its control must leave nothing of the page showing through.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int frame = 0, clear = 0, opaque = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            if (x != 0 && y != 0 && x != argb.width() - 1 && y != argb.height() - 1)
                continue;
            const int alpha = qAlpha(argb.pixel(x, y));
            ++frame;
            clear += alpha < 128;
            opaque += alpha == 255;
        }
    if (p.kind == Kind::Opaque) {
        EXPECT_EQ(opaque, frame);
    } else if (p.kind == Kind::Icon) {
        EXPECT_GE(clear * 4, frame) << "the outer frame is mostly covered";
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, PictureTest, ::testing::ValuesIn(kPictures),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return "res_" + name;
                         });

// Normal and hover numbers of the same button: the hover form must change pixels, or the
// button gives no feedback under the mouse.
TEST(PictureHover, DiffersFromTheNormalForm) {
    const std::pair<const char *, const char *> pairs[] = {
        {"138", "140"}, {"135", "136"}, {"146", "147"}, {"156", "157"}, {"141", "142"},
        {"151", "152"}, {"175", "176"}, {"165", "166"}, {"169", "170"}, {"167", "168"},
        {"149", "150"}, {"144", "145"}, {"161", "134"}};
    for (const auto &[normal, hover] : pairs) {
        const QImage a = load(normal).convertToFormat(QImage::Format_ARGB32);
        const QImage b = load(hover).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(a.size(), b.size()) << normal << " / " << hover;
        EXPECT_NE(a, b) << normal << " / " << hover << " are the same picture";
    }
}

TEST(HelpFile, IsCompiledBesideTheProgram) {
#ifndef TT_HELP_FILE
    GTEST_SKIP() << "this build compiles no help file (TT_BUILD_HELP off, or no chmcmd)";
#else
    const QString path = QString::fromUtf8(TT_HELP_FILE);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << TT_HELP_FILE;
    EXPECT_EQ(file.read(4), QByteArray("ITSF")) << "not a compiled HTML help file";

    // Every page of the help must be inside; the compiler's own lister reads the directory.
    QProcess lister;
    lister.start(QStringLiteral("chmls"), {QStringLiteral("list"), path});
    if (!lister.waitForFinished(30000) || lister.exitStatus() != QProcess::NormalExit)
        GTEST_SKIP() << "chmls is not available to list the help file";
    const QString listing = QString::fromUtf8(lister.readAllStandardOutput());
    for (const char *page :
         {"/index.html", "/start.html", "/filelist.html", "/extraction.html", "/recovery.html",
          "/save.html", "/formats.html", "/commandline.html", "/toc.hhc"})
        EXPECT_TRUE(listing.contains(QString::fromLatin1(page))) << page << " is missing";
#endif
}

} // namespace
