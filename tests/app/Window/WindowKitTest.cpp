#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "app/AppTestSupport.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Window/Orlet/ChoiceCard.h"
#include "Kessa/Window/Orlet/EmptyStateView.h"
#include "Kessa/Window/Orlet/InfoButton.h"
#include "Kessa/Window/Orlet/KeyChips.h"
#include "Kessa/Window/Orlet/MetricText.h"
#include "Kessa/Window/Orlet/OrletBackground.h"
#include "Kessa/Window/Orlet/OrletDivider.h"
#include "Kessa/Window/Orlet/OrletRow.h"
#include "Kessa/Window/Orlet/OrletSection.h"
#include "Kessa/Window/Orlet/RemoveButton.h"
#include "Kessa/Window/Orlet/RoundIconButton.h"
#include "Kessa/Window/Orlet/SearchField.h"
#include "Kessa/Window/Orlet/StatusCapsule.h"
#include "Kessa/Window/Orlet/SymbolTile.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {
namespace {

using test::inkedColumns;
using test::inkedRows;
using test::runsInRow;
using test::shot;

const QString kLongSubtitle = QStringLiteral(
    "Kessa keeps every dictation with its audio, its texts and its timings so that you can listen to it again, "
    "read what was heard and process it once more with another mode.");

OrletRow* makeRow(const QString& title, std::optional<QString> subtitle, std::optional<QString> info = {}) {
    return new OrletRow(title, std::move(subtitle), std::move(info), new PillButton(QStringLiteral("Change"), {false, true}));
}

TEST(OrletSection, HeaderOnlyWithATitle) {
    // No title: no header at all, even with an info text and an accessory; the card starts at the top.
    OrletSection untitled(std::nullopt, QStringLiteral("Explains"), true, new QLabel(QStringLiteral("accessory")),
                          {makeRow(QStringLiteral("Launch at login"), std::nullopt)});
    test::layOut(untitled, 420);
    EXPECT_EQ(untitled.header(), nullptr);
    ASSERT_NE(untitled.card(), nullptr);
    EXPECT_EQ(untitled.card()->y(), 0);
    EXPECT_EQ(inkedRows(shot(untitled)).first, 0);

    // A title without info: caption and accessory, no info button.
    auto* accessory = new PillButton(QStringLiteral("Add"), {false, true});
    OrletSection titled(QStringLiteral("Shortcuts"), std::nullopt, true, accessory,
                        {makeRow(QStringLiteral("Push to talk"), QStringLiteral("Hold to dictate")), new OrletDivider,
                         makeRow(QStringLiteral("Cancel"), std::nullopt)});
    test::layOut(titled, 420);
    ASSERT_NE(titled.header(), nullptr);
    EXPECT_EQ(titled.infoButton(), nullptr);
    EXPECT_EQ(titled.caption()->text(), QStringLiteral("SHORTCUTS"));
    EXPECT_EQ(titled.card()->y() - titled.header()->geometry().bottom() - 1, OrletSection::kHeaderSpacing);
    // The accessory sits at the right end, 2 points in from the edge.
    EXPECT_EQ(titled.width() - accessory->mapTo(&titled, QPoint(accessory->width(), 0)).x(), 2);
    EXPECT_EQ(titled.card()->width(), 420);
    test::savePicture(titled, QStringLiteral("OrletSection-grouped"));

    OrletSection withInfo(QStringLiteral("Meetings"), QStringLiteral("Recorded on this machine only."), true,
                          {makeRow(QStringLiteral("Detect calls"), std::nullopt)});
    test::layOut(withInfo, 420);
    ASSERT_NE(withInfo.infoButton(), nullptr);
    EXPECT_EQ(withInfo.infoButton()->accessibleName(), QStringLiteral("About Meetings"));
    test::savePicture(withInfo, QStringLiteral("OrletSection-info"));
}

TEST(OrletSection, UngroupedShowsContentWithoutCardOrStretching) {
    auto* content = new QLabel(QStringLiteral("Plain content"));
    OrletSection section(QStringLiteral("Recent"), std::nullopt, false, {content});
    test::layOut(section, 500);
    EXPECT_EQ(section.card(), nullptr);
    EXPECT_EQ(content->parentWidget(), &section);
    EXPECT_LT(content->width(), 200);
    EXPECT_EQ(content->x(), 0);
    test::savePicture(section, QStringLiteral("OrletSection-ungrouped"));
}

TEST(OrletGroup, CardIsFilledAndOutlinedInsideItsBounds) {
    QWidget content;
    content.setFixedSize(200, 100);
    OrletBackground* card = orletGroup(&content, 18);
    std::unique_ptr<OrletBackground> owner(card);
    test::layOut(*card);
    EXPECT_EQ(card->size(), QSize(200, 100));  // neither padded nor grown by its edge
    const QImage image = shot(*card);
    EXPECT_EQ(image.pixel(100, 50), qRgb(38, 38, 38));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // rounded corners
    // The outline lies in the outermost pixel row, brighter than the fill.
    EXPECT_GT(qRed(image.pixel(100, 0)), 38);
    EXPECT_EQ(qAlpha(image.pixel(100, 0)), 255);
    EXPECT_EQ(image.pixel(100, 2), qRgb(38, 38, 38));
    owner.release()->setParent(nullptr);
    content.setParent(nullptr);
    delete card;

    QWidget insetContent;
    insetContent.setFixedSize(200, 60);
    auto inset = std::unique_ptr<OrletBackground>(orletInset(&insetContent, 10));
    test::layOut(*inset);
    const QImage insetImage = shot(*inset);
    const QRgb middle = insetImage.pixel(100, 30);
    EXPECT_EQ(qRed(middle), 0);  // black, not white
    EXPECT_NEAR(qAlpha(middle), 0.22 * 255, 2);
    insetContent.setParent(nullptr);
}

TEST(OrletRow, MinimumHeightsAndWrappingSubtitle) {
    // Short content is lifted to the minimum heights; a taller control makes the row taller.
    OrletRow bare(QStringLiteral("Launch at login"), std::nullopt, std::nullopt, nullptr);
    test::layOut(bare, 420);
    EXPECT_EQ(bare.height(), 46);
    auto* tall = new QWidget;
    tall->setFixedSize(40, 40);
    OrletRow withTallControl(QStringLiteral("Volume"), std::nullopt, std::nullopt, tall);
    test::layOut(withTallControl, 420);
    EXPECT_EQ(withTallControl.height(), 40 + 2 * 10);
    EXPECT_EQ(tall->geometry().center().y(), withTallControl.height() / 2 - 1);

    std::unique_ptr<OrletRow> oneLine(makeRow(QStringLiteral("Microphone"), QStringLiteral("Built-in")));
    test::layOut(*oneLine, 420);
    EXPECT_GE(oneLine->height(), 52);
    EXPECT_LT(oneLine->height(), 52 + QFontMetrics(Theme::Font::rowDetail()).lineSpacing());

    std::unique_ptr<OrletRow> wrapping(makeRow(QStringLiteral("History"), kLongSubtitle, QStringLiteral("More")));
    test::layOut(*wrapping, 360);
    const int lineHeight = QFontMetrics(Theme::Font::rowDetail()).lineSpacing();
    EXPECT_GT(wrapping->height(), 52 + 2 * lineHeight);
    EXPECT_GE(wrapping->subtitleLabel()->height(), 3 * lineHeight);
    // The subtitle's text all fits: at its width it needs no more height than it got.
    EXPECT_LE(wrapping->subtitleLabel()->heightForWidth(wrapping->subtitleLabel()->width()),
              wrapping->subtitleLabel()->height());
    // The info button follows the title 6 points after it, on its line.
    QLabel* title = wrapping->titleLabel();
    InfoButton* info = wrapping->infoButton();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->x() - (title->geometry().right() + 1), 6);
    EXPECT_NEAR(info->geometry().center().y(), title->geometry().center().y(), 1);
    test::savePicture(*wrapping, QStringLiteral("OrletRow-wrapping"));
    test::savePicture(*oneLine, QStringLiteral("OrletRow"));
}

