// One dictation from key to card, on fake desktop services, scripted engines and a hand-moved clock.
#include <sys/resource.h>
#include <unistd.h>

#include <QTimer>
#include <csignal>
#include <cstring>

#include "Kessa/Shell/StatusItem.h"
#include "app/Dictation/DictationControllerSupport.h"

namespace kessa::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = RecorderState::Phase::Kind;
using Action = HotkeyMonitor::Action;

class DictationControllerTest : public ControllerTest {};

TEST_F(DictationControllerTest, StartWhileInstallingShowsThePercentageAndOpensNoSession) {
    build();
    installDoor.close();
    engines->install(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return engines->status().fraction > 0.4; }));

    controller->toggle();
    ASSERT_EQ(kind(), Kind::result);
    EXPECT_EQ(card()->text, "The models are still installing (42%). Dictation starts once they are ready.");
    EXPECT_TRUE(card()->isError);
    EXPECT_FALSE(controller->gate().active());
    EXPECT_FALSE(capture->recordingSource());
    EXPECT_EQ(plays("noVoice"), 1);
}

TEST_F(DictationControllerTest, ASecondStartWhileProcessingDoesNothing) {
    build();
    transcriber->door.close();
    controller->toggle();
    speak();
    controller->toggle();
    ASSERT_EQ(kind(), Kind::processing);
    const auto before = *sounds;
    const auto session = controller->gate().active();

    controller->start(true, std::nullopt);
    controller->toggle();
    controller->pushToTalk(true);
    EXPECT_EQ(kind(), Kind::processing);
    EXPECT_EQ(*sounds, before);
    EXPECT_EQ(controller->gate().active(), session);
    EXPECT_FALSE(capture->recordingSource());
    transcriber->door.open();
    ASSERT_TRUE(processed());
}

