#include "Kessa/Windows/HomePage.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "Kessa/Design/DashedLine.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/SphereView.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/Platform/Opener.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/EmptyStateView.h"
#include "Kessa/Window/Orlet/MetricText.h"
#include "Kessa/Window/Orlet/OrletBackground.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/LocaleText.h"
#include "Kessa/Windows/PageParts.h"
#include "Kessa/Windows/ProblemRow.h"
#include "Kessa/Windows/RecordingLine.h"
#include "Kessa/Windows/WindowNavigation.h"
#include "Kessa/Windows/WindowPalette.h"
#include "KessaCore/Base/Log.h"

namespace kessa {
namespace {

// A flat button drawing nothing but its children: the period menu, the share button, "See all".
QToolButton* plainMenuButton(QMenu* menu) {
    auto* button = new QToolButton;
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setMenu(menu);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        "QToolButton { border: none; background: transparent; padding: 0; }"
        "QToolButton::menu-indicator { image: none; width: 0; }");
    return button;
}

}  // namespace

HomePage::HomePage(KessaModel& model, WindowNavigation& navigation, QWidget* parent)
    : QWidget(parent), model_(model), navigation_(navigation) {
    useWindowPalette(*this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(22);

    // The statistics card.
    auto* card = new QWidget;
    auto* cardStack = new QVBoxLayout(card);
    cardStack->setContentsMargins(16, 14, 16, 14);
    cardStack->setSpacing(12);
    auto* top = new QHBoxLayout;
    auto* periodMenu = new QMenu(this);
    useWindowPalette(*periodMenu);
    periodMenu->addAction("This week", this, [this] { setAllTime(false); });
    periodMenu->addAction("All time", this, [this] { setAllTime(true); });
    period_ = plainMenuButton(periodMenu);
    period_->setObjectName("period");
    auto* periodRow = new QHBoxLayout(period_);
    periodRow->setContentsMargins(0, 0, 0, 0);
    periodRow->setSpacing(4);
    periodLabel_ = new MonoLabel("All time", 10.5);
    periodLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    periodRow->addWidget(periodLabel_);
    auto* chevron = new SymbolIcon("chevron.up.chevron.down", Theme::Ink::secondary(), 8);
    periodRow->addWidget(chevron);
    period_->setFixedSize(periodRow->sizeHint());
    top->addWidget(period_);
    top->addStretch();
    shareMenu_ = new QMenu(this);
    useWindowPalette(*shareMenu_);
    shareMenu_->addAction("Copy", this,
                          [this] { QGuiApplication::clipboard()->setText(sharedText(stats_, allTime_)); });
    shareMenu_->addAction("Email…", this, &HomePage::email);
    QToolButton* share = plainMenuButton(shareMenu_);
    share->setObjectName("share");
    share->setToolTip("Share");
    share->setAccessibleName("Share");
    auto* shareRow = new QHBoxLayout(share);
    shareRow->setContentsMargins(0, 0, 0, 0);
    shareRow->addWidget(new SymbolIcon("square.and.arrow.up", Theme::Ink::secondary(), 12));
    share->setFixedSize(16, 16);
    top->addWidget(share);
    cardStack->addLayout(top);

    auto* area = new QWidget;
    area->setFixedHeight(kFigureAreaHeight);
    auto* layers = new QGridLayout(area);
    layers->setContentsMargins(0, 0, 0, 0);
    auto* dashes = new DashedLine(true);
    layers->addWidget(dashes, 0, 0, Qt::AlignHCenter);
    auto* front = new QWidget;
    auto* figuresRow = new QHBoxLayout(front);
    figuresRow->setContentsMargins(0, 0, 0, 0);
    figuresRow->setSpacing(22);
    auto* left = new QVBoxLayout;
    left->setSpacing(14);
    left->addStretch();
    left->addWidget(figure(0, Qt::AlignRight), 0, Qt::AlignRight);
    left->addWidget(figure(1, Qt::AlignRight), 0, Qt::AlignRight);
    left->addStretch();
    figuresRow->addLayout(left, 1);
    auto* sphere = new SphereView;
    sphere->setFixedSize(kSphereSide, kSphereSide);
    figuresRow->addWidget(sphere);
    auto* right = new QVBoxLayout;
    right->setSpacing(14);
    right->addStretch();
    right->addWidget(figure(2, Qt::AlignLeft), 0, Qt::AlignLeft);
    right->addWidget(figure(3, Qt::AlignLeft), 0, Qt::AlignLeft);
    right->addStretch();
    figuresRow->addLayout(right, 1);
    layers->addWidget(front, 0, 0);
    cardStack->addWidget(area);
    statsCard_ = orletGroup(card, 18);
    statsCard_->setObjectName("statsCard");
    page->addWidget(statsCard_);

    // The recent recordings.
    auto* section = new QVBoxLayout;
    section->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(2, 0, 2, 0);
    header->addWidget(new MonoLabel("Recent recordings", 10.5));
    header->addStretch();
    auto* seeAll = new QPushButton("See all");
    seeAll->setFlat(true);
    seeAll->setCursor(Qt::PointingHandCursor);
    seeAll->setFont(Design::satoshi(12, Design::Weight::medium));
    seeAll->setStyleSheet("QPushButton { border: none; background: transparent; padding: 0; }");
    setInk(*seeAll, Theme::Ink::primary());
    connect(seeAll, &QPushButton::clicked, this, [this] {
        navigation_.go(WindowSection::history);
        model_.reloadHistory();
    });
    seeAll_ = seeAll;
    header->addWidget(seeAll);
    section->addLayout(header);
    recent_ = new QWidget;
    recent_->setObjectName("recent");
    auto* list = new QVBoxLayout(recent_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    section->addWidget(recent_);
    page->addLayout(section);

    connect(&model_, &KessaModel::historyRevisionChanged, this, [this] {
        computeStats();
        showRecent();
    });
    weekClock_.setInterval(kWeekRefreshMs);
    connect(&weekClock_, &QTimer::timeout, this, &HomePage::computeStats);
    computeStats();
    showRecent();
}

QWidget* HomePage::figure(int index, Qt::Alignment alignment) {
    auto* box = new QWidget;
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, Theme::Window::group());
    box->setPalette(palette);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(6, 0, 6, 0);
    stack->setSpacing(2);
    auto* value = new MetricLabel;
    value->setColor(Theme::Ink::primary());
    stack->addWidget(value, 0, alignment);
    QLabel* label = plainLabel({}, Theme::Font::caption(), Theme::Ink::secondary(), nullptr);
    stack->addWidget(label, 0, alignment);
    values_.resize(4, nullptr);
    labels_.resize(4, nullptr);
    values_[index] = value;
    labels_[index] = label;
    return box;
}

void HomePage::setAllTime(bool allTime) {
    if (allTime_ == allTime) return;
    allTime_ = allTime;
    periodLabel_->setCaption(allTime ? "All time" : "This week");
    period_->setFixedSize(period_->layout()->sizeHint());
    computeStats();
}

void HomePage::computeStats() {
    stats_ = stats(model_.recordings(), allTime_, std::chrono::system_clock::now());
    // The week's figures age only where they are seen; showing the page counts them afresh.
    if (allTime_ || !isVisible()) {
        weekClock_.stop();
    } else if (!weekClock_.isActive()) {
        weekClock_.start();
    }
    showFigures();
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    computeStats();
}

void HomePage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    weekClock_.stop();
}

