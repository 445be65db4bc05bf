// The Home section: the statistics card (four figures over the last seven days or all time, with a
// period menu and a share menu) over the five newest dictations. The figures are computed when the
// history changes, when the period changes and once a minute for the rolling week; never per paint.
#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <utility>
#include <vector>

#include "KessaCore/History/DictationStats.h"

class QAbstractButton;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace kessa {

class KessaModel;
class MetricLabel;
class MonoLabel;
class WindowNavigation;

class HomePage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRecentCount = 5;
    static constexpr int kFigureAreaHeight = 140;
    static constexpr int kSphereSide = 118;
    static constexpr int kWeekRefreshMs = 60'000;

    struct Figure {
        QString value;
        QString label;
    };

    HomePage(KessaModel& model, WindowNavigation& navigation, QWidget* parent = nullptr);

    bool allTime() const { return allTime_; }
    void setAllTime(bool allTime);
    // The figures of the chosen period as last computed.
    const DictationStats& stats() const { return stats_; }

    // The figures of the period ending at `now`: the rolling seven calendar days, or everything.
    static DictationStats stats(const std::vector<RecordingMeta>& recordings, bool allTime,
                                std::chrono::system_clock::time_point now);
    static std::vector<Figure> figures(const DictationStats& stats, bool allTime);
    // One line per figure, "label: value", joined by line feeds.
    static QString sharedText(const DictationStats& stats, bool allTime);
    static QString duration(std::int64_t minutes);

    QWidget* statsCard() const { return statsCard_; }
    QToolButton* periodButton() const { return period_; }
    QMenu* shareMenu() const { return shareMenu_; }
    QWidget* recentList() const { return recent_; }
    QAbstractButton* seeAllButton() const { return seeAll_; }
    // The four value labels, in figure order.
    const std::vector<MetricLabel*>& values() const { return values_; }
    const std::vector<QLabel*>& labels() const { return labels_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void computeStats();
    void showFigures();
    void showRecent();
    void email();
    QWidget* figure(int index, Qt::Alignment alignment);

    KessaModel& model_;
    WindowNavigation& navigation_;
    bool allTime_ = true;
    DictationStats stats_;
    QTimer weekClock_;
    QWidget* statsCard_ = nullptr;
    QToolButton* period_ = nullptr;
    MonoLabel* periodLabel_ = nullptr;
    QMenu* shareMenu_ = nullptr;
    QWidget* recent_ = nullptr;
    QAbstractButton* seeAll_ = nullptr;
    std::vector<MetricLabel*> values_;
    std::vector<QLabel*> labels_;
};

}  // namespace kessa
