/*
 * Provides the SQLite plumbing shared by both stores: a full-mutex connection, a cache of prepared
 * statements keyed by their SQL text, helpers that bind SqlValue parameters and step statements,
 * and nested transactions built from one BEGIN plus savepoints under the cross-process lock. Every
 * statement goes Prepare, then step, then Release, and Release resets the statement and puts it
 * back in the cache so the next run of the same text skips preparation. Begin takes m_lock and
 * each matching Commit or Rollback releases it, so these calls must pair; m_txDepth counts the
 * open levels. The cache is emptied before the connection closes.
 */
#include "CSqliteDbMan.h"

#include "CDbgPrint.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

#include <algorithm>
#include <sqlite3.h>

namespace vel::evd {

int SqlRow::Columns() const
{
    return sqlite3_column_count(m_stmt);
}
bool SqlRow::IsNull(int col) const
{
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

int64_t SqlRow::Int(int col, int64_t ifNull) const
{
    if (IsNull(col))
        return ifNull;
    return sqlite3_column_int64(m_stmt, col);
}

std::u16string SqlRow::Text(int col) const
{
    const unsigned char* t = sqlite3_column_text(m_stmt, col);
    // A NULL column gives a null pointer and reads as an empty string, so NULL and '' look alike
    // here; IsNull tells them apart.
    if (!t)
        return {};
    // The byte count is fetched after the text, as SQLite requires for the length of the converted
    // value.
    return Utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(m_stmt, col))));
}

namespace {

// Once the cache holds more than this many statements, Release finalizes the one released longest
// ago.
constexpr size_t kCachedStatements = 64;

} // namespace

CSqliteDbMan::CSqliteDbMan(std::u16string_view lockBaseName) : m_lock(sync::ProcessLockName(lockBaseName)) {}

CSqliteDbMan::~CSqliteDbMan()
{
    if (m_db)
        CloseWithBackup();
    if (m_db) {
        DropCachedStatements();
        // sqlite3_close_v2 returns even while statements are unfinalized and closes the handle
        // once they are.
        sqlite3_close_v2(m_db); // busy at exit: let SQLite finish it
    }
}

