#include "Kessa/Windows/ModeEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "Kessa/Design/Alert.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Engines/Speech/RecogniserInfo.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/InfoButton.h"
#include "Kessa/Window/Orlet/OrletBackground.h"
#include "Kessa/Window/Orlet/OrletDivider.h"
#include "Kessa/Window/Orlet/OrletRow.h"
#include "Kessa/Window/Orlet/OrletSection.h"
#include "Kessa/Window/Orlet/RemoveButton.h"
#include "Kessa/Window/Orlet/SegmentedControl.h"
#include "Kessa/Window/Orlet/Switch.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/ModeEditorParts.h"
#include "Kessa/Windows/PageParts.h"
#include "Kessa/Windows/ProblemRow.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "KessaCore/Model/RewriteModel.h"
#include "KessaCore/Model/ShortcutHolders.h"

namespace kessa {

using namespace ModeEditorParts;

namespace {

const QString kContextDetail = QStringLiteral(
    "What the language model may see: the app, its page address, the focused field and the words on "
    "screen; what you copied up to 3 seconds before or during the recording; what was selected when it "
    "started. Each is read only when it is on, and never leaves this computer.");

const QString kShortcutSubtitle = QStringLiteral("Start a recording in this mode");

constexpr ModePreset kPresets[] = {ModePreset::voiceToText, ModePreset::message, ModePreset::superMode,
                                   ModePreset::mail,        ModePreset::note,    ModePreset::custom};
constexpr AutoPaste kAutoPastes[] = {AutoPaste::byDefault, AutoPaste::on, AutoPaste::off};

QWidget* hStack(std::vector<QWidget*> items, int spacing) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* item : items) row->addWidget(item);
    return holder;
}

// The full-width destructive row button.
class DeleteButton : public QAbstractButton {
  public:
    DeleteButton() {
        setText(QStringLiteral("Delete this mode"));
        setAccessibleName(text());
        setFixedHeight(46);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(200, 46); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(0.4);
        const QRectF inner = QRectF(rect()).adjusted(16, 0, -16, 0);
        painter.setFont(Theme::Font::rowTitle());
        painter.setPen(Theme::Tint::recording());
        painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, text());
        Symbols::draw(painter, QStringLiteral("trash"), QRectF(inner.right() - 14, 0, 14, height()), 14,
                      Theme::Tint::recording());
    }
};

