#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QIcon>
#include <QPainter>
#include <QTemporaryDir>
#include <functional>

#include "app/AppTestSupport.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {
namespace {

struct ColourCase {
    const char* name;
    std::function<QColor()> token;
    int red, green, blue;
    double opacity;
};

TEST(DesignTokens, ColoursMatchTheirTables) {
    using namespace Theme;
    const std::vector<ColourCase> cases{
        {"Design.charcoal", Design::charcoal, 31, 31, 31, 1},
        {"Design.dash", Design::dash, 255, 255, 255, 0.28},
        {"Design.silverLight", Design::silverLight, 230, 232, 236, 1},
        {"Design.silver", Design::silver, 195, 199, 207, 1},
        {"Design.onWhite", Design::onWhite, 29, 31, 44, 1},
        {"Ink.primary", Ink::primary, 255, 255, 255, 0.94},
        {"Ink.secondary", Ink::secondary, 255, 255, 255, 0.6},
        {"Ink.tertiary", Ink::tertiary, 255, 255, 255, 0.4},
        {"Ink.quaternary", Ink::quaternary, 255, 255, 255, 0.16},
        {"Tint.recording", Tint::recording, 255, 69, 74, 1},
        {"Tint.processing", Tint::processing, 64, 143, 255, 1},
        {"Tint.done", Tint::done, 51, 214, 120, 1},
        {"Tint.loading", Tint::loading, 255, 194, 26, 1},
        {"Tint.warning", Tint::warning, 255, 158, 51, 1},
        {"Window.ground", Window::ground, 31, 31, 31, 1},
        {"Window.sidebar", Window::sidebar, 26, 26, 26, 1},
        {"Window.sidebarEdge", Window::sidebarEdge, 255, 255, 255, 0.06},
        {"Window.group", Window::group, 38, 38, 38, 1},
        {"Window.groupEdge", Window::groupEdge, 255, 255, 255, 0.08},
        {"Window.inset is black", Window::inset, 0, 0, 0, 0.22},
        {"Window.insetEdge", Window::insetEdge, 255, 255, 255, 0.08},
        {"Window.hover", Window::hover, 255, 255, 255, 0.05},
        {"Window.selected", Window::selected, 255, 255, 255, 0.1},
        {"Window.separator", Window::separator, 255, 255, 255, 0.07},
        {"Window.headerButton", Window::headerButton, 255, 255, 255, 0.07},
        {"Window.accent", Window::accent, 230, 232, 236, 1},
        {"Tile.orange is silver light", Tile::orange, 230, 232, 236, 1},
        {"Tile.purple", Tile::purple, 169, 174, 184, 1},
        {"Tile.blue", Tile::blue, 212, 214, 220, 1},
        {"Tile.teal is silver", Tile::teal, 195, 199, 207, 1},
        {"Tile.graphite", Tile::graphite, 139, 144, 156, 1},
    };
    for (const ColourCase& c : cases) {
        const QColor colour = c.token();
        EXPECT_EQ(colour.spec(), QColor::Rgb) << c.name;
        EXPECT_EQ(colour.red(), c.red) << c.name;
        EXPECT_EQ(colour.green(), c.green) << c.name;
        EXPECT_EQ(colour.blue(), c.blue) << c.name;
        EXPECT_NEAR(colour.alphaF(), c.opacity, 0.002) << c.name;
    }
}

TEST(DesignTokens, MotionsRunOverTheirDurations) {
    const Theme::Motion quick = Theme::Motion::quick();
    const Theme::Motion settle = Theme::Motion::settle();
    const Theme::Motion spring = Theme::Motion::spring();
    EXPECT_EQ(quick.durationMs, 140);
    EXPECT_EQ(settle.durationMs, 550);
    EXPECT_GT(spring.durationMs, 300);
    EXPECT_LT(spring.durationMs, 600);
    for (const Theme::Motion* motion : {&quick, &settle, &spring}) {
        EXPECT_NEAR(motion->curve.valueForProgress(0), 0, 1e-6);
        EXPECT_NEAR(motion->curve.valueForProgress(1), 1, 1e-6);
    }
    // The settle curve does most of its move early; an ease-out is past the middle at half time.
    EXPECT_GT(settle.curve.valueForProgress(0.2), 0.75);
    EXPECT_GT(quick.curve.valueForProgress(0.5), 0.6);
    // A damping fraction under 1 overshoots a little, and only a little.
    qreal highest = 0;
    for (int i = 0; i <= 100; ++i) highest = std::max(highest, spring.curve.valueForProgress(i / 100.0));
    EXPECT_GT(highest, 1.0);
    EXPECT_LT(highest, 1.02);
}

TEST(DesignFonts, FaceNamesResolveToTheRegisteredTypefaces) {
    struct Case {
        Design::Weight weight;
        const char* face;
        QFont::Weight qtWeight;
    };
    for (const Case& c : std::vector<Case>{{Design::Weight::light, "SatoshiVariable-Bold_Light", QFont::Light},
                                           {Design::Weight::regular, "SatoshiVariable-Bold_Regular", QFont::Normal},
                                           {Design::Weight::medium, "SatoshiVariable-Bold_Medium", QFont::Medium},
                                           {Design::Weight::bold, "SatoshiVariable-Bold_Bold", QFont::Bold}}) {
        EXPECT_EQ(Design::satoshiFace(c.weight), QString::fromLatin1(c.face));
        const QFont font = Design::satoshi(14, c.weight);
        EXPECT_EQ(font.family(), QString::fromLatin1(c.face));
        const QFontInfo resolved(font);
        EXPECT_EQ(resolved.family(), QStringLiteral("Manrope")) << c.face;
        EXPECT_EQ(resolved.weight(), c.qtWeight) << c.face;
        EXPECT_EQ(resolved.pixelSize(), 14) << c.face;
    }
    const QFontInfo mono(Design::mono(10.5));
    EXPECT_EQ(mono.family(), QStringLiteral("JetBrains Mono"));
    EXPECT_TRUE(mono.fixedPitch());
}

TEST(DesignFonts, MissingResourceFolderFallsBackSilently) {
    const QString face = Design::satoshiFace(Design::Weight::medium);
    QFont::removeSubstitutions(face);
    QFont::removeSubstitutions(QString::fromLatin1(Design::kMonoFace));

    QTemporaryDir empty;
    EXPECT_EQ(Design::registerFonts(std::nullopt), 0);
    EXPECT_EQ(Design::registerFonts(empty.path()), 0);
    EXPECT_EQ(Design::registerFonts(empty.path() + QStringLiteral("/absent")), 0);
    const QFontInfo fallback(Design::satoshi(14, Design::Weight::medium));
    EXPECT_FALSE(fallback.family().isEmpty());
    EXPECT_NE(fallback.family(), QStringLiteral("Manrope"));

    // A folder with one unreadable font file still registers nothing else wrongly and does not fail.
    QDir(empty.path()).mkpath(QStringLiteral("fonts"));
    QFile broken(empty.path() + QStringLiteral("/fonts/Manrope-Medium.ttf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a font");
    broken.close();
    EXPECT_EQ(Design::registerFonts(empty.path()), 0);

    ASSERT_TRUE(Design::resources().has_value());
    EXPECT_EQ(Design::registerFonts(), 5);
    EXPECT_EQ(QFontInfo(Design::satoshi(14, Design::Weight::medium)).family(), QStringLiteral("Manrope"));
}

TEST(DesignMark, LoadsThePictureOrFallsBackToTheApplicationIcon) {
    const QPixmap mark = Theme::markFrom(QStringLiteral(":/KessaMark.png"));
    ASSERT_FALSE(mark.isNull());
    EXPECT_EQ(mark.size(), QSize(256, 256));

    QPixmap icon(64, 64);
    icon.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(icon));
    const QPixmap fallback = Theme::markFrom(QStringLiteral(":/NoSuchMark.png"));
    ASSERT_FALSE(fallback.isNull());
    EXPECT_EQ(fallback.toImage().convertToFormat(QImage::Format_ARGB32),
              icon.toImage().convertToFormat(QImage::Format_ARGB32));
    QApplication::setWindowIcon(QIcon());
}

TEST(MonoLabel, ShowsCapitalsInTheMonospacedFaceWithSpacing) {
    MonoLabel label(QStringLiteral("recent dictations"));
    EXPECT_EQ(label.text(), QStringLiteral("RECENT DICTATIONS"));
    EXPECT_EQ(QFontInfo(label.font()).family(), QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(label.font().letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(label.font().letterSpacing(), 1.26, 0.02);  // Qt keeps spacing in 1/64 pixel
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Theme::Ink::secondary());

    // The spacing shows: the caption is wider than the same text set without it.
    test::layOut(label);
    QFont unspaced = Design::mono(10.5);
    const qreal plainWidth = QFontMetricsF(unspaced).horizontalAdvance(label.text());
    const test::Span ink = test::inkedColumns(test::shot(label));
    EXPECT_GT(ink.length(), plainWidth + 10);
    test::savePicture(label, QStringLiteral("MonoLabel"));
}

}  // namespace
}  // namespace kessa

namespace kessa {
namespace {

TEST(Symbols, EveryKnownNameDrawsAndUnknownNamesDrawNothing) {
    const QStringList names = Symbols::names();
    for (const char* own : {"info.circle", "xmark", "magnifyingglass", "xmark.circle.fill"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(own))) << own;
    }
    for (const QString& name : names) {
        EXPECT_FALSE(Symbols::file(name).isEmpty()) << name.toStdString();
        const QImage picture = Symbols::image(name, Qt::red, 16, 1);
        ASSERT_FALSE(picture.isNull()) << name.toStdString();
        int inked = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                if (qAlpha(pixel) > 100) {
                    ++inked;
                    EXPECT_EQ(qGreen(pixel), 0) << "tinted in the asked colour: " << name.toStdString();
                }
            }
        }
        EXPECT_GT(inked, 10) << name.toStdString();
    }
    EXPECT_TRUE(Symbols::file(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(Symbols::image(QStringLiteral("no.such.symbol"), Qt::white, 16, 1).isNull());
    EXPECT_TRUE(Symbols::file(QString()).isEmpty());
    EXPECT_TRUE(Symbols::image(QStringLiteral("xmark"), Qt::white, 0, 1).isNull());
}

}  // namespace
}  // namespace kessa
