// A window with every building block of the design, for looking at it by eye:
//   build/Kessa/kessa-design-gallery [--picture <file.png>]
// With --picture it saves the window after a moment and quits (works on the offscreen platform).
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "Kessa/Design/DashedLine.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/DesignNode.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/Waveform.h"
#include "Kessa/Window/Orlet/ChoiceCard.h"
#include "Kessa/Window/Orlet/EmptyStateView.h"
#include "Kessa/Window/Orlet/KeyChips.h"
#include "Kessa/Window/Orlet/MetricText.h"
#include "Kessa/Window/Orlet/OrletDivider.h"
#include "Kessa/Window/Orlet/OrletRow.h"
#include "Kessa/Window/Orlet/OrletSection.h"
#include "Kessa/Window/Orlet/RemoveButton.h"
#include "Kessa/Window/Orlet/RoundIconButton.h"
#include "Kessa/Window/Orlet/SearchField.h"
#include "Kessa/Window/Orlet/StatusCapsule.h"
#include "Kessa/Window/Orlet/SymbolTile.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

using namespace kessa;

namespace {

QWidget* row(std::initializer_list<QWidget*> widgets) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return holder;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Design::registerFonts();
    QApplication::setWindowIcon(QIcon(Theme::mark()));

    auto meter = std::make_shared<LevelMeter>();
    QTimer microphone;
    int tick = 0;
    QObject::connect(&microphone, &QTimer::timeout, [&] {
        const double speech = std::abs(std::sin(tick * 0.21)) * std::abs(std::sin(tick * 0.047));
        meter->push(std::vector<float>{static_cast<float>(speech)});
        ++tick;
    });
    microphone.start(25);

    auto* page = new QWidget;
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Theme::Window::ground());
    page->setPalette(palette);
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(24);

    auto* title = new QLabel(QStringLiteral("Design gallery"));
    title->setFont(Theme::Font::pageTitle());
    title->setStyleSheet(QStringLiteral("color: rgba(255,255,255,240)"));
    column->addWidget(title);

    column->addWidget(new OrletSection(
        QStringLiteral("Shortcuts"), QStringLiteral("Global keys work in every application."), true,
        new PillButton(QStringLiteral("Reset"), {false, true}),
        {new OrletRow(QStringLiteral("Push to talk"), QStringLiteral("Hold the key while you speak"),
                      std::nullopt, new KeyChips({QStringLiteral("Right Ctrl")})),
         new OrletDivider,
         new OrletRow(QStringLiteral("Cancel"), std::nullopt, QStringLiteral("Stops without pasting."),
                      new KeyChips({QStringLiteral("Esc")})),
         new OrletDivider,
         new OrletRow(QStringLiteral("Status"), std::nullopt, std::nullopt,
                      new StatusCapsule(Theme::Tint::done(), QStringLiteral("Ready")))}));

    column->addWidget(new OrletSection(
        QStringLiteral("Controls"), std::nullopt, false,
        {row({new PillButton(QStringLiteral("Continue"), {true, false}), new PillButton(QStringLiteral("Later")),
              new PillButton(QStringLiteral("Small"), {true, true}), new RoundIconButton(QStringLiteral("gearshape"),
              QStringLiteral("Settings"), [] {}), new RemoveButton([] {}),
              new SymbolTile(QStringLiteral("mic"), Theme::Tile::blue(), 44), new DesignNode(8, true),
              new MonoLabel(QStringLiteral("caption")), new MetricLabel(QStringLiteral("1,204"))}),
         new SearchField(QStringLiteral("Search dictations")),
         row({new Waveform(meter, true), new Waveform(meter, false), new DashedLine(true),
              new DashedBracket(DashedBracket::Edge::leading), new DashedBracket(DashedBracket::Edge::trailing)})}));

    auto picture = [](QColor colour) {
        return [colour](QPainter& painter, const QSizeF& size) { painter.fillRect(QRectF(QPointF(), size), colour); };
    };
    column->addWidget(new OrletSection(
        QStringLiteral("Style"), std::nullopt, false,
        {row({new ChoiceCard(QStringLiteral("Classic"), true, [] {}, QSize(120, 76), picture(QColor(70, 80, 100))),
              new ChoiceCard(QStringLiteral("Mini"), false, [] {}, QSize(120, 76), picture(QColor(90, 70, 80)))})}));

    column->addWidget(new EmptyStateView(QStringLiteral("waveform"), Theme::Tile::graphite(),
                                         QStringLiteral("No dictations yet"),
                                         QStringLiteral("Hold your shortcut and speak; what you say appears here.")));
    column->addStretch(1);

    QScrollArea window;
    window.setWidget(page);
    window.setWidgetResizable(true);
    window.resize(760, 900);
    window.setWindowTitle(QStringLiteral("Kessa design gallery"));
    window.show();
    const QStringList arguments = QApplication::arguments();
    const qsizetype pictureAt = arguments.indexOf(QStringLiteral("--picture"));
    if (pictureAt >= 0 && pictureAt + 1 < arguments.size()) {
        QTimer::singleShot(1500, [&] {
            window.grab().save(arguments[pictureAt + 1]);
            application.quit();
        });
    }
    return application.exec();
}
