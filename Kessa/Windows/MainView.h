// The whole content of the main window, 760 × 500: the sidebar of sections, and a column with the
// header (Back, title or search, the section's actions) over the page's scroll area and the problem
// bar. It keeps no state of its own: it redraws from the model and the navigation and answers clicks
// by changing them. The page is rebuilt exactly when `pageID` changes; the header only when what it
// shows changes, so the mode-name field keeps its cursor while the user types.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Windows/RecordingDetails.h"
#include "Kessa/Windows/WindowActions.h"
#include "Kessa/Windows/WindowNavigation.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kessa {

class KessaModel;
class ProblemRow;

// One section's row in the sidebar; checked while its section is shown.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kHeight = 35;
    static constexpr qreal kCornerRadius = 12;

    SidebarRow(WindowSection section, QWidget* parent = nullptr);
    WindowSection section() const { return section_; }
    void setCurrent(bool current);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}  // the navigation decides what is current

  private:
    WindowSection section_;
    QWidget* title_;
    QWidget* node_;
};

class MainView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 500;
    static constexpr int kSidebarWidth = 185;
    static constexpr int kHeaderHeight = 52;
    static constexpr int kPageMaxWidth = 640;

    MainView(KessaModel& model, WindowNavigation& navigation, WindowActions actions,
             QWidget* parent = nullptr);

    std::vector<std::vector<WindowSection>> sidebarGroups() const;
    // What Back does here, or nothing when there is no Back button.
    std::optional<std::function<void()>> back() const;
    std::string pageID() const;
    std::optional<RecordingMeta> detailsMeta() const;

    // The parts, for the window and its tests.
    SidebarRow* sidebarRow(WindowSection section) const;
    QWidget* header() const { return header_; }
    QWidget* titleView() const { return titleView_; }
    QWidget* trailingActions() const { return trailing_; }
    QWidget* page() const { return page_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Null while there is no problem.
    ProblemRow* problemBar() const;
    // The mode-name field of the mode editor's title, else null.
    QLineEdit* modeNameField() const { return modeName_; }
    // The line beside the name field while it is blank; null outside the mode editor.
    QLabel* modeNameNeeded() const { return modeNameNeeded_; }
    const WindowActions& actions() const { return actions_; }
    // The details overlay over the History page: null while no recording's details are shown.
    RecordingDetails* detailsPanel() const { return details_; }
    QWidget* scrim() const { return scrim_; }

  private:
    void refresh();
    void refreshSidebar();
    void refreshHeader();
    void refreshPage();
    void refreshProblem();
    void refreshDetails();
    void choose(WindowSection section);
    QWidget* buildTitleView();
    QWidget* buildTrailingActions();
    const Mode* editedMode() const;
    std::string headerKey() const;

    KessaModel& model_;
    WindowNavigation& navigation_;
    WindowActions actions_;

    std::vector<SidebarRow*> rows_;
    QWidget* historySpacer_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* titleView_ = nullptr;
    QWidget* trailing_ = nullptr;
    QLineEdit* modeName_ = nullptr;
    QLabel* modeNameNeeded_ = nullptr;
    std::optional<std::string> shownHeader_;
    QScrollArea* scroll_ = nullptr;
    QWidget* pageHolder_ = nullptr;
    QPointer<QWidget> page_;
    std::optional<std::string> shownPage_;
    ProblemRow* problem_ = nullptr;
    QWidget* problemHolder_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* scrim_ = nullptr;
    QPointer<RecordingDetails> details_;
    std::optional<std::string> shownDetails_;
};

}  // namespace kessa
