#include "Kessa/Windows/ModeEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Shell/KessaModel.h"
#include "Kessa/Window/Orlet/InfoButton.h"
#include "Kessa/Window/Orlet/OrletBackground.h"
#include "Kessa/Window/Orlet/OrletDivider.h"
#include "Kessa/Window/Orlet/OrletRow.h"
#include "Kessa/Window/Orlet/OrletSection.h"
#include "Kessa/Window/Orlet/RemoveButton.h"
#include "Kessa/Window/Orlet/SegmentedControl.h"
#include "Kessa/Window/Orlet/Switch.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/PageParts.h"
#include "Kessa/Windows/ProblemRow.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "Kessa/Engines/Speech/RecogniserInfo.h"
#include "KessaCore/Model/RewriteModel.h"

namespace kessa {

class GrowingTextEdit : public QPlainTextEdit {
  public:
    // `maximumLines` 0: grows without end and never scrolls.
    GrowingTextEdit(const QString& placeholder, int minimumLines, int maximumLines)
        : minimumLines_(minimumLines), maximumLines_(maximumLines) {
        setPlaceholderText(placeholder);
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        if (maximumLines_ == 0) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
        fit();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }

  private:
    void fit() {
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        lines = std::max(lines, minimumLines_);
        if (maximumLines_ > 0) lines = std::min(lines, maximumLines_);
        const QMargins margins = contentsMargins();
        const int height = lines * fontMetrics().lineSpacing() +
                           static_cast<int>(2 * document()->documentMargin()) + margins.top() +
                           margins.bottom() + 2;
        if (height != this->height()) setFixedHeight(height);
    }

    int minimumLines_;
    int maximumLines_;
};

namespace {

const QString kContextDetail = QStringLiteral(
    "What the language model may see: the app, its page address, the focused field and the words on "
    "screen; what you copied up to 3 seconds before or during the recording; what was selected when it "
    "started. Each is read only when it is on, and never leaves this computer.");

constexpr ModePreset kPresets[] = {ModePreset::voiceToText, ModePreset::message, ModePreset::superMode,
                                   ModePreset::mail,        ModePreset::note,    ModePreset::custom};
constexpr AutoPaste kAutoPastes[] = {AutoPaste::byDefault, AutoPaste::on, AutoPaste::off};
constexpr Tone kTones[] = {Tone::casual, Tone::semiCasual, Tone::semiFormal, Tone::formal};

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

void eraseAll(std::vector<std::string>& list, const std::string& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

QWidget* hStack(std::vector<QWidget*> items, int spacing) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* item : items) row->addWidget(item);
    return holder;
}

// A filled rounded rectangle behind its content: the model labels and the site capsules.
class Pill : public QWidget {
  public:
    Pill(qreal radius, QMargins margins, int height) : radius_(radius) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(margins);
        row->setSpacing(6);
        if (height > 0) setFixedHeight(height);
    }
    QHBoxLayout* row() const { return static_cast<QHBoxLayout*>(layout()); }
    std::function<void(QContextMenuEvent*)> onContextMenu;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const qreal radius = radius_ < 0 ? height() / 2.0 : radius_;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(path, Theme::Window::inset());
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (onContextMenu) onContextMenu(event);
    }

  private:
    qreal radius_;
};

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

void showText(QPlainTextEdit* field, const std::string& text) {
    const QString wanted = qt(text);
    if (field->toPlainText() == wanted) return;
    const QSignalBlocker blocker(field);
    field->setPlainText(wanted);
}

}  // namespace

ToneSlider::ToneSlider(Tone tone, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QFont font = Design::satoshi(12, Design::Weight::regular);
    row->addWidget(plainLabel(QStringLiteral("Casual"), font, Theme::Ink::secondary(), nullptr));
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setAccessibleName(QStringLiteral("Tone"));
    slider_->setRange(0, static_cast<int>(std::size(kTones)) - 1);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setTickInterval(1);
    slider_->setFixedWidth(kSliderWidth);
    slider_->setValue(position(tone));
    row->addWidget(slider_);
    row->addWidget(plainLabel(QStringLiteral("Formal"), font, Theme::Ink::secondary(), nullptr));
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { emit toneChanged(toneAt(value)); });
}

Tone ToneSlider::tone() const {
    return toneAt(slider_->value());
}

void ToneSlider::showTone(Tone tone) {
    if (slider_->value() == position(tone)) return;
    const QSignalBlocker blocker(slider_);
    slider_->setValue(position(tone));
}

int ToneSlider::position(Tone tone) {
    const auto found = std::find(std::begin(kTones), std::end(kTones), tone);
    return found == std::end(kTones) ? 0 : static_cast<int>(found - std::begin(kTones));
}

