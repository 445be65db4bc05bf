#include "Kessa/Windows/VocabularyPage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSignalBlocker>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/Symbols.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Design/WidgetInk.h"
#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/EmptyStateView.h"
#include "Kessa/Window/Orlet/KeyChips.h"
#include "Kessa/Window/Orlet/OrletBackground.h"
#include "Kessa/Window/Orlet/OrletRow.h"
#include "Kessa/Window/Orlet/RemoveButton.h"
#include "Kessa/Window/Orlet/Switch.h"
#include "Kessa/Window/Orlet/WindowTheme.h"
#include "Kessa/Windows/PageParts.h"
#include "Kessa/Windows/ProblemRow.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "KessaCore/Base/Unicode.h"
#include "KessaCore/History/VocabularyCSV.h"
#include "KessaCore/Model/KeyPositions.h"

namespace kessa {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

std::string trimmedBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The arrow between a replacement's sides: bold, on a 20-point tile.
class ArrowTile : public QWidget {
  public:
    ArrowTile() { setFixedSize(20, 20); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(tile, Theme::Window::selected());
        Symbols::draw(painter, QStringLiteral("arrow.right"), QRectF(rect()), 10, Theme::Ink::primary());
    }
};

// The row as one accessible element: its texts as the name, "Remove" as its action.
class ItemRowAccessible : public QAccessibleWidget {
  public:
    explicit ItemRowAccessible(ItemRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        const auto* row = static_cast<const ItemRow*>(widget());
        return row->written() ? row->spoken() + QStringLiteral(" → ") + *row->written() : row->spoken();
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {QStringLiteral("Remove")}; }
    void doAction(const QString& name) override {
        if (name == QStringLiteral("Remove")) static_cast<ItemRow*>(widget())->remove();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* itemRowAccessible(const QString& className, QObject* object) {
    if (className == QStringLiteral("kessa::ItemRow") && object && object->isWidgetType())
        return new ItemRowAccessible(static_cast<ItemRow*>(object));
    return nullptr;
}

}  // namespace

ItemRow::ItemRow(QString spoken, std::optional<QString> written, std::function<void()> remove,
                 QWidget* parent)
    : QWidget(parent), spoken_(std::move(spoken)), written_(std::move(written)), remove_(std::move(remove)) {
    static const bool installed = [] {
        QAccessible::installFactory(itemRowAccessible);
        return true;
    }();
    (void)installed;
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    auto* spokenLabel = plainLabel(spoken_, Theme::Font::rowTitle(), Theme::Ink::primary(), nullptr);
    spokenLabel->setFixedWidth(kSpokenWidth);
    row->addWidget(spokenLabel);
    if (written_) {
        row->addWidget(new ArrowTile);
        row->addWidget(plainLabel(*written_, Theme::Font::rowTitle(), Theme::Ink::primary(), nullptr));
    }
    row->addStretch(1);
    removeButton_ = new RemoveButton([this] { remove_(); });
    removeButton_->setFocusPolicy(Qt::StrongFocus);
    auto* effect = new QGraphicsOpacityEffect(removeButton_);
    removeButton_->setGraphicsEffect(effect);
    removeButton_->installEventFilter(this);
    row->addWidget(removeButton_);
    showRemove();
}

qreal ItemRow::removeOpacity() const {
    return static_cast<QGraphicsOpacityEffect*>(removeButton_->graphicsEffect())->opacity();
}

void ItemRow::showRemove() {
    const bool shown = hovering_ || removeButton_->hasFocus();
    static_cast<QGraphicsOpacityEffect*>(removeButton_->graphicsEffect())->setOpacity(shown ? 1 : 0);
    update();
}

void ItemRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovering_ = true;
    showRemove();
}

void ItemRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    showRemove();
}

bool ItemRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == removeButton_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        QTimer::singleShot(0, this, [this] { showRemove(); });
    return QWidget::eventFilter(watched, event);
}

