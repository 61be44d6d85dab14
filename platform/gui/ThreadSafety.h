#pragma once
// Locks the compiler can check: with clang and -Wthread-safety, data marked
// VEL_GUARDED_BY(lock) may only be touched while that lock is held, and a
// function marked VEL_REQUIRES(lock) only called so. Other compilers see
// plain locks.

#include <mutex>

#if defined(__clang__)
#define VEL_TSA(x) __attribute__((x))
#else
#define VEL_TSA(x)
#endif

#define VEL_CAPABILITY(name) VEL_TSA(capability(name))
#define VEL_SCOPED_CAPABILITY VEL_TSA(scoped_lockable)
#define VEL_GUARDED_BY(lock) VEL_TSA(guarded_by(lock))
#define VEL_REQUIRES(...) VEL_TSA(requires_capability(__VA_ARGS__))
#define VEL_ACQUIRE(...) VEL_TSA(acquire_capability(__VA_ARGS__))
#define VEL_RELEASE(...) VEL_TSA(release_capability(__VA_ARGS__))
#define VEL_EXCLUDES(...) VEL_TSA(locks_excluded(__VA_ARGS__))
#define VEL_ASSERT_HELD(...) VEL_TSA(assert_capability(__VA_ARGS__))
#define VEL_NO_THREAD_SAFETY_ANALYSIS VEL_TSA(no_thread_safety_analysis)

namespace vel::gui::detail {

// A plain mutex the analysis knows as a capability.
class VEL_CAPABILITY("mutex") Mutex
{
public:
    void lock() VEL_ACQUIRE() { m_mu.lock(); }
    void unlock() VEL_RELEASE() { m_mu.unlock(); }

private:
    std::mutex m_mu;
};

// A recursive mutex the analysis knows as a capability. The analysis itself
// does not count: a function that takes it again while a caller holds it is
// fine (the analysis looks at one function at a time), but one scope must
// not take it twice.
class VEL_CAPABILITY("mutex") RecursiveMutex
{
public:
    void lock() VEL_ACQUIRE() { m_mu.lock(); }
    void unlock() VEL_RELEASE() { m_mu.unlock(); }

private:
    std::recursive_mutex m_mu;
};

// Holds a Mutex for its scope.
class VEL_SCOPED_CAPABILITY MutexLock
{
public:
    explicit MutexLock(Mutex& mu) VEL_ACQUIRE(mu) : m_mu(mu) { m_mu.lock(); }
    ~MutexLock() VEL_RELEASE() { m_mu.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mu;
};

} // namespace vel::gui::detail
