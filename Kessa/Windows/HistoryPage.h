// The History section's page: every saved dictation grouped by day, newest first, filtered by the
// header's search. One card opens at a time; a selection mode deletes several at once. The list is a
// list view over day headers and recordings whose closed cards are painted, so ten thousand
// recordings cost no widgets; the one open card is a real widget on its row. The page writes no
// files: deleting goes through the model, processing again through the window actions.
#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Kessa/Windows/RecordingCard.h"
#include "Kessa/Windows/WindowActions.h"
#include "KessaCore/History/HistoryIndex.h"
#include "KessaCore/History/HistoryView.h"

class QLabel;
class QListView;
class QPushButton;
class QShortcut;

namespace kessa {

class Clipboard;
class EmptyStateView;
class KessaModel;
class RecordingPlayer;
class WindowNavigation;

class HistoryPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kItemSpacing = 8;
    static constexpr int kLaterDayPadding = 14;

    // The day groups of the model's history for a query, computed once per history revision, query
    // and day; titles are those of the moment `now`.
    class Grouping {
      public:
        const std::vector<HistoryView::Day>& days(const KessaModel& model, const std::string& query,
                                                  RecordingMeta::Date today, RecordingMeta::Date now);
        const auto& made() const { return made_; }
        const HistoryIndex& index() const { return index_; }
        // Takes an index built off the main thread; the days found stay the same, only faster.
        void adopt(HistoryIndex index) { index_ = std::move(index); }

      private:
        std::optional<std::tuple<std::int64_t, std::string, RecordingMeta::Date>> made_;
        std::vector<HistoryView::Day> days_;
        HistoryIndex index_;
    };

    HistoryPage(KessaModel& model, WindowNavigation& navigation, const WindowActions& actions,
                QWidget* parent = nullptr);
    ~HistoryPage() override;

    bool selecting() const { return selecting_; }
    const std::set<std::string>& selected() const { return selected_; }
    const std::optional<std::string>& expanded() const { return expanded_; }
    const std::set<std::string>& reprocessing() const { return reprocessing_; }
    RecordingPlayer& player() const { return *player_; }
    RecordingMeta::Date today() const { return today_; }
    const std::vector<HistoryView::Day>& days();

    void cardTapped(const std::string& id);
    void reprocess(const RecordingMeta& meta, const Mode& mode);
    void keepSelectionShown();
    // Deletes at once; ids whose deletion is still under way are not sent again, and a recording that
    // plays is stopped first.
    void remove(const std::set<std::string>& ids);
    void setSelecting(bool on);
    void selectAll();

    // The clock the day is read from; the system's unless a test sets another. checkDay() compares the
    // current day and the host's time zone with what the page holds and moves on when they changed.
    std::function<RecordingMeta::Date()> clock;
    void checkDay();

    // The parts, for the window and its tests.
    QListView* list() const { return list_; }
    QWidget* selectionBar() const { return bar_; }
    EmptyStateView* emptyState() const { return empty_; }
    RecordingCard* openCard() const { return openCard_; }
    QShortcut* escape() const { return escape_; }
    // The rectangle of a recording's card in the list's viewport, empty when it is not listed.
    QRect cardRect(const std::string& id) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Rows;
    class Delegate;
    friend class Delegate;

    void rebuild();
    void refreshBar();
    void refreshOpenCard();
    void fitList();
    void navigationChanged();
    void historyChanged();
    void indexHistory();
    RecordingCard::Actions cardActions(const RecordingMeta& meta);
    void copy(const std::string& text);
    void reveal(const RecordingMeta& meta);
    const RecordingMeta* find(const std::string& id) const;
    RecordingMeta::Date dayStart() const;

    KessaModel& model_;
    WindowNavigation& navigation_;
    const WindowActions& actions_;
    bool selecting_ = false;
    std::set<std::string> selected_;
    std::optional<std::string> expanded_;
    std::set<std::string> reprocessing_;
    std::set<std::string> deleting_;
    std::set<std::string> originals_;
    std::unique_ptr<RecordingPlayer> player_;
    Grouping grouping_;
    RecordingMeta::Date today_;
    std::string hostZone_;
    std::string shownQuery_;
    std::unique_ptr<Clipboard> clipboard_;

    QWidget* bar_ = nullptr;
    EmptyStateView* empty_ = nullptr;
    QWidget* emptyHolder_ = nullptr;
    QListView* list_ = nullptr;
    Rows* rows_ = nullptr;
    Delegate* delegate_ = nullptr;
    QPointer<RecordingCard> openCard_;
    QShortcut* escape_ = nullptr;
    std::shared_ptr<bool> alive_;
};

}  // namespace kessa