void ItemRow::paintEvent(QPaintEvent*) {
    if (!hovering_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(back, Theme::Window::hover());
}

VocabularyPage::VocabularyPage(KessaModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("vocabularyPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    listen_ = new Switch(QStringLiteral("Listen for these words"), model_.settings().listensForVocabulary);
    connect(listen_, &QAbstractButton::toggled, this, [this](bool on) {
        model_.update([on](Settings& settings) { settings.listensForVocabulary = on; });
        // A refused save shows the stored value again.
        listen_->showValue(model_.settings().listensForVocabulary);
    });
    auto* switchRow = new OrletRow(
        QStringLiteral("Listen for these words"), std::nullopt,
        QStringLiteral(
            "The speech model listens a second time for these words, and for the names on screen in "
            "modes that read it, and corrects the ones it misheard. It needs PocketSphinx keywords, "
            "in Models library."),
        listen_);
    column->addWidget(orletInset(switchRow, 12));

    auto* entry = new QWidget;
    entry->setFixedHeight(40);
    auto* entryRow = new QHBoxLayout(entry);
    entryRow->setContentsMargins(14, 0, 14, 0);
    entryRow->setSpacing(8);
    spokenLabel_ = plainLabel(QString(), Design::satoshi(13.5, Design::Weight::medium),
                              Theme::Ink::secondary(), nullptr);
    entryRow->addWidget(spokenLabel_);
    spokenArrow_ = new SymbolIcon(QStringLiteral("arrow.right"), Theme::Ink::tertiary(), 11);
    entryRow->addWidget(spokenArrow_);
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("vocabularyEntry"));
    field_->setAccessibleName(QStringLiteral("New word or replacement"));
    field_->setFrame(false);
    field_->setFont(Design::satoshi(13.5, Design::Weight::regular));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    setInk(*field_, Theme::Ink::primary());
    QPalette placeholder = field_->palette();
    placeholder.setColor(QPalette::PlaceholderText, Theme::Ink::tertiary());
    field_->setPalette(placeholder);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::returnPressed, this, &VocabularyPage::addWord);
    entryRow->addWidget(field_, 1);
    hints_ = new QWidget;
    new QHBoxLayout(hints_);
    hints_->layout()->setContentsMargins(0, 0, 0, 0);
    entryRow->addWidget(hints_);
    column->addWidget(orletInset(entry, 12));
    importNote_ = plainLabel(QString(), Theme::Font::rowDetail(), Theme::Ink::secondary(), nullptr);
    importNote_->setObjectName(QStringLiteral("importNote"));
    importNote_->setWordWrap(true);
    importNote_->setContentsMargins(14, 0, 14, 0);
    importNote_->hide();
    column->addWidget(importNote_);

    empty_ = new EmptyStateView(
        QStringLiteral("book.closed.fill"), Theme::Tile::blue(), QStringLiteral("No words yet"),
        QStringLiteral("Add names, products and terms you say often, like Snowflake or Quorvel."));
    column->addWidget(empty_);
    auto* list = new QWidget;
    list_ = new QVBoxLayout(list);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    column->addWidget(list);
    column->addStretch(1);

    connect(&model_, &KessaModel::settingsChanged, this, &VocabularyPage::refresh);
    refreshEntry();
    refresh();
}

std::string VocabularyPage::userCollation() {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string locale = value;
        // "de_DE.UTF-8@euro": the encoding and the modifier say nothing about the order.
        locale = locale.substr(0, locale.find_first_of(".@"));
        return locale;
    }
    return {};
}

std::vector<VocabularyPage::Item> VocabularyPage::items(const Settings& settings,
                                                        const std::string& collation) {
    std::vector<Item> items;
    for (const std::string& word : settings.vocabulary) items.push_back({word, std::nullopt});
    for (const Replacement& replacement : settings.replacements)
        items.push_back({replacement.from, replacement.to});
    // ICU's order for "C" and "POSIX" (en_US_POSIX) is the code order, capitals before every small
    // letter: such a locale has no order of its own for a reader, so the neutral one is used.
    const bool neutral = collation.empty() || collation == "C" || collation == "POSIX";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(
        neutral ? icu::Locale::getRoot() : icu::Locale::createCanonical(collation.c_str()), status));
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return unicode::caseFolded(a.spoken) < unicode::caseFolded(b.spoken);
        });
        return items;
    }
    collator->setStrength(icu::Collator::SECONDARY);
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        UErrorCode error = U_ZERO_ERROR;
        return collator->compareUTF8(a.spoken, b.spoken, error) == UCOL_LESS;
    });
    return items;
}