TEST_F(DictationControllerTest, DeliveryByDestination) {
    struct Case {
        const char* name;
        std::function<void(ControllerTest&)> arrange;
        bool ownWindowText;
        bool pasted;
        std::optional<std::string> note;
        std::optional<std::chrono::milliseconds> close;
        int prompts;
    };
    const std::string ownNote = "Kessa does not paste into its own windows. The text is here to copy.";
    const Case cases[] = {
        {"focused target", [](ControllerTest&) {}, false, true, std::nullopt, 1200ms, 0},
        {"no front application", [](ControllerTest& t) { t.front.app.reset(); }, false, true,
         "The text is on the clipboard.", 2500ms, 0},
        {"own window without a receiver",
         [](ControllerTest& t) {
             t.front.app = FrontApplication{getpid(), "kessa", "Kessa", 5};
         },
         false, false, ownNote, std::nullopt, 0},
        {"own window with a receiver",
         [](ControllerTest& t) {
             t.front.app = FrontApplication{getpid(), "kessa", "Kessa", 5};
         },
         true, true, std::nullopt, 1200ms, 0},
        {"focus moved while trusted", [](ControllerTest&) {}, false, false,
         "The focus moved or could not be confirmed, so nothing was pasted. The text is here to copy.",
         std::nullopt, 0},
        {"focus moved without trust", [](ControllerTest& t) { t.access->trusted = false; }, false, false,
         "Not pasted: turn on Accessibility for Kessa in System Settings, then dictate again.", std::nullopt,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        model.reset();
        fs::remove_all(home.recordings());
        focusTarget();
        access->trusted = true;
        access->prompts = 0;
        c.arrange(*this);
        build();
        std::vector<std::string> received;
        if (c.ownWindowText)
            controller->ownWindowText = [&](const std::string& text) { received.push_back(text); };

        controller->toggle();
        speak();
        if (std::string(c.name).starts_with("focus moved")) access->tree.setFocus(kTargetPid, other, window);
        controller->toggle();
        ASSERT_TRUE(waitUntil([&] { return kind() == Kind::result; }));

        EXPECT_EQ(card()->text, "hello there");
        EXPECT_EQ(card()->pasted, c.pasted);
        EXPECT_EQ(card()->note, c.note);
        EXPECT_FALSE(card()->isError);
        EXPECT_EQ(access->prompts, c.prompts);
        EXPECT_EQ(received.size(), c.ownWindowText ? 1U : 0U);
        if (c.close) {
            EXPECT_EQ(clock.armed(), std::vector{*c.close});
            clock.advance(*c.close - 1ms);
            EXPECT_EQ(kind(), Kind::result);
            clock.advance(1ms);
            EXPECT_EQ(kind(), Kind::idle);
        } else {
            EXPECT_TRUE(clock.armed().empty());
        }
        const auto records = saved();
        EXPECT_EQ(records.front().finalText, "hello there");
        controller.reset();
    }
}

TEST_F(DictationControllerTest, AFocusMoveAppendsItsReasonToTheSavedOutcome) {
    // The rewriting mode without a loaded model falls back, with a reason of its own.
    for (const std::string active : {"plain", "chat"}) {
        SCOPED_TRACE(active);
        controller.reset();
        model.reset();
        fs::remove_all(home.recordings());
        settings.activeModeKey = active;
        build();
        controller->toggle();
        speak();
        access->tree.setFocus(kTargetPid, other, window);
        controller->toggle();
        ASSERT_TRUE(waitUntil([&] { return kind() == Kind::result; }));
        const auto records = saved();
        EXPECT_EQ(records.front().outcome.reason,
                  active == "plain" ? "not pasted: focus moved or unknown"
                                    : "the language model is not loaded; not pasted: focus moved or unknown");
        focusTarget();
    }
}

TEST_F(DictationControllerTest, ScreenSubstitutionsMakeOneNoteAndALongerClose) {
    build();
    transcriber->say("open grafana and jira", {{"grafana", "Grafana", {1, 2}}, {"jira", "Jira", {3, 4}}});
    dictate();
    ASSERT_EQ(kind(), Kind::result);
    EXPECT_EQ(card()->text, "open Grafana and Jira");
    EXPECT_EQ(card()->note, "From the screen: grafana to Grafana, jira to Jira");
    EXPECT_EQ(clock.armed(), std::vector{3500ms});
    clock.advance(3500ms);
    EXPECT_EQ(kind(), Kind::idle);

    // The same words from the vocabulary: no note, the short close.
    controller.reset();
    settings.vocabulary = {"Grafana", "Jira"};
    build();
    dictate();
    EXPECT_EQ(card()->note, std::nullopt);
    EXPECT_EQ(clock.armed(), std::vector{1200ms});
}

TEST_F(DictationControllerTest, WithoutCloseAfterTranscriptionOnlyTheNoVoiceCardCloses) {
    settings.closeAfterTranscription = false;
    build();
    dictate();
    EXPECT_EQ(kind(), Kind::result);
    front.app.reset();
    controller->close();
    dictate();
    EXPECT_EQ(card()->note, "The text is on the clipboard.");
    EXPECT_TRUE(clock.armed().empty());
    clock.advance(60s);
    EXPECT_EQ(kind(), Kind::result);

    transcriber->say("");
    dictate();
    EXPECT_EQ(kind(), Kind::noVoice);
    EXPECT_EQ(clock.armed(), std::vector{1500ms});
    clock.advance(1500ms);
    EXPECT_EQ(kind(), Kind::idle);
    EXPECT_EQ(saved(3).size(), 3U);
}

TEST_F(DictationControllerTest, AFailedPipelineShowsItsReasonAndStays) {
    build();
    transcriber->failure = "the decoder broke";
    dictate();
    ASSERT_EQ(kind(), Kind::result);
    EXPECT_TRUE(card()->isError);
    EXPECT_TRUE(card()->pasted);
    EXPECT_EQ(card()->text, "transcription failed: the decoder broke");
    EXPECT_EQ(plays("noVoice"), 1);
    EXPECT_TRUE(clock.armed().empty());
    EXPECT_EQ(saved().front().outcome.kind, Outcome::Kind::failed);
    EXPECT_FALSE(controller->gate().active());
}

TEST_F(DictationControllerTest, ASaveThatFailsIsToldOnTheCardAndLeavesNothing) {
    build();
    // A file size limit stands in for a full disk: the recording's audio cannot be written.
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    dictate();
    const bool told = waitUntil([&] { return card() && card()->note; });
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);

    ASSERT_TRUE(told);
    EXPECT_EQ(kind(), Kind::result);
    EXPECT_EQ(card()->text, "hello there");
    EXPECT_FALSE(card()->isError);
    EXPECT_TRUE(card()->note->starts_with(DictationController::kNotSavedNote)) << *card()->note;
    EXPECT_EQ(*card()->note, std::string(DictationController::kNotSavedNote) + std::strerror(EFBIG) + ".");
    EXPECT_TRUE(card()->notKept);
    // Longer than a pasted card, not for ever: the main window keeps saying it.
    EXPECT_EQ(clock.armed(), std::vector<std::chrono::milliseconds>{DictationController::kCloseNotKept});
    EXPECT_EQ(model->problem(), "Your last dictation was pasted but not kept in History: " +
                                    std::string(std::strerror(EFBIG)) + ".");
    EXPECT_TRUE(fs::is_empty(home.recordings()));
    EXPECT_TRUE(model->recordings().empty());

    // A full disk is told as such, in place of the file's error.
    const RecorderState::Result shown = *card();
    RecorderState::Result pasted = shown;
    pasted.note.reset();
    pasted.notKept = false;
    controller->state().setPhase(RecorderState::Phase::showing(pasted));
    controller->saveFailed(pasted, "Could not write “x”: No space left on device.", true);
    EXPECT_EQ(card()->note, std::string(DictationController::kDiskFullNote));
    EXPECT_EQ(
        model->problem(),
        "Your last dictation was pasted but not kept in History: the disk is full. Free some space on it to "
        "keep the next ones.");

    // The next dictation that is kept ends the news.
    clock.advance(DictationController::kCloseNotKept);
    dictate();
    ASSERT_TRUE(waitUntil([&] { return !model->recordings().empty(); }));
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(DictationControllerTest, AutoPasteAgainstThePasteSetting) {
    struct Case {
        AutoPaste autoPaste;
        bool pasteResult;
        bool pastes;
    };
    const Case cases[] = {
        {AutoPaste::byDefault, true, true}, {AutoPaste::byDefault, false, false},
        {AutoPaste::on, true, true},        {AutoPaste::on, false, true},
        {AutoPaste::off, true, false},      {AutoPaste::off, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kAutoPasteTexts.text(c.autoPaste)) + (c.pasteResult ? " paste" : " keep"));
        controller.reset();
        model.reset();
        modes[0].autoPaste = c.autoPaste;
        settings.pasteResult = c.pasteResult;
        keys.sent.clear();
        build();
        dictate();
        ASSERT_EQ(kind(), Kind::result);
        ASSERT_EQ(keys.sent.size(), c.pastes ? 1U : 0U);
        // The layout's "v" goes out by its X key code.
        if (c.pastes) {
            EXPECT_EQ(keys.sent.front().vKeyCode, 55);
        }
        EXPECT_EQ(card()->note,
                  c.pastes ? std::nullopt : std::optional<std::string>("The text is on the clipboard."));
    }
}

