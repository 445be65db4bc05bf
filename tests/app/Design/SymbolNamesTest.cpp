// Every symbol name the program draws must resolve to a picture: the built-in modes' icons, a new
// mode's icon, and each name written in the program's sources.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <map>

#include "Kessa/Design/Symbols.h"
#include "KessaCore/Model/Mode.h"
#include "app/AppTestSupport.h"
#include "support/BuildPaths.h"

namespace kessa {
namespace {

int inkedPixels(const QImage& picture) {
    int inked = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) inked += qAlpha(picture.pixel(x, y)) > 100;
    return inked;
}

void expectDraws(const QString& name, const std::string& where) {
    const QImage picture = Symbols::image(name, Qt::white, 16, 1);
    EXPECT_FALSE(picture.isNull()) << "\"" << name.toStdString() << "\" resolves to nothing (" << where << ")";
    if (!picture.isNull()) {
        EXPECT_GT(inkedPixels(picture), 10) << "\"" << name.toStdString() << "\" draws blank (" << where << ")";
    }
}

// Texts in the sources that look like symbol names but name something else: properties, queues,
// file system and bus names.
bool namesSomethingElse(const QString& text) {
    static const QSet<QString> firstParts{"application", "bench", "com", "org", "us", "kessa", "model",
                                          "cpu", "example", "terms", "net", "io", "media", "window"};
    static const QSet<QString> lastParts{"json", "wav", "svg", "png", "sqlite", "html", "qml", "glsl",
                                         "rgba", "caf", "opus", "desktop", "txt", "lm", "dict", "bin",
                                         "so", "woff2", "ttf", "log", "heic", "xml", "dev", "attempt",
                                         "seeded", "com", "org", "arpa", "params", "md", "sig", "tmp"};
    const QStringList parts = text.split('.');
    return firstParts.contains(parts.first()) || lastParts.contains(parts.last());
}

TEST(SymbolNames, EveryModeIconDraws) {
    for (const Mode& mode : Mode::defaults()) {
        ASSERT_FALSE(mode.iconName.empty()) << mode.key;
        expectDraws(QString::fromStdString(mode.iconName), "built-in mode " + mode.key);
    }
    // A mode without an icon is drawn with the waveform; a new mode gets the sparkles.
    for (const char* fallback : {"waveform", "sparkles"}) expectDraws(fallback, "mode fallback");
}

TEST(SymbolNames, EveryNameInTheSourcesDraws) {
    // A literal is taken for a symbol name when it is written beside a symbol or icon, or when it has
    // the dotted form of one ("bubble.left", "xmark.circle.fill").
    static const QRegularExpression literal(QStringLiteral("\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)*)\""));
    static const QRegularExpression context(QStringLiteral("symbol|icon|glyph"),
                                            QRegularExpression::CaseInsensitiveOption);
    std::map<QString, std::string> found;
    int files = 0;
    for (const char* folder : {"Kessa", "tools"}) {
        QDirIterator it(QString(kessa::test::paths::sourceRoot) + QLatin1Char('/') + folder, {"*.cpp", "*.h"},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith("/Symbols.cpp")) continue;  // the table itself
            // The engines draw nothing; their dotted literals are tensor and configuration names.
            if (path.contains(QStringLiteral("/Kessa/Engines/"))) continue;
            // The test probe draws nothing either; its literals are the keys of the scene it reports.
            if (path.endsWith(QStringLiteral("/Kessa/Shell/TestProbe.cpp"))) continue;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            QTextStream stream(&file);
            int number = 0;
            while (!stream.atEnd()) {
                const QString line = stream.readLine();
                ++number;
                const bool nearSymbol = context.match(line).hasMatch();
                for (auto match = literal.globalMatch(line); match.hasNext();) {
                    const QString text = match.next().captured(1);
                    const bool dotted = text.contains('.');
                    if (!(nearSymbol || dotted) || (dotted && namesSomethingElse(text))) continue;
                    found.emplace(text,
                                  path.mid(QString(kessa::test::paths::sourceRoot).size() + 1).toStdString() +
                                      ":" + std::to_string(number));
                }
            }
        }
    }
    ASSERT_GT(files, 100) << "the sources were not found under " << kessa::test::paths::sourceRoot;
    // The walk must see the names the design uses most, or it looks in the wrong place.
    for (const char* known : {"xmark", "chevron.right", "mic", "info.circle", "square.and.arrow.down"})
        EXPECT_TRUE(found.contains(QString::fromLatin1(known))) << known;
    // Words beside a symbol that are not one.
    for (const char* word : {"symbol", "modes"}) found.erase(QString::fromLatin1(word));
    for (const auto& [name, where] : found) expectDraws(name, where);
}

}  // namespace
}  // namespace kessa
