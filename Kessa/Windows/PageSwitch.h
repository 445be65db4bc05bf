// Which page each section of the main window shows, and with what. Meetings without a recorder shows
// an empty page area under its title. The main view builds a page anew whenever its page identity
// (section, edited mode, advanced settings) changes and keeps it otherwise.
#pragma once

#include <QWidget>

#include "Kessa/Windows/WindowActions.h"
#include "Kessa/Windows/WindowNavigation.h"

namespace kessa {

class KessaModel;

struct PageContext {
    KessaModel& model;
    WindowNavigation& navigation;
    const WindowActions& actions;
};

namespace PageSwitch {

// The page of the navigation's section, owned by the caller; never null.
QWidget* page(const PageContext& context);

// The header carries the microphone button on Home, Configuration's main settings and Sound.
bool showsMicrophone(const WindowNavigation& navigation);

}  // namespace PageSwitch

}  // namespace kessa