TEST_F(DictationControllerTest, AutocapitalizeFitsThePasteToTheFieldAndKeepsTheRecordAsSaid) {
    struct Case {
        bool autocapitalize;
        std::optional<std::string> before;  // none: the field does not tell
        std::string pasted;
    };
    const Case cases[] = {
        {true, "Sent on friday.", " Hello there"},
        {true, "Sent on friday and", " hello there"},
        {true, "", "Hello there"},
        {true, std::nullopt, "hello there"},
        {false, "Sent on friday and", "hello there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.value_or("(untold)") + (c.autocapitalize ? " on" : " off"));
        controller.reset();
        model.reset();
        modes[0].autocapitalize = c.autocapitalize;
        FakeAccessibility::Attributes attributes{{AccessibleAttribute::role, "text"}};
        if (c.before) attributes[AccessibleAttribute::textBeforeInsertion] = *c.before;
        access->tree.setFocus(kTargetPid, access->tree.add(window, attributes), window);
        build();
        dictate();
        ASSERT_EQ(kind(), Kind::result);
        ASSERT_EQ(keys.sent.size(), 1U);
        keys.sent.clear();
        EXPECT_EQ(clipboard.content, (Clipboard::Snapshot{{"text/plain", QByteArray(c.pasted.c_str())}}));
        EXPECT_EQ(card()->text, "hello there");
        for (const RecordingMeta& record : saved()) EXPECT_EQ(record.finalText, "hello there");
    }
}

TEST_F(DictationControllerTest, TheRecordDescribesTheDictation) {
    build();
    dictate(1000);  // too short for speech
    EXPECT_EQ(kind(), Kind::noVoice);
    const auto record = saved().front();
    EXPECT_EQ(record.duration, 62);
    EXPECT_EQ(record.outcome.kind, Outcome::Kind::noVoice);
    EXPECT_EQ(record.modeKey, "plain");
    EXPECT_EQ(record.appName, "Target");
    EXPECT_EQ(record.bundleID, "kessa-paste-target");
    EXPECT_FALSE(record.languageModelID);
    EXPECT_EQ(record.voiceModelID, "parakeet-ultra");
    EXPECT_EQ(record.recogniser, "Scripted recogniser") << "the recogniser the engines run";
    EXPECT_TRUE(fs::exists(model->history().audioURL(record.id)));
    EXPECT_EQ(plays("noVoice"), 1);
}

class SiteSearchTest : public ControllerTest {
  protected:
    SiteSearchTest() {
        modes[1].activationSites = {"github.com"};
        front.app = FrontApplication{kTargetPid, "firefox", "Firefox", 77};
        access->tree.setDocumentURL("https://github.com/kessa");
    }
    std::string savedMode() { return saved().front().modeKey; }
};

TEST_F(SiteSearchTest, AnAddressFoundWhileRecordingSwitchesTheModeAtOnce) {
    build();
    controller->toggle();
    ASSERT_TRUE(waitUntil([&] { return controller->state().modeName() == "Mode other"; }));
    EXPECT_EQ(controller->state().modeIcon(), "other.icon");
    speak();
    controller->toggle();
    ASSERT_TRUE(processed());
    EXPECT_EQ(savedMode(), "other");
}

TEST_F(SiteSearchTest, AnAddressWithinTheWaitAfterStopStillSwitches) {
    build();
    access->urlDoor.close();
    controller->toggle();
    speak();
    controller->toggle();
    access->urlDoor.open();
    ASSERT_TRUE(processed());
    EXPECT_EQ(savedMode(), "other");
}

TEST_F(SiteSearchTest, AnAddressTooLateLeavesTheMode) {
    build();
    access->urlDoor.close();
    controller->toggle();
    speak();
    controller->toggle();
    ASSERT_TRUE(processed());
    EXPECT_EQ(savedMode(), "plain");
}

TEST_F(SiteSearchTest, AnOverrideIgnoresTheSiteSearch) {
    build();
    controller->handle(Action::startMode(2));  // "chat", chosen by the user
    EXPECT_EQ(model->settings().activeModeKey, "chat");
    settle(200);
    EXPECT_EQ(controller->state().modeName(), "Mode chat");
    speak();
    controller->toggle();
    ASSERT_TRUE(processed());
    EXPECT_EQ(savedMode(), "chat");
}

TEST_F(DictationControllerTest, PushToTalkLatchesOnAQuickRelease) {
    build();
    controller->pushToTalk(true);
    clock.advance(200ms);
    controller->pushToTalk(false);
    EXPECT_EQ(kind(), Kind::recording);
    EXPECT_TRUE(controller->latched());
    speak();
    controller->pushToTalk(true);
    EXPECT_EQ(kind(), Kind::processing);
    ASSERT_TRUE(processed());

    controller->close();
    controller->pushToTalk(true);
    EXPECT_FALSE(controller->latched());
    controller->pushToTalk(true);  // a second press without release: nothing
    EXPECT_EQ(kind(), Kind::recording);
    speak();
    clock.advance(300ms);
    controller->pushToTalk(false);
    EXPECT_EQ(kind(), Kind::processing);
    ASSERT_TRUE(processed());
}

// The key's own clock says how long it was held: a main thread held up by a busy machine may handle
// the press and the release together.
TEST_F(DictationControllerTest, PushToTalkLatchesByWhenTheKeyChangedNotWhenItWasHandled) {
    build();
    controller->pushToTalk(true, 1000);
    speak();
    controller->pushToTalk(false, 3000);
    EXPECT_EQ(kind(), Kind::processing);
    EXPECT_FALSE(controller->latched());
    ASSERT_TRUE(processed());

    // Let go 0.2 s after the press by the key's clock, which wraps between them; handled 1 s late.
    controller->close();
    controller->pushToTalk(true, 0xFFFFFF00u);
    clock.advance(1s);
    controller->pushToTalk(false, 0xFFFFFF00u + 200u);
    EXPECT_EQ(kind(), Kind::recording);
    EXPECT_TRUE(controller->latched());
}

TEST_F(DictationControllerTest, AnInterruptedPushToTalkLeavesNoTrace) {
    build();
    controller->pushToTalk(true);
    speak();
    const auto before = *sounds;
    controller->pushToTalkInterrupted();
    EXPECT_EQ(kind(), Kind::idle);
    EXPECT_EQ(*sounds, before);
    EXPECT_FALSE(controller->gate().active());
    EXPECT_FALSE(capture->recordingSource());
    controller->pushToTalk(false);
    EXPECT_EQ(kind(), Kind::idle);
    settle(300);
    EXPECT_TRUE(model->recordings().empty());
    EXPECT_FALSE(fs::exists(home.recordings()) && !fs::is_empty(home.recordings()));
}

TEST_F(DictationControllerTest, CancelAsksOnlyAfterThirtySeconds) {
    build();
    controller->toggle();
    clock.advance(31s);
    controller->cancel();
    EXPECT_EQ(kind(), Kind::confirmingCancel);
    EXPECT_TRUE(capture->recordingSource());
    controller->resume();
    EXPECT_EQ(kind(), Kind::recording);
    controller->cancel();
    EXPECT_EQ(kind(), Kind::confirmingCancel);
    controller->escape();
    EXPECT_EQ(kind(), Kind::idle);
    EXPECT_EQ(plays("noVoice"), 1);

    controller->toggle();
    clock.advance(30s);
    controller->cancel();
    EXPECT_EQ(kind(), Kind::idle);
    EXPECT_EQ(plays("noVoice"), 2);
    settle(200);
    EXPECT_TRUE(model->recordings().empty());
}

TEST_F(DictationControllerTest, EscapeClosesACardAndLeavesProcessingAlone) {
    build();
    transcriber->door.close();
    controller->toggle();
    speak();
    controller->toggle();
    controller->escape();
    EXPECT_EQ(kind(), Kind::processing);
    transcriber->door.open();
    ASSERT_TRUE(processed());
    EXPECT_EQ(kind(), Kind::result);
    controller->handle(Action::cancelRecording());
    EXPECT_EQ(kind(), Kind::idle);
    controller->escape();
    EXPECT_EQ(kind(), Kind::idle);
}

TEST_F(DictationControllerTest, TheCancelKeyIsTakenOnlyWhileADictationIsOnScreen) {
    build();
    EXPECT_FALSE(cancelRegistered());
    transcriber->door.close();
    controller->toggle();
    EXPECT_TRUE(cancelRegistered());

    controller->handle(Action::changeMode());
    EXPECT_TRUE(controller->switcher().isOpen());
    EXPECT_FALSE(cancelRegistered());
    controller->handle(Action::switcherBack());
    EXPECT_FALSE(controller->switcher().isOpen());
    EXPECT_TRUE(cancelRegistered());

    speak();
    controller->toggle();
    EXPECT_TRUE(cancelRegistered());
    controller->openSwitcher(false);
    EXPECT_FALSE(cancelRegistered());
    controller->switcher().close();
    EXPECT_FALSE(cancelRegistered());  // processing

    transcriber->door.open();
    ASSERT_TRUE(processed());
    EXPECT_TRUE(cancelRegistered());
    clock.advance(1200ms);
    EXPECT_EQ(kind(), Kind::idle);
    EXPECT_FALSE(cancelRegistered());
    controller->openSwitcher(false);
    controller->switcher().close();
    EXPECT_FALSE(cancelRegistered());

    controller->toggle();
    controller->discard(false);
    EXPECT_FALSE(cancelRegistered());
}

TEST_F(DictationControllerTest, ChangeModeOpensTheSwitcherThenMovesIt) {
    build();
    controller->handle(Action::changeMode());
    ASSERT_TRUE(controller->switcher().isOpen());
    EXPECT_TRUE(controller->switcher().isHeld());
    EXPECT_EQ(controller->switcher().highlighted(), 0);
    controller->handle(Action::changeMode());
    EXPECT_EQ(controller->switcher().highlighted(), 1);
    controller->handle(Action::switcherSelect());
    EXPECT_FALSE(controller->switcher().isOpen());
    EXPECT_EQ(model->settings().activeModeKey, "other");
    EXPECT_EQ(controller->state().modeName(), "Mode other");

    // Picked while recording: the dictation takes the mode as the user's choice.
    controller->toggle();
    controller->handle(Action::changeMode());
    controller->handle(Action::switcherPick(2));
    EXPECT_EQ(controller->mode()->key, "chat");
    speak();
    controller->toggle();
    ASSERT_TRUE(processed());
    EXPECT_EQ(saved().front().modeKey, "chat");
}

TEST_F(DictationControllerTest, TheSizeAction) {
    build();
    controller->toggleSize();
    EXPECT_EQ(model->settings().recorderStyle, RecorderStyle::mini);
    ASSERT_TRUE(waitUntil([&] { return controller->state().style() == RecorderStyle::mini; }));
    EXPECT_FALSE(controller->state().expanded());
    controller->toggleSize();
    EXPECT_TRUE(controller->state().expanded());
    EXPECT_EQ(model->settings().recorderStyle, RecorderStyle::mini);
    controller->toggleSize();
    EXPECT_FALSE(controller->state().expanded());
}

TEST_F(DictationControllerTest, SettingsChangesReachTheEnginesAndTheKeys) {
    build();
    EXPECT_EQ(controller->state().stopKeys(), std::vector<std::string>{"Right Ctrl"});
    model->update([](Settings& s) {
        s.languageModelID = RewriteModel::careful().id;
        s.shortcuts.pushToTalk.reset();
        s.modelActiveMinutes = 3;
    });
    ASSERT_TRUE(waitUntil([&] { return engines->wanted().id == RewriteModel::careful().id; }));
    EXPECT_EQ(engines->activeMinutes, 3);
    EXPECT_EQ(controller->state().stopKeys(), (std::vector<std::string>{"Ctrl", "Alt", "Space"}));
    EXPECT_FALSE(controller->hotkeys().pushToTalk());
}

TEST_F(DictationControllerTest, EngineStatusReachesTheStatusItemOnlyWhenIdle) {
    build();
    StatusItem item(StatusItem::Handlers{}, [] { return std::vector<AudioDevices::Input>{}; });
    controller->statusItem = &item;
    controller->show(Engines::Status::loading());
    EXPECT_EQ(item.status(), StatusItem::Status::loading);
    controller->show(Engines::Status::ready());
    EXPECT_EQ(item.status(), StatusItem::Status::hidden);

    controller->toggle();
    EXPECT_EQ(item.status(), StatusItem::Status::recording);
    controller->show(Engines::Status::loading());
    EXPECT_EQ(item.status(), StatusItem::Status::recording);
    speak();
    controller->toggle();
    EXPECT_EQ(item.status(), StatusItem::Status::processing);
    ASSERT_TRUE(processed());
    EXPECT_EQ(item.status(), StatusItem::Status::done);
    controller->statusItem = nullptr;
}

class ReprocessTest : public ControllerTest {
  protected:
    std::optional<RecordingMeta> reprocess(const RecordingMeta& old, const Mode& mode) {
        std::optional<std::optional<RecordingMeta>> answer;
        controller->reprocess(old, mode,
                              [&](std::optional<RecordingMeta> made) { answer = std::move(made); });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }
};

TEST_F(ReprocessTest, ANewRecordBesideTheOld) {
    build();
    dictate();
    const auto old = saved().front();
    language->ready = true;

    auto voice = reprocess(old, modes[1]);
    ASSERT_TRUE(voice);
    EXPECT_NE(voice->id, old.id);
    EXPECT_EQ(voice->modeKey, "other");
    EXPECT_EQ(voice->appName, old.appName);
    EXPECT_EQ(voice->bundleID, old.bundleID);
    EXPECT_EQ(voice->duration, old.duration);
    EXPECT_FALSE(voice->languageModelID);
    EXPECT_FALSE(voice->prompt);

    auto rewritten = reprocess(old, modes[2]);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->languageModelID, "qwen3-scripted");
    EXPECT_TRUE(rewritten->prompt);

    const auto records = saved(3);
    EXPECT_TRUE(
        std::any_of(records.begin(), records.end(), [&](const RecordingMeta& r) { return r == old; }));
    EXPECT_EQ(kind(), Kind::result);  // the overlay is not touched
}

