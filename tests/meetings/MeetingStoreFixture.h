// A writable meeting store on a fresh data folder, with small helpers that read the file directly.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "support/TestSupport.h"

namespace kessa::test {

class MeetingStoreFixture : public ::testing::Test {
  protected:
    KessaHome home() const { return KessaHome(temp.path()); }
    MeetingStore& store() {
        if (!writable) writable = std::make_unique<MeetingStore>(home(), false, true);
        return *writable;
    }
    std::unique_ptr<MeetingStore> openReadOnly() const {
        return std::make_unique<MeetingStore>(home(), true, true);
    }

    // The first column of the first row, as an integer (0 when no row).
    std::int64_t number(const std::string& sql, const MeetingDatabase::Values& values = {}) {
        const auto rows = store().database().query(sql, values, [](const auto& row) { return row.int64(0); });
        return rows.empty() ? 0 : rows.front();
    }
    std::string text(const std::string& sql, const MeetingDatabase::Values& values = {}) {
        const auto rows = store().database().query(sql, values, [](const auto& row) { return row.text(0); });
        return rows.empty() ? "" : rows.front();
    }

    static MeetingStore::Date at(int year, unsigned month, unsigned day) {
        return std::chrono::sys_days(std::chrono::year(year) / month / day);
    }
    std::string meeting(MeetingStore::Date started = at(2025, 3, 1)) {
        return store().createMeeting("us.zoom.xos", std::nullopt, started);
    }

    TempFolder temp;
    std::unique_ptr<MeetingStore> writable;
};

}  // namespace kessa::test
