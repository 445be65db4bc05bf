// The mode editor's custom instructions: the growing field and the examples of spoken input and
// output under it.
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Window/Orlet/OrletBackground.h"
#include "Kessa/Window/Orlet/RemoveButton.h"
#include "Kessa/Windows/GrowingTextEdit.h"
#include "Kessa/Windows/ModeEditor.h"
#include "Kessa/Windows/ModeEditorParts.h"
#include "Kessa/Windows/PageParts.h"
#include "Kessa/Windows/ProblemRow.h"

namespace kessa {

using namespace ModeEditorParts;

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

}  // namespace kessa