// The recording is transcribed as History keeps it, so that doing it again gives the same text.
TEST_F(ReprocessTest, TheDictationAndItsReprocessingHearTheSameSamples) {
    build();
    dictate();
    auto again = reprocess(saved().front(), modes[0]);
    ASSERT_TRUE(again);
    std::lock_guard lock(transcriber->lock_);
    ASSERT_EQ(transcriber->heard.size(), 2u);
    EXPECT_EQ(transcriber->heard[0], transcriber->heard[1]);
    EXPECT_NE(transcriber->heard[0].front(), 0.1f) << "heard as captured, not as kept";
}

TEST_F(ReprocessTest, ADeletedFolderSetsTheProblem) {
    build();
    dictate();
    const auto old = saved().front();
    fs::remove_all(home.recordings() / old.id);
    EXPECT_FALSE(reprocess(old, modes[0]));
    EXPECT_EQ(model->problem(), "The audio of that recording is no longer on disk.");
}

class OutputWhileRecordingTest : public ControllerTest {
  protected:
    OutputWhileRecordingTest() { settings.soundWhileRecording = SoundWhileRecording::mute; }
    bool muted() { return *sink.sinks["speakers"].muted; }
};

TEST_F(OutputWhileRecordingTest, MutingWaitsForTheStartCue) {
    build();
    controller->toggle();
    EXPECT_EQ(plays("start"), 1);
    EXPECT_FALSE(muted());
    clock.advance(DictationController::kStartCuePlayOut);
    EXPECT_TRUE(muted());
    speak();
    controller->toggle();
    EXPECT_FALSE(muted());
    ASSERT_TRUE(processed());
}

