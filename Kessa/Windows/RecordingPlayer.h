// Playback of saved dictations in the history: one player for the page, so starting one recording
// stops any other, and the bar an open card shows (Play/Stop, the loudness outline, the length).
// Our recordings are always our own 16-bit WAV, so the player decodes the file itself and plays the
// samples from memory on the default output.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QAudioSink;
class QLabel;

namespace kessa {

class RecordingPlayer : public QObject {
    Q_OBJECT
  public:
    explicit RecordingPlayer(QObject* parent = nullptr);
    ~RecordingPlayer() override;

    // The recording playing now; absent when nothing plays.
    const std::optional<std::string>& playingID() const { return playingID_; }
    bool isPlaying() const { return sink_ != nullptr; }

    // Stops what plays, then plays the file. A file that cannot be read or decoded plays nothing.
    void play(const std::string& id, const std::filesystem::path& url);
    void stop();

  signals:
    void changed();

  private:
    std::optional<std::string> playingID_;
    std::unique_ptr<QAudioSink> sink_;
    QByteArray pcm_;
    QBuffer buffer_;
};

// "m:ss", rounded to whole seconds.
QString durationText(std::int64_t milliseconds);

class RecordingPlayerBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 40;
    static constexpr int kMaximumPeaks = 64;
    static constexpr qreal kPeakHeight = 22;
    static constexpr qreal kPeakMinimum = 2;

    RecordingPlayerBar(std::string id, std::filesystem::path url, std::int64_t duration,
                       RecordingPlayer& player, QWidget* parent = nullptr);

    const std::string& id() const { return id_; }
    const std::vector<float>& peaks() const { return peaks_; }
    bool isPlaying() const;
    QAbstractButton* button() const { return button_; }
    QLabel* lengthLabel() const { return length_; }

    // The loudness outline of a recording: at most 64 values from 0 to 1; empty when the file cannot
    // be read or decoded or holds no samples.
    static std::vector<float> peaks(const std::filesystem::path& url);
    static std::vector<float> peaks(const std::vector<float>& samples);

  signals:
    void peaksShown();

  private:
    void refresh();

    std::string id_;
    std::filesystem::path url_;
    RecordingPlayer& player_;
    std::vector<float> peaks_;
    QAbstractButton* button_;
    QWidget* outline_;
    QLabel* length_;
    QFutureWatcher<std::vector<float>> outlining_;
};

}  // namespace kessa
