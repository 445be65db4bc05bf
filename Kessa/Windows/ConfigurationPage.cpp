#include "Kessa/Windows/ConfigurationPage.h"

#include <pwd.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unistd.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Platform/HeldKeys.h"
#include "Kessa/Platform/KeyboardLayout.h"
#include "Kessa/State/BuildInfo.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/ChoiceCard.h"
#include "Kessa/Window/Orlet/OrletDivider.h"
#include "Kessa/Window/Orlet/OrletRow.h"
#include "Kessa/Window/Orlet/OrletSection.h"
#include "Kessa/Window/Orlet/Switch.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/PageParts.h"
#include "Kessa/Windows/SettingsTitles.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "Kessa/Windows/UpdateSwitches.h"
#include "KessaCore/Model/ShortcutHolders.h"

namespace kessa {

namespace {

constexpr QSize kPictureSize(99, 48);

// A level bar of the recorder pictures: a 1.5-point capsule whose height follows a fixed wave.
void drawLevelBars(QPainter& painter, int count, qreal maximum, QPointF centre) {
    constexpr qreal kBar = 1.5;
    const qreal width = count * kBar + (count - 1) * kBar;
    qreal x = centre.x() - width / 2;
    QColor white(Qt::white);
    white.setAlphaF(0.9);
    for (int i = 0; i < count; ++i) {
        const qreal h = (std::abs(std::sin(0.9 * i)) * 0.7 + 0.3) * maximum;
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, centre.y() - h / 2, kBar, h), kBar / 2, kBar / 2);
        painter.fillPath(bar, white);
        x += 2 * kBar;
    }
}

// The small preview drawn in each recorder-style card.
void drawRecorderPicture(RecorderStyle style, QPainter& painter, const QSizeF& size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), size);
    painter.fillRect(area, Theme::Window::inset());
    const QPointF centre = area.center();
    switch (style) {
        case RecorderStyle::classic: {
            constexpr qreal kColumnHeight = 12 + 4 + 6;
            const QRectF panel = area.adjusted(6, 0, -6, 0);
            const QRectF box(panel.left(), centre.y() - (kColumnHeight + 14) / 2, panel.width(),
                             kColumnHeight + 14);
            QPainterPath back;
            back.addRoundedRect(box, 6, 6);
            painter.fillPath(back, QColor::fromRgbF(0.12, 0.12, 0.12));
            const QRectF column = box.adjusted(7, 7, -7, -7);
            drawLevelBars(painter, 22, 12, QPointF(column.center().x(), column.top() + 6));
            QPainterPath strip;
            strip.addRoundedRect(QRectF(column.left(), column.bottom() - 6, column.width(), 6), 2, 2);
            QColor faint(Qt::white);
            faint.setAlphaF(0.14);
            painter.fillPath(strip, faint);
            break;
        }
        case RecorderStyle::mini: {
            const QRectF pill(centre.x() - 28, centre.y() - 9, 56, 18);
            QPainterPath back;
            back.addRoundedRect(pill, 9, 9);
            painter.fillPath(back, Qt::black);
            drawLevelBars(painter, 8, 9, centre);
            break;
        }
        case RecorderStyle::none:
            Symbols::draw(painter, QStringLiteral("eye.slash"), area, 16, Theme::Ink::tertiary());
            break;
    }
    painter.restore();
}

// The card-wide "Advanced settings" entry: its whole 46-point rectangle takes clicks.
class AdvancedEntry : public QAbstractButton {
  public:
    explicit AdvancedEntry(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("Advanced settings"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(46);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(200, 46); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF inner = QRectF(rect()).adjusted(16, 0, -16, 0);
        painter.setFont(Theme::Font::rowTitle());
        painter.setPen(Theme::Ink::primary());
        painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, text());
        Symbols::draw(painter, QStringLiteral("chevron.right"), QRectF(inner.right() - 12, 0, 12, height()),
                      12, Theme::Ink::secondary());
    }
};