bool CSqliteDbMan::OpenConnection(std::u16string_view winPath)
{
    CloseConnection();
    // If the previous connection would not close, the new one is not opened.
    if (m_db)
        return false;
    std::string host = fs::ToHost(winPath);
    if (host.empty())
        return false;
    sqlite3* db = nullptr;
    // FULLMUTEX serialises use of the one connection across threads.
    int rc = sqlite3_open_v2(host.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        EVD_LOG_ERROR(u"sqlite open %s failed: %S", std::u16string(winPath).c_str(),
                      db ? sqlite3_errmsg(db) : "");
        // Even a failed open may return a handle that must be released; closing null is harmless.
        sqlite3_close_v2(db);
        return false;
    }
    // Waits up to 2000 ms for another process's lock before a statement fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 2000);
    // The library's lists scan FileInfo by parent: reading pages through a
    // memory map and keeping more of them cached spares a copy per page.
    sqlite3_exec(db, "PRAGMA mmap_size = 268435456; PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
    m_db = db;
    // m_path survives CloseConnection, so CloseWithBackup still knows which file to copy.
    m_path = std::u16string(winPath);
    return true;
}

bool CSqliteDbMan::CloseConnection()
{
    if (!m_db)
        return true;
    DropCachedStatements();
    // sqlite3_close fails while a statement outside the cache is unfinalized; m_db then stays set.
    if (sqlite3_close(m_db) != SQLITE_OK)
        return false;
    m_db = nullptr;
    return true;
}

bool CSqliteDbMan::OpenWithSchema(std::u16string_view winPath, const std::vector<SchemaStep>& steps)
{
    LockScope lock(*this, true);
    if (!OpenConnection(winPath))
        return false;
    if (!CreateSchema(steps)) {
        EVD_LOG_ERROR(u"creating the tables of %s failed: %s", m_path.c_str(), LastErrorText().c_str());
        CloseConnection();
        return false;
    }
    return true;
}

bool CSqliteDbMan::CreateSchema(const std::vector<SchemaStep>& steps)
{
    if (!IsOpen())
        return false;
    TransactionHolder tx(*this);
    if (!tx.Active())
        return false;
    for (const SchemaStep& step : steps) {
        bool ok = Execute(step.statement);
        // Steps without a table, such as indexes, do not stop the schema when they fail. A failed
        // create does stop it, and the alters' results are ignored because adding a column that
        // already exists fails.
        if (!step.table)
            continue;
        if (!ok)
            return false;
        for (const SchemaColumn& c : step.columns)
            Execute(Format16(u"alter table %s add %s %s", step.table, c.name, c.type));
    }
    return tx.Commit();
}

bool CSqliteDbMan::CloseWithBackup()
{
    LockScope lock(*this, true);
    bool closed = CloseConnection();
    // The copy is made even when the close failed; before the first open m_path is empty and
    // nothing is copied.
    if (!m_path.empty())
        fs::CopyFile(m_path, m_path + u".bak", false);
    return closed;
}

bool CSqliteDbMan::TransactionLost() const
{
    // True when SQLite has ended the transaction itself (autocommit is back on) while levels are
    // still counted as open.
    return m_txDepth.load(std::memory_order_relaxed) > 0 && sqlite3_get_autocommit(m_db);
}

sqlite3_stmt* CSqliteDbMan::Prepare(std::u16string_view sql, const SqlParams& params)
{
    if (!m_db)
        return nullptr;
    if (TransactionLost()) {
        // Run now, the statement would be stored on its own, outside the
        // change it belongs to.
        EVD_LOG_WARN(u"statement refused: its transaction was rolled back");
        return nullptr;
    }
    std::string text = Utf16ToUtf8(sql);
    sqlite3_stmt* stmt = nullptr;
    {
        std::lock_guard<std::mutex> g(m_cacheMutex);
        if (auto it = m_cached.find(text); it != m_cached.end()) {
            stmt = it->second.stmt;
            // The statement leaves the map while in use, so a nested run of the same text, for
            // example inside a Query callback, prepares its own copy.
            m_cached.erase(it);
        }
    }
    if (!stmt &&
        (sqlite3_prepare_v2(m_db, text.c_str(), int(text.size()), &stmt, nullptr) != SQLITE_OK || !stmt)) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    int index = 1;
    for (const SqlValue& v : params) {
        int rc = SQLITE_OK;
        if (auto* s = std::get_if<std::u16string>(&v)) {
            std::string u8 = Utf16ToUtf8(*s);
            // SQLITE_TRANSIENT makes SQLite copy the text, because u8 is destroyed at the end of
            // this block.
            rc = sqlite3_bind_text(stmt, index, u8.data(), int(u8.size()), SQLITE_TRANSIENT);
        } else if (auto* i = std::get_if<int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt, index, *i);
        } else {
            // Any other alternative of the value binds NULL.
            rc = sqlite3_bind_null(stmt, index);
        }
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return nullptr;
        }
        ++index;
    }
    return stmt;
}

bool CSqliteDbMan::Execute(std::u16string_view sql, const SqlParams& params)
{
    sqlite3_stmt* stmt = Prepare(sql, params);
    if (!stmt)
        return false;
    int rc;
    // Rows are stepped through and discarded; success means the statement ran to SQLITE_DONE.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    Release(stmt);
    return rc == SQLITE_DONE;
}

bool CSqliteDbMan::Query(std::u16string_view sql, const SqlParams& params,
                         const std::function<bool(const SqlRow&)>& onRow)
{
    sqlite3_stmt* stmt = Prepare(sql, params);
    if (!stmt)
        return false;
    int rc;
    SqlRow row(stmt);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!onRow(row)) {
            // Stopping from the callback counts as success.
            rc = SQLITE_DONE;
            break;
        }
    }
    Release(stmt);
    return rc == SQLITE_DONE;
}

void CSqliteDbMan::Release(sqlite3_stmt* stmt)
{
    // Reset, the statement holds no read lock on the file while it waits.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // sqlite3_sql returns the text the statement was prepared from, the same key Prepare looks up.
    std::string text = sqlite3_sql(stmt);
    std::lock_guard<std::mutex> g(m_cacheMutex);
    // ++m_uses stamps the statement, and the smallest stamp marks the one released longest ago.
    auto [it, added] = m_cached.try_emplace(std::move(text), Cached{stmt, ++m_uses});
    if (!added) {
        // The text is already cached, so this copy is dropped.
        sqlite3_finalize(stmt); // a nested run's own statement
        return;
    }
    if (m_cached.size() <= kCachedStatements)
        return;
    // Texts made for one run (lists of values) come and go; the ones run
    // again and again stay.
    auto oldest = std::min_element(m_cached.begin(), m_cached.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
    });
    sqlite3_finalize(oldest->second.stmt);
    m_cached.erase(oldest);
}

