#include "Kessa/Shell/StatusItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Platform/TrayHost.h"
#include "Kessa/Shell/UpdateController.h"
#include "Kessa/State/BuildInfo.h"
#include "KessaCore/Base/Log.h"

namespace kessa {

namespace {

// The dot: 6 of the icon's 22 points, 15 from the left and 2 up from the bottom.
constexpr qreal kDotSide = 6;
constexpr qreal kDotLeft = 15;
constexpr qreal kDotBottom = 2;
constexpr int kMenuIconSide = 16;

// The record mark: a ring in the icon's ink around a red disc, in the icon's 22-point square.
constexpr qreal kRingRadius = 8.2;
constexpr qreal kRingWidth = 1.8;
constexpr qreal kDiscRadius = 4.6;

void drawRecordMark(QPainter& painter, int side, const QColor& ink, std::optional<QColor> edge) {
    const qreal scale = side / qreal(StatusItem::kIconSide);
    const QPointF centre(side / 2.0, side / 2.0);
    painter.setBrush(Qt::NoBrush);
    if (edge) {
        painter.setPen(QPen(*edge, (kRingWidth + 1.2) * scale));
        painter.drawEllipse(centre, kRingRadius * scale, kRingRadius * scale);
    }
    painter.setPen(QPen(ink, kRingWidth * scale));
    painter.drawEllipse(centre, kRingRadius * scale, kRingRadius * scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(StatusItem::color(StatusItem::Status::recording).value_or(Qt::red));
    painter.drawEllipse(centre, kDiscRadius * scale, kDiscRadius * scale);
}

void call(const std::function<void()>& handler) {
    if (handler) handler();
}

QIcon symbolIcon(const QString& name) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QImage image = Symbols::image(name, Theme::Ink::primary(), kMenuIconSide, ratio);
    if (image.isNull()) return {};
    return QIcon(QPixmap::fromImage(image));
}

QString modeSymbol(const Mode& mode) {
    return mode.iconName.empty() ? QStringLiteral("waveform") : QString::fromStdString(mode.iconName);
}

}  // namespace

StatusItem::StatusItem(Handlers handlers, InputLister inputs, AppIdentity identity, QObject* parent,
                       TrayProbe trayProbe)
    : QObject(parent),
      trayProbe_(std::move(trayProbe)),
      trayLook_(new QTimer(this)),
      handlers_(std::move(handlers)),
      inputs_(std::move(inputs)),
      identity_(identity),
      tray_(new QSystemTrayIcon(this)),
      menu_(new QMenu),
      doneReset_(new QTimer(this)) {
    if (!inputs_) inputs_ = [] { return AudioDevices::inputs(); };
    doneReset_->setSingleShot(true);
    doneReset_->setTimerType(Qt::PreciseTimer);
    doneReset_->setInterval(kDoneShownFor);
    connect(doneReset_, &QTimer::timeout, this, [this] { show(Status::hidden); });

    // The same menu serves the context click and a left click that does not record.
    connect(menu_, &QMenu::aboutToShow, this, &StatusItem::menuNeedsUpdate);
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, &StatusItem::clicked);
    showMeeting(false);

    // The new owner is looked at once Qt's own connection has had the same news.
    trayLook_->setSingleShot(true);
    trayLook_->setInterval(kTrayLookAfter);
    connect(trayLook_, &QTimer::timeout, this, &StatusItem::lookForTray);
    if (!trayProbe_) {
        // At login the tray host often starts after the program; it may also be restarted.
        auto host = std::shared_ptr<TrayHost>(makeX11TrayHost());
        host->watch([look = trayLook_] { look->start(); });
        trayProbe_ = [host]() -> std::optional<std::uint64_t> {
            if (!QSystemTrayIcon::isSystemTrayAvailable()) return std::nullopt;
            // A host over D-Bus owns no X11 selection: 0 stands for it.
            return host->owner();
        };
    }
    lookForTray();
    if (!shown_) log("No system tray found yet; the tray icon shows once one appears.");
}

