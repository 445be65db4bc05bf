#include "Kessa/Windows/MainView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Design/Design.h"
#include "Kessa/Design/DesignNode.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/State/BuildInfo.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/InfoButton.h"
#include "Kessa/Window/Orlet/RoundIconButton.h"
#include "Kessa/Window/Orlet/SearchField.h"
#include "Kessa/Window/Orlet/SymbolTile.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/MicrophoneButton.h"
#include "Kessa/Windows/PageParts.h"
#include "Kessa/Windows/PageSwitch.h"
#include "Kessa/Windows/ProblemRow.h"
#include "Kessa/Windows/RecordingDetails.h"
#include "Kessa/Windows/VocabularyPage.h"
#include "Kessa/Windows/WindowPalette.h"
#include "KessaCore/Model/AppIdentity.h"

namespace kessa {
namespace {

// A plain panel filled with one colour, optionally with a 1-point line along its trailing edge.
class Panel : public QWidget {
  public:
    Panel(QColor fill, std::optional<QColor> edge = std::nullopt, QWidget* parent = nullptr)
        : QWidget(parent), fill_(fill), edge_(edge) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), fill_);
        if (edge_) painter.fillRect(QRect(width() - 1, 0, 1, height()), *edge_);
    }

  private:
    QColor fill_;
    std::optional<QColor> edge_;
};

// A 1-point capsule outline drawn around whatever the widget holds.
class CapsuleOutline : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::Window::separator(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousCapsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

// The page scroll area: its viewport starts under the header, which lies over the inset.
class PageScrollArea : public QScrollArea {
  public:
    explicit PageScrollArea(QWidget* header) : header_(header) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A thin indicator over the page, as the design draws it, instead of the style's trough.
        verticalScrollBar()->setStyleSheet(
            "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
            "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 40); border-radius: 2px; "
            "min-height: 24px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
        setViewportMargins(0, MainView::kHeaderHeight, 0, 0);
        viewport()->setAutoFillBackground(false);
        header_->setParent(this);
        header_->raise();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        header_->setGeometry(0, 0, width(), MainView::kHeaderHeight);
    }

  private:
    QWidget* header_;
};

// The translucent header ground: the window ground at 0.92 over whatever scrolls beneath.
class HeaderBar : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor ground = Theme::Window::ground();
        ground.setAlphaF(0.92);
        painter.fillRect(rect(), ground);
    }
};

// Black at 14 % over the content column while details are shown; a click closes them.
class Scrim : public QWidget {
  public:
    explicit Scrim(std::function<void()> tapped, QWidget* parent)
        : QWidget(parent), tapped_(std::move(tapped)) {
        setObjectName("scrim");
        fade_.setStartValue(0.0);
        fade_.setEndValue(0.14);
        Theme::Motion::spring().applyTo(fade_);
        connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            alpha_ = value.toReal();
            update();
        });
    }
    void fadeIn() {
        alpha_ = 0;
        fade_.start();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, alpha_));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && tapped_) tapped_();
    }

  private:
    std::function<void()> tapped_;
    QVariantAnimation fade_;
    qreal alpha_ = 0.14;
};

QWidget* footer() {
    auto* outline = new CapsuleOutline;
    outline->setFixedHeight(37);
    auto* row = new QHBoxLayout(outline);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(7);
    row->addStretch();
    auto* mark = new QLabel;
    mark->setFixedSize(18, 18);
    mark->setScaledContents(true);
    mark->setPixmap(Theme::mark());
    row->addWidget(mark);
    row->addWidget(plainLabel(QString::fromStdString(AppIdentity::current().displayName()),
                              Design::satoshi(15, Design::Weight::medium), Theme::Ink::primary(), nullptr));
    auto* version = new CapsuleOutline;
    version->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* versionRow = new QHBoxLayout(version);
    versionRow->setContentsMargins(6, 2, 6, 2);
    QLabel* versionText = plainLabel(QString::fromStdString(BuildInfo::versionLabel()), Design::mono(9.5),
                                     Theme::Ink::secondary(), nullptr);
    versionText->setObjectName("version");
    versionRow->addWidget(versionText);
    row->addWidget(version, 0, Qt::AlignVCenter);
    row->addStretch();
    return outline;
}

}  // namespace

