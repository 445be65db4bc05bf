// The "vocabulary" section: the listening switch, one keyboard-driven entry field that adds a word
// (Return) or a replacement (Ctrl+Return after the spoken text, then Return), and the words and
// replacements sorted for reading. It keeps no copy of the settings: every change goes through
// KessaModel::update and the list shows what is stored.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KessaCore/Model/Settings.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kessa {

class KessaModel;
class KeyChips;
class RemoveButton;
class Switch;

// One row of the list: a word, or a replacement from its spoken text to its written text. The remove
// button shows while the row is hovered or the button has the focus.
class ItemRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 36;
    static constexpr int kSpokenWidth = 160;
    ItemRow(QString spoken, std::optional<QString> written, std::function<void()> remove,
            QWidget* parent = nullptr);

    const QString& spoken() const { return spoken_; }
    const std::optional<QString>& written() const { return written_; }
    bool hovering() const { return hovering_; }
    RemoveButton* removeButton() const { return removeButton_; }
    // 1 while hovered or focused, else 0.
    qreal removeOpacity() const;
    void remove() const { remove_(); }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showRemove();

    QString spoken_;
    std::optional<QString> written_;
    std::function<void()> remove_;
    bool hovering_ = false;
    RemoveButton* removeButton_ = nullptr;
};

class VocabularyPage : public QWidget {
    Q_OBJECT
  public:
    struct Item {
        std::string spoken;
        std::optional<std::string> written;
        std::string id() const { return spoken + '\x1f' + written.value_or(""); }
        bool operator==(const Item&) const = default;
    };

    explicit VocabularyPage(KessaModel& model, QWidget* parent = nullptr);

    // Words then replacements, stably sorted by spoken text under the current locale, ignoring case.
    // `collation` names the locale whose order is used ("sv_SE"); empty or "C"/"POSIX", which order
    // by code (capitals first), use the language-neutral order.
    static std::vector<Item> items(const Settings& settings, const std::string& collation = userCollation());
    // The locale the user sorts by: LC_ALL, else LC_COLLATE, else LANG, without its encoding.
    static std::string userCollation();

    // A line under the entry field saying what an import added, until the next word is added here.
    void showImportNote(const QString& note);
    QLabel* importNote() const { return importNote_; }

    void addWord();
    void commandReturn();
    void remove(const Item& item);

    const std::optional<std::string>& spoken() const { return spoken_; }
    QLineEdit* field() const { return field_; }
    Switch* listenSwitch() const { return listen_; }
    QWidget* emptyState() const { return empty_; }
    std::vector<ItemRow*> rows() const;
    // The hint titles shown beside the field.
    QStringList hintTitles() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void refreshEntry();
    QWidget* hint(const QString& title, const QStringList& keys);

    KessaModel& model_;
    std::optional<std::string> spoken_;
    Switch* listen_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* spokenLabel_ = nullptr;
    QWidget* spokenArrow_ = nullptr;
    QWidget* hints_ = nullptr;
    QLabel* importNote_ = nullptr;
    QWidget* empty_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    std::optional<Settings> shown_;
};

// The file import of the vocabulary section's header: words and replacements from a comma-separated
// or plain text file, merged into the settings. A cancelled choice changes nothing; a file that
// cannot be read as UTF-8 text sets the model's problem.
struct VocabularyImport {
    // Returns the chosen file, or nothing when cancelled.
    using Chooser = std::function<std::optional<QString>()>;
    struct Added {
        size_t words = 0;
        size_t replacements = 0;
        bool operator==(const Added&) const = default;
    };

    // The modal open dialog for one file, comma-separated or plain text.
    static std::optional<QString> chooseFile(QWidget* parent);
    static QStringList nameFilters();

    // What the import added, as one sentence for the page, once a file was read and merged; nothing
    // when cancelled or when the problem bar tells what failed.
    static std::optional<QString> run(KessaModel& model, const Chooser& choose = {});
    // Adds what the text yields that the settings do not hold yet.
    static Added merge(Settings& settings, std::string_view text);
    // "Added 3 words and 1 replacement from words.csv."
    static QString summary(const Added& added, const QString& fileName);
};

}  // namespace kessa