void VocabularyPage::showImportNote(const QString& note) {
    importNote_->setText(note);
    importNote_->show();
}

void VocabularyPage::addWord() {
    const std::string text = trimmedBlanks(field_->text().toStdString());
    if (text.empty()) return;
    importNote_->hide();
    bool stored = true;
    if (spoken_) {
        const Replacement added{*spoken_, text};
        const size_t before = model_.settings().replacements.size();
        model_.update([&](Settings& settings) { settings.replacements.push_back(added); });
        stored = model_.settings().replacements.size() > before;
        if (stored) spoken_.reset();
    } else {
        const std::string folded = unicode::caseFolded(text);
        auto holds = [&](const Settings& settings) {
            return std::any_of(settings.vocabulary.begin(), settings.vocabulary.end(),
                               [&](const std::string& word) { return unicode::caseFolded(word) == folded; });
        };
        if (!holds(model_.settings())) {
            model_.update([&](Settings& settings) { settings.vocabulary.push_back(text); });
            stored = holds(model_.settings());
        }
    }
    // A failed save keeps what was typed, so the user can try again without typing it anew.
    if (stored) field_->clear();
    refreshEntry();
}

void VocabularyPage::commandReturn() {
    if (spoken_) {
        addWord();
    } else {
        const std::string text = trimmedBlanks(field_->text().toStdString());
        if (text.empty()) return;
        spoken_ = text;
        field_->clear();
        refreshEntry();
    }
    // After the key event is done, so the field keeps the focus whatever the key did.
    QTimer::singleShot(0, field_, [field = field_] { field->setFocus(Qt::OtherFocusReason); });
}

void VocabularyPage::remove(const Item& item) {
    model_.update([&](Settings& settings) {
        if (item.written) {
            std::erase_if(settings.replacements, [&](const Replacement& replacement) {
                return replacement.from == item.spoken && replacement.to == *item.written;
            });
        } else {
            std::erase(settings.vocabulary, item.spoken);
        }
    });
}

