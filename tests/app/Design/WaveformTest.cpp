#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <chrono>

#include "Kessa/Design/Waveform.h"
#include "KessaCore/Audio/LevelMeter.h"
#include "app/AppTestSupport.h"
#include "support/BuildPaths.h"

namespace kessa {
namespace {

using namespace std::chrono;
using Clock = LevelMeter::Clock;

QImage canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage drawn(Waveform& waveform, QSize size, Clock::time_point now) {
    QImage image = canvas(size);
    QPainter painter(&image);
    waveform.draw(painter, QSizeF(size), now);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Height of the inked part of one pixel column.
int columnHeight(const QImage& image, int x) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) count += qAlpha(image.pixel(x, y)) > 40;
    return count;
}

TEST(Waveform, NewestLevelsAreDrawnAtTheRight) {
    auto meter = std::make_shared<LevelMeter>();
    Waveform waveform(meter, true);
    const QSize size(400, 40);
    const Clock::time_point t0{seconds(1)};
    drawn(waveform, size, t0);  // the first frame starts the clock

    // Quiet for two seconds, then loud for the last 30 steps.
    for (int step = 1; step <= 110; ++step) {
        meter->push(std::vector<float>{step > 80 ? 1.0f : 0.0f});
        drawn(waveform, size, t0 + milliseconds(25 * step));
    }
    const QImage image = drawn(waveform, size, t0 + milliseconds(25 * 110));
    // Bars 4 points apart from the right edge (x = 398): the loud ones lie within 120 points of it.
    const int loud = columnHeight(image, 398 - 4 * 20);
    const int quiet = columnHeight(image, 398 - 4 * 60);
    EXPECT_GT(loud, 30);
    EXPECT_LE(quiet, 2);
    // Near the right edge the bars shrink to nothing over the fade distance.
    EXPECT_LT(columnHeight(image, 398), loud / 4);
    test::Span ink = test::inkedColumns(image);
    EXPECT_LE(ink.last, 399);

    QWidget holder;
    holder.resize(size);
    QImage picture(size * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(QColor(31, 31, 31));
    QPainter painter(&picture);
    waveform.draw(painter, QSizeF(size), t0 + milliseconds(25 * 110));
    painter.end();
    QDir().mkpath(QString(kessa::test::paths::testPictures));
    picture.save(QString(kessa::test::paths::testPictures) + QStringLiteral("/Waveform-active.png"));
}

TEST(Waveform, IdleDrawsDotsFromTheRightAndConsumesNoLevels) {
    auto meter = std::make_shared<LevelMeter>();
    meter->push(std::vector<float>{1.0f, 1.0f});
    Waveform waveform(meter, false);
    const Clock::time_point t0{seconds(5)};

    const QImage narrow = drawn(waveform, QSize(10, 8), t0);
    EXPECT_EQ(test::runsInRow(narrow, 4, 40).size(), 3u);  // (10 + 2) / 4 dots
    EXPECT_EQ(test::inkedColumns(narrow, 40).last, 9);
    // A 2-point round dot covers about π/4 of each of its four pixels.
    EXPECT_NEAR(qAlpha(narrow.pixel(9, 4)), 0.94 * 0.34 * 255 * M_PI / 4, 5);

    // While idle the meter's clock never started, so the first active frame shows no movement yet.
    drawn(waveform, QSize(200, 20), t0 + seconds(3));
    waveform.setActive(true);
    const LevelMeter::Frame first = meter->frame(t0 + seconds(4));
    EXPECT_EQ(first.progress, 0);
    EXPECT_EQ(first.levels.back(), 0);

    Waveform idle(std::make_shared<LevelMeter>(), false);
    idle.resize(120, 24);
    test::savePicture(idle, QStringLiteral("Waveform-idle"));
}

TEST(Waveform, NothingAtZeroSizeAndTicksOnlyWhileActiveAndShown) {
    auto meter = std::make_shared<LevelMeter>();
    meter->push(std::vector<float>{1.0f});
    Waveform waveform(meter, true);
    for (QSize size : {QSize(0, 20), QSize(100, 0)}) {
        QImage image = canvas(QSize(100, 20));
        QPainter painter(&image);
        waveform.draw(painter, QSizeF(size), Clock::now());
        painter.end();
        EXPECT_EQ(test::inkedColumns(image, 0).length(), 0);
    }
    // A zero-size frame does not start the meter's clock either.
    const LevelMeter::Frame frame = meter->frame(Clock::now());
    EXPECT_EQ(frame.progress, 0);

    waveform.resize(100, 20);
    EXPECT_FALSE(waveform.isTicking());
    waveform.show();
    EXPECT_TRUE(waveform.isTicking());
    waveform.setActive(false);
    EXPECT_FALSE(waveform.isTicking());
    waveform.setActive(true);
    waveform.hide();
    EXPECT_FALSE(waveform.isTicking());
}

}  // namespace
}  // namespace kessa
