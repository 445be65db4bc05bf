// What the main window's pages may call outside the window, handed over once by the shell: dictating
// a recording again, model installation and status, cue preview, the meeting recorder and windows, and
// the update controller. Each function is set by its owner and holds that owner weakly; an unset
// function, or one whose owner is gone, does nothing.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "Kessa/Dictation/SoundPlayer.h"
#include "Kessa/Engines/Engines.h"
#include "Kessa/Meetings/AbstractMeetingRecorder.h"
#include "Kessa/Shell/UpdateController.h"
#include "Kessa/Windows/RunningApps.h"
#include "KessaCore/History/RecordingMeta.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/Mode.h"

namespace kessa {


struct WindowActions {
    // Runs a saved recording again with a mode; `done` gets the new history entry, or nothing.
    using Reprocess = std::function<void(const RecordingMeta& meta, const Mode& mode,
                                         std::function<void(std::optional<RecordingMeta>)> done)>;

    Reprocess reprocess;
    std::function<void()> installModels;
    std::function<Engines::Status()> engineStatus;
    std::function<LocalModels()> models;
    // The languages of the recogniser in use (two-letter codes); unset offers only "Auto".
    std::function<std::vector<std::string>()> recogniserLanguages;
    // Calls `changed` in `context` whenever the engines' status changes, for as long as `context` lives.
    std::function<void(QObject* context, std::function<void()> changed)> whenEnginesChange;
    // The recogniser in use, else the one installed; unset reads the model folder.
    std::function<std::optional<RecogniserInfo>()> recogniser;
    std::function<void(SoundPlayer::Cue)> previewSound;
    // Null when the meeting database did not open at launch: meetings are off.
    QPointer<AbstractMeetingRecorder> meetings;
    // Opens or brings forward a meeting's window; closes it (after the meeting was deleted).
    std::function<void(const std::string& meetingID)> openMeeting;
    std::function<void(const std::string& meetingID)> closeMeeting;
    QPointer<UpdateController> updates;
    // The applications the mode editor offers and whose icons the mode cards show; unset lists none.
    RunningApps runningApps;
    // Picks the file the vocabulary import reads; unset uses the open dialog.
    std::function<std::optional<QString>()> chooseVocabularyFile;
};

}  // namespace kessa
