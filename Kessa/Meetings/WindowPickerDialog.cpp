#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kessa/Meetings/WindowPicker.h"
#include "Kessa/Platform/AppNames.h"
#include "Kessa/Platform/FrontWindow.h"

namespace kessa {
namespace {

class WindowPickerDialog final : public WindowPicker {
  public:
    explicit WindowPickerDialog(AppNames* names) : names_(names) {}
    ~WindowPickerDialog() override { close(); }

    void show(std::vector<ClientWindow> windows, Done done) override {
        close();
        auto* dialog = new QDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QObject::tr("Record a Meeting Window"));
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(new QLabel(QObject::tr("Pick the window that shows the meeting."), dialog));
        auto* list = new QListWidget(dialog);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        for (const ClientWindow& window : windows) {
            // Named as the meeting will be.
            std::string app = applicationName(window.desktopID, window.windowClass).value_or("");
            if (app.empty() && names_ != nullptr && window.appID) app = names_->name(*window.appID).value_or("");
            if (app.empty()) app = window.appID.value_or("");
            const QString title =
                window.title.empty() ? QObject::tr("Untitled window") : QString::fromStdString(window.title);
            auto* item = new QListWidgetItem(
                app.empty() ? title : title + QStringLiteral(" — ") + QString::fromStdString(app), list);
            item->setData(Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(window.windowID)));
        }
        layout->addWidget(list);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
        buttons->button(QDialogButtonBox::Ok)->setText(QObject::tr("Record"));
        buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
        layout->addWidget(buttons);
        QObject::connect(list, &QListWidget::itemSelectionChanged, buttons, [list, buttons] {
            buttons->button(QDialogButtonBox::Ok)->setEnabled(!list->selectedItems().isEmpty());
        });
        QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        auto shared = std::make_shared<Done>(std::move(done));
        done_ = shared;
        QObject::connect(dialog, &QDialog::finished, dialog, [this, list, windows, shared](int result) {
            // A dialog closed by close() has no one to tell.
            if (!*shared) return;
            Done call = std::move(*shared);
            *shared = nullptr;
            dialog_ = nullptr;
            std::optional<ClientWindow> picked;
            if (result == QDialog::Accepted && !list->selectedItems().isEmpty()) {
                const auto id =
                    static_cast<uint32_t>(list->selectedItems().front()->data(Qt::UserRole).toULongLong());
                for (const ClientWindow& window : windows) {
                    if (window.windowID == id) picked = window;
                }
            }
            call(std::move(picked));
        });
        dialog_ = dialog;
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }

    void close() override {
        if (auto shared = done_.lock()) *shared = nullptr;
        done_.reset();
        if (dialog_) dialog_->close();
        dialog_ = nullptr;
    }

  private:
    AppNames* names_;
    QPointer<QDialog> dialog_;
    std::weak_ptr<Done> done_;
};

}  // namespace

std::unique_ptr<WindowPicker> makeWindowPickerDialog(AppNames* names) {
    return std::make_unique<WindowPickerDialog>(names);
}

}  // namespace kessa