void HomePage::showFigures() {
    const std::vector<Figure> shown = figures(stats_, allTime_);
    for (size_t i = 0; i < shown.size(); ++i) {
        values_[i]->setText(shown[i].value);
        labels_[i]->setText(shown[i].label);
    }
}

void HomePage::showRecent() {
    QLayout* list = recent_->layout();
    clearLayout(*list);
    const auto& recordings = model_.recordings();
    if (recordings.empty()) {
        list->addWidget(new EmptyStateView("waveform", Theme::Tile::orange(), "Nothing dictated yet",
                                           "Hold the dictation key in any text field, speak, then let go."));
        return;
    }
    const size_t count = std::min<size_t>(recordings.size(), kRecentCount);
    for (size_t i = 0; i < count; ++i) {
        auto* content = new QWidget;
        auto* margins = new QVBoxLayout(content);
        margins->setContentsMargins(16, 13, 16, 13);
        margins->addWidget(new RecordingLine(recordings[i]));
        list->addWidget(orletGroup(content, 18));
    }
}

void HomePage::email() {
    try {
        Opener::open(Opener::mailAddress(sharedText(stats_, allTime_).toStdString()));
    } catch (const std::exception& error) {
        log(std::string("The share mail could not be opened: ") + error.what());
    }
}

DictationStats HomePage::stats(const std::vector<RecordingMeta>& recordings, bool allTime,
                               std::chrono::system_clock::time_point now) {
    std::optional<RecordingMeta::Date> since;
    if (!allTime) since = LocaleText::daysBefore(now, 7);
    return DictationStats::compute(recordings, since);
}

std::vector<HomePage::Figure> HomePage::figures(const DictationStats& stats, bool allTime) {
    return {
        {QString::number(stats.averageSpeed) + " WPM", "Average speed"},
        {QString::fromStdString(LocaleText::groupedInteger(stats.words)), "Words"},
        {QString::number(stats.appsUsed), "Apps used"},
        {duration(stats.minutesSaved), allTime ? "Saved all time" : "Saved this week"},
    };
}

QString HomePage::sharedText(const DictationStats& stats, bool allTime) {
    QStringList lines;
    for (const Figure& figure : figures(stats, allTime)) lines << figure.label + ": " + figure.value;
    return lines.join('\n');
}

QString HomePage::duration(std::int64_t minutes) {
    if (minutes < 60) return QString::number(std::max<std::int64_t>(0, minutes)) + " min";
    const std::int64_t hours = minutes / 60;
    return QString::number(hours) + (hours == 1 ? " hour" : " hours");
}

}  // namespace kessa
