// The desktop's "reduce motion" accessibility wish, read afresh at every use so a change takes
// effect at the next frame or animation. Main thread only.
#pragma once

namespace kessa {

class ReducedMotion {
  public:
    ReducedMotion() = default;
    ReducedMotion(const ReducedMotion&) = delete;
    ReducedMotion& operator=(const ReducedMotion&) = delete;
    virtual ~ReducedMotion() = default;

    // True when the user asked the desktop for fewer animations.
    virtual bool on() const = 0;

    // GNOME's "enable-animations" of "org.gnome.desktop.interface" when that schema is installed;
    // otherwise motion is never reduced.
    static const ReducedMotion& system();
};

}  // namespace kessa
