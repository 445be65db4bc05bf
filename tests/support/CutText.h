// Finds text that a window shows only in part: a visible label whose text needs more room than its
// rectangle gives (its word-wrapped height, or its width when it does not wrap), or whose text lies
// partly outside a parent that clips it. Scrolled content is judged inside its scroll area only.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

class QWidget;

namespace kessa::test {

struct CutText {
    QString name;   // the label's object name, or its class and place when it has none
    QString text;   // what it should show
    QRect needed;   // the text's rectangle, in window coordinates
    QRect shown;    // the part of it that can be seen
    QString reason;
};

// Every visible label under root (root included) whose text is cut.
std::vector<CutText> cutTexts(const QWidget* root);

// A test failure naming each cut text under root; `where` says which picture or step it was.
void expectNoCutText(const QWidget* root, const QString& where = {});

}  // namespace kessa::test
