#include "Kessa/Window/Orlet/WindowFrames.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace kessa {
namespace {

class WindowFramesTest : public ::testing::Test {
  protected:
    test::TempFolder temp;
    std::filesystem::path file = temp / "config" / "Kessa" / "windows.json";
    // A frame as QWidget::saveGeometry gives it: binary, with zero bytes inside.
    QByteArray geometry = QByteArray::fromHex("01d9d0cb000300000000012c000000c8");
};

TEST_F(WindowFramesTest, AFrameComesBackAsSavedInAPrivateFile) {
    WindowFrames(file).save("Kessa.main.v3", geometry);

    EXPECT_EQ(WindowFrames(file).frame("Kessa.main.v3"), geometry);
    EXPECT_EQ(WindowFrames(file).frame("Kessa.meeting"), std::nullopt);
    EXPECT_EQ(test::fileMode(file), 0600u);
    EXPECT_EQ(test::fileMode(file.parent_path()), 0700u);
    // On disk: one object, the frame in base64 under the window's name.
    const auto state = nlohmann::json::parse(test::readFile(file));
    EXPECT_EQ(state, nlohmann::json({{"Kessa.main.v3", geometry.toBase64().toStdString()}}));
}

TEST_F(WindowFramesTest, AFileWrittenBeforeLoads) {
    test::writeFile(file, "{\n  \"Kessa.main.v3\": \"" + geometry.toBase64().toStdString() +
                              "\",\n  \"Kessa.meeting\": \"AQID\"\n}");
    EXPECT_EQ(WindowFrames(file).frame("Kessa.main.v3"), geometry);
    EXPECT_EQ(WindowFrames(file).frame("Kessa.meeting"), QByteArray::fromHex("010203"));
}

TEST_F(WindowFramesTest, EachWriterKeepsTheOthersFrames) {
    const QByteArray meeting = QByteArray::fromHex("0102030405");
    test::writeFile(file, R"({"Kessa.later": "kept"})");
    WindowFrames(file).save("Kessa.main.v3", geometry);
    WindowFrames(file).save("Kessa.meeting", meeting);
    WindowFrames(file).save("Kessa.main.v3", meeting + geometry);

    EXPECT_EQ(WindowFrames(file).frame("Kessa.main.v3"), meeting + geometry);
    EXPECT_EQ(WindowFrames(file).frame("Kessa.meeting"), meeting);
    EXPECT_EQ(nlohmann::json::parse(test::readFile(file))["Kessa.later"], "kept");
}

TEST_F(WindowFramesTest, AnAbsentOrBrokenFileGivesNoFrameAndIsReplacedOnSave) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no file at all
    };
    const Case cases[] = {{"absent", std::nullopt},
                          {"empty", ""},
                          {"not json", "{not json"},
                          {"not an object", R"(["Kessa.main.v3"])"},
                          {"not a text", R"({"Kessa.main.v3": 42})"}};
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        std::filesystem::remove(file);
        if (content) test::writeFile(file, *content);

        EXPECT_EQ(WindowFrames(file).frame("Kessa.main.v3"), std::nullopt);
        WindowFrames(file).save("Kessa.meeting", geometry);
        EXPECT_EQ(WindowFrames(file).frame("Kessa.meeting"), geometry);
    }
}

TEST_F(WindowFramesTest, AFileThatCannotBeWrittenIsLoggedNotThrown) {
    // A plain file where the folder should be.
    test::writeFile(temp / "config", "");
    test::CapturedLog captured;
    EXPECT_NO_THROW(WindowFrames(file).save("Kessa.main.v3", geometry));
    ASSERT_EQ(captured.lines().size(), 1u);
    EXPECT_NE(captured.lines()[0].find("Kessa.main.v3"), std::string::npos);
    EXPECT_EQ(WindowFrames(file).frame("Kessa.main.v3"), std::nullopt);

    // No file at all keeps nothing and writes nowhere.
    WindowFrames(std::filesystem::path()).save("Kessa.main.v3", geometry);
    EXPECT_EQ(WindowFrames(std::filesystem::path()).frame("Kessa.main.v3"), std::nullopt);
}

}  // namespace
}  // namespace kessa
