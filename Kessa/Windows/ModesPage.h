// The "modes" section: the modes as cards with their symbol, the active dot, the apps and sites that
// turn them on and the models they use, and the change-mode hint; or, while the navigation names a
// mode, that mode's editor in the list's place. The page keeps no state: it follows the model and the
// navigation. The editor stays the same widget while the same key is edited.
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Windows/RunningApps.h"
#include "KessaCore/Model/Mode.h"

class QStackedLayout;
class QVBoxLayout;

namespace kessa {

class KessaModel;
class ModeEditor;
class WindowNavigation;

// A model badge: a white symbol on a dark 20-point tile, its help as the tooltip.
class ModelMark : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSide = 20;
    ModelMark(const QString& symbol, const QString& help, QWidget* parent = nullptr);
    const QString& symbol() const { return symbol_; }
    QSize sizeHint() const override { return QSize(kSide, kSide); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
};

// An application's icon looked up by its stored name, or the "app" symbol when none is found.
class AppIconView : public QWidget {
    Q_OBJECT
  public:
    AppIconView(const QString& name, int size, const RunningApps& running, QWidget* parent = nullptr);
    // Null while the view draws the "app" symbol.
    const QIcon& icon() const { return icon_; }
    QSize sizeHint() const override { return QSize(size_, size_); }

    // A running application of exactly that name gives its desktop file's icon; else the first desktop
    // entry with that Name; else nothing. A name is only compared, never made into a path.
    static std::optional<QIcon> icon(const std::string& name, const RunningApps& running);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int size_;
    QIcon icon_;
};

// One mode's card; the whole card takes clicks.
class ModeCard : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kHeight = 50;
    ModeCard(const Mode& mode, bool active, const QString& voiceModelName, const QString& languageModelName,
             const RunningApps& running, QWidget* parent = nullptr);
    const std::string& key() const { return key_; }
    QWidget* activeDot() const { return dot_; }
    // Null when the mode has no apps and no sites.
    QWidget* activationChip() const { return activation_; }
    QWidget* symbolView() const { return symbol_; }

  protected:
    void paintEvent(QPaintEvent*) override {}
    bool event(QEvent* event) override;

  private:
    std::string key_;
    QWidget* symbol_ = nullptr;
    QWidget* dot_ = nullptr;
    QWidget* activation_ = nullptr;
};

class ModesPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kCardSpacing = 9;
    static constexpr int kHintSpacing = 18;

    ModesPage(KessaModel& model, WindowNavigation& navigation, RunningApps running,
              QWidget* parent = nullptr);

    QWidget* listView() const { return list_; }
    std::vector<ModeCard*> cards() const;
    // Null without a change-mode shortcut.
    QWidget* hint() const { return hint_; }
    // Null while the list shows.
    ModeEditor* editor() const { return editor_; }

  private:
    void refresh();
    void rebuildList();
    const Mode* editedMode() const;

    KessaModel& model_;
    WindowNavigation& navigation_;
    RunningApps running_;
    QStackedLayout* stack_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    QWidget* hint_ = nullptr;
    ModeEditor* editor_ = nullptr;
};

}  // namespace kessa
