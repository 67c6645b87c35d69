// The engine lock and small thread utilities.
//
// The engine has exactly one lock, a process-wide non-recursive mutex that
// serialises the random generators. No function that holds it calls another
// that takes it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Takes the engine lock. Returns 0.
int MutexLock(void);
// Releases the engine lock. Returns the system's result (0 on success).
int MutexUnlock(void);
// The lock is initialised statically and lives as long as the process:
// these do nothing (InitMutex returns 0).
int InitMutex(void);
void CloseMutex(void);

// The calling thread's identifier.
uint64_t GetThreadid(void);
// Waits ms milliseconds (callers pass values below 1000; 0 or less returns at once).
void Sleep(int ms);

#ifdef __cplusplus
}
#endif
