#include "Kessa/Recorder/RecorderView.h"

#include "Kessa/Design/ContinuousShape.h"
#include "Kessa/Recorder/ClassicRecorder.h"
#include "Kessa/Recorder/MiniRecorder.h"
#include "Kessa/Recorder/RecorderParts.h"

namespace kessa {

RecorderView::RecorderView(RecorderState& state, const RecorderActions& actions, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions) {
    setAttribute(Qt::WA_TranslucentBackground);
    for (auto signal :
         {&RecorderState::phaseChanged, &RecorderState::styleChanged, &RecorderState::expandedChanged}) {
        connect(&state_, signal, this, &RecorderView::follow);
    }
    follow();
}

void RecorderView::follow() {
    const bool wantsMini = state_.showsMini();
    if (wantsMini && !mini_) {
        if (classic_) {
            retire(classic_);
            classic_ = nullptr;
        }
        mini_ = new MiniRecorder(state_, actions_, this);
        connect(mini_, &MiniRecorder::reshaped, this, &RecorderView::reshaped);
        mini_->move(0, 0);
        mini_->show();
    } else if (!wantsMini && !classic_) {
        if (mini_) {
            retire(mini_);
            mini_ = nullptr;
        }
        classic_ = new ClassicRecorder(state_, actions_, this);
        connect(classic_, &ClassicRecorder::reshaped, this, &RecorderView::reshaped);
        classic_->move(0, 0);
        classic_->show();
    }
    resize(sizeHint());
    emit reshaped();
}

QSize RecorderView::sizeHint() const {
    if (mini_) return kMiniFrame;
    return classic_ ? classic_->sizeHint() : QSize();
}

QPainterPath RecorderView::shape() const {
    if (classic_) return classic_->shape();
    QPainterPath outline;
    if (!mini_) return outline;
    outline.addPath(continuousCapsule(QRectF(mini_->pillRect()).adjusted(0, 0, 0, 3)));
    if (QWidget* tip = mini_->tooltip()) outline.addPath(continuousRoundedRect(QRectF(tip->geometry()), 10));
    return outline.simplified();
}

}  // namespace kessa