TEST(OrletDivider, InsetOnBothSides) {
    for (qreal leading : {16.0, 54.0}) {
        OrletDivider divider(leading);
        divider.resize(300, 1);
        const test::Span columns = inkedColumns(shot(divider), 0);
        EXPECT_EQ(columns.first, static_cast<int>(leading));
        EXPECT_EQ(columns.last, 300 - 16 - 1);
        EXPECT_NEAR(qAlpha(shot(divider).pixel(150, 0)), 0.07 * 255, 1.5);
    }
}

TEST(ChoiceCard, SelectionChangesOnlyTheRingAndTitle) {
    auto picture = [](QPainter& painter, const QSizeF& size) {
        painter.fillRect(QRectF(QPointF(), size), QColor(90, 110, 160));
    };
    int clicks = 0;
    ChoiceCard card(QStringLiteral("Classic"), false, [&] { ++clicks; }, QSize(120, 80), picture);
    test::layOut(card);
    const QImage unselected = shot(card);
    card.setSelected(true);
    const QImage selected = shot(card);
    const QRect pictureArea = card.pictureRect().toRect().adjusted(4, 4, -4, -4);
    EXPECT_EQ(unselected.copy(pictureArea), selected.copy(pictureArea)) << "the picture does not move";
    const QPoint ring(card.width() / 2, 1);
    EXPECT_EQ(qAlpha(unselected.pixel(ring)), 0);
    EXPECT_EQ(selected.pixel(ring), Theme::Window::accent().rgb());

    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(card.width() / 2, card.height() - 2));
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(card.width() / 2, static_cast<int>(card.pictureRect().bottom()) + 4));
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(card.isSelected()) << "the owner changes the selection, not the click";
    card.setSelected(false);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(card.width() / 2, 20));
    EXPECT_FALSE(card.isChecked());
    card.setSelected(true);
    test::savePicture(card, QStringLiteral("ChoiceCard-selected"));
}

