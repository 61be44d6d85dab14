#pragma once
// Base of the library's SQLite stores: one connection per process, opened in
// serialised mode, and the store's machine-wide process lock.
//
// Every statement binds its values; nothing outside input reaches SQL text.
// Operations of the derived stores take a lock flag: with it set they hold
// the process lock for their whole duration. The lock is re-entrant for the
// owning thread, so an operation may call others with the flag set too.
//
// A change made of several statements runs inside a TransactionHolder, so
// that it is stored whole or not at all. Holders nest: the outermost one
// owns the SQLite transaction, inner ones are savepoints inside it. When
// SQLite abandons the transaction by itself (it may, after an I/O error or a
// full disk), every further statement inside the holders fails, so nothing
// of the rest of the change is written outside the transaction.

#include "platform/sync/NamedMutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vel::evd {

// A bound statement parameter: text (bound as UTF-8), an integer, or NULL.
using SqlValue = std::variant<std::u16string, int64_t, std::nullptr_t>;
using SqlParams = std::vector<SqlValue>;

// The outcome of a query for one value: the value, no row at all, or a
// failure (a statement that did not prepare or run).
template <class T> struct SqlScalar
{
    enum Status : uint8_t
    {
        kValue,
        kNoRow,
        kFailed,
    };
    Status status = kFailed;
    T value{};

    bool HasValue() const { return status == kValue; }
    bool Failed() const { return status == kFailed; }
    T ValueOr(T fallback) const { return status == kValue ? value : fallback; }
};

// One result row during a query; valid only inside the row callback.
class SqlRow
{
public:
    explicit SqlRow(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    int Columns() const;
    bool IsNull(int col) const;
    int64_t Int(int col, int64_t ifNull = 0) const;
    std::u16string Text(int col) const;

private:
    sqlite3_stmt* m_stmt;
};

// One statement of a store's schema. A CREATE TABLE names its table and
// column list: after it succeeds every column is added with ALTER TABLE, so a
// database made by an older version gains the columns it lacks (an ALTER of
// an existing column fails harmlessly). Other statements (an index) may fail
// when what they make exists already.
struct SchemaColumn
{
    const char16_t* name;
    const char16_t* type;
};
struct SchemaStep
{
    std::u16string statement;
    const char16_t* table = nullptr;
    std::vector<SchemaColumn> columns;
};

class CSqliteDbMan
{
public:
    explicit CSqliteDbMan(std::u16string_view lockBaseName);
    // Closes an open connection with its backup.
    virtual ~CSqliteDbMan();
    CSqliteDbMan(const CSqliteDbMan&) = delete;
    CSqliteDbMan& operator=(const CSqliteDbMan&) = delete;

    bool IsOpen() const { return m_db != nullptr; }
    sync::NamedMutex& ProcessLock() { return m_lock; }

    // Opens (creating when missing) the database at a Windows path; any
    // open connection is closed first. Busy time-out 2000 ms.
    bool OpenConnection(std::u16string_view winPath);
    // Closes the connection; false (and left open) when it is busy.
    bool CloseConnection();
    // Under the process lock: opens the database and runs its schema; the
    // connection is closed again when the schema fails.
    bool OpenWithSchema(std::u16string_view winPath, const std::vector<SchemaStep>& steps);
    // Runs the schema in one transaction (holding the process lock); false
    // and rolled back when a CREATE TABLE fails.
    bool CreateSchema(const std::vector<SchemaStep>& steps);
    // Under the process lock: closes the connection, then copies the file
    // to <file>.bak (also when the connection was busy and stays open).
    bool CloseWithBackup();

    // The outermost Begin takes the process lock and runs "begin
    // transaction"; a nested one sets a savepoint. Commit and Rollback end
    // the innermost level (the outermost with "commit transaction" or
    // "rollback transaction") and release the lock once. Use them through
    // TransactionHolder.
    bool Begin();
    bool Commit();
    bool Rollback();
    // Transaction levels open on this connection.
    int TransactionDepth() const { return m_txDepth.load(std::memory_order_relaxed); }

    bool Execute(std::u16string_view sql, const SqlParams& params = {});
    // First column of the first row as an integer (NULL reads 0).
    SqlScalar<int64_t> Scalar(std::u16string_view sql, const SqlParams& params = {});
    // First column of the first row as text.
    SqlScalar<std::u16string> ScalarText(std::u16string_view sql, const SqlParams& params = {});
    // Runs a query, calling onRow for every row until it returns false.
    bool Query(std::u16string_view sql, const SqlParams& params,
               const std::function<bool(const SqlRow&)>& onRow);
    int64_t LastInsertRowId();
    // SQLite's text of the last failure (for logs only).
    std::u16string LastErrorText() const;

    // Holds the process lock for a scope when `take` is set.
    class LockScope
    {
    public:
        LockScope(CSqliteDbMan& db, bool take) : m_locker(take ? &db.m_lock : nullptr) {}

    private:
        sync::NamedMutexLocker m_locker;
    };

protected:
    sqlite3* m_db = nullptr;
    std::u16string m_path;

private:
    sqlite3_stmt* Prepare(std::u16string_view sql, const SqlParams& params);
    // A statement that ran goes back to the cache, reset, for the next run of
    // the same text (most queries here are short lookups whose preparation
    // cost as much as their run). A statement is out of the cache while it
    // runs, so a nested run of the same text prepares one of its own.
    void Release(sqlite3_stmt* stmt);
    void DropCachedStatements();
    // True inside a holder whose SQLite transaction has ended behind its
    // back (SQLite rolled it back after an error).
    bool TransactionLost() const;

    sync::NamedMutex m_lock;
    struct Cached
    {
        sqlite3_stmt* stmt = nullptr;
        uint64_t lastUse = 0;
    };
    std::mutex m_cacheMutex; // queries run on several threads
    std::unordered_map<std::string, Cached> m_cached;
    uint64_t m_uses = 0;
    // Changed only by the thread that holds m_lock.
    std::atomic<int> m_txDepth{0};
};

// Rolls a transaction (or, nested, a savepoint) back unless it was committed.
class TransactionHolder
{
public:
    explicit TransactionHolder(CSqliteDbMan& db) : m_db(db), m_active(db.Begin()) {}
    TransactionHolder(const TransactionHolder&) = delete;
    TransactionHolder& operator=(const TransactionHolder&) = delete;
    ~TransactionHolder()
    {
        if (m_active)
            m_db.Rollback();
    }
    bool Active() const { return m_active; }
    bool Commit()
    {
        if (!m_active)
            return false;
        m_active = false;
        return m_db.Commit();
    }

private:
    CSqliteDbMan& m_db;
    bool m_active;
};

} // namespace vel::evd
