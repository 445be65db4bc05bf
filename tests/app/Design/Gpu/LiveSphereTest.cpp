#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <memory>

#include "Kessa/Design/SphereRenderer.h"
#include "Kessa/Design/SphereView.h"
#include "Kessa/Platform/FakeReducedMotion.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/BuildPaths.h"
#include "support/DesktopSession.h"

namespace kessa {
namespace {

// One application on the session's X server, at scale 2 so a point is two pixels.
class GpuEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        test::enterDesktopSession();
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_SCALE_FACTOR", "2");
        static int argc = 1;
        static char name[] = "kessa_sphere_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

  private:
    std::unique_ptr<QApplication> application_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GpuEnvironment);

QImage shot(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

struct Shown {
    explicit Shown(SphereRenderer* renderer, const ReducedMotion& motion) {
        window.resize(140, 140);
        view = new SphereView(renderer, motion, &window);
        view->setGeometry(20, 20, 100, 100);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    LiveSphere::View& live() { return *view->live(); }
    QWidget window;
    SphereView* view;
};

TEST(LiveSphere, DrawsASupersampledSphereClippedToACircle) {
    ASSERT_NE(SphereRenderer::shared(), nullptr);
    SphereView plain;  // the shared renderer is built once for every view
    EXPECT_NE(plain.live(), nullptr);
    EXPECT_EQ(SphereRenderer::sharedAttempts(), 1);

    FakeReducedMotion motion;
    Shown shown(SphereRenderer::shared(), motion);
    ASSERT_TRUE(test::waitUntil([&] { return shown.live().framesDrawn() >= 3; }, 2000));
    EXPECT_FALSE(shown.live().paused());
    // Twice the density of the screen (scale 2) on a GPU; the screen's own on Mesa's rasteriser.
    const int side = SphereRenderer::shared()->software() ? 200 : 400;
    EXPECT_EQ(shown.live().drawableSize(), QSize(side, side));
    EXPECT_EQ(SphereRenderer::shared()->lastUniforms().size[0], side);
    EXPECT_EQ(SphereRenderer::shared()->lastUniforms().size[1], side);
    EXPECT_EQ(shown.live().lastFrame().size(), QSize(side, side));

    const QImage image = shot(*shown.view);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(98, 98)), 0);
    const QRgb centre = image.pixel(50, 50);
    EXPECT_EQ(qAlpha(centre), 255);
    EXPECT_GT(qGray(centre), 60);  // lit sphere, not the 38 of the ground
    image.save(QString(kessa::test::paths::testPictures) + QStringLiteral("/sphere-live.png"));
}

TEST(LiveSphere, ReducedMotionShowsOneStillFrameAtTwentyAndAHalf) {
    FakeReducedMotion motion(true);
    Shown shown(SphereRenderer::shared(), motion);
    ASSERT_TRUE(test::waitUntil([&] { return shown.live().framesDrawn() >= 1; }, 2000));
    EXPECT_TRUE(shown.live().paused());
    EXPECT_EQ(shown.live().lastFrameTime(), LiveSphere::View::kStartTime);
    const QImage first = shown.live().lastFrame();
    const int drawn = shown.live().framesDrawn();
    QTest::qWait(200);
    EXPECT_LE(shown.live().framesDrawn(), drawn + 1);  // no 60 Hz clock
    shown.live().repaint();
    EXPECT_EQ(shown.live().lastFrame(), first);
}

TEST(LiveSphere, MinimizingStopsTheFramesAndRestoringGoesOnWithTheClock) {
    FakeReducedMotion motion;
    Shown shown(SphereRenderer::shared(), motion);
    ASSERT_TRUE(test::waitUntil([&] { return shown.live().framesDrawn() >= 3; }, 2000));
    shown.window.showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return shown.live().paused(); }, 2000));
    QTest::qWait(100);
    const int minimized = shown.live().framesDrawn();
    const float before = shown.live().time();
    QTest::qWait(300);
    EXPECT_LE(shown.live().framesDrawn(), minimized + 1);

    shown.window.showNormal();
    ASSERT_TRUE(test::waitUntil([&] { return shown.live().framesDrawn() > minimized + 3; }, 3000));
    EXPECT_GT(shown.live().lastFrameTime(), before + 0.25f);  // went on, did not restart

    // Out of its window: the clock stops and nothing is drawn.
    shown.view->setParent(nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.view->live()->paused());
    const int left = shown.view->live()->framesDrawn();
    QTest::qWait(200);
    EXPECT_EQ(shown.view->live()->framesDrawn(), left);
    delete shown.view;
}

TEST(SphereRenderer, AShaderThatDoesNotCompileFailsConstruction) {
    QTemporaryDir dir;
    QFile shader(dir.filePath(QStringLiteral("Sphere.glsl")));
    ASSERT_TRUE(shader.open(QIODevice::WriteOnly));
    shader.write("void sphereVertex() { this is not a shader }\n");
    shader.close();
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(":/Resources/paper-noise.rgba"), dir.filePath("paper-noise.rgba")));
    try {
        SphereRenderer::make(dir.path());
        FAIL() << "a broken shader was accepted";
    } catch (const SphereRenderer::Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("Sphere.glsl"), std::string::npos);
    }
    // The real resources in a folder of their own build a renderer that draws.
    QTemporaryDir good;
    QFile::copy(QStringLiteral(":/Resources/Sphere.glsl"), good.filePath("Sphere.glsl"));
    QFile::copy(QStringLiteral(":/Resources/paper-noise.rgba"), good.filePath("paper-noise.rgba"));
    auto renderer = SphereRenderer::make(good.path());
    const QImage a = renderer->draw(QSize(64, 64), 20.5f);
    const QImage b = renderer->draw(QSize(64, 64), 24.0f);
    EXPECT_EQ(a.size(), QSize(64, 64));
    EXPECT_NE(a, b);  // the picture moves with the time
}

}  // namespace
}  // namespace kessa
