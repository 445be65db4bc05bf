// The warning line of a page or of the main window: a warning triangle, the problem as plain
// selectable text wrapping over as many lines as it needs, and a remove button, on a 12-point card.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace kessa {

class RemoveButton;

class ProblemRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr qreal kCardRadius = 12;

    ProblemRow(const QString& text, std::function<void()> remove, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QLabel* textLabel() const { return text_; }
    RemoveButton* removeButton() const { return remove_; }

  private:
    QLabel* text_;
    RemoveButton* remove_;
};

// A symbol drawn at its size in one colour, as a small fixed-size widget.
class SymbolIcon : public QWidget {
    Q_OBJECT
  public:
    SymbolIcon(const QString& symbol, const QColor& color, qreal size, QWidget* parent = nullptr);
    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    QColor color_;
    qreal size_;
};

}  // namespace kessa
