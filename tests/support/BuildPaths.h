// This build's own paths that a test program or benchmark needs: the programs it starts, its fixtures
// and where it leaves pictures. Each program defines those it uses in a file CMake writes for it
// (kessa_build_paths in CMakeLists.txt); on the compile lines they would make every object of a clone
// at another path miss the compiler cache.
#pragma once

namespace kessa::test::paths {

extern const char* const toolPath;              // the kessa program
extern const char* const pasteTarget;           // the window the paste and context tests write into
extern const char* const dictationHost;         // the dictation host of the desktop tests
extern const char* const fakeCall;              // the stand-in call window of the meeting tests
extern const char* const keyHolder;             // the other X client that holds a combination
extern const char* const fullDiskLibrary;       // preloaded into kessa to fill the disk below one folder
extern const char* const parakeetRun;           // the speech runtime on one set of processors
extern const char* const parakeetOracle;        // the small speech models' float64 reference
extern const char* const fullModel;             // the full-size random speech model
extern const char* const llmFixtures;           // the language model tests' committed fixtures
extern const char* const fetchedTestData;       // what scripts/fetch-test-data.sh fetched
extern const char* const sourceRoot;            // the project's sources
extern const char* const testPictures;          // pictures written for looking at by eye
extern const char* const desktopPictures;       // pictures grabbed from the desktop session
extern const char* const desktopSessionScript;  // starts and stops a desktop session
extern const char* const desktopSessionFile;    // the session ctest started (null: from the environment)
extern const char* const benchData;             // a benchmark's data folder, made once and kept

}  // namespace kessa::test::paths