QComboBox* picker(const QString& name) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setAccessibleName(name);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

QString minutesLabel(std::int64_t minutes) {
    return QString::number(minutes) + QStringLiteral(" minutes");
}

QString versionTitle(const std::string& version) {
    return QStringLiteral("Version ") + QString::fromStdString(version);
}

}  // namespace

ConfigurationPage::System ConfigurationPage::System::real() {
    return {&ConfigurationPage::fullUserName, &BuildInfo::versionLabel, &AppIdentity::current,
            [] { return std::chrono::system_clock::now(); }};
}

std::string ConfigurationPage::fullUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos)
        return {};
    const std::string gecos = found->pw_gecos;
    return gecos.substr(0, gecos.find(','));
}

QString ConfigurationPage::lastChecked(std::optional<std::chrono::system_clock::time_point> lastCheck,
                                       std::chrono::system_clock::time_point now) {
    const QString every = QStringLiteral("Every day");
    if (!lastCheck) return every;
    const double seconds = std::chrono::duration<double>(now - *lastCheck).count();
    const double magnitude = std::abs(seconds);
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // The largest unit that fits, counted whole.
    static constexpr Step kSteps[] = {
        {365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
        {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
        {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
    };
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double count = std::trunc(magnitude);
    for (const Step& step : kSteps) {
        if (magnitude >= step.seconds) {
            unit = step.unit;
            count = std::trunc(magnitude / step.seconds);
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    if (U_SUCCESS(status)) formatter.format(seconds >= 0 ? -count : count, unit, text, status);
    if (U_FAILURE(status)) return every;
    std::string relative;
    text.toUTF8String(relative);
    return every + QStringLiteral(" \u00b7 last checked ") + QString::fromStdString(relative);
}

ConfigurationPage::ConfigurationPage(KessaModel& model, Navigation navigation, UpdateSwitches* updates,
                                     System system, QWidget* parent)
    : QWidget(parent),
      model_(model),
      navigation_(std::move(navigation)),
      updates_(updates),
      system_(std::move(system)) {
    halves_ = new QStackedLayout(this);
    halves_->setContentsMargins(0, 0, 0, 0);
    main_ = buildMain();
    advanced_ = buildAdvanced();
    halves_->addWidget(main_);
    halves_->addWidget(advanced_);
    connect(&model_, &KessaModel::settingsChanged, this, &ConfigurationPage::sync);
    connect(&HeldKeys::shared(), &HeldKeys::changed, this, &ConfigurationPage::syncHeldKeys);
    if (updates_) connect(updates_, &UpdateSwitches::changed, this, &ConfigurationPage::syncUpdates);
    sync();
    navigationChanged();
}

ConfigurationPage::~ConfigurationPage() = default;

bool ConfigurationPage::showsAdvanced() const {
    return halves_->currentWidget() == advanced_;
}

void ConfigurationPage::navigationChanged() {
    const bool advanced = navigation_.advancedSettings && navigation_.advancedSettings();
    halves_->setCurrentWidget(advanced ? advanced_ : main_);
}

QWidget* ConfigurationPage::buildMain() {
    auto* half = new QWidget;
    mainColumn_ = new QVBoxLayout(half);
    mainColumn_->setContentsMargins(0, 0, 0, 0);
    mainColumn_->setSpacing(kCardSpacing);
    const Settings& settings = model_.settings();

    // The recorder styles.
    auto* styles = new QWidget;
    auto* styleRow = new QHBoxLayout(styles);
    styleRow->setContentsMargins(0, 4, 0, 4);
    styleRow->setSpacing(10);
    for (RecorderStyle style : kAllRecorderStyles) {
        auto* card = new ChoiceCard(
            title(style), settings.recorderStyle == style,
            [this, style] {
                model_.update([style](Settings& s) { s.recorderStyle = style; });
                sync();
            },
            kPictureSize,
            [style](QPainter& painter, const QSizeF& size) { drawRecorderPicture(style, painter, size); });
        card->setObjectName(QStringLiteral("recorderStyle.") + title(style));
        styleRow->addWidget(card, 0, Qt::AlignVCenter);
        styleCards_.push_back(card);
    }
    styles->setFixedSize(styles->sizeHint());
    auto* stylesRow = new OrletRow(QStringLiteral("Recording window"), std::nullopt, std::nullopt, styles);
    // The cards are taller than a plain row: the row grows to hold them and its padding.
    stylesRow->setMinimumHeight(styles->height() + 20);
    mainColumn_->addWidget(new OrletSection(std::nullopt, std::nullopt, true, {stylesRow}));

    // The shortcuts.
    mainColumn_->addWidget(new OrletSection(
        QStringLiteral("Keyboard Shortcuts"),
        QStringLiteral("Click a shortcut, then press the new keys. Push to Talk takes one modifier key held "
                       "alone; a quick tap of it toggles recording. Backspace clears one."),
        true,
        withDividers({
            shortcutRow(QStringLiteral("Toggle Recording"), QStringLiteral("Starts and stops recordings"),
                        &Shortcuts::toggleRecording, false, false),
            shortcutRow(QStringLiteral("Cancel Recording"), QStringLiteral("Discards the active recording"),
                        &Shortcuts::cancelRecording, false, true),
            shortcutRow(QStringLiteral("Change mode"), QStringLiteral("Activates the mode switcher"),
                        &Shortcuts::changeMode, false, false),
            shortcutRow(QStringLiteral("Push to Talk"), QStringLiteral("Hold to record, release when done"),
                        &Shortcuts::pushToTalk, true, false),
        })));

    // The application.
    launchAtLogin_ = new Switch(QStringLiteral("Launch on login"), settings.launchAtLogin);
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    connect(launchAtLogin_, &QAbstractButton::toggled, this, &ConfigurationPage::setLaunchAtLogin);
    // The subtitle is there from the start and hidden while there is no refusal to show.
    loginRow_ = new OrletRow(QStringLiteral("Launch on login"), QString(), std::nullopt, launchAtLogin_);
    keepRecordingsFor_ = picker(QStringLiteral("keepRecordingsFor"));
    for (RetentionPeriod period : kAllRetentionPeriods)
        keepRecordingsFor_->addItem(title(period), int(period));
    connect(keepRecordingsFor_, &QComboBox::activated, this, [this](int index) {
        const auto period = static_cast<RetentionPeriod>(keepRecordingsFor_->itemData(index).toInt());
        model_.update([period](Settings& s) { s.keepRecordingsFor = period; });
        sync();
    });
    mainColumn_->addWidget(new OrletSection(
        QStringLiteral("Application"), std::nullopt, true,
        withDividers(
            {loginRow_,
             new OrletRow(QStringLiteral("Keep recordings for"), std::nullopt,
                          QStringLiteral("Older recordings and their audio are deleted when Kessa starts."),
                          keepRecordingsFor_)})));
    showLoginError();

    updatesCard_ = buildUpdatesCard();
    mainColumn_->addWidget(updatesCard_);

    auto* entry = new AdvancedEntry(nullptr);
    entry->setObjectName(QStringLiteral("advancedSettings"));
    connect(entry, &QAbstractButton::clicked, this, [this] {
        if (navigation_.setAdvancedSettings) navigation_.setAdvancedSettings(true);
        navigationChanged();
    });
    mainColumn_->addWidget(new OrletSection(std::nullopt, std::nullopt, true, {entry}));
    mainColumn_->addStretch(1);
    return half;
}

QWidget* ConfigurationPage::shortcutRow(const QString& rowTitle, const QString& subtitle,
                                        std::optional<Trigger> Shortcuts::*field, bool modifierOnly,
                                        bool acceptsEscape) {
    ShortcutRecorder::Binding binding{
        [this, field] { return model_.settings().shortcuts.*field; },
        [this, field](const std::optional<Trigger>& trigger) {
            model_.update([field, trigger](Settings& s) { s.shortcuts.*field = trigger; });
        },
        [this, field](const Trigger& trigger) {
            return otherShortcutHolder(trigger, ShortcutAction::of(field), model_.settings().shortcuts,
                                       model_.modes());
        }};
    auto* recorder =
        new ShortcutRecorder(std::move(binding), Shortcuts::defaults().*field, modifierOnly, acceptsEscape);
    recorder->setObjectName(rowTitle);
    recorders_.push_back(recorder);
    connect(recorder, &ShortcutRecorder::triggerChanged, this, &ConfigurationPage::syncHeldKeys);
    connect(recorder, &ShortcutRecorder::recordingChanged, this, &ConfigurationPage::syncHeldKeys);
    auto* row = new OrletRow(rowTitle, subtitle, std::nullopt, recorder);
    shortcutRows_.push_back({row, subtitle, field, recorder});
    return row;
}

OrletRow* ConfigurationPage::shortcutRowTitled(const QString& title) const {
    for (const ShortcutRowParts& parts : shortcutRows_)
        if (parts.row->titleLabel()->text() == title) return parts.row;
    return nullptr;
}

void ConfigurationPage::syncHeldKeys() {
    const Shortcuts& shortcuts = model_.settings().shortcuts;
    for (const ShortcutRowParts& parts : shortcutRows_) {
        const std::optional<Trigger>& trigger = shortcuts.*parts.field;
        QLabel* subtitle = parts.row->subtitleLabel();
        if (const auto& refusal = parts.recorder->refusal()) {
            subtitle->setText(*refusal);
            setInk(*subtitle, Theme::Tint::warning());
        } else if (HeldKeys::shared().holds(trigger)) {
            subtitle->setText(
                QString::fromStdString(HeldKeys::warning(KeyboardLayout::current().label(*trigger))));
            setInk(*subtitle, Theme::Tint::warning());
        } else {
            subtitle->setText(parts.subtitle);
            setInk(*subtitle, Theme::Ink::secondary());
        }
    }
}

QWidget* ConfigurationPage::buildUpdatesCard() {
    updatesShownChecking_ = updates_ && updates_->isChecking();
    checksAutomatically_ = nullptr;
    installsAutomatically_ = nullptr;
    checkNow_ = nullptr;
    checkRow_ = nullptr;
    const std::string version = system_.version ? system_.version() : BuildInfo::versionLabel();
    std::vector<QWidget*> rows;
    if (updatesShownChecking_) {
        checksAutomatically_ =
            new Switch(QStringLiteral("Check automatically"), updates_->checksAutomatically());
        checksAutomatically_->setObjectName(QStringLiteral("checksAutomatically"));
        connect(checksAutomatically_, &QAbstractButton::toggled, this, [this](bool on) {
            updates_->setChecksAutomatically(on);
            syncUpdates();
        });
        installsAutomatically_ =
            new Switch(QStringLiteral("Install automatically"), updates_->installsAutomatically());
        installsAutomatically_->setObjectName(QStringLiteral("installsAutomatically"));
        connect(installsAutomatically_, &QAbstractButton::toggled, this, [this](bool on) {
            updates_->setInstallsAutomatically(on);
            syncUpdates();
        });
        checkNow_ = new QPushButton(QStringLiteral("Check Now"));
        checkNow_->setObjectName(QStringLiteral("checkNow"));
        checkNow_->setEnabled(updates_->canCheck());
        connect(checkNow_, &QPushButton::clicked, this, [this] { updates_->checkForUpdates(); });
        const auto now = system_.now ? system_.now() : std::chrono::system_clock::now();
        checkRow_ = new OrletRow(QStringLiteral("Check automatically"),
                                 lastChecked(updates_->lastCheck(), now), std::nullopt, checksAutomatically_);
        rows = {
            checkRow_,
            new OrletRow(QStringLiteral("Install automatically"), std::nullopt,
                         QStringLiteral("Downloads a new version as soon as it is out and opens it in the "
                                        "package installer. Off, Kessa shows what is new and asks first."),
                         installsAutomatically_),
            new OrletRow(versionTitle(version), std::nullopt, std::nullopt, checkNow_)};
    } else {
        const AppIdentity identity = system_.identity ? system_.identity() : AppIdentity::current();
        rows = {
            new OrletRow(versionTitle(version),
                         QString::fromStdString(identity.displayName()) +
                             QStringLiteral(" does not check for updates: to get a newer version, install it "
                                            "the way you installed this one."),
                         std::nullopt, nullptr)};
    }
    auto* card = new OrletSection(QStringLiteral("Updates"), std::nullopt, true, withDividers(rows));
    card->setObjectName(QStringLiteral("updates"));
    return card;
}

void ConfigurationPage::rebuildUpdatesCard() {
    QWidget* fresh = buildUpdatesCard();
    mainColumn_->replaceWidget(updatesCard_, fresh);
    // Later, and out of the page at once: the change may come from a click inside the old card.
    updatesCard_->hide();
    updatesCard_->setParent(nullptr);
    updatesCard_->deleteLater();
    updatesCard_ = fresh;
}

void ConfigurationPage::syncUpdates() {
    if ((updates_ && updates_->isChecking()) != updatesShownChecking_) {
        rebuildUpdatesCard();
        return;
    }
    if (!updatesShownChecking_) return;
    checksAutomatically_->showValue(updates_->checksAutomatically());
    installsAutomatically_->showValue(updates_->installsAutomatically());
    checkNow_->setEnabled(updates_->canCheck());
    const auto now = system_.now ? system_.now() : std::chrono::system_clock::now();
    checkRow_->subtitleLabel()->setText(lastChecked(updates_->lastCheck(), now));
}

Switch* ConfigurationPage::boundSwitch(const QString& name, bool Settings::*field) {
    auto* control = new Switch(name, model_.settings().*field);
    control->setObjectName(name);
    connect(control, &QAbstractButton::toggled, this, [this, field](bool on) {
        model_.update([field, on](Settings& s) { s.*field = on; });
        sync();
    });
    boundSwitches_.push_back({control, field});
    return control;
}

QWidget* ConfigurationPage::buildAdvanced() {
    auto* half = new QWidget;
    auto* column = new QVBoxLayout(half);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCardSpacing);

    clipboard_ = picker(QStringLiteral("clipboard"));
    clipboard_->addItem(QStringLiteral("Keep what I copied"), int(ClipboardBehavior::keep));
    clipboard_->addItem(QStringLiteral("The dictation"), int(ClipboardBehavior::replace));
    connect(clipboard_, &QComboBox::activated, this, [this](int index) {
        const auto behavior = static_cast<ClipboardBehavior>(clipboard_->itemData(index).toInt());
        model_.update([behavior](Settings& s) { s.clipboard = behavior; });
        sync();
    });
    column->addWidget(new OrletSection(
        QStringLiteral("Text input"), std::nullopt, true,
        withDividers(
            {new OrletRow(QStringLiteral("Paste result text"), std::nullopt,
                          QStringLiteral("Off: the text goes to the clipboard only, and nothing is typed."),
                          boundSwitch(QStringLiteral("Paste result text"), &Settings::pasteResult)),
             new OrletRow(QStringLiteral("Clipboard content"), std::nullopt,
                          QStringLiteral("What the clipboard holds once a dictation is pasted."),
                          clipboard_)})));

    column->addWidget(new OrletSection(
        QStringLiteral("Recording"), std::nullopt, true,
        withDividers(
            {new OrletRow(QStringLiteral("Close after transcription"), std::nullopt,
                          QStringLiteral("The result card closes by itself once pasted."),
                          boundSwitch(QStringLiteral("Close after transcription"),
                                      &Settings::closeAfterTranscription)),
             new OrletRow(
                 QStringLiteral("Tray click records"), std::nullopt,
                 QStringLiteral("Left click on the tray icon records; right click opens its menu."),
                 boundSwitch(QStringLiteral("Tray click records"), &Settings::menuBarClickRecords))})));

    activeMinutes_ = picker(QStringLiteral("modelActiveMinutes"));
    connect(activeMinutes_, &QComboBox::activated, this, [this](int index) {
        const std::int64_t minutes = activeMinutes_->itemData(index).toLongLong();
        model_.update([minutes](Settings& s) { s.modelActiveMinutes = minutes; });
        sync();
    });
    const std::string name = system_.fullUserName ? system_.fullUserName() : fullUserName();
    column->addWidget(new OrletSection(
        QStringLiteral("Language model"), std::nullopt, true,
        withDividers(
            {new OrletRow(QStringLiteral("Active duration"), std::nullopt,
                          QStringLiteral("How long the language model stays loaded after the last "
                                         "dictation before its memory is freed."),
                          activeMinutes_),
             new OrletRow(QStringLiteral("Include my name"), std::nullopt,
                          QStringLiteral("Tells the language model your name (") +
                              QString::fromStdString(name) +
                              QStringLiteral("), so Mail can sign off. Off by default."),
                          boundSwitch(QStringLiteral("Include my name"), &Settings::includeOwnerName))})));
    column->addStretch(1);
    return half;
}

void ConfigurationPage::fillActiveMinutes() {
    const std::int64_t current = model_.settings().modelActiveMinutes;
    const QSignalBlocker blocker(activeMinutes_);
    activeMinutes_->clear();
    bool listed = false;
    for (std::int64_t minutes : kActiveMinutes) {
        activeMinutes_->addItem(minutesLabel(minutes), QVariant::fromValue<qlonglong>(minutes));
        listed = listed || minutes == current;
    }
    // The stored value is always shown, even when it is none of the fixed choices.
    if (!listed) activeMinutes_->addItem(minutesLabel(current), QVariant::fromValue<qlonglong>(current));
    activeMinutes_->setCurrentIndex(activeMinutes_->findData(QVariant::fromValue<qlonglong>(current)));
}

void ConfigurationPage::setLaunchAtLogin(bool on) {
    try {
        model_.setLaunchAtLogin(on);
        loginError_.reset();
    } catch (const std::exception& error) {
        loginError_ =
            QStringLiteral("The autostart entry could not be changed: ") + QString::fromUtf8(error.what());
    }
    showLoginError();
    sync();
}

void ConfigurationPage::showLoginError() {
    QLabel* subtitle = loginRow_->subtitleLabel();
    subtitle->setText(loginError_.value_or(QString()));
    subtitle->setVisible(loginError_.has_value());
    loginRow_->setMinimumHeight(loginError_ ? OrletRow::kMinimumHeightWithSubtitle
                                            : OrletRow::kMinimumHeight);
}

void ConfigurationPage::sync() {
    const Settings& settings = model_.settings();
    for (std::size_t i = 0; i < styleCards_.size(); ++i)
        styleCards_[i]->setSelected(settings.recorderStyle == kAllRecorderStyles[i]);
    for (ShortcutRecorder* recorder : recorders_) {
        if (!recorder->recording()) recorder->refresh();
    }
    syncHeldKeys();
    launchAtLogin_->showValue(settings.launchAtLogin);
    {
        const QSignalBlocker blocker(keepRecordingsFor_);
        keepRecordingsFor_->setCurrentIndex(keepRecordingsFor_->findData(int(settings.keepRecordingsFor)));
    }
    {
        const QSignalBlocker blocker(clipboard_);
        clipboard_->setCurrentIndex(clipboard_->findData(int(settings.clipboard)));
    }
    fillActiveMinutes();
    for (auto& [control, field] : boundSwitches_) control->showValue(settings.*field);
}

}  // namespace kessa
