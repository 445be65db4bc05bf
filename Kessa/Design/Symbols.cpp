#include "Kessa/Design/Symbols.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <cmath>
#include <mutex>

#include "KessaCore/Base/Log.h"

namespace kessa::Symbols {

namespace {

constexpr const char* kOwnSymbols = ":/Resources/symbols/";
constexpr const char* kIconTheme = "/usr/share/icons/Adwaita/scalable/";

// Names of the design's symbol set mapped to symbolic icons of the desktop's theme.
const QHash<QString, QString>& themeIcons() {
    static const QHash<QString, QString> table{
        {"house", "places/user-home-symbolic.svg"},
        {"house.fill", "places/user-home-symbolic.svg"},
        {"mic", "devices/audio-input-microphone-symbolic.svg"},
        {"mic.fill", "devices/audio-input-microphone-symbolic.svg"},
        {"mic.slash", "status/microphone-disabled-symbolic.svg"},
        {"mic.badge.xmark", "status/microphone-hardware-disabled-symbolic.svg"},
        {"gearshape", "emblems/emblem-system-symbolic.svg"},
        {"gearshape.fill", "emblems/emblem-system-symbolic.svg"},
        {"keyboard", "devices/input-keyboard-symbolic.svg"},
        {"clock", "legacy/preferences-system-time-symbolic.svg"},
        {"clock.arrow.circlepath", "actions/document-open-recent-symbolic.svg"},
        {"person.2", "legacy/system-users-symbolic.svg"},
        {"person.2.fill", "legacy/system-users-symbolic.svg"},
        {"person.crop.circle", "status/avatar-default-symbolic.svg"},
        {"book", "legacy/accessories-dictionary-symbolic.svg"},
        {"book.closed", "legacy/accessories-dictionary-symbolic.svg"},
        {"text.book.closed", "legacy/accessories-dictionary-symbolic.svg"},
        {"cpu", "devices/drive-harddisk-solidstate-symbolic.svg"},
        {"shippingbox", "devices/drive-harddisk-symbolic.svg"},
        {"square.and.arrow.down", "actions/document-save-symbolic.svg"},
        {"trash", "places/user-trash-symbolic.svg"},
        {"pencil", "actions/document-edit-symbolic.svg"},
        {"doc.on.doc", "actions/edit-copy-symbolic.svg"},
        {"play.fill", "actions/media-playback-start-symbolic.svg"},
        {"pause.fill", "actions/media-playback-pause-symbolic.svg"},
        {"stop.fill", "actions/media-playback-stop-symbolic.svg"},
        {"record.circle", "actions/media-record-symbolic.svg"},
        {"video", "devices/camera-video-symbolic.svg"},
        {"video.fill", "devices/camera-video-symbolic.svg"},
        {"phone", "actions/call-start-symbolic.svg"},
        {"globe", "legacy/web-browser-symbolic.svg"},
        {"calendar", "mimetypes/x-office-calendar-symbolic.svg"},
        {"exclamationmark.triangle", "status/dialog-warning-symbolic.svg"},
        {"exclamationmark.triangle.fill", "status/dialog-warning-symbolic.svg"},
        {"questionmark.circle", "legacy/help-browser-symbolic.svg"},
        {"text.bubble", "actions/chat-message-new-symbolic.svg"},
        {"arrow.clockwise", "actions/view-refresh-symbolic.svg"},
        {"list.bullet", "actions/view-list-bullet-symbolic.svg"},
        {"sidebar.left", "actions/sidebar-show-symbolic.svg"},
        {"minus", "actions/list-remove-symbolic.svg"},
        {"lock", "status/changes-prevent-symbolic.svg"},
        {"display", "devices/video-display-symbolic.svg"},
        {"star", "actions/star-new-symbolic.svg"},
        {"star.fill", "status/starred-symbolic.svg"},
        {"eye.slash", "actions/view-conceal-symbolic.svg"},
        {"text.magnifyingglass", "actions/edit-find-symbolic.svg"},
        {"person.2.wave.2", "legacy/system-users-symbolic.svg"},
        {"text.bubble.fill", "actions/chat-message-new-symbolic.svg"},
        {"minus.magnifyingglass", "actions/zoom-out-symbolic.svg"},
        {"plus.magnifyingglass", "actions/zoom-in-symbolic.svg"},
        {"sparkles", "categories/emoji-symbols-symbolic.svg"},
        {"sparkle", "categories/emoji-symbols-symbolic.svg"},
        {"book.closed.fill", "legacy/accessories-dictionary-symbolic.svg"},
        {"laptopcomputer", "devices/audio-input-microphone-symbolic.svg"},
        {"square.and.arrow.up", "emblems/emblem-shared-symbolic.svg"},
        {"chevron.up.chevron.down", "actions/go-down-symbolic.svg"},
        {"chevron.left", "actions/go-previous-symbolic.svg"},
        {"chevron.right", "actions/go-next-symbolic.svg"},
        {"person.2.wave.2.fill", "legacy/system-users-symbolic.svg"},
        {"record.circle.fill", "actions/media-record-symbolic.svg"},
        {"arrow.right", "actions/go-next-symbolic.svg"},
        {"app", "mimetypes/application-x-executable-symbolic.svg"},
        {"checkmark.circle.fill", "ui/radio-checked-symbolic.svg"},
        {"checkmark.circle", "actions/object-select-symbolic.svg"},
        {"arrow.triangle.2.circlepath", "actions/view-refresh-symbolic.svg"},
        {"timer", "status/alarm-symbolic.svg"},
    };
    return table;
}

QMutex unresolvedLock;
QSet<QString>& unresolvedNames() {
    static QSet<QString> names;
    return names;
}

// A name that resolves to nothing is kept for the inspector and logged once: a blank spot on screen
// is otherwise easy to miss.
QString noted(const QString& name, const QString& path) {
    if (path.isEmpty()) {
        QMutexLocker hold(&unresolvedLock);
        if (!unresolvedNames().contains(name)) {
            unresolvedNames().insert(name);
            log("Kessa has no symbol named \"" + name.toStdString() + "\".");
        }
    }
    return path;
}

}  // namespace

QStringList names() {
    QStringList all =
        QDir(QString::fromLatin1(kOwnSymbols)).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (QString& name : all) name.chop(4);
    all += themeIcons().keys();
    all.sort();
    return all;
}

QString file(const QString& name) {
    if (name.isEmpty()) return {};
    const QString own = QString::fromLatin1(kOwnSymbols) + name + QStringLiteral(".svg");
    if (QFile::exists(own)) return own;
    const auto found = themeIcons().constFind(name);
    if (found == themeIcons().constEnd()) return noted(name, {});
    const QString themed = QString::fromLatin1(kIconTheme) + *found;
    return noted(name, QFile::exists(themed) ? themed : QString{});
}

QStringList unresolved() {
    QMutexLocker hold(&unresolvedLock);
    QStringList all(unresolvedNames().begin(), unresolvedNames().end());
    all.sort();
    return all;
}

QImage image(const QString& name, const QColor& color, qreal side, qreal devicePixelRatio) {
    const QString path = file(name);
    if (path.isEmpty()) return {};
    if (side <= 0) return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * devicePixelRatio)));
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QSizeF natural = renderer.defaultSize();
        if (natural.isEmpty()) natural = QSizeF(16, 16);
        const QSizeF fitted = natural.scaled(QSizeF(pixels, pixels), Qt::KeepAspectRatio);
        renderer.render(
            &painter, QRectF(QPointF((pixels - fitted.width()) / 2, (pixels - fitted.height()) / 2), fitted));
        // The drawing's own colours only give its shape: paint the tint through it.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(picture.rect(), color);
    }
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

void draw(QPainter& painter, const QString& name, const QRectF& box, qreal side, const QColor& color) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage picture = image(name, color, side, ratio);
    if (picture.isNull()) return;
    const QRectF target(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    painter.drawImage(target, picture);
}

}  // namespace kessa::Symbols
