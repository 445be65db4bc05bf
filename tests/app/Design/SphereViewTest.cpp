#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>
#include <cstring>

#include "Kessa/Design/SphereRenderer.h"
#include "Kessa/Design/SphereView.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Platform/FakeReducedMotion.h"
#include "app/AppTestSupport.h"

namespace kessa {
namespace {

float floatAt(const SphereUniforms& block, std::size_t offset) {
    float value;
    std::memcpy(&value, reinterpret_cast<const char*>(&block) + offset, sizeof value);
    return value;
}

TEST(SphereUniforms, PacksTheShaderBlockByteForByte) {
    const SphereUniforms block = SphereUniforms::at(QSize(400, 300), 21.25f);
    struct Field {
        std::size_t offset;
        float value;
    };
    const std::vector<Field> fields = {
        {0, 400},        {4, 300},        {8, 21.25f},     {12, 242},      {16, 0.25f},     {20, 0.9f},
        {24, 0.03f},     {28, 5},         {32, 0.14902f},  {36, 0.14902f}, {40, 0.14902f},  {44, 1},
        {48, 0.14902f},  {52, 0.14902f},  {56, 0.14902f},  {60, 1},        {64, 0.2902f},   {68, 0.2902f},
        {72, 0.2902f},   {76, 1},         {80, 0.65882f},  {84, 0.65882f}, {88, 0.65882f},  {92, 1},
        {96, 0.83137f},  {100, 0.83137f}, {104, 0.83137f}, {108, 1},       {112, 0.92549f}, {116, 0.92549f},
        {120, 0.92549f}, {124, 1}};
    EXPECT_EQ(sizeof(SphereUniforms), 128u);
    for (const Field& field : fields) EXPECT_EQ(floatAt(block, field.offset), field.value) << field.offset;
}

// A resource folder holding the shader and a noise file of the given length.
struct Resources {
    explicit Resources(qsizetype noiseBytes, bool withShader = true) {
        if (withShader) {
            QFile::copy(QStringLiteral(":/Resources/Sphere.glsl"),
                        dir.filePath(QStringLiteral("Sphere.glsl")));
        }
        QFile noise(dir.filePath(QStringLiteral("paper-noise.rgba")));
        EXPECT_TRUE(noise.open(QIODevice::WriteOnly));
        noise.write(QByteArray(noiseBytes, '\x40'));
    }
    QTemporaryDir dir;
};

std::string failureOf(const std::optional<QString>& folder) {
    try {
        SphereRenderer::make(folder);
    } catch (const SphereRenderer::Failure& failure) {
        return failure.what();
    }
    return {};
}

TEST(SphereRenderer, ConstructionFailsOnMissingOrMisshapenResources) {
    EXPECT_NE(failureOf(std::nullopt), "");
    Resources noShader(SphereRenderer::kNoiseBytes, false);
    EXPECT_NE(failureOf(noShader.dir.path()).find("Sphere.glsl"), std::string::npos);
    Resources shortNoise(SphereRenderer::kNoiseBytes - 1);
    EXPECT_NE(failureOf(shortNoise.dir.path()).find("65535 bytes"), std::string::npos);
    Resources longNoise(SphereRenderer::kNoiseBytes + 1);
    EXPECT_NE(failureOf(longNoise.dir.path()).find("65537 bytes"), std::string::npos);
    // Good files on a platform without OpenGL still fail, at the context.
    Resources good(SphereRenderer::kNoiseBytes);
    EXPECT_NE(failureOf(good.dir.path()).find("OpenGL"), std::string::npos);
    EXPECT_EQ(QFile(QStringLiteral(":/Resources/paper-noise.rgba")).size(), SphereRenderer::kNoiseBytes);
}

TEST(SphereView, ShowsTheStillMarkWhenNoRendererCanBeMadeAndTriesOnce) {
    SphereView first;
    SphereView second;
    EXPECT_EQ(first.live(), nullptr);
    EXPECT_EQ(SphereRenderer::shared(), nullptr);
    EXPECT_EQ(SphereRenderer::sharedAttempts(), 1);

    first.resize(120, 80);  // stretched, not kept square
    test::layOut(first, 120);
    first.resize(120, 80);
    const QImage shown = test::shot(first);
    const QImage expected = Theme::mark()
                                .toImage()
                                .scaled(120, 80, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), expected.size());
    int far = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
            far += std::abs(qAlpha(a) - qAlpha(b)) > 64 || std::abs(qGray(a) - qGray(b)) > 64;
        }
    }
    EXPECT_LT(far, shown.width() * shown.height() / 20);  // the two scalers differ at the edges
    test::savePicture(first, QStringLiteral("sphere-still"));
}

TEST(LiveSphere, ClockStartsAtTwentyAndAHalfAndStandsStillUnderReducedMotion) {
    FakeReducedMotion motion;
    LiveSphere::View view(nullptr, motion);
    const float early = view.time();
    EXPECT_GE(early, LiveSphere::View::kStartTime);
    EXPECT_LT(early, LiveSphere::View::kStartTime + 1);
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 20) QCoreApplication::processEvents();
    EXPECT_GT(view.time(), early);
    motion.reduced = true;
    EXPECT_EQ(view.time(), LiveSphere::View::kStartTime);
    motion.reduced = false;
    EXPECT_GT(view.time(), early + 0.015f);  // the clock went on meanwhile
}

TEST(LiveSphere, DrawableIsTwiceThePixelDensity) {
    FakeReducedMotion motion;
    QWidget window;
    window.resize(100, 100);
    auto* view = new LiveSphere::View(nullptr, motion, &window);
    view->resize(100, 100);
    const QSize outside = view->drawableSize();
    window.show();
    QCoreApplication::processEvents();
    const qreal ratio = window.windowHandle()->devicePixelRatio();
    EXPECT_EQ(view->drawableSize(), QSize(100, 100) * 2 * ratio);
    EXPECT_EQ(outside, QSize(400, 400));  // no window yet: four times
}

TEST(LiveSphere, RunsOnlyWhileItsWindowCanBeSeenAndMotionIsAllowed) {
    FakeReducedMotion motion;
    QWidget window;
    window.resize(120, 120);
    auto* view = new LiveSphere::View(nullptr, motion, &window);
    view->resize(100, 100);
    EXPECT_TRUE(view->paused());
    window.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->paused());

    window.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->paused());
    window.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->paused());

    // Another window in front: the sphere rests until its own comes back.
    QWidget other;
    other.resize(50, 50);
    other.show();
    QApplication::setActiveWindow(&other);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->paused());
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->paused());
    other.hide();

    window.hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->paused());
    motion.reduced = true;
    window.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->paused());
    motion.reduced = false;
    window.show();
    window.raise();
    QCoreApplication::processEvents();

    // Out of the window: no clock runs, and the old window's state no longer reaches the view.
    view->setParent(nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->paused());
    window.setWindowState(Qt::WindowMinimized);
    window.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->paused());
    delete view;
}

}  // namespace
}  // namespace kessa
