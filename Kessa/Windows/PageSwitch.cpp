#include "Kessa/Windows/PageSwitch.h"

#include "Kessa/Windows/HomePage.h"

namespace kessa::PageSwitch {
namespace {

QWidget* emptyPage(const WindowSection& section) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromStdString("emptyPage." + section.rawValue()));
    return page;
}

}  // namespace

QWidget* page(const PageContext& context) {
    const WindowSection section = context.navigation.section();
    switch (section) {
        case WindowSection::home:
            return new HomePage(context.model, context.navigation);
        case WindowSection::meetings:
        case WindowSection::modes:
        case WindowSection::vocabulary:
        case WindowSection::configuration:
        case WindowSection::sound:
        case WindowSection::models:
        case WindowSection::history:
            break;
    }
    return emptyPage(section);
}

bool showsMicrophone(const WindowNavigation& navigation) {
    if (navigation.advancedSettings()) return false;
    const WindowSection section = navigation.section();
    return section == WindowSection::home || section == WindowSection::configuration ||
           section == WindowSection::sound;
}

}  // namespace kessa::PageSwitch
