// The real model on a temporary data folder, the window's navigation, and recordings written with
// the history store, for the main window's tests. ICU's locale is English (United States).
#pragma once

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Kessa/State/KessaModel.h"
#include "Kessa/Window/Orlet/Spinner.h"
#include "Kessa/Windows/WindowActions.h"
#include "Kessa/Windows/WindowNavigation.h"
#include "KessaCore/History/HistoryStore.h"
#include "KessaCore/Model/ModeStore.h"
#include "app/AppTestSupport.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/TestSupport.h"

namespace kessa::test {

// Saves the widget under a light and under a dark desktop palette ("<name>-light", "<name>-dark"); the
// window draws with its own tokens, so the two must be the same picture.
inline void saveLightAndDark(QWidget& widget, const QString& name) {
    const QPalette original = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(45, 45, 45));
    dark.setColor(QPalette::ButtonText, Qt::white);
    QPalette light;
    light.setColor(QPalette::Window, QColor(246, 245, 244));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    light.setColor(QPalette::Button, QColor(236, 236, 236));
    light.setColor(QPalette::ButtonText, Qt::black);
    QApplication::setPalette(light);
    QApplication::processEvents();
    savePicture(widget, name + "-light");
    QImage lightShot = shot(widget);
    QApplication::setPalette(dark);
    QApplication::processEvents();
    savePicture(widget, name + "-dark");
    QImage darkShot = shot(widget);
    // Spinners turn between the two shots.
    for (const Spinner* spinner : widget.findChildren<Spinner*>()) {
        const QRect turning(spinner->mapTo(&widget, QPoint()), spinner->size());
        for (QImage* image : {&lightShot, &darkShot}) {
            QPainter blank(image);
            blank.fillRect(turning, Qt::black);
        }
    }
    QApplication::setPalette(original);
    QRect differing;
    for (int y = 0; y < std::min(lightShot.height(), darkShot.height()); ++y) {
        for (int x = 0; x < std::min(lightShot.width(), darkShot.width()); ++x) {
            if (lightShot.pixel(x, y) != darkShot.pixel(x, y)) differing |= QRect(x, y, 1, 1);
        }
    }
    EXPECT_TRUE(lightShot == darkShot)
        << name.toStdString() << " differs between light and dark in " << differing.x() << ","
        << differing.y() << " " << differing.width() << "x" << differing.height();
}

class WindowsFixture : public ::testing::Test {
  protected:
    WindowsFixture() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        home.prepare();
        model = std::make_unique<KessaModel>(
            home, Settings(), ModeStore(home).load().modes,
            LoginItem(temp / "autostart" / "kessa.desktop", "/usr/bin/kessa", "Kessa"));
    }

    // A dictation of `words` words over `durationMs`, ended `age` ago, saved to the real store.
    RecordingMeta recording(const std::string& text, std::chrono::milliseconds durationMs,
                            std::chrono::system_clock::duration age, Outcome outcome = {Outcome::Kind::plain},
                            std::optional<std::string> bundleID = std::string("org.gnome.TextEditor")) {
        RecordingMeta meta;
        meta.date =
            std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now() - age);
        meta.id = RecordingMeta::newID(meta.date);
        meta.modeKey = "message";
        meta.modeName = "Message";
        meta.rawText = text;
        meta.finalText = text;
        meta.outcome = std::move(outcome);
        meta.duration = durationMs.count();
        meta.bundleID = std::move(bundleID);
        meta.voiceModelID = "parakeet-ultra";
        return meta;
    }
    void save(const RecordingMeta& meta) {
        const std::vector<float> samples(1600, 0.0f);
        HistoryStore(home).save(meta, samples, 16000);
    }
    // Lists the store into the model and waits for it.
    void reload() {
        const auto revision = model->historyRevision();
        model->reloadHistory();
        ASSERT_TRUE(waitUntil([&] { return model->historyRevision() != revision; }));
    }

    // Saves fail while a folder stands where the file goes (the tests run as root).
    void block(const std::filesystem::path& file) {
        std::filesystem::remove_all(file);
        std::filesystem::create_directories(file / "blocked");
    }

    TempFolder temp;
    KessaHome home{temp / "home"};
    std::unique_ptr<KessaModel> model;
    WindowNavigation navigation;
    WindowActions actions;
};

}  // namespace kessa::test
