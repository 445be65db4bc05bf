#include "Kessa/Windows/ModesPage.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Engines/Speech/RecogniserInfo.h"
#include "Kessa/Platform/AppIcons.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/KeyChips.h"
#include "Kessa/Window/Orlet/OrletBackground.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/ModeEditor.h"
#include "Kessa/Windows/PageParts.h"
#include "Kessa/Windows/ProblemRow.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "Kessa/Windows/WindowNavigation.h"
#include "KessaCore/Model/RewriteModel.h"

namespace kessa {
namespace {

// The speech model's name wherever a model mark names it.

std::optional<QIcon> iconFrom(const std::optional<std::string>& icon) {
    if (!icon) return std::nullopt;
    const QString text = QString::fromStdString(*icon);
    QIcon result = QFileInfo(text).isAbsolute() ? QIcon(text) : QIcon::fromTheme(text);
    if (result.isNull()) return std::nullopt;
    return result;
}

// A chip on the inset fill: 5 points of margin, corner radius 8.
class Chip : public QWidget {
  public:
    Chip() {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(5, 5, 5, 5);
        row->setSpacing(4);
    }
    QHBoxLayout* row() const { return static_cast<QHBoxLayout*>(layout()); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, Theme::Window::inset());
    }
};

}  // namespace

ModelMark::ModelMark(const QString& symbol, const QString& help, QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
    setFixedSize(kSide, kSide);
    setToolTip(help);
    setAccessibleName(help);
}

void ModelMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(tile, QColor::fromRgbF(0.12, 0.12, 0.12));
    Symbols::draw(painter, symbol_, QRectF(rect()), 10, Qt::white);
}

AppIconView::AppIconView(const QString& name, int size, const RunningApps& running, QWidget* parent)
    : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setToolTip(name);
    setAccessibleName(name);
    if (auto found = icon(name.toStdString(), running)) icon_ = *found;
}

std::optional<QIcon> AppIconView::icon(const std::string& name, const RunningApps& running) {
    if (running) {
        for (const RunningApp& app : running()) {
            if (app.name != name) continue;
            if (auto found = iconFrom(AppIcons::forDesktopID(app.desktopID))) return found;
            break;
        }
    }
    return iconFrom(AppIcons::forName(name));
}

void AppIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!icon_.isNull()) {
        icon_.paint(&painter, rect());
    } else {
        Symbols::draw(painter, QStringLiteral("app"), QRectF(rect()), size_, Theme::Ink::secondary());
    }
}

