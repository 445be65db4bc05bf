// The editor of one mode: a working copy that every control edits and that is saved through the model
// after each change that makes it differ from the stored mode. The page hands in the reloaded mode
// after each save (`setOriginal`); controls whose value differs are set again with their signals
// blocked, so a field keeps its focus and cursor while every keystroke saves. The mode's name follows
// the stored one, which the main window's header renames.
#pragma once

#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "Kessa/Windows/ModesPage.h"
#include "Kessa/Windows/ToneSlider.h"
#include "KessaCore/Model/Mode.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kessa {

class KessaModel;
class OrletRow;
class PillButton;
class SegmentedControl;
class ShortcutRecorder;
class Switch;

class ModeEditor : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSpacing = 14;
    static const std::vector<std::pair<std::string, QString>>& languages();

    ModeEditor(KessaModel& model, Mode original, std::function<void()> back, RunningApps running,
               QWidget* parent = nullptr);

    const Mode& original() const { return original_; }
    const Mode& mode() const { return mode_; }
    // The stored mode after a reload: the name follows it, the controls show the working copy.
    void setOriginal(const Mode& original);

    // The running applications' names, sorted by code point, one per name.
    std::vector<std::string> runningApps() const;
    // What "Add" of the site prompt does with its text.
    void addSite(const QString& text);
    // Opens the window-modal prompt; null while none is open.
    void openSitePrompt();
    QWidget* sitePrompt() const { return sitePrompt_; }
    void openDeleteConfirmation();
    QWidget* deleteConfirmation() const { return deleteConfirmation_; }
    void deleteMode();
    void addApp(const std::string& name);
    void removeApp(const std::string& name);
    void removeSite(const std::string& site);
    void addExample();
    // A remove for a position no longer in the list changes nothing.
    void removeExample(size_t index);

    QString presetDetail() const;
    QString contextDetail() const;

    // The parts, for tests.
    QComboBox* presetPicker() const { return preset_; }
    QComboBox* languagePicker() const { return language_; }
    ToneSlider* toneSlider() const { return tone_; }
    OrletRow* toneRow() const { return toneRow_; }
    OrletRow* contextRow() const { return contextRow_; }
    OrletRow* languageModelRow() const { return languageModelRow_; }
    QWidget* instructionsBlock() const { return instructionsBlock_; }
    QPlainTextEdit* instructionsField() const { return instructions_; }
    std::vector<std::pair<QPlainTextEdit*, QPlainTextEdit*>> exampleFields() const;
    QPushButton* addExampleButton() const { return addExample_; }
    std::vector<QCheckBox*> contextBoxes() const { return {application_, clipboard_, selected_}; }
    QWidget* activationView() const { return activation_; }
    PillButton* addMenuButton() const { return addMenu_; }
    ShortcutRecorder* shortcutRecorder() const { return shortcut_; }
    QAbstractButton* advancedButton() const { return advancedButton_; }
    QWidget* advancedContent() const { return advancedContent_; }
    SegmentedControl* autoPaste() const { return autoPaste_; }
    OrletRow* terminalsRow() const { return terminalsRow_; }
    Switch* terminals() const { return terminalsSwitch_; }
    QAbstractButton* deleteButton() const { return delete_; }

  private:
    void change(const std::function<void(Mode&)>& edit);
    void sync();
    void syncExamples();
    void syncActivation();
    QWidget* buildInstructions();
    QWidget* modelLabel(const QString& symbol, const QString& text, QLabel** textLabel = nullptr);

    KessaModel& model_;
    Mode original_;
    std::function<void()> back_;
    RunningApps running_;
    Mode mode_;
    bool showAdvanced_ = false;

    QComboBox* preset_ = nullptr;
    OrletRow* presetRow_ = nullptr;
    OrletRow* toneRow_ = nullptr;
    ToneSlider* tone_ = nullptr;
    QWidget* instructionsBlock_ = nullptr;
    QPlainTextEdit* instructions_ = nullptr;
    QVBoxLayout* examplesColumn_ = nullptr;
    QPushButton* addExample_ = nullptr;
    OrletRow* contextRow_ = nullptr;
    QCheckBox* application_ = nullptr;
    QCheckBox* clipboard_ = nullptr;
    QCheckBox* selected_ = nullptr;
    QComboBox* language_ = nullptr;
    OrletRow* languageModelRow_ = nullptr;
    QLabel* languageModelName_ = nullptr;
    QWidget* activation_ = nullptr;
    QHBoxLayout* activationRow_ = nullptr;
    std::vector<std::string> shownApps_;
    std::vector<std::string> shownSites_;
    bool activationBuilt_ = false;
    PillButton* addMenu_ = nullptr;
    ShortcutRecorder* shortcut_ = nullptr;
    QAbstractButton* advancedButton_ = nullptr;
    QWidget* advancedContent_ = nullptr;
    SegmentedControl* autoPaste_ = nullptr;
    OrletRow* terminalsRow_ = nullptr;
    Switch* terminalsSwitch_ = nullptr;
    QAbstractButton* delete_ = nullptr;
    QWidget* sitePrompt_ = nullptr;
    QWidget* deleteConfirmation_ = nullptr;
};

}  // namespace kessa
