// Lock contracts the compiler checks: clang's thread-safety analysis
// (-Wthread-safety) reads these; other compilers see nothing. A field says
// which mutex guards it, a function which mutexes it needs held (REQUIRES)
// or must not hold (EXCLUDES), and lock types say what they acquire.
#pragma once

#if defined(__clang__)
#define PM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PM_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) PM_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY PM_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) PM_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) PM_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) PM_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) PM_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) PM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) PM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) PM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) PM_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) PM_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) PM_THREAD_ANNOTATION(lock_returned(x))
// Only where a lock is taken in one function and dropped in another, which
// the analysis cannot follow; every use says why.
#define NO_THREAD_SAFETY_ANALYSIS PM_THREAD_ANNOTATION(no_thread_safety_analysis)
