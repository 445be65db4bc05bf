// One SQLite connection with the small statement layer the meeting store is written in.
// Every value is bound, never spliced into SQL. One recursive lock guards the connection, so a
// transaction's statements re-enter it on their own thread and other threads wait their turn.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "KessaCore/Base/SystemError.h"

namespace kessa {

// The meeting store's error: "Meetings database: " followed by SQLite's message.
class MeetingStoreFailure : public SystemError {
  public:
    explicit MeetingStoreFailure(std::string message, int systemError = 0)
        : SystemError("Meetings database: " + message, systemError), message_(std::move(message)) {}
    // SQLite's latest failure on that connection, with the errno behind it; a full database file
    // counts as a full disk.
    static MeetingStoreFailure of(sqlite3* db, std::string message);
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

class MeetingDatabase {
  public:
    // One bind value: absent binds NULL, integers bind as 64-bit, doubles as real, texts as UTF-8.
    class Value {
      public:
        Value() = default;
        Value(std::nullopt_t) {}
        Value(int number) : value_(static_cast<std::int64_t>(number)) {}
        Value(long number) : value_(static_cast<std::int64_t>(number)) {}
        Value(long long number) : value_(static_cast<std::int64_t>(number)) {}
        Value(double number) : value_(number) {}
        Value(std::string text) : value_(std::move(text)) {}
        Value(std::string_view text) : value_(std::string(text)) {}
        Value(const char* text) : value_(std::string(text)) {}
        template <typename T>
        Value(const std::optional<T>& optional) {
            if (optional) *this = Value(*optional);
        }

        void bind(sqlite3_stmt* statement, int position) const;

      private:
        std::variant<std::monostate, std::int64_t, double, std::string> value_;
    };
    using Values = std::vector<Value>;

    // The current result row; columns count from 0.
    class Row {
      public:
        explicit Row(sqlite3_stmt* statement) : statement_(statement) {}
        std::int64_t int64(int column) const;
        double real(int column) const;       // NULL reads 0
        std::string text(int column) const;  // NULL reads as an empty text
        std::optional<std::string> optionalText(int column) const;
        std::optional<std::int64_t> optionalInt(int column) const;
        bool isNull(int column) const;

      private:
        sqlite3_stmt* statement_;
    };

    // Opens read-only (the file must exist) or read-write, creating the file. Throws MeetingStoreFailure.
    MeetingDatabase(const std::filesystem::path& file, bool readOnly);
    ~MeetingDatabase();
    MeetingDatabase(const MeetingDatabase&) = delete;
    MeetingDatabase& operator=(const MeetingDatabase&) = delete;

    template <typename Body>
    decltype(auto) locked(Body&& body) const {
        std::lock_guard guard(lock_);
        return body();
    }

    // One or more statements with no bind values; rows discarded. Stops at the first failure.
    void execute(const std::string& script) const;

    // One statement; `row` is called for each result row, in order.
    void step(std::string_view sql, const Values& values, const std::function<void(const Row&)>& row) const;
    // One statement, stepped while `row` returns true: a read that stops early reads no further page.
    void stepWhile(std::string_view sql, const Values& values,
                   const std::function<bool(const Row&)>& row) const;

    template <typename Map>
    auto query(std::string_view sql, const Values& values, Map&& map) const {
        std::vector<std::invoke_result_t<Map, const Row&>> rows;
        step(sql, values, [&](const Row& row) { rows.push_back(map(row)); });
        return rows;
    }

    // A statement run for its effect.
    void run(std::string_view sql, const Values& values = {}) const;
    // A statement run for its effect; the connection's last inserted row id, read under the same lock.
    std::int64_t insert(std::string_view sql, const Values& values) const;

    // The body as one immediate transaction: committed when it returns, rolled back when it (or the
    // commit) throws, the first error thrown again.
    template <typename Body>
    void transaction(Body&& body) const {
        std::lock_guard guard(lock_);
        execute("BEGIN IMMEDIATE");
        try {
            body();
            execute("COMMIT");
        } catch (...) {
            rollback();
            throw;
        }
    }

  private:
    void rollback() const noexcept;
    [[noreturn]] void fail() const;

    sqlite3* db_ = nullptr;
    mutable std::recursive_mutex lock_;
};

}  // namespace kessa
