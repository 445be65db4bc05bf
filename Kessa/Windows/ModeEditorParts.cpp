#include "Kessa/Windows/ModeEditorParts.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>

namespace kessa::ModeEditorParts {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

void showText(QPlainTextEdit* field, const std::string& text) {
    const QString wanted = qt(text);
    if (field->toPlainText() == wanted) return;
    const QSignalBlocker blocker(field);
    field->setPlainText(wanted);
}

}  // namespace kessa::ModeEditorParts