TEST(KeyChips, ChipSizesPaddingAndAccessibility) {
    const QString option = QString(QChar(0x2325));
    KeyChips chips({option, QStringLiteral("Space")});
    test::layOut(chips);
    EXPECT_EQ(chips.accessibleName(), option + QStringLiteral(" Space"));
    const QImage image = shot(chips);
    const std::vector<test::Span> runs = runsInRow(image, image.height() / 2 + 1, 0);
    ASSERT_GE(runs.size(), 2u);
    const int optionChipWidth = runs.front().length();
    EXPECT_GE(optionChipWidth, 22);
    EXPECT_EQ(inkedRows(image, 0).length(), 21);
    // The second chip begins 4 points after the first ends, and pads its name by 6 on each side.
    const test::Span firstChip = inkedColumns(image.copy(0, 0, optionChipWidth + 2, image.height()), 0);
    const test::Span rest = inkedColumns(image.copy(firstChip.last + 1, 0, image.width() - firstChip.last - 1, image.height()), 0);
    EXPECT_EQ(rest.first, 4);
    const qreal spaceText = QFontMetricsF(Design::satoshi(12, Design::Weight::medium)).horizontalAdvance(QStringLiteral("Space"));
    EXPECT_NEAR(rest.length(), spaceText + 12, 1.01);
    // The background is the window's selection colour.
    EXPECT_NEAR(qAlpha(image.pixel(firstChip.first + 2, 3)), 0.1 * 255, 1.5);
    test::savePicture(chips, QStringLiteral("KeyChips"));

    for (qreal size : {10.0, 20.0}) {
        KeyChips recorder({QStringLiteral("⌘"), QStringLiteral("Esc")}, size, true);
        test::layOut(recorder);
        const QImage recorderImage = shot(recorder);
        const std::vector<QRectF> rects = recorder.chipRects();
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_GE(rects[0].width(), 16);
        EXPECT_GE(rects[0].height(), 18);
        EXPECT_GE(rects[1].width(), 30);
        if (size == 10.0) {
            EXPECT_EQ(rects[0].size(), QSizeF(16, 18));
            EXPECT_EQ(rects[1].size(), QSizeF(30, 18));
            const QRgb grey = recorderImage.pixel(1, 9);
            EXPECT_EQ(qRed(grey), 73);
            test::savePicture(recorder, QStringLiteral("KeyChips-recorder"));
        }
    }

    KeyChips none({});
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
    EXPECT_TRUE(none.accessibleName().isEmpty());
    EXPECT_EQ(visibleLength(QStringLiteral("e\u0301")), 1);
}

