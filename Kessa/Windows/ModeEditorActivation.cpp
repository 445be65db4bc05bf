// The mode editor's activation row: the apps and sites that turn the mode on, the menu that adds
// them and the prompt for a site.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Windows/ModeEditor.h"
#include "Kessa/Windows/ModeEditorParts.h"
#include "Kessa/Windows/PageParts.h"

namespace kessa {

using namespace ModeEditorParts;

namespace {

void eraseAll(std::vector<std::string>& list, const std::string& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

std::vector<std::string> ModeEditor::runningApps() const {
    std::set<std::string> names;
    if (running_) {
        for (const RunningApp& app : running_()) {
            if (!app.name.empty()) names.insert(app.name);
        }
    }
    // std::string compares bytes, which for UTF-8 is code-point order.
    return {names.begin(), names.end()};
}

void ModeEditor::addSite(const QString& text) {
    const std::string site = text.toStdString();
    const auto first = site.find_first_not_of(" \t");
    if (first == std::string::npos) return;
    const std::string trimmed = site.substr(first, site.find_last_not_of(" \t") - first + 1);
    if (std::find(mode_.activationSites.begin(), mode_.activationSites.end(), trimmed) !=
        mode_.activationSites.end())
        return;
    change([&](Mode& mode) { mode.activationSites.push_back(trimmed); });
}

void ModeEditor::openSitePrompt() {
    if (sitePrompt_) return;
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("addSitePrompt"));
    dialog->setWindowTitle(QStringLiteral("Add a site"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Add a site"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(
        new QLabel(QStringLiteral("The mode turns on when the front browser tab is on this site.")));
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("example.com"));
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    QPushButton* add = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    add->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, this, [this, field] { addSite(field->text()); });
    sitePrompt_ = dialog;
    connect(dialog, &QObject::destroyed, this, [this] { sitePrompt_ = nullptr; });
    dialog->open();
}

void ModeEditor::addApp(const std::string& name) {
    if (std::find(mode_.activationApps.begin(), mode_.activationApps.end(), name) !=
        mode_.activationApps.end())
        return;
    change([&](Mode& mode) { mode.activationApps.push_back(name); });
}

void ModeEditor::removeApp(const std::string& name) {
    change([&](Mode& mode) { eraseAll(mode.activationApps, name); });
}

void ModeEditor::removeSite(const std::string& site) {
    change([&](Mode& mode) { eraseAll(mode.activationSites, site); });
}

void ModeEditor::syncActivation() {
    if (activationBuilt_ && shownApps_ == mode_.activationApps && shownSites_ == mode_.activationSites)
        return;
    activationBuilt_ = true;
    shownApps_ = mode_.activationApps;
    shownSites_ = mode_.activationSites;
    activationRow_->removeWidget(addMenu_);
    clearLayout(*activationRow_);
    auto removeMenu = [this](QWidget* owner, const std::string& value, bool app) {
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(
            owner, &QWidget::customContextMenuRequested, this, [this, owner, value, app](const QPoint& at) {
                QMenu menu;
                QAction* remove = menu.addAction(QStringLiteral("Remove ") + qt(value).replace("&", "&&"));
                if (menu.exec(owner->mapToGlobal(at)) != remove) return;
                if (app) {
                    removeApp(value);
                } else {
                    removeSite(value);
                }
            });
    };
    for (const std::string& name : mode_.activationApps) {
        auto* icon = new AppIconView(qt(name), 20, running_);
        removeMenu(icon, name, true);
        activationRow_->addWidget(icon);
    }
    for (const std::string& site : mode_.activationSites) {
        auto* pill = new Pill(-1, QMargins(6, 3, 6, 3), 0);
        pill->setObjectName(QStringLiteral("siteChip"));
        pill->row()->addWidget(plainLabel(qt(site), Design::satoshi(11, Design::Weight::regular),
                                          Theme::Ink::primary(), nullptr));
        removeMenu(pill, site, false);
        activationRow_->addWidget(pill);
    }
    activationRow_->addWidget(addMenu_);
}

}  // namespace kessa