void StatusItem::lookForTray() {
    const std::optional<std::uint64_t> host = trayProbe_();
    if (looked_ && host == trayHost_) return;
    looked_ = true;
    trayHost_ = host;
    shown_ = host.has_value();
    if (!host) return;
    // An X11 tray shows the icon over its own background, which may be light: the icon follows it.
    // A host over D-Bus (0) draws the icon in its own panel, which is not ours to see.
    if (*host != 0) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QImage background = screen ? screen->grabWindow(static_cast<WId>(*host)).toImage() : QImage();
        const QColor ink = inkOn(background);
        if (ink != ink_) {
            ink_ = ink;
            refreshIcon();
        }
    }
    // Qt embeds the icon only in a tray that is there when it is shown: show it again for this one.
    tray_->hide();
    tray_->show();
}

StatusItem::~StatusItem() {
    tray_->setContextMenu(nullptr);
    delete menu_;
}

std::optional<QColor> StatusItem::color(Status status) {
    switch (status) {
        case Status::hidden:
            return std::nullopt;
        case Status::loading:
            return QColor::fromRgbF(1, 0.76f, 0.1f);
        case Status::recording:
            return QColor::fromRgbF(1, 0.27f, 0.29f);
        case Status::processing:
            return QColor::fromRgbF(0.25f, 0.56f, 1);
        case Status::done:
            return QColor::fromRgbF(0.2f, 0.84f, 0.47f);
    }
    return std::nullopt;
}

void StatusItem::show(Status status) {
    doneReset_->stop();
    status_ = status;
    refreshIcon();
    if (status == Status::done) doneReset_->start();
}

void StatusItem::showMeeting(bool recording) {
    meeting_ = recording;
    tray_->setToolTip(accessibilityText());
    refreshIcon();
}

QString StatusItem::accessibilityText() const {
    const QString name = QString::fromStdString(identity_.displayName());
    return meeting_ ? name + QStringLiteral(", recording a meeting") : name;
}

QImage StatusItem::iconImage(int side) const {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = ink_.isValid() ? ink_ : Theme::Ink::primary();
    // A white symbol gets a dark edge: a tray whose background could not be seen may be light.
    const bool edged = ink.lightnessF() > 0.5;
    const qreal edge = std::max<qreal>(1, side / qreal(kIconSide));
    if (meeting_) {
        drawRecordMark(painter, side, ink, edged ? std::optional<QColor>(Design::onWhite()) : std::nullopt);
    } else {
        const QString symbol = QStringLiteral("waveform");
        if (edged) {
            for (const QPointF offset :
                 {QPointF(-edge, 0), QPointF(edge, 0), QPointF(0, -edge), QPointF(0, edge)})
                Symbols::draw(painter, symbol, QRectF(offset, QSizeF(side, side)), side, Design::onWhite());
        }
        Symbols::draw(painter, symbol, QRectF(0, 0, side, side), side, ink);
    }
    if (const auto dot = color(status_)) {
        const qreal scale = side / qreal(kIconSide);
        const QRectF box(kDotLeft * scale, side - (kDotBottom + kDotSide) * scale, kDotSide * scale,
                         kDotSide * scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*dot);
        painter.drawEllipse(box);
    }
    return image;
}

QColor StatusItem::inkOn(const QImage& background) {
    if (background.isNull() || background.width() * background.height() == 0) return Theme::Ink::primary();
    // The most common colour is the tray's own; the other icons on it are a minority.
    const QImage small =
        background.scaled(std::min(64, background.width()), std::min(16, background.height()))
            .convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) ++counts[small.pixel(x, y) & 0xF0F0F0];
    QRgb common = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    }
    const double luminance = 0.2126 * qRed(common) + 0.7152 * qGreen(common) + 0.0722 * qBlue(common);
    return luminance > 140 ? Design::onWhite() : Theme::Ink::primary();
}

QIcon StatusItem::icon() const {
    QIcon result;
    result.addPixmap(QPixmap::fromImage(iconImage(kIconSide)));
    result.addPixmap(QPixmap::fromImage(iconImage(2 * kIconSide)));
    return result;
}

void StatusItem::refreshIcon() {
    tray_->setIcon(icon());
}

