#include "Kessa/Windows/MicrophoneButton.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QWindow>

#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/MenuEntryName.h"
#include "Kessa/Windows/WindowPalette.h"

namespace kessa {
namespace {

// Reads on every show of the view it watches, and on every focus change to one of our windows.
class MicrophoneReading : public QObject {
  public:
    MicrophoneReading(QWidget& view, MicrophoneLister lister,
                      std::function<void(std::vector<AudioDevices::Input>)> into)
        : QObject(&view), lister_(std::move(lister)), into_(std::move(into)) {
        if (!lister_) lister_ = [] { return AudioDevices::inputs(); };
        view.installEventFilter(this);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (window) read();
        });
        if (view.isVisible()) read();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Show) read();
        return false;
    }

  private:
    void read() { into_(lister_()); }

    MicrophoneLister lister_;
    std::function<void(std::vector<AudioDevices::Input>)> into_;
};

}  // namespace

void readingMicrophones(QWidget& view, MicrophoneLister lister,
                        std::function<void(std::vector<AudioDevices::Input>)> into) {
    new MicrophoneReading(view, std::move(lister), std::move(into));
}

MicrophoneButton::MicrophoneButton(KessaModel& model, MicrophoneLister lister, QWidget* parent)
    : QToolButton(parent), model_(model), menu_(new QMenu(this)) {
    setFixedSize(kSize, kSize);
    useWindowPalette(*menu_);
    setToolTip("Microphone");
    setAccessibleName("Microphone");
    setCursor(Qt::PointingHandCursor);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &MicrophoneButton::fillMenu);
    readingMicrophones(*this, std::move(lister),
                       [this](std::vector<AudioDevices::Input> inputs) { microphones_ = std::move(inputs); });
    fillMenu();
}

QMenu* MicrophoneButton::choicesMenu() {
    fillMenu();
    return menu_;
}

void MicrophoneButton::fillMenu() {
    menu_->clear();
    const MicrophoneChoices choices = AudioDevices::choices(model_.settings().inputDeviceUID, microphones_);
    choice(choices.systemDefault);
    menu_->addSeparator();
    for (const MicrophoneChoices::Entry& entry : choices.microphones) choice(entry);
}

void MicrophoneButton::choice(const MicrophoneChoices::Entry& entry) {
    const QString title = QString::fromStdString(entry.title);
    QAction* action = menu_->addAction(title);
    if (entry.isChosen) {
        action->setIcon(QIcon(
            QPixmap::fromImage(Symbols::image("star.fill", Theme::Ink::primary(), 12, devicePixelRatioF()))));
        action->setIconVisibleInMenu(true);
        // Read out as chosen, since the star alone says nothing to a screen reader.
        setAccessibleMenuName(*action, title + ", chosen");
    }
    const std::optional<std::string> uid = entry.uid;
    connect(action, &QAction::triggered, this,
            [this, uid] { model_.update([&](Settings& settings) { settings.inputDeviceUID = uid; }); });
}

void MicrophoneButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::Window::headerButton());
    painter.drawEllipse(QRectF(rect()));
    Symbols::draw(painter, "laptopcomputer", QRectF(rect()), 12, Theme::Ink::primary());
}

}  // namespace kessa