SidebarRow::SidebarRow(WindowSection section, QWidget* parent) : QAbstractButton(parent), section_(section) {
    setCheckable(true);
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(section.title());
    setText(section.title());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(9);
    auto* tile = new SymbolTile(section.symbol(), section.color(), 22);
    row->addWidget(tile);
    title_ = plainLabel(section.title(), Theme::Font::sidebar(), Theme::Ink::secondary(), nullptr);
    row->addWidget(title_);
    row->addStretch();
    node_ = new DesignNode(6);
    node_->hide();
    row->addWidget(node_);
    for (QWidget* child : {static_cast<QWidget*>(tile), title_, node_}) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void SidebarRow::setCurrent(bool current) {
    setChecked(current);
    setInk(*title_, current ? Theme::Ink::primary() : Theme::Ink::secondary());
    node_->setVisible(current);
    update();
}

void SidebarRow::paintEvent(QPaintEvent*) {
    if (!isChecked()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::Window::selected());
    painter.drawPath(continuousRoundedRect(QRectF(rect()), kCornerRadius));
}

MainView::MainView(KessaModel& model, WindowNavigation& navigation, WindowActions actions, QWidget* parent)
    : QWidget(parent), model_(model), navigation_(navigation), actions_(std::move(actions)) {
    setFixedSize(kWidth, kHeight);
    useWindowPalette(*this);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto* sidebar = new Panel(Theme::Window::sidebar(), Theme::Window::sidebarEdge());
    sidebar->setObjectName("sidebar");
    sidebar->setFixedWidth(kSidebarWidth);
    auto* rows = new QVBoxLayout(sidebar);
    rows->setContentsMargins(10, 0, 10, 12);
    rows->setSpacing(0);
    rows->addSpacing(kHeaderHeight);
    for (WindowSection section : WindowSection::allCases()) {
        auto* row = new SidebarRow(section);
        connect(row, &QAbstractButton::clicked, this, [this, section] { choose(section); });
        rows_.push_back(row);
    }
    bool firstGroup = true;
    for (const auto& group : WindowSection::groups()) {
        if (!firstGroup) rows->addSpacing(12);
        firstGroup = false;
        for (WindowSection section : group) rows->addWidget(rows_[section]);
    }
    historySpacer_ = new QWidget;
    historySpacer_->setFixedHeight(12);
    rows->addWidget(historySpacer_);
    rows->addWidget(rows_[WindowSection::history]);
    rows->addStretch();
    rows->addWidget(footer());
    columns->addWidget(sidebar);

    auto* column = new Panel(Theme::Window::ground());
    column->setObjectName("content");
    content_ = column;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new HeaderBar;
    header_->setObjectName("header");
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setSpacing(8);
    scroll_ = new PageScrollArea(header_);
    pageHolder_ = new QWidget;
    pageHolder_->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(pageHolder_);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch();
    centring->addStretch();
    scroll_->setWidget(pageHolder_);
    stack->addWidget(scroll_, 1);
    problemHolder_ = new QWidget;
    auto* problemMargins = new QVBoxLayout(problemHolder_);
    problemMargins->setContentsMargins(26, 0, 26, 12);
    stack->addWidget(problemHolder_);
    problemHolder_->hide();
    columns->addWidget(column, 1);

    connect(&navigation_, &WindowNavigation::changed, this, &MainView::refresh);
    connect(&model_, &KessaModel::settingsChanged, this, &MainView::refreshHeader);
    connect(&model_, &KessaModel::modesChanged, this, &MainView::refreshHeader);
    connect(&model_, &KessaModel::problemChanged, this, &MainView::refreshProblem);
    connect(&model_, &KessaModel::recordingsChanged, this, &MainView::refreshDetails);
    refresh();
    refreshProblem();
}

std::vector<std::vector<WindowSection>> MainView::sidebarGroups() const {
    std::vector<std::vector<WindowSection>> groups;
    for (const auto& group : WindowSection::groups()) {
        std::vector<WindowSection> kept;
        for (WindowSection section : group) {
            if (section == WindowSection::meetings && !actions_.meetings) continue;
            kept.push_back(section);
        }
        groups.push_back(std::move(kept));
    }
    if (navigation_.section() == WindowSection::history) groups.push_back({WindowSection::history});
    return groups;
}

std::optional<std::function<void()>> MainView::back() const {
    WindowNavigation* navigation = &navigation_;
    if (navigation_.editingModeKey()) return [navigation] { navigation->setEditingModeKey(std::nullopt); };
    if (navigation_.advancedSettings()) return [navigation] { navigation->setAdvancedSettings(false); };
    if (navigation_.section() == WindowSection::history)
        return [navigation] { navigation->go(WindowSection::home); };
    return std::nullopt;
}

std::string MainView::pageID() const {
    return navigation_.section().rawValue() + navigation_.editingModeKey().value_or("") +
           (navigation_.advancedSettings() ? "+" : "");
}

std::optional<RecordingMeta> MainView::detailsMeta() const {
    if (navigation_.section() != WindowSection::history || !navigation_.historyDetailsID())
        return std::nullopt;
    for (const RecordingMeta& meta : model_.recordings()) {
        if (meta.id == *navigation_.historyDetailsID()) return meta;
    }
    return std::nullopt;
}

SidebarRow* MainView::sidebarRow(WindowSection section) const {
    SidebarRow* row = rows_[section];
    return row->isHidden() ? nullptr : row;
}

ProblemRow* MainView::problemBar() const {
    return problemHolder_->isHidden() ? nullptr : problem_;
}

void MainView::choose(WindowSection section) {
    navigation_.go(section);
    if (section == WindowSection::home || section == WindowSection::history) model_.reloadHistory();
}

void MainView::refresh() {
    refreshSidebar();
    refreshHeader();
    refreshPage();
    refreshDetails();
}

void MainView::refreshDetails() {
    const std::optional<RecordingMeta> meta = detailsMeta();
    const std::optional<std::string> id = meta ? std::optional(meta->id) : std::nullopt;
    if (id == shownDetails_ && static_cast<bool>(details_) == static_cast<bool>(meta)) return;
    shownDetails_ = id;
    if (details_) {
        details_->hide();
        details_->deleteLater();
        details_ = nullptr;
    }
    if (!meta) {
        if (scrim_) scrim_->hide();
        return;
    }
    WindowNavigation* navigation = &navigation_;
    const auto close = [navigation] { navigation->setHistoryDetailsID(std::nullopt); };
    if (!scrim_) scrim_ = new Scrim(close, content_);
    scrim_->setGeometry(content_->rect());
    const bool fading = scrim_->isHidden();
    scrim_->show();
    scrim_->raise();
    if (fading) static_cast<Scrim*>(scrim_)->fadeIn();
    details_ =
        new RecordingDetails(*meta, model_.history().audioURL(meta->id).parent_path(), close, content_);
    const QRect shown(content_->width() - RecordingDetails::kWidth, 0, RecordingDetails::kWidth,
                      content_->height());
    details_->setGeometry(shown.translated(fading ? RecordingDetails::kWidth : 0, 0));
    details_->show();
    details_->raise();
    // Slides in from the trailing edge.
    auto* slide = new QPropertyAnimation(details_, "pos", details_);
    slide->setEndValue(shown.topLeft());
    Theme::Motion::spring().applyTo(*slide);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainView::refreshSidebar() {
    const bool meetings = static_cast<bool>(actions_.meetings);
    const bool history = navigation_.section() == WindowSection::history;
    rows_[WindowSection::meetings]->setVisible(meetings);
    rows_[WindowSection::history]->setVisible(history);
    historySpacer_->setVisible(history);
    for (SidebarRow* row : rows_) row->setCurrent(row->section() == navigation_.section());
}

const Mode* MainView::editedMode() const {
    if (navigation_.section() != WindowSection::modes || !navigation_.editingModeKey()) return nullptr;
    for (const Mode& mode : model_.modes()) {
        if (mode.key == *navigation_.editingModeKey()) return &mode;
    }
    return nullptr;
}

std::string MainView::headerKey() const {
    const Mode* mode = editedMode();
    const std::optional<QString> info = navigation_.section().info(model_.settings().shortcuts.changeMode);
    return pageID() + "|" + (back() ? "b" : "") + (navigation_.searchingHistory() ? "s" : "") + "|" +
           (mode ? mode->iconName + "|" : "-|") + (info ? info->toStdString() : "");
}

void MainView::refreshHeader() {
    const std::string key = headerKey();
    if (shownHeader_ == key) {
        // Same header: only an edit made elsewhere reaches a field the user is not typing in.
        if (const Mode* mode = editedMode(); mode && modeName_ && !modeName_->hasFocus()) {
            const QString name = QString::fromStdString(mode->name);
            if (modeName_->text() != name) modeName_->setText(name);
        }
        return;
    }
    shownHeader_ = key;
    auto* row = static_cast<QHBoxLayout*>(header_->layout());
    clearLayout(*row);
    modeName_ = nullptr;
    modeNameNeeded_ = nullptr;
    const auto backAction = back();
    row->setContentsMargins(backAction ? 14 : 26, 0, 14, 0);
    if (backAction) {
        auto* button = new RoundIconButton("chevron.left", "Back", *backAction);
        button->setObjectName("back");
        row->addWidget(button);
    }
    titleView_ = buildTitleView();
    row->addWidget(titleView_);
    row->addStretch(1);
    row->addSpacing(8);
    trailing_ = buildTrailingActions();
    if (trailing_) row->addWidget(trailing_);
}

QWidget* MainView::buildTitleView() {
    if (navigation_.section() == WindowSection::history && navigation_.searchingHistory()) {
        auto* search = new SearchField("Search history", QString::fromStdString(navigation_.historyQuery()));
        connect(search, &SearchField::textChanged, this,
                [this](const QString& text) { navigation_.setHistoryQuery(text.toStdString()); });
        // Opening the search is asking to type: the first word goes into the field. The field is shown
        // by its layout after this returns, and a hidden field takes no focus.
        QTimer::singleShot(0, search->lineEdit(),
                           [edit = search->lineEdit()] { edit->setFocus(Qt::OtherFocusReason); });
        return search;
    }
    auto* view = new QWidget;
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (const Mode* mode = editedMode()) {
        const QString icon = mode->iconName.empty() ? "waveform" : QString::fromStdString(mode->iconName);
        row->addWidget(new SymbolIcon(icon, Theme::Ink::primary(), 13));
        modeName_ = new QLineEdit(QString::fromStdString(mode->name));
        modeName_->setObjectName("modeName");
        modeName_->setPlaceholderText("Name");
        modeName_->setToolTip("Rename this mode");
        modeName_->setFrame(false);
        modeName_->setFont(Theme::Font::pageTitle());
        modeName_->setAttribute(Qt::WA_MacShowFocusRect, false);
        modeName_->setStyleSheet("QLineEdit { background: transparent; }");
        setInk(*modeName_, Theme::Ink::primary());
        QLineEdit* field = modeName_;
        const auto fit = [field] {
            const QString shown = field->text().isEmpty() ? field->placeholderText() : field->text();
            field->setFixedWidth(std::max(60, field->fontMetrics().horizontalAdvance(shown) + 8));
        };
        fit();
        connect(modeName_, &QLineEdit::textChanged, this, fit);
        // A blank name is never saved: the line beside the field says why, and leaving the field
        // brings the stored name back.
        modeNameNeeded_ = plainLabel(QStringLiteral("A mode needs a name."), Theme::Font::rowDetail(),
                                     Theme::Tint::warning(), nullptr);
        modeNameNeeded_->setObjectName("modeNameNeeded");
        modeNameNeeded_->hide();
        const std::string key = mode->key;
        const auto stored = [this, key]() -> const Mode* {
            for (const Mode& mode : model_.modes()) {
                if (mode.key == key) return &mode;
            }
            return nullptr;
        };
        connect(modeName_, &QLineEdit::textEdited, this, [this, stored](const QString& text) {
            const bool blank = text.trimmed().isEmpty();
            modeNameNeeded_->setVisible(blank);
            const Mode* mode = stored();
            if (blank || !mode) return;
            Mode renamed = *mode;
            renamed.name = text.toStdString();
            model_.save(renamed);
        });
        connect(modeName_, &QLineEdit::editingFinished, this, [this, field, stored] {
            if (!field->text().trimmed().isEmpty()) return;
            if (const Mode* mode = stored()) field->setText(QString::fromStdString(mode->name));
            modeNameNeeded_->hide();
        });
        row->addWidget(modeName_);
        row->addWidget(modeNameNeeded_);
        return view;
    }
    const WindowSection section = navigation_.section();
    const QString title = navigation_.advancedSettings() ? QString("Advanced settings") : section.title();
    QLabel* label = plainLabel(title, Theme::Font::pageTitle(), Theme::Ink::primary(), nullptr);
    label->setObjectName("title");
    row->addWidget(label);
    if (!navigation_.editingModeKey() && !navigation_.advancedSettings()) {
        if (auto info = section.info(model_.settings().shortcuts.changeMode)) {
            row->addWidget(new InfoButton(section.title(), *info));
        }
    }
    return view;
}

QWidget* MainView::buildTrailingActions() {
    if (PageSwitch::showsMicrophone(navigation_)) return new MicrophoneButton(model_);
    switch (navigation_.section()) {
        case WindowSection::modes: {
            if (navigation_.editingModeKey()) return nullptr;
            return new RoundIconButton("sparkle", "Create mode", [this] {
                const Mode mode = model_.createMode();
                // A mode that could not be written is not opened: the problem bar says why.
                for (const Mode& saved : model_.modes()) {
                    if (saved.key == mode.key) navigation_.setEditingModeKey(mode.key);
                }
            });
        }
        case WindowSection::vocabulary:
            return new RoundIconButton("square.and.arrow.down", "Import CSV", [this] {
                VocabularyImport::Chooser choose = actions_.chooseVocabularyFile;
                if (!choose) choose = [this] { return VocabularyImport::chooseFile(window()); };
                const std::optional<QString> note = VocabularyImport::run(model_, choose);
                if (auto* page = qobject_cast<VocabularyPage*>(page_); page && note)
                    page->showImportNote(*note);
            });
        case WindowSection::history: {
            const bool searching = navigation_.searchingHistory();
            return new RoundIconButton(searching ? "xmark" : "magnifyingglass",
                                       searching ? "Close search" : "Search history", [this] {
                                           const bool open = !navigation_.searchingHistory();
                                           navigation_.setSearchingHistory(open);
                                           if (!open) navigation_.setHistoryQuery("");
                                       });
        }
        default:
            return nullptr;
    }
}

void MainView::refreshPage() {
    const std::string id = pageID();
    if (shownPage_ == id && page_) return;
    shownPage_ = id;
    auto* centring = static_cast<QHBoxLayout*>(pageHolder_->layout());
    if (page_) {
        QWidget* old = page_->parentWidget();
        centring->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    auto* margins = new QWidget;
    margins->setMaximumWidth(kPageMaxWidth);
    auto* inner = new QVBoxLayout(margins);
    inner->setContentsMargins(26, 4, 26, 26);
    page_ = PageSwitch::page(PageContext{model_, navigation_, actions_});
    inner->addWidget(page_);
    inner->addStretch();
    centring->insertWidget(1, margins, 100);
    // Lay the new page out at once: a page taller than the view would otherwise be drawn squeezed
    // into the old height first (its rows over each other) until the scroll area grows its holder.
    if (pageHolder_->isVisible()) margins->show();
    pageHolder_->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    scroll_->verticalScrollBar()->setValue(0);
}

void MainView::refreshProblem() {
    const auto& problem = model_.problem();
    if (!problem) {
        problemHolder_->hide();
        return;
    }
    const QString text = QString::fromStdString(*problem);
    if (!problem_) {
        problem_ = new ProblemRow(text, [this] { model_.setProblem(std::nullopt); });
        problem_->setObjectName("problemBar");
        problemHolder_->layout()->addWidget(problem_);
    }
    problem_->setText(text);
    problemHolder_->show();
}

}  // namespace kessa