void StatusItem::clicked(QSystemTrayIcon::ActivationReason reason) {
    // The tray opens the context menu itself; a double click already came as a left click.
    if (reason != QSystemTrayIcon::Trigger) return;
    if (handlers_.clickRecords && handlers_.clickRecords()) {
        call(handlers_.toggleRecording);
        return;
    }
    menu_->popup(QCursor::pos());
}

int StatusItem::wholePercent(double fraction) {
    return Engines::Status::wholePercent(fraction);
}

QString StatusItem::title(const Engines::Status& status) {
    using Kind = Engines::Status::Kind;
    switch (status.kind) {
        case Kind::installing:
            return QStringLiteral("Installing %1: %2%")
                .arg(QString::fromStdString(status.step).toLower())
                .arg(wholePercent(status.fraction));
        case Kind::failed:
            return QString::fromStdString(status.message) + QStringLiteral(" Retry install…");
        case Kind::missing:
            return QStringLiteral("Install Models…");
        case Kind::loading:
            return QStringLiteral("Loading models…");
        case Kind::ready:
            break;
    }
    return {};
}

QStringList StatusItem::menuLines(const QString& message, const QString& offer, const QFontMetrics& metrics) {
    const QString whole = message.isEmpty() ? offer
                          : offer.isEmpty() ? message
                                            : message + QLatin1Char(' ') + offer;
    if (metrics.horizontalAdvance(whole) <= kMenuTextWidth) return {whole};
    QStringList lines;
    QString line;
    for (const QString& word : message.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > kMenuTextWidth) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty()) lines.push_back(line);
    if (!offer.isEmpty()) lines.push_back(offer);
    return lines;
}

QAction* StatusItem::addItem(QMenu& menu, const QString& text, const std::function<void()>& action) {
    QAction* item = menu.addAction(text);
    if (action) connect(item, &QAction::triggered, this, [action] { action(); });
    return item;
}

void StatusItem::menuNeedsUpdate() {
    // Submenus are the menu's children and outlive clear(); they go with their items.
    for (QAction* action : menu_->actions()) {
        if (QMenu* submenu = action->menu()) submenu->deleteLater();
    }
    menu_->clear();

    const std::string toggleKeys = handlers_.toggleShortcut ? handlers_.toggleShortcut() : std::string();
    // After a tab the menu draws the text in its shortcut column, without making it a window shortcut.
    addItem(*menu_,
            QStringLiteral("Toggle Recording") +
                (toggleKeys.empty() ? QString() : QLatin1Char('\t') + QString::fromStdString(toggleKeys)),
            handlers_.toggleRecording);
    addItem(*menu_, QStringLiteral("History…"), handlers_.openHistory);
    addItem(*menu_, QStringLiteral("Settings…"), handlers_.openSettings)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    menu_->addSeparator();

    if (handlers_.hasMeetings) {
        const bool recording = handlers_.recordingMeeting && handlers_.recordingMeeting();
        addItem(
            *menu_,
            recording ? QStringLiteral("Stop Recording the Meeting") : QStringLiteral("Record a Meeting…"),
            handlers_.toggleMeeting);
        if (recording) addItem(*menu_, QStringLiteral("Show the Meeting"), handlers_.showMeeting);
        addItem(*menu_, QStringLiteral("Meetings…"), handlers_.openMeetings);
        menu_->addSeparator();
    }

    addMicrophoneItem();
    const std::vector<Mode> modes = handlers_.modes ? handlers_.modes() : std::vector<Mode>{};
    if (!modes.empty()) addModeItem(modes);
    menu_->addSeparator();

    addModelsItem();
    menu_->addAction(QStringLiteral("Version ") + QString::fromStdString(BuildInfo::versionLabel()))
        ->setEnabled(false);
    addUpdateItem();
    const QString name = QString::fromStdString(identity_.displayName());
    addItem(*menu_, QStringLiteral("Welcome to ") + name + QStringLiteral("…"), handlers_.openWelcome);
    const std::function<void()> quit = handlers_.quit ? handlers_.quit : [] { QCoreApplication::quit(); };
    addItem(*menu_, QStringLiteral("Quit ") + name, quit)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
}