ModeCard::ModeCard(const Mode& mode, bool active, const QString& voiceModelName,
                   const QString& languageModelName, const RunningApps& running, QWidget* parent)
    : QAbstractButton(parent), key_(mode.key) {
    const QString name = QString::fromStdString(mode.name);
    setText(name);
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    const QString symbol =
        mode.iconName.empty() ? QStringLiteral("waveform") : QString::fromStdString(mode.iconName);
    auto* symbolView = new SymbolIcon(symbol, Theme::Ink::primary(), 13);
    symbolView->setFixedWidth(18);
    symbol_ = symbolView;
    row->addWidget(symbolView);
    row->addWidget(plainLabel(name, Theme::Font::rowTitle(), Theme::Ink::primary(), nullptr));
    if (active) {
        auto* dot = new QWidget;
        dot->setObjectName(QStringLiteral("activeDot"));
        dot->setFixedSize(7, 7);
        dot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 3px;").arg(Theme::Tint::done().name()));
        dot_ = dot;
        row->addWidget(dot);
    }
    row->addStretch(1);
    if (!mode.activationApps.empty() || !mode.activationSites.empty()) {
        auto* chip = new Chip;
        chip->setObjectName(QStringLiteral("activationChip"));
        for (size_t i = 0; i < mode.activationApps.size() && i < 3; ++i)
            chip->row()->addWidget(
                new AppIconView(QString::fromStdString(mode.activationApps[i]), 18, running));
        if (!mode.activationSites.empty())
            chip->row()->addWidget(new SymbolIcon(QStringLiteral("globe"), Theme::Ink::secondary(), 12));
        activation_ = chip;
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    auto* models = new Chip;
    models->setObjectName(QStringLiteral("modelChip"));
    models->row()->addWidget(new ModelMark(QStringLiteral("waveform"), voiceModelName));
    if (usesLanguageModel(mode.preset))
        models->row()->addWidget(new ModelMark(QStringLiteral("sparkles"), languageModelName));
    row->addWidget(models, 0, Qt::AlignVCenter);

    auto* card = orletGroup(content, 18);
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(card);
}

bool ModeCard::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QAbstractButton::event(event);
    // The card's content lets the pointer through to the card, so the card shows the help of the mark
    // or icon under it.
    const auto* help = static_cast<QHelpEvent*>(event);
    for (const QWidget* part : findChildren<QWidget*>()) {
        if (part->toolTip().isEmpty() || !part->isVisibleTo(this)) continue;
        const QRect area(part->mapTo(this, QPoint(0, 0)), part->size());
        if (!area.contains(help->pos())) continue;
        QToolTip::showText(help->globalPos(), part->toolTip(), this, area);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

ModesPage::ModesPage(KessaModel& model, WindowNavigation& navigation, RunningApps running, QWidget* parent)
    : QWidget(parent), model_(model), navigation_(navigation), running_(std::move(running)) {
    setObjectName(QStringLiteral("modesPage"));
    stack_ = new QStackedLayout(this);
    list_ = new QWidget;
    listColumn_ = new QVBoxLayout(list_);
    listColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn_->setSpacing(kCardSpacing);
    stack_->addWidget(list_);
    connect(&model_, &KessaModel::modesChanged, this, &ModesPage::refresh);
    connect(&model_, &KessaModel::settingsChanged, this, &ModesPage::refresh);
    connect(&navigation_, &WindowNavigation::changed, this, &ModesPage::refresh);
    refresh();
}

std::vector<ModeCard*> ModesPage::cards() const {
    std::vector<ModeCard*> found;
    for (int i = 0; i < listColumn_->count(); ++i) {
        if (auto* card = qobject_cast<ModeCard*>(listColumn_->itemAt(i)->widget())) found.push_back(card);
    }
    return found;
}

const Mode* ModesPage::editedMode() const {
    const auto& key = navigation_.editingModeKey();
    if (!key) return nullptr;
    for (const Mode& mode : model_.modes()) {
        if (mode.key == *key) return &mode;
    }
    return nullptr;
}

void ModesPage::refresh() {
    const Mode* edited = editedMode();
    if (editor_ && (!edited || editor_->original().key != edited->key)) {
        stack_->removeWidget(editor_);
        editor_->hide();
        editor_->deleteLater();
        editor_ = nullptr;
    }
    if (edited) {
        if (editor_) {
            editor_->setOriginal(*edited);
        } else {
            editor_ = new ModeEditor(
                model_, *edited, [this] { navigation_.setEditingModeKey(std::nullopt); }, running_);
            stack_->addWidget(editor_);
        }
        stack_->setCurrentWidget(editor_);
        return;
    }
    rebuildList();
    stack_->setCurrentWidget(list_);
}

void ModesPage::rebuildList() {
    clearLayout(*listColumn_);
    hint_ = nullptr;
    const Settings& settings = model_.settings();
    const QString languageModel = QString::fromStdString(RewriteModel::named(settings.languageModelID).name);
    const QString voiceModel = QString::fromStdString(recogniserName(LocalModels(model_.home(), {})));
    for (const Mode& mode : model_.modes()) {
        auto* card =
            new ModeCard(mode, mode.key == settings.activeModeKey, voiceModel, languageModel, running_);
        const std::string key = mode.key;
        connect(card, &QAbstractButton::clicked, this, [this, key] { navigation_.setEditingModeKey(key); });
        listColumn_->addWidget(card);
    }
    if (settings.shortcuts.changeMode) {
        listColumn_->addSpacing(kHintSpacing - kCardSpacing);
        auto* hint = new QWidget;
        hint->setObjectName(QStringLiteral("changeModeHint"));
        auto* row = new QHBoxLayout(hint);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addStretch(1);
        row->addWidget(new KeyChips(ShortcutRecorder::keyNames(*settings.shortcuts.changeMode), 11, false));
        row->addWidget(plainLabel(QStringLiteral("Change active mode"),
                                  Design::satoshi(12, Design::Weight::regular), Theme::Ink::secondary(),
                                  nullptr));
        row->addStretch(1);
        hint_ = hint;
        listColumn_->addWidget(hint);
    }
    listColumn_->addStretch(1);
}

}  // namespace kessa
