#pragma once
// Nodes added to the open library store the way the tests of the lists,
// panes and dialogs build their small libraries.

#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdTree.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vel::evd::test {

// A library root directory made the current one; its id.
inline int32_t SetLibraryRoot(const std::u16string& dir)
{
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    EXPECT_TRUE(db.AddHistory(kSecTotal, kKeyCasePath, dir, true));
    std::vector<EVD_CFG_HISTORY> roots;
    db.ListHistory(kSecTotal, kKeyCasePath, roots, true);
    if (roots.empty())
        return -1;
    db.SetSetting(kSecTotal, kKeyCurPath, ToString16(roots.back().ID), false, true);
    return roots.back().ID;
}

// A node under `parent` (0 the library top); its id.
inline int32_t AddLibraryNode(int32_t parent, const std::u16string& name, int32_t kind,
                              const std::u16string& created = {})
{
    EVD_FILE_INFO n;
    n.NAME = name;
    n.PARENTID = parent;
    n.EVDFILETYPE = kind;
    n.CREATETIME = created;
    EXPECT_TRUE(CEVDSqliteDb::Instance().AddNode(n, nullptr, true));
    return n.ID;
}

// Writes a file node's bytes where its node path says.
inline bool WriteNodeFile(int32_t id, const std::string& bytes)
{
    std::u16string path = NodePath(id, false, true);
    fs::CreateDirectoryChain(path.substr(0, path.rfind(u'\\')));
    return fs::WriteFile(path, bytes);
}

} // namespace vel::evd::test
