#include "Kessa/Design/Design.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <array>

namespace kessa::Design {

QColor charcoal() { return QColor(31, 31, 31); }
QColor dash() { return QColor::fromRgbF(1, 1, 1, 0.28f); }
QColor silverLight() { return QColor(230, 232, 236); }
QColor silver() { return QColor(195, 199, 207); }
QColor onWhite() { return QColor(29, 31, 44); }

namespace {

constexpr const char* kResourceRoot = ":/Resources";

struct FaceFile {
    const char* file;  // below the resource folder
    QString face;      // the name the code asks for
};

// The text face stands in for the design's variable typeface under the names of its instances.
std::array<FaceFile, 5> faceFiles() {
    return {{{"fonts/Manrope-Light.ttf", satoshiFace(Weight::light)},
             {"fonts/Manrope-Regular.ttf", satoshiFace(Weight::regular)},
             {"fonts/Manrope-Medium.ttf", satoshiFace(Weight::medium)},
             {"fonts/Manrope-Bold.ttf", satoshiFace(Weight::bold)},
             {"fonts/JetBrainsMono-Regular.ttf", QString::fromLatin1(kMonoFace)}}};
}

QFont::Weight qtWeight(Weight weight) {
    switch (weight) {
        case Weight::light: return QFont::Light;
        case Weight::regular: return QFont::Normal;
        case Weight::medium: return QFont::Medium;
        case Weight::bold: return QFont::Bold;
    }
    return QFont::Normal;
}

// Design points are device-independent pixels; Qt sizes fonts in typographic points.
qreal typographicPoints(qreal designPoints) {
    qreal dpi = 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
    return designPoints * 72.0 / dpi;
}

QFont face(const QString& name, qreal size, QFont::Weight weight) {
    QFont font(name);
    font.setPointSizeF(typographicPoints(size));
    font.setWeight(weight);
    return font;
}

}  // namespace

std::optional<QString> resources() {
    if (!QDir(QString::fromLatin1(kResourceRoot)).exists()) return std::nullopt;
    return QString::fromLatin1(kResourceRoot);
}

int registerFonts() { return registerFonts(resources()); }

int registerFonts(const std::optional<QString>& folder) {
    if (!folder) return 0;
    int registered = 0;
    for (const FaceFile& entry : faceFiles()) {
        const QString path = QDir(*folder).filePath(QString::fromLatin1(entry.file));
        if (!QFile::exists(path)) continue;
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) continue;
        QFont::removeSubstitutions(entry.face);
        QFont::insertSubstitution(entry.face, families.first());
        ++registered;
    }
    return registered;
}

QString satoshiFace(Weight weight) {
    switch (weight) {
        case Weight::light: return QStringLiteral("SatoshiVariable-Bold_Light");
        case Weight::regular: return QStringLiteral("SatoshiVariable-Bold_Regular");
        case Weight::medium: return QStringLiteral("SatoshiVariable-Bold_Medium");
        case Weight::bold: return QStringLiteral("SatoshiVariable-Bold_Bold");
    }
    return QStringLiteral("SatoshiVariable-Bold_Regular");
}

QFont satoshi(qreal size, Weight weight) { return face(satoshiFace(weight), size, qtWeight(weight)); }

QFont mono(qreal size) { return face(QString::fromLatin1(kMonoFace), size, QFont::Normal); }

}  // namespace kessa::Design
