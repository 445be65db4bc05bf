#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include "app/AppTestSupport.h"
#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/DashedLine.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/DesignNode.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Reveal.h"
#include "Kessa/Design/Theme.h"

namespace kessa {
namespace {

using test::inkedColumns;
using test::inkedRows;
using test::shot;

// The leftmost column, within the middle row band, where the label's dark ink shows on a white pill.
int firstDarkColumn(const QImage& image) {
    for (int x = 0; x < image.width(); ++x) {
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
            if (qGray(image.pixel(x, y)) < 128 && qAlpha(image.pixel(x, y)) > 128) return x;
        }
    }
    return -1;
}

TEST(PillButton, SizesAndPaddingsFollowItsStyle) {
    struct Case {
        PillButtonStyle style;
        int height;
        int padding;
        qreal textSize;
        const char* picture;
    };
    for (const Case& c : std::vector<Case>{{{true, false}, 38, 20, 14, "PillButton-prominent"},
                                           {{true, true}, 28, 12, 12.5, "PillButton-prominent-small"},
                                           {{false, false}, 38, 20, 14, "PillButton"},
                                           {{false, true}, 28, 12, 12.5, "PillButton-small"}}) {
        PillButton pill(QStringLiteral("Download"), c.style);
        test::layOut(pill);
        const QImage image = shot(pill);
        EXPECT_EQ(inkedRows(image).length(), c.height) << c.picture;
        const qreal textWidth = QFontMetricsF(Design::satoshi(c.textSize, Design::Weight::medium))
                                    .horizontalAdvance(QStringLiteral("Download"));
        EXPECT_NEAR(inkedColumns(image).length(), textWidth + 2 * c.padding, 1.01) << c.picture;
        EXPECT_EQ(pill.font().family(), Design::satoshiFace(Design::Weight::medium));
        EXPECT_NEAR(QFontInfo(pill.font()).pixelSize(), c.textSize, 0.51) << c.picture;
        if (c.style.prominent) {
            // The label starts where the padding ends (give or take the glyph's side bearing).
            EXPECT_NEAR(firstDarkColumn(image), c.padding, 2) << c.picture;
            const QRgb fill = image.pixel(4, image.height() / 2);
            EXPECT_EQ(qAlpha(fill), 255) << c.picture;
        } else {
            // A faint fill, and a brighter one-point border inside the edge.
            const QRgb fill = image.pixel(image.width() / 2, 3);
            EXPECT_NEAR(qAlpha(fill), 0.06 * 255, 2) << c.picture;
            const QRgb border = image.pixel(image.width() / 2, 0);
            EXPECT_GT(qAlpha(border), qAlpha(fill) + 15) << c.picture;
        }
        test::savePicture(pill, QString::fromLatin1(c.picture));
    }
}

TEST(PillButton, DisabledDrawsAtReducedOpacityAndPressedShrinks) {
    PillButton enabled(QStringLiteral("Continue"), {true, false});
    PillButton disabled(QStringLiteral("Continue"), {true, false});
    disabled.setEnabled(false);
    test::layOut(enabled);
    test::layOut(disabled);
    const QPoint probe(6, enabled.height() / 2);
    const int full = qAlpha(shot(enabled).pixel(probe));
    const int faded = qAlpha(shot(disabled).pixel(probe));
    EXPECT_EQ(full, 255);
    EXPECT_NEAR(faded, 0.32 * 255, 3);
    test::savePicture(disabled, QStringLiteral("PillButton-disabled"));

    // Pressing shrinks the pill about its centre: its corners pull in.
    PillButton pressed(QStringLiteral("Continue"), {true, false});
    test::layOut(pressed);
    const int before = inkedColumns(shot(pressed)).length();
    QTest::mousePress(&pressed, Qt::LeftButton, {}, pressed.rect().center());
    QTest::qWait(250);
    const int during = inkedColumns(shot(pressed)).length();
    EXPECT_NEAR(during, before * 0.97, 2);
    QTest::mouseRelease(&pressed, Qt::LeftButton, {}, pressed.rect().center());
    QTest::qWait(250);
    EXPECT_EQ(inkedColumns(shot(pressed)).length(), before);
}

TEST(PillButton, ClicksOutsideTheCapsuleCornersMiss) {
    int clicks = 0;
    PillButton pill(QStringLiteral("Go"), {});
    QObject::connect(&pill, &QAbstractButton::clicked, [&] { ++clicks; });
    test::layOut(pill);
    QTest::mouseClick(&pill, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&pill, Qt::LeftButton, {}, pill.rect().center());
    EXPECT_EQ(clicks, 1);
}

TEST(DashedLine, VerticalIsATwoPointColumnTheFullHeight) {
    QWidget frame;
    auto* row = new QHBoxLayout(&frame);
    row->setContentsMargins(0, 0, 0, 0);
    auto* line = new DashedLine(true);
    row->addWidget(line);
    row->addStretch(1);
    frame.resize(60, 120);
    frame.show();
    QApplication::processEvents();
    EXPECT_EQ(line->width(), 2);
    EXPECT_EQ(line->height(), 120);
    const QImage image = shot(*line);
    const test::Span rows = inkedRows(image, 0);
    EXPECT_LE(rows.first, 1);
    EXPECT_GE(rows.last, 115);
    // Dashes: the middle column alternates between ink and gaps of about 3 points.
    int changes = 0;
    for (int y = 1; y < image.height(); ++y) {
        changes += (qAlpha(image.pixel(1, y)) > 0) != (qAlpha(image.pixel(1, y - 1)) > 0);
    }
    EXPECT_NEAR(changes, 120 / 3, 3);
    test::savePicture(frame, QStringLiteral("DashedLine-vertical"));

    DashedLine horizontal;
    horizontal.resize(90, 2);
    EXPECT_EQ(horizontal.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(inkedColumns(shot(horizontal), 0).length(), 87);  // ends on a dash: 15 × (3 + 3) − 3
}

TEST(DashedBracket, ShowsOnlyTheOuterSevenPointsOnItsEdge) {
    for (DashedBracket::Edge edge : {DashedBracket::Edge::leading, DashedBracket::Edge::trailing}) {
        DashedBracket bracket(edge);
        bracket.resize(DashedBracket::kWidth, 80);
        const test::Span columns = inkedColumns(shot(bracket), 0);
        if (edge == DashedBracket::Edge::trailing) {
            EXPECT_EQ(columns.first, 7);
            EXPECT_EQ(columns.last, 13);
        } else {
            EXPECT_EQ(columns.first, 0);
            EXPECT_EQ(columns.last, 6);
        }
        test::savePicture(bracket, edge == DashedBracket::Edge::trailing ? QStringLiteral("DashedBracket-trailing")
                                                                          : QStringLiteral("DashedBracket-leading"));
    }
}

TEST(DesignNode, DrawsAWhiteDotAndOnlyTheGlowingOneShinesAround) {
    QWidget holder;
    auto* row = new QHBoxLayout(&holder);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(40);
    auto* glowing = new DesignNode(10, true);
    auto* plain = new DesignNode(10, false);
    row->addWidget(glowing);
    row->addWidget(plain);
    test::layOut(holder);
    EXPECT_EQ(glowing->size(), QSize(10, 10));
    const QImage image = shot(holder);
    for (DesignNode* node : {glowing, plain}) {
        const QPoint centre = node->geometry().center();
        EXPECT_EQ(image.pixel(centre), qRgba(255, 255, 255, 255));
        EXPECT_LT(qAlpha(image.pixel(node->geometry().topLeft())), 128);  // a circle, not a square
    }
    const QPoint besideGlowing = glowing->geometry().center() + QPoint(9, 0);
    const QPoint besidePlain = plain->geometry().center() + QPoint(9, 0);
    EXPECT_GT(qAlpha(image.pixel(besideGlowing)), 0);
    EXPECT_EQ(qAlpha(image.pixel(besidePlain)), 0);
    test::savePicture(holder, QStringLiteral("DesignNode"));
}

// A small opaque picture to reveal.
class Swatch : public QWidget {
public:
    explicit Swatch(QWidget* parent = nullptr) : QWidget(parent) { resize(40, 30); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(5, 5, 30, 20), Qt::white);
    }
};

TEST(Reveal, ShownDrawsUnchangedAndHiddenDrawsNothing) {
    Swatch plain;
    const QImage reference = shot(plain);
    for (QPointF offset : {QPointF(0, 0), QPointF(30, -12)}) {
        QWidget shownHolder, hiddenHolder;
        shownHolder.resize(40, 30);
        hiddenHolder.resize(40, 30);
        auto* revealed = new Swatch(&shownHolder);
        revealed->setGraphicsEffect(new Reveal(false, offset.x(), offset.y()));
        EXPECT_EQ(shot(shownHolder), reference) << offset.x();

        auto* hidden = new Swatch(&hiddenHolder);
        hidden->setGraphicsEffect(new Reveal(true, offset.x(), offset.y()));
        EXPECT_EQ(inkedColumns(shot(hiddenHolder), 0).length(), 0);
    }

    // Halfway, the content is fainter, blurred past its edges, and moved by half the offset.
    QWidget holder;
    holder.resize(40, 30);
    auto* halfway = new Swatch(&holder);
    auto* effect = new Reveal(false, 8, 0);
    halfway->setGraphicsEffect(effect);
    effect->setHiddenAmount(0.5);
    const QImage image = shot(holder);
    EXPECT_LT(qAlpha(image.pixel(24, 15)), 160);
    EXPECT_GT(qAlpha(image.pixel(24, 15)), 60);
    EXPECT_GT(qAlpha(image.pixel(37, 15)), 0) << "moved right and blurred beyond the swatch";
}

TEST(Reveal, BlurKeepsTotalInkAndSpreadsIt) {
    QImage dot(21, 21, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixel(10, 10, qRgba(255, 255, 255, 255));
    const QImage soft = blurred(dot, 6);
    EXPECT_LT(qAlpha(soft.pixel(10, 10)), 255);
    EXPECT_GT(qAlpha(soft.pixel(10, 10)), 0);
    EXPECT_EQ(blurred(dot, 0), dot.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

}  // namespace
}  // namespace kessa

namespace kessa {
namespace {

TEST(Reveal, TransitionEndsShownWithoutEffectOrHiddenWithNothingDrawn) {
    QWidget shownHolder, hiddenHolder;
    for (QWidget* holder : {&shownHolder, &hiddenHolder}) {
        holder->resize(60, 40);
        holder->show();
    }
    auto* appearing = new QWidget(&shownHolder);
    auto* leaving = new QWidget(&hiddenHolder);
    for (QWidget* widget : {appearing, leaving}) {
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, Qt::white);
        widget->setPalette(palette);
        widget->setGeometry(10, 10, 30, 20);
        widget->show();
    }
    const QImage reference = test::shot(shownHolder);
    revealTransition(*appearing, true, 0, 12, Theme::Motion::quick());
    revealTransition(*leaving, false, 0, 12, Theme::Motion::quick());
    EXPECT_NE(appearing->graphicsEffect(), nullptr);
    EXPECT_EQ(test::inkedColumns(test::shot(shownHolder), 0).length(), 0) << "starts hidden";
    QTest::qWait(Theme::Motion::quick().durationMs + 200);
    EXPECT_EQ(appearing->graphicsEffect(), nullptr);
    EXPECT_EQ(test::shot(shownHolder), reference);
    EXPECT_EQ(test::inkedColumns(test::shot(hiddenHolder), 0).length(), 0);
}

}  // namespace
}  // namespace kessa

namespace kessa {
namespace {

TEST(ContinuousShape, CornersStayWithinTheRectAndShareShortSides) {
    const QRectF card(0, 0, 100, 60);
    const QPainterPath rounded = continuousRoundedRect(card, 10);
    EXPECT_EQ(rounded.boundingRect(), card);
    EXPECT_TRUE(rounded.contains(QPointF(50, 30)));
    EXPECT_FALSE(rounded.contains(QPointF(0.5, 0.5)));
    EXPECT_FALSE(rounded.contains(QPointF(2, 2)));
    EXPECT_TRUE(rounded.contains(QPointF(16, 0.3)));  // the straight edge begins about 1.5 radii in

    // A capsule keeps straight sides between round ends.
    const QPainterPath capsule = continuousCapsule(QRectF(0, 0, 80, 28));
    EXPECT_TRUE(capsule.contains(QPointF(40, 0.3)));
    EXPECT_TRUE(capsule.contains(QPointF(0.3, 14)));
    EXPECT_FALSE(capsule.contains(QPointF(2, 2)));

    // Uneven corners: a 14-point radius fills a 14-point-wide side when its neighbour is square.
    const QPainterPath bracket = continuousRoundedRect(QRectF(0, 0, 14, 80), CornerRadii{14, 0, 0, 14});
    EXPECT_TRUE(bracket.contains(QPointF(13.7, 0.3)));
    EXPECT_TRUE(bracket.contains(QPointF(13.7, 79.7)));
    EXPECT_FALSE(bracket.contains(QPointF(2, 5)));
    EXPECT_TRUE(bracket.contains(QPointF(0.5, 40)));
    EXPECT_TRUE(continuousRoundedRect(QRectF(), 5).isEmpty());
}

}  // namespace
}  // namespace kessa
