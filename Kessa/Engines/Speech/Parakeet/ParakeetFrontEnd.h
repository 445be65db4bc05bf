// The transducer's audio front end: 16 kHz samples to normalised log-mel frames, as the model was
// trained (pre-emphasis, centred frames with a symmetric Hann window, power spectrum, Slaney mel bank,
// log, per-bin normalisation over the frames). Safe to use from many threads at once.
#pragma once

#include <utility>
#include <vector>

#include "Kessa/Engines/Speech/Parakeet/ParakeetConfig.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetMatrix.h"

namespace kessa {

class ParakeetFrontEnd {
  public:
    explicit ParakeetFrontEnd(const ParakeetConfig& config);
    ~ParakeetFrontEnd();
    ParakeetFrontEnd(const ParakeetFrontEnd&) = delete;
    ParakeetFrontEnd& operator=(const ParakeetFrontEnd&) = delete;

    // (samples / hop, mel bins): one frame per whole hop; none for fewer samples than a hop.
    ParakeetMatrix features(const float* samples, size_t count) const;

    // The mel bank, (mel bins, fft bins).
    const std::vector<float>& filters() const { return filters_; }

  private:
    ParakeetConfig config_;
    std::vector<float> window_;   // fftSize long, the Hann window centred in it
    std::vector<float> filters_;  // (mel bins, fftSize / 2 + 1)
    // Each mel bin's first and one-past-last fft bin of non-zero weight: a triangle covers a few.
    std::vector<std::pair<int, int>> spans_;
    void* plan_ = nullptr;
};

}  // namespace kessa