void CSqliteDbMan::DropCachedStatements()
{
    std::lock_guard<std::mutex> g(m_cacheMutex);
    for (auto& [text, cached] : m_cached)
        sqlite3_finalize(cached.stmt);
    m_cached.clear();
}

SqlScalar<int64_t> CSqliteDbMan::Scalar(std::u16string_view sql, const SqlParams& params)
{
    SqlScalar<int64_t> out;
    out.status = SqlScalar<int64_t>::kNoRow;
    bool ran = Query(sql, params, [&](const SqlRow& r) {
        out.value = r.Int(0, 0);
        out.status = SqlScalar<int64_t>::kValue;
        // Returning false after the first row means only one row is read; a NULL value reads as 0.
        return false;
    });
    if (!ran)
        out = {};
    return out;
}

SqlScalar<std::u16string> CSqliteDbMan::ScalarText(std::u16string_view sql, const SqlParams& params)
{
    SqlScalar<std::u16string> out;
    out.status = SqlScalar<std::u16string>::kNoRow;
    bool ran = Query(sql, params, [&](const SqlRow& r) {
        out.value = r.Text(0);
        out.status = SqlScalar<std::u16string>::kValue;
        return false;
    });
    if (!ran)
        out = {};
    return out;
}

int64_t CSqliteDbMan::LastInsertRowId()
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : -1;
}

std::u16string CSqliteDbMan::LastErrorText() const
{
    return m_db ? Utf8ToUtf16(sqlite3_errmsg(m_db)) : u"";
}

namespace {

std::u16string SavepointName(int level)
{
    // Names follow the depth: at depth 1 Begin makes evd_level_1, and the matching Commit or
    // Rollback at depth 1 releases evd_level_1.
    return Format16(u"evd_level_%d", level);
}

} // namespace

bool CSqliteDbMan::Begin()
{
    if (!m_db)
        return false;
    // The process lock is taken before BEGIN and held until the matching Commit or Rollback, so
    // other processes cannot write between them.
    m_lock.Lock();
    const int depth = m_txDepth.load(std::memory_order_relaxed);
    // Depth 0 opens the real transaction; each deeper level is a savepoint.
    bool ok = depth == 0 ? Execute(u"begin transaction") : Execute(u"savepoint " + SavepointName(depth));
    if (!ok) {
        m_lock.Unlock();
        return false;
    }
    m_txDepth.store(depth + 1, std::memory_order_relaxed);
    return true;
}

bool CSqliteDbMan::Commit()
{
    const int depth = m_txDepth.load(std::memory_order_relaxed) - 1;
    if (depth < 0)
        return false;
    // The depth drops before the statement runs. At the outermost level that brings it to 0, so
    // TransactionLost does not refuse the commit or rollback itself.
    m_txDepth.store(depth, std::memory_order_relaxed);
    bool ok;
    if (depth == 0) {
        ok = Execute(u"commit transaction");
        // A failed commit is rolled back so the connection is not left inside an open transaction.
        if (!ok)
            Execute(u"rollback transaction");
    } else {
        // Fails too when SQLite has abandoned the transaction meanwhile.
        ok = Execute(u"release " + SavepointName(depth));
    }
    // The lock is released even when the statement failed, keeping Begin and Commit paired.
    m_lock.Unlock();
    return ok;
}

bool CSqliteDbMan::Rollback()
{
    const int depth = m_txDepth.load(std::memory_order_relaxed) - 1;
    if (depth < 0)
        return false;
    m_txDepth.store(depth, std::memory_order_relaxed);
    bool ok;
    if (depth == 0) {
        ok = Execute(u"rollback transaction");
    } else {
        // Rolling back to the savepoint undoes its changes but keeps it, so release removes it;
        // release runs even when the rollback failed, and then ok stays false.
        ok = Execute(u"rollback to " + SavepointName(depth));
        ok = Execute(u"release " + SavepointName(depth)) && ok;
    }
    m_lock.Unlock();
    return ok;
}

} // namespace vel::evd
