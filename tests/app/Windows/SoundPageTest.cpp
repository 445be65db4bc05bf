#include <gtest/gtest.h>

#include <QComboBox>
#include <QSlider>
#include <QTest>

#include "Kessa/Window/Orlet/SegmentedControl.h"
#include "Kessa/Windows/SoundPage.h"
#include "app/Windows/WindowsFixture.h"

namespace kessa {
namespace {

class SoundPageTest : public test::WindowsFixture {
  protected:
    SoundPageTest() { SettingsStore(home).save(Settings()); }
    Settings stored() { return SettingsStore(home).load(); }
    std::unique_ptr<SoundPage> makePage() {
        auto page =
            std::make_unique<SoundPage>(*model, [this](SoundPlayer::Cue cue) { cues.push_back(cue); });
        test::layOut(*page, 560);
        return page;
    }
    std::vector<SoundPlayer::Cue> cues;
};

TEST_F(SoundPageTest, EffectsOffDisablesTheVolumeRow) {
    model->update([](Settings& settings) { settings.soundVolume = 0.3; });
    auto page = makePage();
    QApplication::processEvents();
    test::savePicture(*page, "sound-on");
    page->effects()->segment(1)->click();
    EXPECT_EQ(stored().soundEffects, SoundEffects::off);
    for (QWidget* control :
         {static_cast<QWidget*>(page->volume()), static_cast<QWidget*>(page->quietSpeaker()),
          static_cast<QWidget*>(page->loudSpeaker())})
        EXPECT_FALSE(control->isEnabled());
    EXPECT_EQ(page->volume()->value(), 3);
    QApplication::processEvents();
    test::savePicture(*page, "sound-off");
    page->effects()->segment(0)->click();
    EXPECT_EQ(stored().soundEffects, SoundEffects::simple);
    EXPECT_TRUE(page->volume()->isEnabled());
}

TEST_F(SoundPageTest, ChoosingTheChosenValueWritesNothing) {
    auto page = makePage();
    const auto before = test::stamp(home.settingsFile());
    page->effects()->segment(0)->click();
    emit page->whileRecording()->activated(0);
    EXPECT_EQ(test::stamp(home.settingsFile()), before);
    page->whileRecording()->setCurrentIndex(2);
    emit page->whileRecording()->activated(2);
    EXPECT_EQ(stored().soundWhileRecording, SoundWhileRecording::mute);
    page->whileRecording()->setCurrentIndex(1);
    emit page->whileRecording()->activated(1);
    EXPECT_EQ(stored().soundWhileRecording, SoundWhileRecording::lower);
}

TEST_F(SoundPageTest, EveryStepOfTheSliderIsWritten) {
    auto page = makePage();
    ASSERT_EQ(page->volume()->value(), 6);
    std::vector<double> written;
    QObject::connect(model.get(), &KessaModel::settingsChanged,
                     [&] { written.push_back(stored().soundVolume); });
    page->volume()->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(page->volume(), Qt::Key_Right);
    ASSERT_EQ(written.size(), 3);
    EXPECT_DOUBLE_EQ(written[0], 0.7);
    EXPECT_DOUBLE_EQ(written[1], 0.8);
    EXPECT_DOUBLE_EQ(written[2], 0.9);
}

TEST_F(SoundPageTest, SpeakersPreviewTheirCues) {
    auto page = makePage();
    page->quietSpeaker()->click();
    page->loudSpeaker()->click();
    EXPECT_EQ(cues, (std::vector<SoundPlayer::Cue>{SoundPlayer::Cue::stop, SoundPlayer::Cue::start}));
    EXPECT_EQ(page->quietSpeaker()->toolTip(), "Play the sound");
}

}  // namespace
}  // namespace kessa
