#include "Kessa/Dictation/RecorderState.h"

#include <utility>

namespace kessa {

RecorderState::RecorderState(QObject* parent) : QObject(parent) {}

void RecorderState::setPhase(Phase phase) {
    phase_ = std::move(phase);
    emit phaseChanged();
}

void RecorderState::setModeName(std::string name) {
    modeName_ = std::move(name);
    emit modeNameChanged();
}

void RecorderState::setModeIcon(std::string icon) {
    modeIcon_ = std::move(icon);
    emit modeIconChanged();
}

void RecorderState::setContextCaptured(bool captured) {
    contextCaptured_ = captured;
    emit contextCapturedChanged();
}

void RecorderState::setStyle(RecorderStyle style) {
    style_ = style;
    emit styleChanged();
}

void RecorderState::setExpanded(bool expanded) {
    expanded_ = expanded;
    emit expandedChanged();
}

void RecorderState::setInputNote(std::optional<std::string> note) {
    inputNote_ = std::move(note);
    emit inputNoteChanged();
}

void RecorderState::setStopKeys(std::vector<std::string> keys) {
    stopKeys_ = std::move(keys);
    emit stopKeysChanged();
}

void RecorderState::setChangeModeKeys(std::vector<std::string> keys) {
    changeModeKeys_ = std::move(keys);
    emit changeModeKeysChanged();
}

bool RecorderState::needsAttention() const {
    return phase_.result && (!phase_.result->pasted || phase_.result->isError);
}

bool RecorderState::showsMini() const {
    return style_ == RecorderStyle::mini && !expanded_ && !needsAttention();
}

void RecorderState::resetLevels() {
    meter_->reset();
}

void RecorderState::push(std::span<const float> levels) {
    if (!levels.empty()) meter_->push(levels);
}

}  // namespace kessa
