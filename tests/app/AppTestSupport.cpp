#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLayout>
#include <QPainter>
#include <memory>

#include "Kessa/Design/Design.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "support/BuildPaths.h"
#include "support/EventWait.h"

namespace kessa::test {

namespace {

// One application object for the whole program, on the offscreen platform, fonts registered.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "kessa_app_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        Design::registerFonts();
    }
    void TearDown() override { application_.reset(); }

  private:
    std::unique_ptr<QApplication> application_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

bool settle(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) test::waitForEvents(10);
    return done();
}

void layOut(QWidget& widget, std::optional<int> width) {
    widget.ensurePolished();
    if (widget.layout()) widget.layout()->activate();
    QSize size = widget.sizeHint().expandedTo(widget.minimumSizeHint());
    if (width) {
        size.setWidth(*width);
        if (widget.hasHeightForWidth()) size.setHeight(widget.heightForWidth(*width));
    }
    widget.resize(size.expandedTo(widget.minimumSize()));
    widget.show();
    QApplication::processEvents();
}

QImage shot(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

void savePicture(QWidget& widget, const QString& name) {
    constexpr int kMargin = 12;
    constexpr qreal kRatio = 2;
    const QSize size = widget.size() + QSize(2 * kMargin, 2 * kMargin);
    QImage image(size * kRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    image.fill(Theme::Window::ground());
    widget.render(&image, QPoint(kMargin, kMargin), QRegion(), QWidget::DrawChildren);
    QDir().mkpath(QString(kessa::test::paths::testPictures));
    image.save(QString(kessa::test::paths::testPictures) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

namespace {
bool columnInked(const QImage& image, int x, int alphaAbove) {
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) > alphaAbove) return true;
    }
    return false;
}
bool rowInked(const QImage& image, int y, int alphaAbove) {
    for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) > alphaAbove) return true;
    }
    return false;
}
}  // namespace

Span inkedColumns(const QImage& image, int alphaAbove) {
    Span span;
    for (int x = 0; x < image.width(); ++x) {
        if (!columnInked(image, x, alphaAbove)) continue;
        if (span.first < 0) span.first = x;
        span.last = x;
    }
    return span;
}

Span inkedRows(const QImage& image, int alphaAbove) {
    Span span;
    for (int y = 0; y < image.height(); ++y) {
        if (!rowInked(image, y, alphaAbove)) continue;
        if (span.first < 0) span.first = y;
        span.last = y;
    }
    return span;
}

std::vector<Span> runsInRow(const QImage& image, int y, int alphaAbove) {
    std::vector<Span> runs;
    for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) <= alphaAbove) continue;
        if (!runs.empty() && runs.back().last == x - 1) {
            runs.back().last = x;
        } else {
            runs.push_back({x, x});
        }
    }
    return runs;
}

}  // namespace kessa::test