Tone ToneSlider::toneAt(double value) {
    const long index = std::clamp(std::lround(value), 0L, static_cast<long>(std::size(kTones)) - 1);
    return kTones[index];
}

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
    addMenu_ = new QToolButton;
    addMenu_->setText(QStringLiteral("Add apps and sites"));
    addMenu_->setAccessibleName(addMenu_->text());
    addMenu_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(addMenu_);
    addMenu_->setMenu(menu);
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
    shortcut_ = new ShortcutRecorder({[this] { return mode_.shortcut; },
                                      [this](const std::optional<Trigger>& trigger) {
                                          change([&](Mode& mode) { mode.shortcut = trigger; });
                                      }},
                                     std::nullopt, false, false);
    auto* shortcutRow =
        new OrletRow(QStringLiteral("Keyboard shortcut"), QStringLiteral("Start a recording in this mode"),
                     std::nullopt, shortcut_);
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

QWidget* ModeEditor::buildInstructions() {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("instructionsBlock"));
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(8);
    column->addWidget(plainLabel(QStringLiteral("Custom instructions"),
                                 Design::satoshi(14, Design::Weight::medium), Theme::Ink::primary(),
                                 nullptr));
    column->addWidget(plainLabel(QStringLiteral("Adjust the transcript to your style, in your own words."),
                                 Theme::Font::rowDetail(), Theme::Ink::secondary(), nullptr));
    instructions_ = new GrowingTextEdit(QStringLiteral("For example: always write numbers as digits"), 4, 12);
    instructions_->setAccessibleName(QStringLiteral("Custom instructions"));
    instructions_->setFrameShape(QFrame::NoFrame);
    instructions_->setFont(Design::satoshi(13, Design::Weight::regular));
    setInk(*instructions_, Theme::Ink::primary());
    instructions_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    instructions_->setPlainText(qt(mode_.instructions));
    connect(instructions_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = instructions_->toPlainText().toStdString();
        change([&](Mode& mode) { mode.instructions = text; });
    });
    auto* padded = new QWidget;
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(10, 10, 10, 10);
    padding->addWidget(instructions_);
    column->addWidget(orletInset(padded, 10));

    addExample_ = new QPushButton(QStringLiteral("Add example"));
    addExample_->setFont(Design::satoshi(11, Design::Weight::regular));
    connect(addExample_, &QPushButton::clicked, this, &ModeEditor::addExample);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(plainLabel(QStringLiteral("Examples"), Design::satoshi(12, Design::Weight::medium),
                                    Theme::Ink::secondary(), nullptr));
    headerRow->addStretch(1);
    headerRow->addWidget(addExample_);
    column->addWidget(header);
    auto* examples = new QWidget;
    examplesColumn_ = new QVBoxLayout(examples);
    examplesColumn_->setContentsMargins(0, 0, 0, 0);
    examplesColumn_->setSpacing(8);
    column->addWidget(examples);
    return block;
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

std::vector<std::string> ModeEditor::runningApps() const {
    std::set<std::string> names;
    if (running_) {
        for (const RunningApp& app : running_()) {
            if (!app.name.empty()) names.insert(app.name);
        }
    }
    // std::string compares bytes, which for UTF-8 is code-point order.
    return {names.begin(), names.end()};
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

void ModeEditor::addSite(const QString& text) {
    const std::string site = text.toStdString();
    const auto first = site.find_first_not_of(" \t");
    if (first == std::string::npos) return;
    const std::string trimmed = site.substr(first, site.find_last_not_of(" \t") - first + 1);
    if (std::find(mode_.activationSites.begin(), mode_.activationSites.end(), trimmed) !=
        mode_.activationSites.end())
        return;
    change([&](Mode& mode) { mode.activationSites.push_back(trimmed); });
}

void ModeEditor::openSitePrompt() {
    if (sitePrompt_) return;
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("addSitePrompt"));
    dialog->setWindowTitle(QStringLiteral("Add a site"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Add a site"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(
        new QLabel(QStringLiteral("The mode turns on when the front browser tab is on this site.")));
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("example.com"));
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    QPushButton* add = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    add->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, this, [this, field] { addSite(field->text()); });
    sitePrompt_ = dialog;
    connect(dialog, &QObject::destroyed, this, [this] { sitePrompt_ = nullptr; });
    dialog->open();
}