TEST_F(OutputWhileRecordingTest, AStopBeforeTheCueEndsMutesNothing) {
    build();
    controller->toggle();
    controller->toggle();
    clock.advance(1s);
    EXPECT_TRUE(sink.writes.empty());
    ASSERT_TRUE(processed());
    controller->toggle();
    controller->discard(false);
    clock.advance(1s);
    EXPECT_TRUE(sink.writes.empty());
}

TEST_F(OutputWhileRecordingTest, WithoutCuesTheOutputIsMutedAtOnce) {
    settings.soundEffects = SoundEffects::off;
    build();
    controller->toggle();
    EXPECT_TRUE(muted());
    controller->discard(false);
    EXPECT_FALSE(muted());
}

TEST_F(OutputWhileRecordingTest, AMuteLeftByAnEndedRunIsUndoneAtConstruction) {
    OutputVolume(sink, OutputVolume::recordFile(home)).apply(SoundWhileRecording::mute);
    ASSERT_TRUE(muted());
    build();
    EXPECT_FALSE(muted());
}

TEST_F(OutputWhileRecordingTest, QuittingDuringARecordingRestoresTheOutput) {
    settings.soundEffects = SoundEffects::off;
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "quit");
        controller.reset();
        model.reset();
        build();
        controller->toggle();
        ASSERT_TRUE(muted());
        QTimer::singleShot(0, [bySignal] {
            if (bySignal) {
                ::raise(SIGTERM);
            } else {
                QCoreApplication::quit();
            }
        });
        QCoreApplication::exec();
        EXPECT_FALSE(muted());
        EXPECT_EQ(kind(), Kind::idle);
        EXPECT_FALSE(controller->gate().active());
    }
    settle(200);
    EXPECT_TRUE(model->recordings().empty());
}

}  // namespace
}  // namespace kessa::test
