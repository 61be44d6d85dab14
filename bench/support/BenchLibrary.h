#pragma once
// Writing generated library stores fast for benchmarks: rows go straight
// into FileInfo through one prepared statement inside one transaction, as
// the library itself would store them (kind, library path, priority, level
// and tree string).

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace vel::bench {

class FileInfoWriter
{
public:
    explicit FileInfoWriter(sqlite3* db) : m_db(db)
    {
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO FileInfo VALUES(NULL, ?, ?, '2015-01-01 00:00:00.000', "
                           "?, ?, '', 1000, ?, ?, '', ?, ?)",
                           -1, &m_insert, nullptr);
    }
    ~FileInfoWriter() { sqlite3_finalize(m_insert); }
    FileInfoWriter(const FileInfoWriter&) = delete;
    FileInfoWriter& operator=(const FileInfoWriter&) = delete;

    int32_t Add(int32_t parent, const std::string& name, int kind, int lib, int priority, int level,
                const std::string& tree, const char* modified = "2015-01-01 00:00:00.000")
    {
        sqlite3_bind_int(m_insert, 1, parent);
        sqlite3_bind_text(m_insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 3, modified, -1, SQLITE_STATIC);
        sqlite3_bind_int(m_insert, 4, kind);
        sqlite3_bind_int(m_insert, 5, lib);
        sqlite3_bind_int(m_insert, 6, priority);
        sqlite3_bind_int(m_insert, 7, level);
        sqlite3_bind_text(m_insert, 8, tree.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(m_insert);
        sqlite3_reset(m_insert);
        ++m_count;
        return int32_t(sqlite3_last_insert_rowid(m_db));
    }
    int64_t Count() const { return m_count; }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_insert = nullptr;
    int64_t m_count = 0;
};

// The tree string of a parent's children.
inline std::string ChildTree(const std::string& parentTree, int32_t parent)
{
    return parentTree + "(" + std::to_string(parent) + ")";
}

} // namespace vel::bench
