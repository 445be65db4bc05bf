// A reduce-motion setting the test flips by hand.
#pragma once

#include "Kessa/Platform/ReducedMotion.h"

namespace kessa {

class FakeReducedMotion : public ReducedMotion {
  public:
    explicit FakeReducedMotion(bool reduced = false) : reduced(reduced) {}
    bool on() const override {
        ++reads;
        return reduced;
    }

    bool reduced;
    mutable int reads = 0;
};

}  // namespace kessa
