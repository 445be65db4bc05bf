#include "Kessa/Engines/Engines.h"

#include <cmath>

#include "Kessa/Engines/Install/ModelInstaller.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Pipeline/PromptBuilder.h"

namespace kessa {

namespace {

std::string descriptionOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

bool isCancellation(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EngineCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

RewriteModel installedOrRequested(const KessaHome& home, const RewriteModel& requested) {
    std::vector<RewriteModel> candidates = {requested};
    candidates.insert(candidates.end(), RewriteModel::all().begin(), RewriteModel::all().end());
    for (const auto& candidate : candidates)
        if (LocalModels(home, candidate.repo).languageModelDirectory()) return candidate;
    return requested;
}

// Hands work to the main thread; it runs only if the engines still exist by then.
void postIfAlive(const std::shared_ptr<EngineScheduler>& scheduler, const std::weak_ptr<bool>& alive,
                 std::function<void()> work) {
    if (alive.expired()) return;
    scheduler->onMain([alive, work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

Engines::Installer defaultInstaller() {
    return [](const LocalModels& models, const std::function<void(const std::string&, double)>& progress) {
        ModelInstaller(models, ModelInstaller::Sources::fromEnvironment(KessaHome::processEnvironment()))
            .install(progress);
    };
}

}  // namespace

int Engines::Status::wholePercent(double fraction) {
    if (std::isnan(fraction) || fraction <= 0) return 0;
    if (fraction >= 1) return 100;
    return static_cast<int>(std::trunc(fraction * 100));
}

bool Engines::Status::operator==(const Status& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::installing) return step == other.step && fraction == other.fraction;
    if (kind == Kind::failed) return message == other.message;
    return true;
}

Engines::Engines(KessaHome home, RewriteModel requested, Parts parts)
    : models_(home, installedOrRequested(home, requested).repo),
      inUse_(installedOrRequested(home, requested)),
      wanted_(std::move(requested)),
      parts_(std::move(parts)),
      speech_(parts_.makeSpeech(models_)),
      language_(parts_.language) {
    if (!parts_.installer) parts_.installer = defaultInstaller();
}

Engines::~Engines() {
    *alive_ = false;
    cancelIdleUnload();
}

void Engines::later(std::function<void()> work) {
    postIfAlive(parts_.scheduler, alive_, std::move(work));
}

void Engines::setStatus(Status status) {
    status_ = std::move(status);
    if (onStatus) onStatus(status_);
}

void Engines::start(const std::optional<Mode>& warming) {
    warmMode_ = warming;
    if (!models_.hasSpeech()) {
        setStatus(Status::missing());
        return;
    }
    setStatus(Status::loading());
    parts_.scheduler->inBackground(
        [this, speech = speech_, scheduler = parts_.scheduler, alive = std::weak_ptr<bool>(alive_)] {
            std::exception_ptr failure;
            try {
                speech->load();
            } catch (...) {
                failure = std::current_exception();
            }
            postIfAlive(scheduler, alive, [this, failure] {
                if (failure) {
                    setStatus(Status::failed(descriptionOf(failure)));
                    return;
                }
                if (!models_.languageModelDirectory()) {
                    setStatus(Status::missing());
                    return;
                }
                loadLanguageModel(nullptr);
            });
        });
}

void Engines::install(const std::optional<Mode>& warming) {
    if (isInstalling()) return;
    warmMode_ = warming;
    setStatus(Status::installing("Preparing", 0));
    const LocalModels target(models_.home(), wanted_.repo);
    parts_.scheduler->inBackground([this, target, installer = parts_.installer, scheduler = parts_.scheduler,
                                    alive = std::weak_ptr<bool>(alive_)] {
        std::exception_ptr failure;
        try {
            installer(target, [this, scheduler, alive](const std::string& step, double fraction) {
                postIfAlive(scheduler, alive,
                            [this, step, fraction] { setStatus(Status::installing(step, fraction)); });
            });
        } catch (...) {
            failure = std::current_exception();
        }
        postIfAlive(scheduler, alive, [this, failure] {
            if (failure) {
                const std::string installFailure = "Install failed: " + descriptionOf(failure);
                setStatus(Status::failed(installFailure));
                // What did land may be enough to dictate: the speech models load beside the failure.
                loadSpeechAfterFailedInstall(installFailure);
                return;
            }
            // A neural model that did not load has been replaced: a fresh recogniser loads it.
            if (const auto inUse = speech_->recogniser(); inUse && !inUse->failure.empty())
                speech_ = parts_.makeSpeech(models_);
            setStatus(language_->isReady() ? Status::ready() : Status::missing());
            if (!settle()) start(warmMode_);
        });
    });
}

void Engines::loadSpeechAfterFailedInstall(const std::string& installFailure) {
    if (!models_.hasSpeech() || speech_->isLoaded()) return;
    // A recogniser that kept a neural model's failure, or none, starts afresh on the new files.
    speech_ = parts_.makeSpeech(models_);
    parts_.scheduler->inBackground([this, speech = speech_, installFailure, scheduler = parts_.scheduler,
                                    alive = std::weak_ptr<bool>(alive_)] {
        std::exception_ptr failure;
        try {
            speech->load();
        } catch (...) {
            failure = std::current_exception();
        }
        postIfAlive(scheduler, alive, [this, failure, installFailure] {
            if (!(status_ == Status::failed(installFailure))) return;
            // Both failures stay named; without a second one the status is told again, so that
            // whoever shows it sees dictation ready.
            setStatus(
                Status::failed(failure ? installFailure + " " + descriptionOf(failure) : installFailure));
        });
    });
}

void Engines::warm(const Mode& mode) {
    warmMode_ = mode;
    if (!usesLanguageModel(mode.preset) || !language_->isReady()) return;
    parts_.scheduler->inBackground([language = language_, instructions = PromptBuilder::instructions(mode)] {
        try {
            language->warm(instructions);
        } catch (...) {
            // A failed warm-up only costs the first rewrite some time.
        }
    });
}

void Engines::useLanguageModel(const RewriteModel& model, const std::optional<Mode>& warming) {
    wanted_ = model;
    warmMode_ = warming;
    settle();
}

void Engines::loadLanguageModel(std::function<void()> done) {
    const auto folder = models_.languageModelDirectory();
    if (!folder) {
        setStatus(Status::missing());
        if (done) done();
        return;
    }
    loadingLanguageModel_ = true;
    parts_.scheduler->inBackground([this, language = language_, folder = *folder, id = inUse_.id, done,
                                    scheduler = parts_.scheduler, alive = std::weak_ptr<bool>(alive_)] {
        std::exception_ptr failure;
        try {
            language->load(folder, id);
        } catch (...) {
            failure = std::current_exception();
        }
        postIfAlive(scheduler, alive, [this, failure, done] {
            // The mode to warm for is read once the load is done: it may have changed meanwhile.
            if (failure || !warmMode_ || !usesLanguageModel(warmMode_->preset)) {
                finishLoad(failure, done);
                return;
            }
            parts_.scheduler->inBackground([this, language = language_, done, scheduler = parts_.scheduler,
                                            instructions = PromptBuilder::instructions(*warmMode_),
                                            alive = std::weak_ptr<bool>(alive_)] {
                std::exception_ptr warmFailure;
                try {
                    language->warm(instructions);
                } catch (...) {
                    warmFailure = std::current_exception();
                }
                postIfAlive(scheduler, alive, [this, warmFailure, done] { finishLoad(warmFailure, done); });
            });
        });
    });
}

void Engines::finishLoad(std::exception_ptr failure, const std::function<void()>& done) {
    if (!failure) {
        setStatus(Status::ready());
        armIdleUnload();
    } else if (isCancellation(failure)) {
        if (status_.kind == Status::Kind::loading) setStatus(Status::ready());
    } else {
        const std::string description = descriptionOf(failure);
        log("Kessa could not load the language model: " + description);
        setStatus(Status::failed("Language model: " + description));
    }
    loadingLanguageModel_ = false;
    settle();
    if (done) done();
}

bool Engines::settle() {
    if (wanted_ == inUse_) return false;
    if (isInstalling()) return false;
    if (loadingLanguageModel_ || status_.kind == Status::Kind::loading) return false;
    if (dictating_ || reprocessing_ != 0) return false;
    const LocalModels next(models_.home(), wanted_.repo);
    if (!next.languageModelDirectory()) return false;

    cancelIdleUnload();
    language_->unload();
    models_ = next;
    inUse_ = wanted_;
    setStatus(Status::loading());
    later([this] { loadLanguageModel(nullptr); });
    return true;
}

void Engines::dictationStarted(const Mode& mode) {
    dictating_ = true;
    cancelIdleUnload();
    later([this, mode] { loadIfFreed(mode, nullptr); });
}

void Engines::dictationEnded() {
    dictating_ = false;
    armIdleUnload();
    settle();
}

void Engines::reprocessStarted(const Mode& mode, std::function<void()> whenLoaded) {
    ++reprocessing_;
    cancelIdleUnload();
    loadIfFreed(mode, std::move(whenLoaded));
}

void Engines::reprocessEnded() {
    --reprocessing_;
    armIdleUnload();
    settle();
}

void Engines::loadIfFreed(const Mode& mode, std::function<void()> done) {
    if (usesLanguageModel(mode.preset) && !language_->isReady() && !isInstalling()) {
        warmMode_ = mode;
        loadLanguageModel(std::move(done));
        return;
    }
    if (done) done();
}

void Engines::cancelIdleUnload() {
    if (idleUnload_) idleUnload_->cancel();
}

void Engines::armIdleUnload() {
    cancelIdleUnload();
    if (activeMinutes <= 0 || !language_->isReady() || dictating_ || reprocessing_ != 0) return;
    idleUnload_ = parts_.scheduler->after(std::chrono::minutes(activeMinutes),
                                          [language = language_] { language->unload(); });
}

}  // namespace kessa
