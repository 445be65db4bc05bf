// The test programs' main. It leaves without running the libraries' exit-time destructors: Qt
// Multimedia (6.4) ends its PulseAudio connection there while its own thread still reads from it,
// which now and then aborts a program whose tests all passed.
#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const int code = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(code);
}
