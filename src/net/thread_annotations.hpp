#pragma once
// Clang's thread-safety attributes: what a lock guards, and which functions take it, hold it or
// need it held. Built with -Wthread-safety (clang), an access to guarded state without its lock
// fails to compile; other compilers ignore them.

#if defined(__clang__)
#define HARLOX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define HARLOX_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(name) HARLOX_THREAD_ANNOTATION(capability(name))
// An RAII type that holds a lock for its lifetime.
#define SCOPED_CAPABILITY HARLOX_THREAD_ANNOTATION(scoped_lockable)
// A member that is read and written only with the lock held.
#define GUARDED_BY(lock) HARLOX_THREAD_ANNOTATION(guarded_by(lock))
// A function that the caller calls with the lock held.
#define REQUIRES(...) HARLOX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the lock, or lets it go.
#define ACQUIRE(...) HARLOX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) HARLOX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that the caller calls without the lock (it takes it itself).
#define EXCLUDES(...) HARLOX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// Code the analysis cannot follow: the lock's own implementation, and code that runs when no
// other thread can reach the state any more.
#define NO_THREAD_SAFETY_ANALYSIS HARLOX_THREAD_ANNOTATION(no_thread_safety_analysis)
