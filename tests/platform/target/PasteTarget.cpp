// A window for other processes to paste into and read: a line edit with a selection, a password field
// with a known secret and a label of window words. Commands come one a line on standard input and
// are answered "ok <command>"; every change of the line edit's text is printed as
// "text <CLOCK_MONOTONIC nanoseconds> <text>".
//   --terminal     paste only on Control+Shift+V, and call the application "xterm"
//   freeze <ms>    block the main thread now
//   freeze-next-key <ms>   block on the next key press, before it is handled
//   ignore-paste   the line edit takes no paste keystroke at all
//   copy <text> | copy-formats | copy-image    put that on the clipboard
//   set <text> | select <from> <length> | focus field|password | labels <count> | raise | quit
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <string>

namespace {

const char* const kFieldText = "Draft reply about the Lisbon offsite budget";
const char* const kSecret = "Tr0ub4dor&3-Zebra";
const char* const kWindowWords =
    "Quarterly roadmap review with Ingrid Holmberg about the Copenhagen warehouse";

long long monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class KeyRules : public QObject {
  public:
    bool terminal = false;
    bool ignorePaste = false;
    int freezeNextKeyMs = 0;
    QLineEdit* field = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        if (freezeNextKeyMs > 0) {
            usleep(static_cast<useconds_t>(freezeNextKeyMs) * 1000);
            freezeNextKeyMs = 0;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_V || !(key->modifiers() & Qt::ControlModifier)) return false;
        if (ignorePaste) return true;
        const bool shifted = key->modifiers() & Qt::ShiftModifier;
        if (terminal && shifted && watched == field) {
            field->paste();
            return true;
        }
        // A terminal takes no plain Control+V.
        return terminal && !shifted;
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool terminal = false;
    for (int i = 1; i < argc; ++i) terminal = terminal || std::string(argv[i]) == "--terminal";
    QApplication::setApplicationName(terminal ? "xterm" : "kessa-paste-target");
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle("Kessa paste target");
    // An icon of its own, as most applications' windows have one, for the lists that show them.
    QPixmap icon(32, 32);
    icon.fill(QColor(40, 150, 90));
    window.setWindowIcon(QIcon(icon));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(kWindowWords);
    auto* field = new QLineEdit(kFieldText);
    field->setPlaceholderText("Reply to the team");
    field->setAccessibleName("Reply");
    auto* password = new QLineEdit(kSecret);
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName("Password");
    auto* extra = new QWidget;
    auto* extraLayout = new QVBoxLayout(extra);
    auto* scroll = new QScrollArea;
    scroll->setWidget(extra);
    scroll->setWidgetResizable(true);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(password);
    layout->addWidget(scroll);

    KeyRules rules;
    rules.terminal = terminal;
    rules.field = field;
    app.installEventFilter(&rules);

    QObject::connect(field, &QLineEdit::textChanged, [](const QString& text) {
        QString flat = text;
        flat.replace('\n', "\\n");
        say(QString("text %1 %2").arg(monotonicNanoseconds()).arg(flat));
    });

    auto command = [&](const QString& line) {
        const QString name = line.section(' ', 0, 0);
        const QString rest = line.section(' ', 1);
        if (name == "freeze") {
            say("ok " + name);
            usleep(static_cast<useconds_t>(rest.toInt()) * 1000);
            return;
        }
        if (name == "freeze-next-key") {
            rules.freezeNextKeyMs = rest.toInt();
        } else if (name == "ignore-paste") {
            rules.ignorePaste = true;
        } else if (name == "copy") {
            QApplication::clipboard()->setText(rest);
        } else if (name == "copy-formats") {
            auto* data = new QMimeData;
            data->setData("text/plain", "plain old");
            data->setData("text/html", "<b>old</b>");
            data->setData("application/x-kessa-test", QByteArray("raw\x01\x02 bytes", 11));
            QApplication::clipboard()->setMimeData(data);
        } else if (name == "copy-image") {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            QApplication::clipboard()->setImage(image);
        } else if (name == "set") {
            field->setText(rest);
        } else if (name == "select") {
            field->setSelection(rest.section(' ', 0, 0).toInt(), rest.section(' ', 1, 1).toInt());
        } else if (name == "focus") {
            (rest == "password" ? password : field)->setFocus();
        } else if (name == "labels") {
            for (int i = 0, count = rest.toInt(); i < count; ++i) {
                extraLayout->addWidget(new QLabel(QString("Item %1 of the long list").arg(i)));
            }
        } else if (name == "raise") {
            window.raise();
            window.activateWindow();
        } else if (name == "quit") {
            say("ok " + name);
            QApplication::quit();
            return;
        } else {
            say("unknown " + name);
            return;
        }
        say("ok " + name);
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const QString line = QString::fromUtf8(pending.data(), static_cast<qsizetype>(end));
            pending.erase(0, end + 1);
            command(line);
        }
    });

    window.resize(480, 320);
    window.show();
    field->setFocus();
    field->setSelection(6, 5);  // "reply"
    say(QString("ready %1").arg(getpid()));
    return app.exec();
}