// The "Advanced settings" disclosure: the title and a chevron that points down while open.
class Disclosure : public QAbstractButton {
  public:
    Disclosure() {
        setText(QStringLiteral("Advanced settings"));
        setAccessibleName(text());
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(28);
    }
    QSize sizeHint() const override {
        return QSize(QFontMetrics(Theme::Font::rowTitle()).horizontalAdvance(text()) + 24, 28);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(painter, isChecked() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                      QRectF(0, 0, 14, height()), 10, Theme::Ink::secondary());
        painter.setFont(Theme::Font::rowTitle());
        painter.setPen(Theme::Ink::primary());
        painter.drawText(QRectF(rect()).adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

void setInfo(OrletRow* row, const QString& text) {
    if (row && row->infoButton()) row->infoButton()->setExplanation(text);
}

}  // namespace

const std::vector<std::pair<std::string, QString>>& ModeEditor::languages() {
    static const std::vector<std::pair<std::string, QString>> list{
        {"auto", "Automatic"}, {"en", "English"}, {"fr", "French"},     {"es", "Spanish"},
        {"de", "German"},      {"it", "Italian"}, {"pt", "Portuguese"}, {"nl", "Dutch"},
    };
    return list;
}

ModeEditor::ModeEditor(KessaModel& model, Mode original, std::function<void()> back, RunningApps running,
                       QWidget* parent)
    : QWidget(parent),
      model_(model),
      original_(std::move(original)),
      back_(std::move(back)),
      running_(std::move(running)),
      mode_(original_) {
    setObjectName(QStringLiteral("modeEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);

    // First section: preset, tone, instructions, context.
    preset_ = new QComboBox;
    preset_->setAccessibleName(QStringLiteral("Preset"));
    preset_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (ModePreset preset : kPresets) preset_->addItem(qt(std::string(title(preset))));
    connect(preset_, &QComboBox::activated, this,
            [this](int index) { change([index](Mode& mode) { mode.preset = kPresets[index]; }); });
    presetRow_ = new OrletRow(QStringLiteral("Preset"), std::nullopt, presetDetail(), preset_);

    tone_ = new ToneSlider(mode_.tone);
    connect(tone_, &ToneSlider::toneChanged, this,
            [this](Tone tone) { change([tone](Mode& mode) { mode.tone = tone; }); });
    toneRow_ =
        new OrletRow(QStringLiteral("Tone"), std::nullopt,
                     QStringLiteral("Casing and punctuation only; it never changes your words."), tone_);
    instructionsBlock_ = buildInstructions();

    const QFont boxFont = Design::satoshi(13, Design::Weight::regular);
    auto checkBox = [&](const QString& text, bool Mode::*field) {
        auto* box = new QCheckBox(text);
        box->setFont(boxFont);
        setInk(*box, Theme::Ink::primary());
        connect(box, &QCheckBox::toggled, this,
                [this, field](bool on) { change([&](Mode& mode) { mode.*field = on; }); });
        return box;
    };
    application_ = checkBox(QStringLiteral("Application"), &Mode::useApplicationContext);
    clipboard_ = checkBox(QStringLiteral("Copied text"), &Mode::useClipboard);
    selected_ = checkBox(QStringLiteral("Selected text"), &Mode::useSelectedText);
    contextRow_ = new OrletRow(QStringLiteral("Context"), std::nullopt, contextDetail(),
                               hStack({application_, clipboard_, selected_}, 14));
    column->addWidget(
        new OrletSection(std::nullopt, std::nullopt, true,
                         withDividers({presetRow_, toneRow_, instructionsBlock_, contextRow_})));

    // Second section: language and the two models.
    language_ = new QComboBox;
    language_->setAccessibleName(QStringLiteral("Language"));
    language_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& [code, label] : languages()) language_->addItem(label, qt(code));
    connect(language_, &QComboBox::activated, this, [this](int index) {
        const std::string code = languages()[static_cast<size_t>(index)].first;
        change([&](Mode& mode) { mode.language = code; });
    });
    auto* languageRow = new OrletRow(QStringLiteral("Language"), std::nullopt, std::nullopt, language_);
    const QString voiceModel = QString::fromStdString(recogniserName(LocalModels(model_.home(), {})));
    auto* voiceRow = new OrletRow(QStringLiteral("Voice Model"), std::nullopt,
                                  voiceModel + QStringLiteral(", on this computer."),
                                  modelLabel(QStringLiteral("waveform"), voiceModel));
    languageModelRow_ = new OrletRow(QStringLiteral("Language Model"), std::nullopt,
                                     QStringLiteral("Chosen in Models library for every mode."),
                                     modelLabel(QStringLiteral("sparkles"), QString(), &languageModelName_));
    column->addWidget(new OrletSection(std::nullopt, std::nullopt, true,
                                       withDividers({languageRow, voiceRow, languageModelRow_})));

    // Third section: activation and the shortcut.
    activation_ = new QWidget;
    activationRow_ = new QHBoxLayout(activation_);
    activationRow_->setContentsMargins(0, 0, 0, 0);
    activationRow_->setSpacing(6);
    // A capsule with a chevron, as the design marks a button that opens a menu.
    PillButtonStyle opensMenu(false, true);
    opensMenu.trailingSymbol = QStringLiteral("chevron.down");
    addMenu_ = new PillButton(QStringLiteral("Add apps and sites"), opensMenu);
    addMenu_->setAccessibleName(addMenu_->text());
    auto* menu = new QMenu(addMenu_);
    connect(addMenu_, &QAbstractButton::clicked, menu,
            [this, menu] { menu->popup(addMenu_->mapToGlobal(QPoint(0, addMenu_->height()))); });
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (const std::string& name : runningApps()) {
            // Names go in as they are: an "&" in an application's name is no shortcut marker.
            QAction* action = menu->addAction(qt(name).replace(QStringLiteral("&"), QStringLiteral("&&")));
            connect(action, &QAction::triggered, this, [this, name] { addApp(name); });
        }
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("Add a site…")), &QAction::triggered, this,
                &ModeEditor::openSitePrompt);
    });
    auto* activationRow = new OrletRow(
        QStringLiteral("Activate for apps"), std::nullopt,
        QStringLiteral("This mode turns on by itself in these apps, or on these sites in a browser."),
        activation_);
    shortcut_ =
        new ShortcutRecorder({[this] { return mode_.shortcut; },
                              [this](const std::optional<Trigger>& trigger) {
                                  change([&](Mode& mode) { mode.shortcut = trigger; });
                              },
                              [this](const Trigger& trigger) {
                                  return otherShortcutHolder(trigger, ShortcutAction::ofMode(mode_.key),
                                                             model_.settings().shortcuts, model_.modes());
                              }},
                             std::nullopt, false, false);
    auto* shortcutRow =
        new OrletRow(QStringLiteral("Keyboard shortcut"), kShortcutSubtitle, std::nullopt, shortcut_);
    // Keys another action holds are not taken; the row says which action holds them.
    const auto showRefusal = [this, shortcutRow] {
        QLabel* subtitle = shortcutRow->subtitleLabel();
        subtitle->setText(shortcut_->refusal().value_or(kShortcutSubtitle));
        setInk(*subtitle, shortcut_->refusal() ? Theme::Tint::warning() : Theme::Ink::secondary());
    };
    connect(shortcut_, &ShortcutRecorder::triggerChanged, this, showRefusal);
    connect(shortcut_, &ShortcutRecorder::recordingChanged, this, showRefusal);
    column->addWidget(
        new OrletSection(std::nullopt, std::nullopt, true, withDividers({activationRow, shortcutRow})));

    // Advanced settings, collapsed at first.
    auto* disclosure = new Disclosure;
    advancedButton_ = disclosure;
    column->addWidget(disclosure, 0, Qt::AlignLeft);
    advancedContent_ = new QWidget;
    auto* advancedColumn = new QVBoxLayout(advancedContent_);
    advancedColumn->setContentsMargins(0, 10, 0, 0);
    advancedColumn->setSpacing(kSpacing);
    autoPaste_ =
        new SegmentedControl({QStringLiteral("Default"), QStringLiteral("On"), QStringLiteral("Off")});
    autoPaste_->setAccessibleName(QStringLiteral("Auto paste"));
    connect(autoPaste_, &SegmentedControl::chosen, this,
            [this](int index) { change([index](Mode& mode) { mode.autoPaste = kAutoPastes[index]; }); });
    auto* autoPasteRow = new OrletRow(QStringLiteral("Auto paste"), std::nullopt,
                                      QStringLiteral("Default follows Configuration."), autoPaste_);
    terminalsSwitch_ = new Switch(QStringLiteral("Rewrite in terminals"), mode_.rewriteInTerminals);
    connect(terminalsSwitch_, &QAbstractButton::toggled, this,
            [this](bool on) { change([on](Mode& mode) { mode.rewriteInTerminals = on; }); });
    terminalsRow_ =
        new OrletRow(QStringLiteral("Rewrite in terminals"), std::nullopt,
                     QStringLiteral("Off: Terminal, Ghostty, cmux and others get the transcript as "
                                    "said, so a model never shapes a shell line."),
                     terminalsSwitch_);
    advancedColumn->addWidget(
        new OrletSection(std::nullopt, std::nullopt, true, withDividers({autoPasteRow, terminalsRow_})));
    delete_ = new DeleteButton;
    connect(delete_, &QAbstractButton::clicked, this, &ModeEditor::openDeleteConfirmation);
    advancedColumn->addWidget(new OrletSection(std::nullopt, std::nullopt, true, {delete_}));
    advancedContent_->hide();
    column->addWidget(advancedContent_);
    connect(disclosure, &QAbstractButton::toggled, this, [this](bool open) {
        showAdvanced_ = open;
        advancedContent_->setVisible(open);
    });
    column->addStretch(1);
    sync();
}

