#include <QFontMetrics>
#include <QIcon>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>

#include "Kessa/Design/Alert.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Meetings/WindowPicker.h"
#include "Kessa/Platform/AppNames.h"
#include "Kessa/Platform/FrontWindow.h"
#include "Kessa/Platform/WindowIcon.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {
namespace {

constexpr int kIconSide = 20;
constexpr int kRowHeight = 34;
// The list is as wide as its longest entry within these, and as tall as its rows up to the last.
constexpr int kLeastListWidth = 380;
constexpr int kMostListWidth = 600;
constexpr int kMostRowsShown = 8;

QIcon iconOf(const ClientWindow& window) {
    const QImage own = windowIcon(window.windowID, kIconSide);
    if (!own.isNull()) return QIcon(QPixmap::fromImage(own));
    for (const auto& name : {window.desktopID, window.appID}) {
        if (!name) continue;
        const QIcon themed = QIcon::fromTheme(QString::fromStdString(*name));
        if (!themed.isNull()) return themed;
    }
    return {};
}

QListWidget* windowList(const std::vector<ClientWindow>& windows, AppNames* names, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setIconSize(QSize(kIconSide, kIconSide));
    list->setUniformItemSizes(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setFont(Design::satoshi(13, Design::Weight::regular));
    list->setStyleSheet(
        QStringLiteral("QListWidget { background: %1; color: %3; border-radius: 10px; padding: 4px; }"
                       "QListWidget::item { padding: 0 6px; border-radius: 6px; }"
                       "QListWidget::item:selected { background: %2; color: %3; }")
            .arg(Theme::Window::group().name(QColor::HexArgb),
                 Theme::Window::selected().name(QColor::HexArgb),
                 Theme::Ink::primary().name(QColor::HexArgb)));
    int widest = 0;
    const QFontMetrics metrics(list->font());
    for (const ClientWindow& window : windows) {
        // Named as the meeting will be.
        std::string app = applicationName(window.desktopID, window.windowClass).value_or("");
        if (app.empty() && names != nullptr && window.appID) app = names->name(*window.appID).value_or("");
        if (app.empty()) app = window.appID.value_or("");
        const QString title =
            window.title.empty() ? QObject::tr("Untitled window") : QString::fromStdString(window.title);
        const QString text =
            app.empty() ? title : title + QStringLiteral(" — ") + QString::fromStdString(app);
        auto* item = new QListWidgetItem(iconOf(window), text, list);
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(window.windowID)));
        item->setSizeHint(QSize(0, kRowHeight));
        // An entry cut in the middle is still there whole.
        item->setToolTip(text);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    const int chrome = kIconSide + 8 + 2 * 6 + 2 * 4 + list->verticalScrollBar()->sizeHint().width() + 8;
    list->setFixedWidth(std::clamp(widest + chrome, kLeastListWidth, kMostListWidth));
    const int rows = std::clamp(static_cast<int>(windows.size()), 1, kMostRowsShown);
    list->setFixedHeight(rows * kRowHeight + 2 * 4 + 2);
    return list;
}

class WindowPickerDialog final : public WindowPicker {
  public:
    explicit WindowPickerDialog(AppNames* names) : names_(names) {}
    ~WindowPickerDialog() override { close(); }

    void show(std::vector<ClientWindow> windows, Done done) override {
        close();
        auto* dialog = new Alert;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QObject::tr("Record a Meeting Window"));
        dialog->setText(QObject::tr("Pick the window that shows the meeting."));
        dialog->setInformativeText(
            QObject::tr("Kessa keeps what the window shows while the meeting is recorded."));
        auto* list = windowList(windows, names_, dialog);
        dialog->setAccessory(list);
        dialog->addButton(QObject::tr("Cancel"), Alert::Role::reject);
        PillButton* record = dialog->addButton(QObject::tr("Record"), Alert::Role::accept);
        record->setEnabled(false);
        dialog->setDefaultButton(record);
        QObject::connect(list, &QListWidget::itemSelectionChanged, record,
                         [list, record] { record->setEnabled(!list->selectedItems().isEmpty()); });
        QObject::connect(list, &QListWidget::itemDoubleClicked, record, [record] { record->click(); });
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