void StatusItem::addMicrophoneItem() {
    const std::optional<std::string> saved = handlers_.inputUID ? handlers_.inputUID() : std::nullopt;
    const MicrophoneChoices choices = AudioDevices::choices(saved, inputs_());
    QMenu* submenu =
        menu_->addMenu(symbolIcon(QStringLiteral("mic")), QString::fromStdString(choices.chosenTitle()));
    const auto addEntry = [&](const MicrophoneChoices::Entry& entry) {
        const std::optional<std::string> uid = entry.uid;
        QAction* item = addItem(*submenu, QString::fromStdString(entry.title), [this, uid] {
            if (handlers_.selectInput) handlers_.selectInput(uid);
        });
        if (uid) item->setData(QString::fromStdString(*uid));
        item->setCheckable(true);
        item->setChecked(entry.isChosen);
        if (entry.isChosen) {
            item->setIcon(symbolIcon(QStringLiteral("star.fill")));
            item->setToolTip(QStringLiteral("Chosen"));
        }
    };
    addEntry(choices.systemDefault);
    submenu->addSeparator();
    for (const MicrophoneChoices::Entry& entry : choices.microphones) addEntry(entry);
}

void StatusItem::addModeItem(const std::vector<Mode>& modes) {
    const std::string active = handlers_.activeModeKey ? handlers_.activeModeKey() : std::string();
    auto current =
        std::find_if(modes.begin(), modes.end(), [&](const Mode& mode) { return mode.key == active; });
    if (current == modes.end()) current = modes.begin();
    QMenu* submenu = menu_->addMenu(symbolIcon(modeSymbol(*current)), QString::fromStdString(current->name));
    for (auto mode = modes.begin(); mode != modes.end(); ++mode) {
        const std::string key = mode->key;
        QAction* item = addItem(*submenu, QString::fromStdString(mode->name), [this, key] {
            if (handlers_.selectMode) handlers_.selectMode(key);
        });
        item->setData(QString::fromStdString(key));
        item->setIcon(symbolIcon(modeSymbol(*mode)));
        item->setCheckable(true);
        item->setChecked(mode == current);
    }
}

void StatusItem::addModelsItem() {
    const Engines::Status status =
        handlers_.engineStatus ? handlers_.engineStatus() : Engines::Status::ready();
    const std::optional<RecogniserInfo> recogniser =
        handlers_.recogniser ? handlers_.recogniser() : std::nullopt;
    const bool neuralFailed = recogniser && !recogniser->failure.empty();
    using Kind = Engines::Status::Kind;
    QString message, offer;
    switch (status.kind) {
        case Kind::failed:
            message = QString::fromStdString(status.message);
            offer = QStringLiteral("Retry install…");
            break;
        case Kind::missing:
            offer = QStringLiteral("Install Models…");
            break;
        case Kind::ready:
            if (!neuralFailed) return;
            message = QString::fromUtf8(kNeuralLoadFailedText);
            offer = QStringLiteral("Install Models…");
            break;
        case Kind::installing:
        case Kind::loading:
            message = title(status);
            break;
    }
    const QStringList lines = menuLines(message, offer, menu_->fontMetrics());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the offer acts; the message's lines above it are read, greyed.
        const bool acts = !offer.isEmpty() && i + 1 == lines.size();
        QAction* item = addItem(*menu_, lines[i], acts ? handlers_.installModels : std::function<void()>{});
        item->setEnabled(acts);
    }
    menu_->addSeparator();
}

void StatusItem::addUpdateItem() {
    UpdateController* updates = handlers_.updates;
    if (!updates || !updates->isChecking()) return;
    QAction* item =
        addItem(*menu_, QStringLiteral("Check for Updates…"), [updates] { updates->checkForUpdates(); });
    item->setEnabled(updates->canCheck());
    // A check that starts or ends while the menu is open shows at once.
    connect(updates, &UpdateController::canCheckChanged, item,
            [item, updates] { item->setEnabled(updates->canCheck()); });
}

}  // namespace kessa