QWidget* ModeEditor::modelLabel(const QString& symbol, const QString& text, QLabel** textLabel) {
    auto* pill = new Pill(7, QMargins(8, 0, 8, 0), 28);
    pill->row()->addWidget(new ModelMark(symbol, text));
    auto* label =
        plainLabel(text, Design::satoshi(13, Design::Weight::regular), Theme::Ink::primary(), nullptr);
    pill->row()->addWidget(label);
    if (textLabel) *textLabel = label;
    return pill;
}

QString ModeEditor::presetDetail() const {
    switch (mode_.preset) {
        case ModePreset::voiceToText:
            return QStringLiteral("The transcript as said, cleaned of filler sounds. No language model.");
        case ModePreset::message:
            return QStringLiteral("Fixes spelling and punctuation, keeps every word.");
        case ModePreset::superMode:
            return QStringLiteral("Like Message, using everything on screen.");
        case ModePreset::mail:
            return QStringLiteral("Turns what you say into an email body.");
        case ModePreset::note:
            return QStringLiteral("Turns what you say into a tidy note.");
        case ModePreset::custom:
            return QStringLiteral("Follows your own instructions.");
    }
    return {};
}

QString ModeEditor::contextDetail() const {
    return mode_.preset == ModePreset::superMode ? QStringLiteral("Super reads all three.") : kContextDetail;
}

void ModeEditor::setOriginal(const Mode& original) {
    const bool renamed = original.name != original_.name;
    original_ = original;
    if (renamed) mode_.name = original.name;
    sync();
}

void ModeEditor::change(const std::function<void(Mode&)>& edit) {
    Mode changed = mode_;
    edit(changed);
    if (changed.languageModelID.empty() && usesLanguageModel(changed.preset))
        changed.languageModelID = std::string(ModelIDs::defaultLanguage);
    if (changed == mode_ && changed == original_) return;
    mode_ = std::move(changed);
    if (mode_ != original_) model_.save(mode_);
    sync();
}

