// A search box: a magnifying glass, a plain text field and, while there is text, a clear button;
// 30 points high on a 10-point inset box. The search string is the page's: the field reports every
// edit and every clear through `textChanged`, and `setText` only shows what the page holds.
#pragma once

#include <QWidget>

class QAbstractButton;
class QLineEdit;

namespace kessa {

class SearchField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;
    static constexpr qreal kCornerRadius = 10;

    SearchField(const QString& placeholder, const QString& text = {}, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return edit_; }
    QAbstractButton* clearButton() const { return clear_; }

signals:
    void textChanged(const QString& text);

private:
    void followText();

    QLineEdit* edit_;
    QAbstractButton* clear_;
};

}  // namespace kessa
