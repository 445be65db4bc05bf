// A call window of our own: white, with known lines of black text at 28 px; the last line changes
// every --interval milliseconds and on "change". Prints "ready <window id>" once shown, then
// "line <x> <y> <width> <height> <text>" for each line (window pixels) whenever asked with "lines".
// Commands on standard input: lines, change, resize <w> <h>, minimize, restore, quit.
#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kLines[] = {
    "Agenda for the weekly standup",      "Budget numbers are due on Friday", "Maria shares the release plan",
    "Questions go into the shared notes", "The next meeting is on Tuesday",
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("fakecall");
    int interval = 5000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--interval") interval = std::atoi(argv[i + 1]);
    }

    QWidget window;
    window.setWindowTitle("Fake Call");
    window.setStyleSheet("background: white;");
    window.resize(900, 560);
    QFont font("DejaVu Sans");
    font.setPixelSize(28);
    std::vector<QLabel*> labels;
    int y = 40;
    for (const char* text : kLines) {
        auto* label = new QLabel(text, &window);
        label->setFont(font);
        label->setStyleSheet("color: black; background: white;");
        label->adjustSize();
        label->move(60, y);
        labels.push_back(label);
        y += 70;
    }
    int slide = 1;
    auto* changing = new QLabel(&window);
    changing->setFont(font);
    changing->setStyleSheet("color: black; background: white;");
    const auto showSlide = [&] {
        changing->setText(QString("Slide %1 of 9 is shown").arg(slide));
        changing->adjustSize();
    };
    showSlide();
    changing->move(60, y);
    labels.push_back(changing);

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        slide = slide % 9 + 1;
        showSlide();
    });
    timer.start(interval);

    const auto reply = [](const QString& line) { std::cout << line.toStdString() << std::endl; };
    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string command;
        if (!std::getline(std::cin, command)) {
            app.quit();
            return;
        }
        QTextStream words(QString::fromStdString(command).toUtf8());
        QString verb;
        words >> verb;
        if (verb == "quit") {
            app.quit();
        } else if (verb == "change") {
            slide = slide % 9 + 1;
            showSlide();
            reply("ok");
        } else if (verb == "lines") {
            for (QLabel* label : labels) {
                const QRect box = label->geometry();
                reply(QString("line %1 %2 %3 %4 %5")
                          .arg(box.x())
                          .arg(box.y())
                          .arg(box.width())
                          .arg(box.height())
                          .arg(label->text()));
            }
            reply("ok");
        } else if (verb == "resize") {
            int width = 0, height = 0;
            words >> width >> height;
            window.resize(width, height);
            reply("ok");
        } else if (verb == "minimize") {
            window.showMinimized();
            reply("ok");
        } else if (verb == "restore") {
            window.showNormal();
            window.raise();
            reply("ok");
        } else {
            reply("unknown");
        }
    });

    window.show();
    QTimer::singleShot(300, [&] { reply(QString("ready %1").arg(window.winId())); });
    return app.exec();
}
