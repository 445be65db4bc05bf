#include "Kessa/Design/SphereRenderer.h"

#include <QDir>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QOpenGLVertexArrayObject>

#include "Kessa/Design/Design.h"

namespace kessa {

namespace {

constexpr GLuint kUniformBinding = 0;

QByteArray readResource(const QString& folder, const QString& name) {
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        throw SphereRenderer::Failure(
            QStringLiteral("cannot read %1: %2").arg(name, file.errorString()).toStdString());
    }
    return file.readAll();
}

QByteArray stage(const char* define, const QByteArray& source) {
    return QByteArrayLiteral("#version 330 core\n#define ") + define + QByteArrayLiteral("\n#line 1\n") +
           source;
}

int sharedAttemptCount = 0;

}  // namespace

SphereUniforms SphereUniforms::at(QSize pixels, float time) {
    SphereUniforms block;
    block.size[0] = static_cast<float>(pixels.width());
    block.size[1] = static_cast<float>(pixels.height());
    block.time = time;
    return block;
}

SphereRenderer::SphereRenderer() = default;

std::unique_ptr<SphereRenderer> SphereRenderer::make(const std::optional<QString>& folder) {
    if (!folder) throw Failure("no resources");
    // The files first: they are cheap to check and need no GPU.
    const QByteArray source = readResource(*folder, QStringLiteral("Sphere.glsl"));
    const QByteArray pixels = readResource(*folder, QStringLiteral("paper-noise.rgba"));
    if (pixels.size() != kNoiseBytes) {
        throw Failure("paper-noise.rgba holds " + std::to_string(pixels.size()) + " bytes, not " +
                      std::to_string(kNoiseBytes));
    }

    std::unique_ptr<SphereRenderer> renderer(new SphereRenderer);
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    renderer->context_ = std::make_unique<QOpenGLContext>();
    renderer->context_->setFormat(format);
    if (!renderer->context_->create()) throw Failure("no OpenGL context");
    if (renderer->context_->format().version() < qMakePair(3, 3)) throw Failure("OpenGL older than 3.3");
    renderer->surface_ = std::make_unique<QOffscreenSurface>();
    renderer->surface_->setFormat(renderer->context_->format());
    renderer->surface_->create();
    if (!renderer->surface_->isValid() || !renderer->context_->makeCurrent(renderer->surface_.get())) {
        throw Failure("cannot make the OpenGL context current");
    }
    // Mesa's software rasterisers run the shader on the processor.
    const auto* name = reinterpret_cast<const char*>(renderer->context_->functions()->glGetString(GL_RENDERER));
    const QString rendererName = name ? QString::fromLatin1(name) : QString();
    renderer->software_ = rendererName.contains("llvmpipe", Qt::CaseInsensitive) ||
                          rendererName.contains("softpipe", Qt::CaseInsensitive) ||
                          rendererName.contains("swrast", Qt::CaseInsensitive);

    auto& program = renderer->program_;
    program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, stage("VERTEX", source)) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, stage("FRAGMENT", source)) ||
        !program->link()) {
        throw Failure("Sphere.glsl: " + program->log().toStdString());
    }
    QOpenGLExtraFunctions* gl = renderer->context_->extraFunctions();
    const GLuint block = gl->glGetUniformBlockIndex(program->programId(), "SphereUniforms");
    if (block == GL_INVALID_INDEX) throw Failure("Sphere.glsl has no SphereUniforms block");
    gl->glUniformBlockBinding(program->programId(), block, kUniformBinding);
    program->bind();
    program->setUniformValue("noiseTexture", 0);
    program->release();

    gl->glGenBuffers(1, &renderer->uniforms_);
    gl->glBindBuffer(GL_UNIFORM_BUFFER, renderer->uniforms_);
    gl->glBufferData(GL_UNIFORM_BUFFER, sizeof(SphereUniforms), nullptr, GL_DYNAMIC_DRAW);
    gl->glBindBuffer(GL_UNIFORM_BUFFER, 0);

    // Core profile draws need a vertex array object, even one without attributes.
    renderer->vertices_ = std::make_unique<QOpenGLVertexArrayObject>();
    if (!renderer->vertices_->create()) throw Failure("no vertex array object");

    auto& noise = renderer->noise_;
    noise = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
    noise->setFormat(QOpenGLTexture::RGBA8_UNorm);
    noise->setSize(kNoiseSide, kNoiseSide);
    noise->setMipLevels(1);
    noise->setWrapMode(QOpenGLTexture::Repeat);
    noise->setMinMagFilters(QOpenGLTexture::Nearest, QOpenGLTexture::Nearest);
    noise->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    if (!noise->isStorageAllocated()) throw Failure("no noise texture");
    QOpenGLPixelTransferOptions rows;
    rows.setAlignment(4);
    noise->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, pixels.constData(), &rows);

    renderer->context_->doneCurrent();
    return renderer;
}

SphereRenderer* SphereRenderer::shared() {
    // Left alive to the end of the run: its context must not outlive the application object's
    // platform, which static destruction would not guarantee.
    static SphereRenderer* const renderer = []() -> SphereRenderer* {
        ++sharedAttemptCount;
        try {
            return make(Design::resources()).release();
        } catch (const Failure&) {
            return nullptr;
        }
    }();
    return renderer;
}

int SphereRenderer::sharedAttempts() {
    return sharedAttemptCount;
}

SphereRenderer::~SphereRenderer() {
    if (context_ && surface_ && surface_->isValid() && context_->makeCurrent(surface_.get())) {
        target_.reset();
        noise_.reset();
        vertices_.reset();
        program_.reset();
        if (uniforms_) context_->extraFunctions()->glDeleteBuffers(1, &uniforms_);
        context_->doneCurrent();
    }
}

QImage SphereRenderer::draw(QSize pixels, float time) {
    if (pixels.isEmpty() || !context_->makeCurrent(surface_.get())) return {};
    if (!target_ || target_->size() != pixels) {
        target_ = std::make_unique<QOpenGLFramebufferObject>(pixels, QOpenGLFramebufferObject::NoAttachment,
                                                             GL_TEXTURE_2D, GL_RGBA8);
        if (!target_->isValid()) {
            target_.reset();
            context_->doneCurrent();
            return {};
        }
    }
    QOpenGLExtraFunctions* gl = context_->extraFunctions();
    target_->bind();
    gl->glViewport(0, 0, pixels.width(), pixels.height());
    gl->glDisable(GL_BLEND);
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);

    last_ = SphereUniforms::at(pixels, time);
    gl->glBindBuffer(GL_UNIFORM_BUFFER, uniforms_);
    gl->glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(SphereUniforms), &last_);
    gl->glBindBufferBase(GL_UNIFORM_BUFFER, kUniformBinding, uniforms_);
    program_->bind();
    noise_->bind(0);
    vertices_->bind();
    gl->glDrawArrays(GL_TRIANGLES, 0, 3);
    vertices_->release();
    noise_->release(0);
    program_->release();

    QImage frame = target_->toImage();
    target_->release();
    context_->doneCurrent();
    return frame;
}

}  // namespace kessa
