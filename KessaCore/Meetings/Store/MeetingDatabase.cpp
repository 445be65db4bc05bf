#include "KessaCore/Meetings/Store/MeetingDatabase.h"

namespace kessa {

void MeetingDatabase::Value::bind(sqlite3_stmt* statement, int position) const {
    if (const auto* number = std::get_if<std::int64_t>(&value_)) {
        sqlite3_bind_int64(statement, position, *number);
    } else if (const auto* real = std::get_if<double>(&value_)) {
        sqlite3_bind_double(statement, position, *real);
    } else if (const auto* text = std::get_if<std::string>(&value_)) {
        sqlite3_bind_text64(statement, position, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        sqlite3_bind_null(statement, position);
    }
}

std::int64_t MeetingDatabase::Row::int64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double MeetingDatabase::Row::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string MeetingDatabase::Row::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return {};
    return std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

bool MeetingDatabase::Row::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::optional<std::string> MeetingDatabase::Row::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::optional<std::int64_t> MeetingDatabase::Row::optionalInt(int column) const {
    if (isNull(column)) return std::nullopt;
    return int64(column);
}

MeetingStoreFailure MeetingStoreFailure::of(sqlite3* db, std::string message) {
    if (!db) return MeetingStoreFailure(std::move(message));
    int systemError = sqlite3_system_errno(db);
    if (!SystemError::isDiskFull(systemError) && (sqlite3_extended_errcode(db) & 0xff) == SQLITE_FULL)
        systemError = ENOSPC;
    return MeetingStoreFailure(std::move(message), systemError);
}

MeetingDatabase::MeetingDatabase(const std::filesystem::path& file, bool readOnly) {
    const int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(file.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        const MeetingStoreFailure failure =
            MeetingStoreFailure::of(handle, handle ? sqlite3_errmsg(handle) : "cannot open " + file.string());
        sqlite3_close_v2(handle);
        throw failure;
    }
    db_ = handle;
    try {
        // A long meeting's indexes outgrow the 2 MB page cache: mapped pages are read from the file
        // cache without a copy, and the sorts of a search stay in memory.
        execute(
            "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 2000; PRAGMA mmap_size = 268435456; "
            "PRAGMA temp_store = MEMORY;");
    } catch (...) {
        sqlite3_close_v2(db_);
        throw;
    }
}

MeetingDatabase::~MeetingDatabase() {
    sqlite3_close_v2(db_);
}

void MeetingDatabase::fail() const {
    throw MeetingStoreFailure::of(db_, sqlite3_errmsg(db_));
}

void MeetingDatabase::execute(const std::string& script) const {
    std::lock_guard guard(lock_);
    char* error = nullptr;
    if (sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "exec";
        sqlite3_free(error);
        throw MeetingStoreFailure::of(db_, message);
    }
}

void MeetingDatabase::step(std::string_view sql, const Values& values,
                           const std::function<void(const Row&)>& row) const {
    stepWhile(sql, values, [&](const Row& current) {
        row(current);
        return true;
    });
}

void MeetingDatabase::stepWhile(std::string_view sql, const Values& values,
                                const std::function<bool(const Row&)>& row) const {
    std::lock_guard guard(lock_);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK ||
        !statement) {
        sqlite3_finalize(statement);
        fail();
    }
    for (size_t i = 0; i < values.size(); ++i) values[i].bind(statement, static_cast<int>(i) + 1);
    int result;
    try {
        while ((result = sqlite3_step(statement)) == SQLITE_ROW)
            if (!row(Row(statement))) {
                result = SQLITE_DONE;
                break;
            }
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    if (result != SQLITE_DONE) {
        std::string message = sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        throw MeetingStoreFailure::of(db_, message);
    }
    sqlite3_finalize(statement);
}

void MeetingDatabase::run(std::string_view sql, const Values& values) const {
    step(sql, values, [](const Row&) {});
}

std::int64_t MeetingDatabase::insert(std::string_view sql, const Values& values) const {
    std::lock_guard guard(lock_);
    run(sql, values);
    return sqlite3_last_insert_rowid(db_);
}

void MeetingDatabase::rollback() const noexcept {
    try {
        execute("ROLLBACK");
    } catch (...) {
        // The first error is the one that matters; a failed rollback leaves SQLite to undo on close.
    }
}

}  // namespace kessa
