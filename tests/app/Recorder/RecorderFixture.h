// A recorder state with actions that write down which one was called, for the overlay view tests.
#pragma once

#include <string>
#include <vector>

#include "Kessa/Dictation/RecorderActions.h"
#include "Kessa/Dictation/RecorderState.h"

namespace kessa::test {

struct RecorderFixture {
    RecorderState state;
    std::vector<std::string> calls;
    RecorderActions actions{
        [this] { calls.push_back("stop"); },
        [this] { calls.push_back("cancel"); },
        [this] { calls.push_back("resume"); },
        [this] { calls.push_back("close"); },
        [this](const std::string& text) { calls.push_back("copy " + text); },
        [this] { calls.push_back("toggleSize"); },
        [this] { calls.push_back("start"); },
        [this] { calls.push_back("switchMode"); },
        [this] { calls.push_back("openSettings"); },
        [this] { calls.push_back("openHistory"); },
    };
};

}  // namespace kessa::test