void ModeEditor::openDeleteConfirmation() {
    if (deleteConfirmation_ || model_.modes().size() < 2) return;
    Alert* box =
        Alert::confirmation(QStringLiteral("Delete ") + qt(mode_.name) + QStringLiteral("?"),
                            QStringLiteral("The mode file is removed. Your recordings stay in History."),
                            QStringLiteral("Delete"), window());
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    PillButton* remove = box->button(Alert::Role::destructive);
    connect(box, &Alert::buttonClicked, this, [this, remove](PillButton* clicked) {
        if (clicked == remove) deleteMode();
    });
    deleteConfirmation_ = box;
    connect(box, &QObject::destroyed, this, [this] { deleteConfirmation_ = nullptr; });
    box->open();
}

void ModeEditor::deleteMode() {
    const Mode doomed = mode_;
    auto back = back_;
    model_.remove(doomed);
    // The page may have let this editor go during the remove; `back` is a copy.
    if (back) back();
}

void ModeEditor::sync() {
    const bool rewrites = usesLanguageModel(mode_.preset);
    {
        const int index = static_cast<int>(std::find(std::begin(kPresets), std::end(kPresets), mode_.preset) -
                                           std::begin(kPresets));
        if (preset_->currentIndex() != index) {
            const QSignalBlocker blocker(preset_);
            preset_->setCurrentIndex(index);
        }
    }
    setInfo(presetRow_, presetDetail());
    toneRow_->setVisible(rewrites);
    tone_->showTone(mode_.tone);
    instructionsBlock_->setVisible(rewrites && (mode_.preset == ModePreset::custom ||
                                                !mode_.instructions.empty() || !mode_.examples.empty()));
    showText(instructions_, mode_.instructions);
    syncExamples();
    contextRow_->setVisible(rewrites);
    setInfo(contextRow_, contextDetail());
    const bool super = mode_.preset == ModePreset::superMode;
    for (auto [box, value] :
         {std::pair{application_, mode_.useApplicationContext}, std::pair{clipboard_, mode_.useClipboard},
          std::pair{selected_, mode_.useSelectedText}}) {
        box->setEnabled(!super);
        if (box->isChecked() != value) {
            const QSignalBlocker blocker(box);
            box->setChecked(value);
        }
    }
    // Dividers sit between rows; hidden rows leave their own divider behind, so hide it with them.
    for (QWidget* row :
         {static_cast<QWidget*>(toneRow_), instructionsBlock_, static_cast<QWidget*>(contextRow_)}) {
        QWidget* holder = row->parentWidget();
        if (!holder || !holder->layout()) continue;
        const int at = holder->layout()->indexOf(row);
        if (at > 0) {
            if (QWidget* divider = holder->layout()->itemAt(at - 1)->widget())
                divider->setVisible(row->isVisibleTo(holder));
        }
    }
    {
        int index = 0;
        for (size_t i = 0; i < languages().size(); ++i) {
            if (languages()[i].first == mode_.language) index = static_cast<int>(i);
        }
        if (language_->currentIndex() != index) {
            const QSignalBlocker blocker(language_);
            language_->setCurrentIndex(index);
        }
    }
    const QString modelName =
        rewrites ? qt(RewriteModel::named(model_.settings().languageModelID).name) : QStringLiteral("None");
    languageModelName_->setText(modelName);
    if (auto* mark = languageModelRow_->findChild<ModelMark*>()) mark->setToolTip(modelName);
    setInfo(languageModelRow_, rewrites ? QStringLiteral("Chosen in Models library for every mode.")
                                        : QStringLiteral("This preset pastes the transcript as said."));
    syncActivation();
    if (shortcut_->trigger() != mode_.shortcut) shortcut_->refresh();
    const int paste = static_cast<int>(
        std::find(std::begin(kAutoPastes), std::end(kAutoPastes), mode_.autoPaste) - std::begin(kAutoPastes));
    if (autoPaste_->current() != paste) {
        const QSignalBlocker blocker(autoPaste_);
        autoPaste_->setCurrent(paste);
    }
    terminalsRow_->setVisible(rewrites);
    if (QWidget* holder = terminalsRow_->parentWidget(); holder && holder->layout()) {
        const int at = holder->layout()->indexOf(terminalsRow_);
        if (at > 0) {
            if (QWidget* divider = holder->layout()->itemAt(at - 1)->widget()) divider->setVisible(rewrites);
        }
    }
    if (terminalsSwitch_->isChecked() != mode_.rewriteInTerminals) {
        const QSignalBlocker blocker(terminalsSwitch_);
        terminalsSwitch_->showValue(mode_.rewriteInTerminals);
    }
    delete_->setEnabled(model_.modes().size() >= 2);
}

}  // namespace kessa
