/*
 * Wraps the default SQLite VFS so tests can make chosen writes fail. The constructor registers a
 * VFS whose Open places a FaultFile header and the real file in one SQLite-allocated block, then
 * points the header at a table of forwarding methods; each file method hands its call to the real
 * file. Write, Truncate, Sync and Delete first ask the owning FaultVfs through NextWriteFails,
 * which counts every such call and says whether this one must return an I/O error instead. The
 * real VFS is reached through one global set by the constructor, and the destructor makes it the
 * default again.
 */
#include "FaultVfs.h"

#include <cstdlib>

namespace vel::evd::test {

namespace {

// A file of the wrapping VFS: our methods in front, the real file behind it
// in the same allocation.
struct FaultFile
{
    // Must stay first so the sqlite3_file pointer SQLite passes in can be cast to FaultFile.
    sqlite3_file base;
    FaultVfs* owner;
    // Points just past this header, into the same block whose size the constructor sets through
    // szOsFile.
    sqlite3_file* real;
};

FaultFile* F(sqlite3_file* f)
{
    return reinterpret_cast<FaultFile*>(f);
}
sqlite3_file* R(sqlite3_file* f)
{
    return F(f)->real;
}
FaultVfs* Owner(sqlite3_vfs* vfs)
{
    return static_cast<FaultVfs*>(vfs->pAppData);
}
sqlite3_vfs* Real(sqlite3_vfs* vfs);

int Close(sqlite3_file* f)
{
    int rc = R(f)->pMethods ? R(f)->pMethods->xClose(R(f)) : SQLITE_OK;
    f->pMethods = nullptr;
    return rc;
}
int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off)
{
    return R(f)->pMethods->xRead(R(f), buf, n, off);
}
int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off)
{
    if (F(f)->owner->NextWriteFails())
        return SQLITE_IOERR_WRITE;
    return R(f)->pMethods->xWrite(R(f), buf, n, off);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size)
{
    if (F(f)->owner->NextWriteFails())
        return SQLITE_IOERR_TRUNCATE;
    return R(f)->pMethods->xTruncate(R(f), size);
}
int Sync(sqlite3_file* f, int)
{
    // Counted and failed like a write, but never passed on: the tests need
    // the order of writes, not their durability, and a real flush per
    // commit would make the loops slow.
    if (F(f)->owner->NextWriteFails())
        return SQLITE_IOERR_FSYNC;
    return SQLITE_OK;
}
int FileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return R(f)->pMethods->xFileSize(R(f), size);
}
int Lock(sqlite3_file* f, int level)
{
    return R(f)->pMethods->xLock(R(f), level);
}
int Unlock(sqlite3_file* f, int level)
{
    return R(f)->pMethods->xUnlock(R(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out)
{
    return R(f)->pMethods->xCheckReservedLock(R(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg)
{
    return R(f)->pMethods->xFileControl(R(f), op, arg);
}
int SectorSize(sqlite3_file* f)
{
    return R(f)->pMethods->xSectorSize(R(f));
}
int DeviceCharacteristics(sqlite3_file* f)
{
    return R(f)->pMethods->xDeviceCharacteristics(R(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    // Shared memory exists only from method version 2; with an older real file a mapping error is
    // returned instead of calling a slot it lacks.
    return R(f)->pMethods->iVersion >= 2 ? R(f)->pMethods->xShmMap(R(f), region, size, extend, out)
                                         : SQLITE_IOERR_SHMMAP;
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return R(f)->pMethods->iVersion >= 2 ? R(f)->pMethods->xShmLock(R(f), offset, n, flags)
                                         : SQLITE_IOERR_SHMLOCK;
}
void ShmBarrier(sqlite3_file* f)
{
    if (R(f)->pMethods->iVersion >= 2)
        R(f)->pMethods->xShmBarrier(R(f));
}
int ShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return R(f)->pMethods->iVersion >= 2 ? R(f)->pMethods->xShmUnmap(R(f), deleteFlag) : SQLITE_OK;
}
int Fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out)
{
    // Without memory-mapped fetch (version 3), a null pointer with SQLITE_OK makes SQLite read the
    // page through Read instead.
    if (R(f)->pMethods->iVersion >= 3)
        return R(f)->pMethods->xFetch(R(f), off, n, out);
    *out = nullptr;
    return SQLITE_OK;
}
int Unfetch(sqlite3_file* f, sqlite3_int64 off, void* p)
{
    return R(f)->pMethods->iVersion >= 3 ? R(f)->pMethods->xUnfetch(R(f), off, p) : SQLITE_OK;
}

// Declared as version 3 so SQLite may call every slot; the wrappers above fall back where the real
// file's version is lower.
const sqlite3_io_methods kMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    FaultFile* f = F(file);
    // Left null until the real open has set its methods, so an open that leaves the real file
    // without methods is not closed through this wrapper.
    f->base.pMethods = nullptr;
    f->owner = Owner(vfs);
    // The real file's storage starts right after the FaultFile header, inside the szOsFile bytes
    // the constructor asked for.
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->real->pMethods = nullptr;
    int rc = Real(vfs)->xOpen(Real(vfs), name, f->real, flags, outFlags);
    if (f->real->pMethods)
        f->base.pMethods = &kMethods; // closed through us even when the open failed
    return rc;
}
int Delete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    // Deletions count as writes, so an armed fault can also fail the removal of a file such as a
    // journal.
    if (Owner(vfs)->NextWriteFails())
        return SQLITE_IOERR_DELETE;
    return Real(vfs)->xDelete(Real(vfs), name, syncDir);
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return Real(vfs)->xAccess(Real(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out)
{
    return Real(vfs)->xFullPathname(Real(vfs), name, n, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name)
{
    return Real(vfs)->xDlOpen(Real(vfs), name);
}
void DlError(sqlite3_vfs* vfs, int n, char* out)
{
    Real(vfs)->xDlError(Real(vfs), n, out);
}
void (*DlSym(sqlite3_vfs* vfs, void* h, const char* sym))(void)
{
    return Real(vfs)->xDlSym(Real(vfs), h, sym);
}
void DlClose(sqlite3_vfs* vfs, void* h)
{
    Real(vfs)->xDlClose(Real(vfs), h);
}
int Randomness(sqlite3_vfs* vfs, int n, char* out)
{
    return Real(vfs)->xRandomness(Real(vfs), n, out);
}
int Sleep(sqlite3_vfs* vfs, int us)
{
    return Real(vfs)->xSleep(Real(vfs), us);
}
int CurrentTime(sqlite3_vfs* vfs, double* out)
{
    return Real(vfs)->xCurrentTime(Real(vfs), out);
}
int GetLastError(sqlite3_vfs* vfs, int n, char* out)
{
    // The real VFS may leave this slot empty; 0 then reports no error.
    return Real(vfs)->xGetLastError ? Real(vfs)->xGetLastError(Real(vfs), n, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return Real(vfs)->xCurrentTimeInt64(Real(vfs), out);
}

// One global shared by all instances and set by each constructor; Real ignores its argument and
// returns it.
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs* Real(sqlite3_vfs*)
{
    return g_real;
}

} // namespace

FaultVfs::FaultVfs()
{
    // Initializes SQLite before the default VFS is looked up.
    sqlite3_initialize();
    m_real = sqlite3_vfs_find(nullptr);
    g_real = m_real;
    m_vfs.iVersion = 2;
    m_vfs.szOsFile = int(sizeof(FaultFile)) + m_real->szOsFile;
    m_vfs.mxPathname = m_real->mxPathname;
    m_vfs.zName = "vel-fault";
    m_vfs.pAppData = this;
    m_vfs.xOpen = Open;
    m_vfs.xDelete = Delete;
    m_vfs.xAccess = Access;
    m_vfs.xFullPathname = FullPathname;
    m_vfs.xDlOpen = DlOpen;
    m_vfs.xDlError = DlError;
    m_vfs.xDlSym = DlSym;
    m_vfs.xDlClose = DlClose;
    m_vfs.xRandomness = Randomness;
    m_vfs.xSleep = Sleep;
    m_vfs.xCurrentTime = CurrentTime;
    m_vfs.xGetLastError = GetLastError;
    m_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    // The 1 makes this the default VFS, so connections opened without naming one go through it; a
    // failed registration aborts the test run.
    if (sqlite3_vfs_register(&m_vfs, 1) != SQLITE_OK)
        abort();
}

FaultVfs::~FaultVfs()
{
    sqlite3_vfs_unregister(&m_vfs);
    // Unregistering alone would leave SQLite to pick a default; registering the saved VFS again
    // with 1 restores it.
    sqlite3_vfs_register(m_real, 1); // default again
}

void FaultVfs::Arm(int n, bool persistent)
{
    // The count restarts here, so n counts from this call: Arm(3, false) lets writes 1 and 2
    // through and fails only the third.
    m_failAt = n;
    m_persistent = persistent;
    m_fired = false;
    m_writes = 0;
}

void FaultVfs::Disarm()
{
    // Stops new failures but keeps the write count and Fired as they were.
    m_failAt = 0;
}

bool FaultVfs::NextWriteFails()
{
    // Counted before the armed check, so Writes grows also while disarmed.
    ++m_writes;
    if (m_failAt <= 0)
        return false;
    // With m_failAt 3, a persistent fault fails writes 3, 4, 5 and every later one; a transient
    // fault fails only write 3.
    if (m_writes == m_failAt || (m_persistent && m_writes > m_failAt)) {
        m_fired = true;
        return true;
    }
    return false;
}

} // namespace vel::evd::test
