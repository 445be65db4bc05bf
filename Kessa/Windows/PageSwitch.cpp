#include "Kessa/Windows/PageSwitch.h"

#include "Kessa/Windows/ConfigurationPage.h"
#include "Kessa/Windows/HistoryPage.h"
#include "Kessa/Windows/HomePage.h"
#include "Kessa/Windows/MeetingsPage.h"
#include "Kessa/Windows/ModelsPage.h"
#include "Kessa/Windows/ModesPage.h"
#include "Kessa/Windows/SoundPage.h"
#include "Kessa/Windows/UpdateSwitches.h"
#include "Kessa/Windows/VocabularyPage.h"

namespace kessa::PageSwitch {
namespace {

QWidget* emptyPage(const WindowSection& section) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromStdString("emptyPage." + section.rawValue()));
    return page;
}

QWidget* configurationPage(const PageContext& context) {
    WindowNavigation* navigation = &context.navigation;
    ConfigurationPage::Navigation halves{[navigation] { return navigation->advancedSettings(); },
                                         [navigation](bool on) { navigation->setAdvancedSettings(on); }};
    // The page owns its view of the update controller; a build without one shows the version only.
    auto* switches = new ControllerUpdateSwitches(context.actions.updates);
    auto* page = new ConfigurationPage(context.model, std::move(halves), switches);
    switches->setParent(page);
    return page;
}

QWidget* modelsPage(const PageContext& context) {
    ModelsPage::Actions actions{context.actions.installModels, context.actions.engineStatus,
                                context.actions.models, context.actions.recogniser};
    return new ModelsPage(context.model, std::move(actions));
}

QWidget* meetingsPage(const PageContext& context) {
    const auto languages = [recogniser = context.actions.recogniserLanguages] {
        return MeetingLanguages::choices(recogniser ? recogniser() : std::vector<std::string>{});
    };
    auto* page = new MeetingsPage(context.model, *context.actions.meetings, context.actions.openMeeting,
                                  context.actions.closeMeeting, languages());
    // The neural model's languages are known only once it has loaded, often after the page is built.
    if (context.actions.whenEnginesChange)
        context.actions.whenEnginesChange(page, [page, languages] { page->setLanguages(languages()); });
    return page;
}

}  // namespace

QWidget* page(const PageContext& context) {
    const WindowSection section = context.navigation.section();
    switch (section) {
        case WindowSection::home:
            return new HomePage(context.model, context.navigation);
        case WindowSection::meetings:
            // Without a recorder (the meeting database did not open) the section shows nothing.
            if (!context.actions.meetings) break;
            return meetingsPage(context);
        case WindowSection::modes:
            return new ModesPage(context.model, context.navigation, context.actions.runningApps);
        case WindowSection::vocabulary:
            return new VocabularyPage(context.model);
        case WindowSection::sound:
            return new SoundPage(context.model, context.actions.previewSound);
        case WindowSection::configuration:
            return configurationPage(context);
        case WindowSection::models:
            return modelsPage(context);
        case WindowSection::history:
            return new HistoryPage(context.model, context.navigation, context.actions);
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
