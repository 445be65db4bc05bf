#include "Kessa/Windows/RecordingDetails.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Window/Orlet/OrletBackground.h"
#include "Kessa/Window/Orlet/RoundIconButton.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/ModelsPage.h"
#include "Kessa/Windows/ProblemRow.h"
#include "Kessa/Windows/RecordingPlayer.h"
#include "Kessa/Windows/WindowPalette.h"

namespace kessa {
namespace {

QFont face(qreal size, Design::Weight weight = Design::Weight::regular) {
    return Design::satoshi(size, weight);
}

// A wrapping text keeps the height its lines need: the panel scrolls instead of squeezing it.
QLabel* wrapping(QLabel* label) {
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QLabel* selectable(QLabel* label) {
    wrapping(label);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

RecordingDetails::RecordingDetails(RecordingMeta meta, std::filesystem::path folder,
                                   std::function<void()> close, QWidget* parent)
    : QWidget(parent), meta_(std::move(meta)), folder_(std::move(folder)), close_(std::move(close)) {
    setObjectName("recordingDetails");
    useWindowPalette(*this);
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(12);

    auto* header = new QWidget;
    header->setFixedHeight(40);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    auto* back = new RoundIconButton("chevron.left", "Close details", [this] {
        if (close_) close_();
    });
    back->setObjectName("closeDetails");
    headerRow->addWidget(back);
    QLabel* date =
        plainLabel(dateText(meta_.date), face(13, Design::Weight::medium), Theme::Ink::primary(), nullptr);
    date->setObjectName("detailsDate");
    headerRow->addWidget(date);
    headerRow->addStretch();
    stack->addWidget(header);
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    connect(escape_, &QShortcut::activated, this, [this] {
        if (close_) close_();
    });

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(card({row("text.bubble", QString::fromStdString(meta_.modeName),
                                QString::fromStdString(meta_.appName.value_or("")))}));
    std::vector<QWidget*> run{
        row("waveform", QString::fromStdString(meta_.recogniser.value_or(meta_.voiceModelID)), stepText(meta_.timings.transcription))};
    if (meta_.languageModelID) {
        run.push_back(
            row("sparkles", QString::fromStdString(*meta_.languageModelID), stepText(meta_.timings.rewrite)));
    }
    run.push_back(row("timer", "Length", durationText(meta_.duration)));
    run.push_back(row("checkmark.circle", outcomeTitle(meta_.outcome.kind), stepText(meta_.timings.total)));
    runCard_ = card(run);
    runCard_->setObjectName("runCard");
    column->addWidget(runCard_);
    if (meta_.outcome.reason) {
        reason_ = plainLabel(QString::fromStdString(*meta_.outcome.reason), face(12), Theme::Ink::secondary(),
                             nullptr);
        reason_->setObjectName("reason");
        wrapping(reason_);
        column->addWidget(reason_);
    }
    if (!meta_.rawText.empty() && meta_.rawText != meta_.finalText) {
        heard_ = labelled("What was heard", QString::fromStdString(meta_.rawText));
        column->addWidget(heard_);
    }
    if (meta_.prompt) column->addWidget(promptBlock());
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    stack->addWidget(scroll, 1);

    openLocation_ = new PillButton("Open file location", PillButtonStyle(true, true));
    openLocation_->setObjectName("openFileLocation");
    connect(openLocation_, &QAbstractButton::clicked, this,
            [this] { ModelsPage::showInFileManager(folder_, folder_); });
    stack->addWidget(openLocation_, 0, Qt::AlignRight);
}

QWidget* RecordingDetails::promptBlock() {
    auto* block = new QWidget;
    block->setObjectName("promptBlock");
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->addWidget(plainLabel("Prompt", face(12, Design::Weight::medium), Theme::Ink::primary(), nullptr));
    top->addStretch();
    promptToggle_ = new QPushButton("Show more");
    promptToggle_->setObjectName("promptToggle");
    promptToggle_->setFlat(true);
    promptToggle_->setCursor(Qt::PointingHandCursor);
    promptToggle_->setFont(face(12));
    setInk(*promptToggle_, Theme::Window::accent());
    connect(promptToggle_, &QPushButton::clicked, this, [this] { setFullPrompt(!fullPrompt_); });
    top->addWidget(promptToggle_);
    column->addLayout(top);
    prompt_ = selectable(plainLabel(QString::fromStdString(*meta_.prompt), Design::mono(11),
                                    Theme::Ink::secondary(), nullptr));
    prompt_->setObjectName("prompt");
    prompt_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    auto* inset = new QWidget;
    auto* padding = new QVBoxLayout(inset);
    padding->setContentsMargins(10, 10, 10, 10);
    padding->addWidget(prompt_);
    column->addWidget(orletInset(inset, 10));
    setFullPrompt(false);
    return block;
}

void RecordingDetails::setFullPrompt(bool on) {
    fullPrompt_ = on;
    if (!prompt_) return;
    promptToggle_->setText(on ? "Show less" : "Show more");
    prompt_->setMaximumHeight(on ? QWIDGETSIZE_MAX : prompt_->fontMetrics().lineSpacing() * kPromptLines);
}

QWidget* RecordingDetails::card(const std::vector<QWidget*>& rows) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    for (QWidget* each : rows) column->addWidget(each);
    return orletGroup(content, 14);
}

QWidget* RecordingDetails::row(const QString& symbol, const QString& title, const QString& detail) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new SymbolIcon(symbol, Theme::Ink::secondary(), 12);
    icon->setFixedWidth(16);
    layout->addWidget(icon);
    QLabel* name = plainLabel(title, face(13), Theme::Ink::primary(), nullptr);
    name->setObjectName("rowTitle");
    layout->addWidget(name);
    layout->addStretch();
    QLabel* value = plainLabel(detail, face(12), Theme::Ink::secondary(), nullptr);
    value->setObjectName("rowDetail");
    layout->addWidget(value);
    return line;
}

QWidget* RecordingDetails::labelled(const QString& title, const QString& text) {
    auto* block = new QWidget;
    block->setObjectName("labelled");
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(plainLabel(title, face(12, Design::Weight::medium), Theme::Ink::primary(), nullptr));
    column->addWidget(selectable(plainLabel(text, face(12), Theme::Ink::secondary(), nullptr)));
    return block;
}

QString RecordingDetails::outcomeTitle(Outcome::Kind kind) {
    const QString stored = QString::fromStdString(std::string(kOutcomeKindTexts.text(kind)));
    return stored.left(1).toUpper() + stored.mid(1).toLower();
}

QString RecordingDetails::dateText(RecordingMeta::Date date) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale()));
    if (!format) return {};
    icu::UnicodeString text;
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    format->format(static_cast<UDate>(at.count()), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

QString RecordingDetails::stepText(std::int64_t milliseconds) {
    return QString::number(milliseconds) + " ms";
}

void RecordingDetails::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::Window::ground());
    painter.fillRect(QRect(0, 0, 1, height()), Theme::Window::sidebarEdge());
}

}  // namespace kessa
