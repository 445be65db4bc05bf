#include "Kessa/Recorder/ModeSwitcherPanel.h"

#include <QScreen>

#include "Kessa/Dictation/ModeSwitcher.h"
#include "Kessa/Recorder/ModeSwitcherView.h"
#include "Kessa/Recorder/Overlay.h"

namespace kessa {

ModeSwitcherPanel::ModeSwitcherPanel(ModeSwitcher& switcher) : switcher_(switcher) {
    Overlay::configure(*this);
    setAccessibleName(QStringLiteral("Modes"));
}

void ModeSwitcherPanel::present() {
    delete view_;
    view_ = new ModeSwitcherView(switcher_, this);
    view_->adjustSize();
    const QSize size = view_->size();
    // No screen: the window keeps the frame it had.
    if (QScreen* screen = Overlay::mainScreen()) setGeometry(Overlay::topCentre(*screen, size));
    view_->setGeometry(0, 0, size.width(), size.height());
    view_->show();
    Overlay::fitShape(*this, view_->shape());
    Overlay::showFloating(*this);
}

void ModeSwitcherPanel::dismiss() {
    hide();
}

}  // namespace kessa
