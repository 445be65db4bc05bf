// The product sphere's drawing: one OpenGL context of its own, the shader from the resources, the
// parameter block and the noise texture, made once and shared by every sphere view. Each frame is
// rendered off screen and handed back as a picture the view scales down. Main thread only.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLTexture;
class QOpenGLVertexArrayObject;

namespace kessa {

// The shader's std140 parameter block, byte for byte: 128 bytes of little-endian floats.
struct SphereUniforms {
    float size[2] = {0, 0};  // the drawable's pixels
    float time = 0;          // seconds of shader time
    float rotation = 242.0f;
    float softness = 0.25f;
    float intensity = 0.9f;
    float noise = 0.03f;
    float colorsCount = 5.0f;
    float colorBack[4] = {0.14902f, 0.14902f, 0.14902f, 1};
    float colors[5][4] = {{0.14902f, 0.14902f, 0.14902f, 1},
                          {0.2902f, 0.2902f, 0.2902f, 1},
                          {0.65882f, 0.65882f, 0.65882f, 1},
                          {0.83137f, 0.83137f, 0.83137f, 1},
                          {0.92549f, 0.92549f, 0.92549f, 1}};

    static SphereUniforms at(QSize pixels, float time);
};
static_assert(sizeof(SphereUniforms) == 128);
static_assert(offsetof(SphereUniforms, colorBack) == 32 && offsetof(SphereUniforms, colors) == 48);

class SphereRenderer {
  public:
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static constexpr int kNoiseSide = 128;
    static constexpr qsizetype kNoiseBytes = kNoiseSide * kNoiseSide * 4;

    // Builds everything from "Sphere.glsl" and "paper-noise.rgba" in the folder; throws Failure
    // naming the first step that failed (no folder, a missing file, a noise file of another length,
    // no OpenGL 3.3 context, a shader that does not compile or link).
    static std::unique_ptr<SphereRenderer> make(const std::optional<QString>& folder);

    // The one renderer of the run, built from the application's resources on first use; absent when
    // that failed, and then never tried again.
    static SphereRenderer* shared();
    // How many times the shared renderer was built: 0 before first use, then 1 for the whole run.
    static int sharedAttempts();

    SphereRenderer(const SphereRenderer&) = delete;
    SphereRenderer& operator=(const SphereRenderer&) = delete;
    ~SphereRenderer();

    // Renders one frame of the given pixel size at the given shader time. A null picture when the
    // context cannot be made current or the target cannot be made: the frame is skipped.
    QImage draw(QSize pixels, float time);
    // The block handed to the shader for the latest frame.
    const SphereUniforms& lastUniforms() const { return last_; }
    // The context draws on the processor (Mesa's llvmpipe and the like): every pixel costs CPU.
    bool software() const { return software_; }

  private:
    SphereRenderer();

    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    std::unique_ptr<QOpenGLVertexArrayObject> vertices_;
    std::unique_ptr<QOpenGLTexture> noise_;
    std::unique_ptr<QOpenGLFramebufferObject> target_;
    unsigned uniforms_ = 0;  // the one uniform buffer, written every frame
    SphereUniforms last_;
    bool software_ = false;
};

}  // namespace kessa
