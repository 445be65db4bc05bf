// The side panel of one dictation's details: its mode and application, the models and the time each
// step took, the length, how it ended and why, what was heard when the result differs, and the prompt
// the language model got. It reads its record only; closing goes through the callback it is given.
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>

#include "KessaCore/History/RecordingMeta.h"

class QLabel;
class QPushButton;
class QShortcut;

namespace kessa {

class PillButton;

class RecordingDetails : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 300;
    static constexpr int kPromptLines = 6;

    RecordingDetails(RecordingMeta meta, std::filesystem::path folder, std::function<void()> close,
                     QWidget* parent = nullptr);

    const RecordingMeta& meta() const { return meta_; }
    const std::filesystem::path& folder() const { return folder_; }
    bool fullPrompt() const { return fullPrompt_; }
    void setFullPrompt(bool on);

    // "Novoice", "Plain", …: the stored kind with each word's first letter in upper case.
    static QString outcomeTitle(Outcome::Kind kind);
    // The locale's medium date and short time.
    static QString dateText(RecordingMeta::Date date);
    static QString stepText(std::int64_t milliseconds);

    // The parts, for tests.
    QWidget* runCard() const { return runCard_; }
    QLabel* reasonLabel() const { return reason_; }
    QWidget* heard() const { return heard_; }
    QLabel* promptLabel() const { return prompt_; }
    QPushButton* promptToggle() const { return promptToggle_; }
    PillButton* openLocation() const { return openLocation_; }
    QShortcut* escape() const { return escape_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static QWidget* card(const std::vector<QWidget*>& rows);
    static QWidget* row(const QString& symbol, const QString& title, const QString& detail);
    static QWidget* labelled(const QString& title, const QString& text);
    QWidget* promptBlock();

    RecordingMeta meta_;
    std::filesystem::path folder_;
    std::function<void()> close_;
    bool fullPrompt_ = false;
    QWidget* runCard_ = nullptr;
    QLabel* reason_ = nullptr;
    QWidget* heard_ = nullptr;
    QLabel* prompt_ = nullptr;
    QPushButton* promptToggle_ = nullptr;
    PillButton* openLocation_ = nullptr;
    QShortcut* escape_ = nullptr;
};

}  // namespace kessa