TEST(SymbolTile, CircleWithAProportionateSymbol) {
    SymbolTile tile(QStringLiteral("mic"), Theme::Tile::blue(), 44);
    test::layOut(tile);
    EXPECT_NEAR(tile.symbolSize(), 20.24, 1e-9);
    const QImage image = shot(tile);
    EXPECT_EQ(image.size(), QSize(44, 44));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // The symbol's ink is brighter than the disc and fits within its 20-point square.
    test::Span bright{-1, -1};
    for (int x = 0; x < 44; ++x) {
        for (int y = 0; y < 44; ++y) {
            if (qAlpha(image.pixel(x, y)) > 120) {
                if (bright.first < 0) bright.first = x;
                bright.last = x;
            }
        }
    }
    EXPECT_GT(bright.length(), 6);
    EXPECT_LE(bright.length(), 21);
    test::savePicture(tile, QStringLiteral("SymbolTile"));

    SymbolTile unknown(QStringLiteral("no.such.symbol"), Theme::Tile::blue(), 44);
    test::layOut(unknown);
    const QImage empty = shot(unknown);
    EXPECT_LT(qAlpha(empty.pixel(22, 22)), 40) << "an unknown symbol draws nothing over the disc";
}

TEST(StatusCapsule, KeepsItsFullWidthInANarrowPlace) {
    const QString text = QStringLiteral("Recording the meeting with two speakers");
    QWidget narrow;
    auto* column = new QVBoxLayout(&narrow);
    auto* capsule = new StatusCapsule(Theme::Tint::recording(), text);
    column->addWidget(capsule);
    narrow.resize(80, 40);
    narrow.show();
    QApplication::processEvents();
    const qreal textWidth = QFontMetricsF(Design::satoshi(11, Design::Weight::medium)).horizontalAdvance(text);
    EXPECT_GE(capsule->width(), textWidth + 16 + 11);
    EXPECT_EQ(capsule->height(), 20);
    const QImage image = shot(*capsule);
    const QRgb dot = image.pixel(8 + 3, 10);
    EXPECT_EQ(qRed(dot), 255);
    EXPECT_NEAR(qGreen(dot), 69, 2);
    test::savePicture(*capsule, QStringLiteral("StatusCapsule"));
}

TEST(InfoButton, ClickingTogglesThePopover) {
    QWidget window;
    auto* info = new InfoButton(QStringLiteral("Retention"), QStringLiteral("Older recordings are deleted."), &window);
    window.resize(100, 40);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(info->accessibleName(), QStringLiteral("About Retention"));
    EXPECT_FALSE(info->isShown());
    info->click();
    EXPECT_TRUE(info->isShown());
    ASSERT_NE(info->popover(), nullptr);
    EXPECT_EQ(info->popover()->width(), 260 + 2 * 12);
    EXPECT_GE(info->popover()->y(), info->mapToGlobal(QPoint(0, info->height())).y());
    info->click();
    EXPECT_FALSE(info->isShown());
    EXPECT_EQ(info->popover(), nullptr);
}

TEST(RemoveButton, WholeSquareTakesClicks) {
    int removed = 0;
    RemoveButton button([&] { ++removed; });
    test::layOut(button);
    EXPECT_EQ(button.size(), QSize(24, 24));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Remove"));
    for (QPoint corner : {QPoint(1, 1), QPoint(23, 0), QPoint(0, 23), QPoint(23, 23), QPoint(12, 12)}) {
        QTest::mouseClick(&button, Qt::LeftButton, {}, corner);
    }
    EXPECT_EQ(removed, 5);
    test::savePicture(button, QStringLiteral("RemoveButton"));

    int pressed = 0;
    RoundIconButton round(QStringLiteral("gearshape"), QStringLiteral("Settings"), [&] { ++pressed; });
    test::layOut(round);
    EXPECT_EQ(round.size(), QSize(28, 28));
    EXPECT_EQ(round.accessibleName(), QStringLiteral("Settings"));
    QTest::mouseClick(&round, Qt::LeftButton, {}, QPoint(1, 1));  // outside the circle (0, 0 means the centre)
    EXPECT_EQ(pressed, 0);
    QTest::mouseClick(&round, Qt::LeftButton, {}, QPoint(14, 14));
    EXPECT_EQ(pressed, 1);
    test::savePicture(round, QStringLiteral("RoundIconButton"));
}