bool VocabularyPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && spoken_) {
            spoken_.reset();
            field_->clear();
            refreshEntry();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier)) {
            commandReturn();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* VocabularyPage::hint(const QString& title, const QStringList& keys) {
    auto* hint = new QWidget;
    hint->setObjectName(title);
    auto* row = new QHBoxLayout(hint);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(
        plainLabel(title, Design::satoshi(12, Design::Weight::regular), Theme::Ink::tertiary(), nullptr));
    row->addWidget(new KeyChips(keys, 10, false));
    return hint;
}

QStringList VocabularyPage::hintTitles() const {
    QStringList titles;
    for (QWidget* hint : hints_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        titles << hint->objectName();
    return titles;
}

void VocabularyPage::refreshEntry() {
    const bool replacing = spoken_.has_value();
    spokenLabel_->setText(replacing ? qt(*spoken_) : QString());
    spokenLabel_->setVisible(replacing);
    spokenArrow_->setVisible(replacing);
    field_->setPlaceholderText(replacing ? QStringLiteral("Replace with…")
                                         : QStringLiteral("New word or replacement"));
    clearLayout(*hints_->layout());
    const QStringList controlReturn =
        ShortcutRecorder::keyNames(Trigger::key(kReturnKeyCode, KeyModifiers::control));
    if (replacing) {
        hints_->layout()->addWidget(hint(QStringLiteral("Add replacement"), controlReturn));
        hints_->layout()->addWidget(
            hint(QStringLiteral("Cancel"), ShortcutRecorder::keyNames(Trigger::key(kEscapeKeyCode, {}))));
    } else {
        hints_->layout()->addWidget(
            hint(QStringLiteral("Add word"), ShortcutRecorder::keyNames(Trigger::key(kReturnKeyCode, {}))));
        hints_->layout()->addWidget(hint(QStringLiteral("Replace with…"), controlReturn));
    }
}

std::vector<ItemRow*> VocabularyPage::rows() const {
    std::vector<ItemRow*> found;
    for (int i = 0; i < list_->count(); ++i) {
        if (auto* row = qobject_cast<ItemRow*>(list_->itemAt(i)->widget())) found.push_back(row);
    }
    return found;
}

void VocabularyPage::refresh() {
    const Settings& settings = model_.settings();
    if (listen_->isChecked() != settings.listensForVocabulary)
        listen_->showValue(settings.listensForVocabulary);
    if (shown_ && shown_->vocabulary == settings.vocabulary && shown_->replacements == settings.replacements)
        return;
    shown_ = settings;
    clearLayout(*list_);
    const auto all = items(settings);
    empty_->setVisible(all.empty());
    for (const Item& item : all) {
        std::optional<QString> written;
        if (item.written) written = qt(*item.written);
        list_->addWidget(new ItemRow(qt(item.spoken), written, [this, item] {
            // From the event loop: the remove rebuilds the list, this row with it.
            QTimer::singleShot(0, this, [this, item] { remove(item); });
        }));
    }
}

QStringList VocabularyImport::nameFilters() {
    QStringList filters{QStringLiteral("Comma-separated or plain text (*.csv *.txt)")};
    const QMimeDatabase mimes;
    for (const char* name : {"text/csv", "text/plain"}) {
        const QMimeType type = mimes.mimeTypeForName(QString::fromLatin1(name));
        if (type.isValid()) filters << type.filterString();
    }
    return filters;
}

std::optional<QString> VocabularyImport::chooseFile(QWidget* parent) {
    const QString path =
        QFileDialog::getOpenFileName(parent, QString(), QString(), nameFilters().join(QStringLiteral(";;")));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

VocabularyImport::Added VocabularyImport::merge(Settings& settings, std::string_view text) {
    const VocabularyCSV::Result found = VocabularyCSV::parse(text);
    Added added;
    std::unordered_set<std::string> folded;
    for (const std::string& word : settings.vocabulary) folded.insert(unicode::caseFolded(word));
    for (const std::string& word : found.words) {
        if (!folded.insert(unicode::caseFolded(word)).second) continue;
        settings.vocabulary.push_back(word);
        ++added.words;
    }
    for (const Replacement& replacement : found.replacements) {
        if (std::find(settings.replacements.begin(), settings.replacements.end(), replacement) !=
            settings.replacements.end())
            continue;
        settings.replacements.push_back(replacement);
        ++added.replacements;
    }
    return added;
}

QString VocabularyImport::summary(const Added& added, const QString& fileName) {
    const auto count = [](size_t number, const char* one, const char* many) {
        return QString::number(number) + QStringLiteral(" ") + QString::fromUtf8(number == 1 ? one : many);
    };
    QStringList parts;
    if (added.words > 0) parts << count(added.words, "word", "words");
    if (added.replacements > 0) parts << count(added.replacements, "replacement", "replacements");
    if (parts.isEmpty())
        return QStringLiteral("Nothing was added: every word and replacement in ") + fileName +
               QStringLiteral(" is here already.");
    return QStringLiteral("Added ") + parts.join(QStringLiteral(" and ")) + QStringLiteral(" from ") +
           fileName + QStringLiteral(".");
}

namespace {

// The whole file, when it is a regular file that reads as UTF-8; one leading byte-order mark dropped.
std::optional<std::string> readText(const QString& path) {
    // Non-blocking, so a named pipe picked in the dialog cannot hold the window until it closes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string bytes;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return text.toStdString();
}

}  // namespace

std::optional<QString> VocabularyImport::run(KessaModel& model, const Chooser& choose) {
    const std::optional<QString> path = choose ? choose() : chooseFile(nullptr);
    if (!path || path->isEmpty()) return std::nullopt;
    const QString fileName = QFileInfo(*path).fileName();
    const std::optional<std::string> text = readText(*path);
    if (!text) {
        model.setProblem(fileName.toStdString() + " could not be read as text.");
        return std::nullopt;
    }
    Settings merged = model.settings();
    const Added added = merge(merged, *text);
    model.update([&](Settings& settings) { settings = merged; });
    // A save that failed is the model's problem to tell.
    if (model.settings() != merged) return std::nullopt;
    return summary(added, fileName);
}

}  // namespace kessa
