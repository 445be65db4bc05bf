#include "Kessa/Window/Orlet/SearchField.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Window/Orlet/OrletBackground.h"

namespace kessa {

namespace {

constexpr qreal kSymbolSize = 12;

class SymbolView : public QWidget {
public:
    SymbolView(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(painter, symbol_, QRectF(rect()), kSymbolSize, Theme::Ink::tertiary());
    }

private:
    QString symbol_;
};

class ClearButton : public QAbstractButton {
public:
    explicit ClearButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(14, 14);
        setCursor(Qt::ArrowCursor);
        setAccessibleName(SearchField::tr("Clear"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(painter, QStringLiteral("xmark.circle.fill"), QRectF(rect()), kSymbolSize,
                      Theme::Ink::tertiary());
    }
};

}  // namespace

SearchField::SearchField(const QString& placeholder, const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QWidget;
    auto* items = new QHBoxLayout(row);
    items->setContentsMargins(10, 0, 10, 0);
    items->setSpacing(6);
    items->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), row), 0, Qt::AlignVCenter);

    edit_ = new QLineEdit(text, row);
    edit_->setFrame(false);
    edit_->setPlaceholderText(placeholder);
    edit_->setFont(Design::satoshi(13, Design::Weight::regular));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    setInk(*edit_, Theme::Ink::primary());
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText, Theme::Ink::tertiary());
    edit_->setPalette(palette);
    edit_->setAutoFillBackground(false);
    items->addWidget(edit_, 1, Qt::AlignVCenter);

    clear_ = new ClearButton(row);
    items->addWidget(clear_, 0, Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(orletInset(row, kCornerRadius));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& edited) {
        followText();
        emit textChanged(edited);
    });
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        edit_->clear();
        followText();
        emit textChanged(QString());
    });
    followText();
}

QString SearchField::text() const { return edit_->text(); }

void SearchField::setText(const QString& text) {
    if (text == edit_->text()) return;
    edit_->setText(text);
    followText();
}

void SearchField::followText() { clear_->setVisible(!edit_->text().isEmpty()); }

}  // namespace kessa