TEST(SearchField, ClearButtonFollowsTheText) {
    SearchField field(QStringLiteral("Search dictations"));
    QSignalSpy changes(&field, &SearchField::textChanged);
    test::layOut(field, 280);
    EXPECT_EQ(field.height(), 30);
    EXPECT_FALSE(field.clearButton()->isVisible());
    test::savePicture(field, QStringLiteral("SearchField-empty"));

    QTest::keyClick(field.lineEdit(), Qt::Key_K);
    EXPECT_EQ(field.text(), QStringLiteral("k"));
    EXPECT_TRUE(field.clearButton()->isVisible());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.takeFirst().at(0).toString(), QStringLiteral("k"));
    test::savePicture(field, QStringLiteral("SearchField-text"));

    field.clearButton()->click();
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_FALSE(field.clearButton()->isVisible());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(changes.takeFirst().at(0).toString().isEmpty());

    // The page setting the text shows it without echoing a change back.
    field.setText(QStringLiteral("meeting"));
    EXPECT_TRUE(field.clearButton()->isVisible());
    EXPECT_EQ(changes.count(), 0);
}

TEST(EmptyStateView, MessageWrapsCentredWithin360Points) {
    EmptyStateView view(QStringLiteral("waveform"), Theme::Tile::graphite(), QStringLiteral("No dictations yet"),
                        kLongSubtitle);
    test::layOut(view, 1000);
    QLabel* message = view.messageLabel();
    EXPECT_LE(message->width(), 360);
    EXPECT_NEAR(message->geometry().center().x(), 500, 2);
    EXPECT_GE(message->height(), 2 * QFontMetrics(message->font()).lineSpacing());
    test::savePicture(view, QStringLiteral("EmptyStateView"));
}

TEST(MetricText, DigitsHaveEqualWidth) {
    const QFont font = Theme::Font::metric();
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Manrope"));
    EXPECT_DOUBLE_EQ(metricWidth(QStringLiteral("111"), font), metricWidth(QStringLiteral("808"), font));
    MetricLabel label(QStringLiteral("1,204"));
    test::layOut(label);
    test::savePicture(label, QStringLiteral("MetricLabel"));
}

}  // namespace
}  // namespace kessa

namespace kessa {
namespace {

TEST(Accessibility, DecorationsAreSkippedAndControlsRead) {
    SymbolTile tile(QStringLiteral("mic"), Theme::Tile::blue(), 44);
    KeyChips chips({QStringLiteral("⌃"), QStringLiteral("Space")});
    PillButton pill(QStringLiteral("Continue"));
    for (QWidget* widget : std::initializer_list<QWidget*>{&tile, &chips, &pill}) test::layOut(*widget);
    QAccessibleInterface* tileInterface = QAccessible::queryAccessibleInterface(&tile);
    ASSERT_NE(tileInterface, nullptr);
    EXPECT_TRUE(tileInterface->state().invisible);
    EXPECT_TRUE(tileInterface->text(QAccessible::Name).isEmpty());
    QAccessibleInterface* chipsInterface = QAccessible::queryAccessibleInterface(&chips);
    ASSERT_NE(chipsInterface, nullptr);
    EXPECT_FALSE(chipsInterface->state().invisible);
    EXPECT_EQ(chipsInterface->text(QAccessible::Name), QStringLiteral("⌃ Space"));
    EXPECT_EQ(chipsInterface->childCount(), 0);
    QAccessibleInterface* pillInterface = QAccessible::queryAccessibleInterface(&pill);
    ASSERT_NE(pillInterface, nullptr);
    EXPECT_FALSE(pillInterface->state().invisible);

    ChoiceCard selected(QStringLiteral("Mini"), true, {}, QSize(40, 30), {});
    ChoiceCard unselected(QStringLiteral("Classic"), false, {}, QSize(40, 30), {});
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&selected)->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&unselected)->state().checked);
}

}  // namespace
}  // namespace kessa