void ModeEditor::openDeleteConfirmation() {
    if (deleteConfirmation_ || model_.modes().size() < 2) return;
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("Delete ") + qt(mode_.name) + QStringLiteral("?"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral("The mode file is removed. Your recordings stay in History."));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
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

void ModeEditor::addApp(const std::string& name) {
    if (std::find(mode_.activationApps.begin(), mode_.activationApps.end(), name) !=
        mode_.activationApps.end())
        return;
    change([&](Mode& mode) { mode.activationApps.push_back(name); });
}

void ModeEditor::removeApp(const std::string& name) {
    change([&](Mode& mode) { eraseAll(mode.activationApps, name); });
}

void ModeEditor::removeSite(const std::string& site) {
    change([&](Mode& mode) { eraseAll(mode.activationSites, site); });
}

void ModeEditor::addExample() {
    change([](Mode& mode) { mode.examples.push_back(PromptExample{}); });
}

void ModeEditor::removeExample(size_t index) {
    if (index >= mode_.examples.size()) return;
    change([index](Mode& mode) {
        mode.examples.erase(mode.examples.begin() + static_cast<std::ptrdiff_t>(index));
    });
}

std::vector<std::pair<QPlainTextEdit*, QPlainTextEdit*>> ModeEditor::exampleFields() const {
    std::vector<std::pair<QPlainTextEdit*, QPlainTextEdit*>> fields;
    for (int i = 0; i < examplesColumn_->count(); ++i) {
        QWidget* row = examplesColumn_->itemAt(i)->widget();
        if (!row) continue;
        auto edits = row->findChildren<QPlainTextEdit*>(Qt::FindDirectChildrenOnly);
        if (edits.size() == 2) fields.emplace_back(edits[0], edits[1]);
    }
    return fields;
}

void ModeEditor::syncExamples() {
    auto fields = exampleFields();
    if (fields.size() != mode_.examples.size()) {
        clearLayout(*examplesColumn_);
        for (size_t i = 0; i < mode_.examples.size(); ++i) {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(8);
            auto field = [&](const QString& placeholder, std::string PromptExample::*side) {
                auto* edit = new GrowingTextEdit(placeholder, 1, 0);
                edit->setParent(row);
                edit->setAccessibleName(placeholder);
                setInk(*edit, Theme::Ink::primary());
                edit->setStyleSheet(
                    QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; }")
                        .arg(Theme::Window::insetEdge().name(QColor::HexArgb)));
                connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, i, side] {
                    if (i >= mode_.examples.size()) return;
                    const std::string text = edit->toPlainText().toStdString();
                    change([&](Mode& mode) { mode.examples[i].*side = text; });
                });
                return edit;
            };
            layout->addWidget(field(QStringLiteral("Spoken input"), &PromptExample::input), 1, Qt::AlignTop);
            auto* arrow = new SymbolIcon(QStringLiteral("arrow.right"), Theme::Ink::tertiary(), 12);
            arrow->setContentsMargins(0, 4, 0, 0);
            layout->addWidget(arrow, 0, Qt::AlignTop);
            layout->addWidget(field(QStringLiteral("Output"), &PromptExample::output), 1, Qt::AlignTop);
            layout->addWidget(new RemoveButton([this, i] { removeExample(i); }), 0, Qt::AlignTop);
            examplesColumn_->addWidget(row);
        }
        fields = exampleFields();
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        showText(fields[i].first, mode_.examples[i].input);
        showText(fields[i].second, mode_.examples[i].output);
    }
}

void ModeEditor::syncActivation() {
    if (activationBuilt_ && shownApps_ == mode_.activationApps && shownSites_ == mode_.activationSites)
        return;
    activationBuilt_ = true;
    shownApps_ = mode_.activationApps;
    shownSites_ = mode_.activationSites;
    activationRow_->removeWidget(addMenu_);
    clearLayout(*activationRow_);
    auto removeMenu = [this](QWidget* owner, const std::string& value, bool app) {
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(
            owner, &QWidget::customContextMenuRequested, this, [this, owner, value, app](const QPoint& at) {
                QMenu menu;
                QAction* remove = menu.addAction(QStringLiteral("Remove ") + qt(value).replace("&", "&&"));
                if (menu.exec(owner->mapToGlobal(at)) != remove) return;
                if (app) {
                    removeApp(value);
                } else {
                    removeSite(value);
                }
            });
    };
    for (const std::string& name : mode_.activationApps) {
        auto* icon = new AppIconView(qt(name), 20, running_);
        removeMenu(icon, name, true);
        activationRow_->addWidget(icon);
    }
    for (const std::string& site : mode_.activationSites) {
        auto* pill = new Pill(-1, QMargins(6, 3, 6, 3), 0);
        pill->setObjectName(QStringLiteral("siteChip"));
        pill->row()->addWidget(plainLabel(qt(site), Design::satoshi(11, Design::Weight::regular),
                                          Theme::Ink::primary(), nullptr));
        removeMenu(pill, site, false);
        activationRow_->addWidget(pill);
    }
    activationRow_->addWidget(addMenu_);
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
