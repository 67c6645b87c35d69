// The engine's base random generators: the SHA-1 pool generator, from which
// every random value of the engine is drawn, and the DES feedback generator.
//
// Both are seeded from the operating system's random source (getrandom(2),
// else "/dev/urandom"). When that source cannot deliver, they fail with an
// error rather than go on with guessable material, and they seed themselves
// again in a child process after fork(), so parent and child never share an
// output stream. Drawing takes the engine lock (ThreadSync.h).
#pragma once
#include <stdint.h>

#include "ENUM.h"
#include "SHA1.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_RAND_POOL_SIZE 1023

/* ---- SHA-1 pool generator ---- */

// Mixes num bytes of buf into the pool. Takes no lock: the caller holds the
// engine lock, or no other thread uses the generators yet.
void E_SHA1_Seed(const unsigned char* buf, int32_t num);
// Feeds four noise values (time, processor time, rand(), random()), each as
// 4 bytes little-endian, into a running SHA-1 computation.
void AddNoise(E_SHA1_CTX* sha1ctx);
// Seeds the pool from the system source (256 bytes), the process, user and
// thread ids, and seeds the C library's rand() and random(). Takes no lock,
// like E_SHA1_Seed. Returns 0, or -1 when the system source failed (then
// nothing is added).
int AddExtraSeed(void);
// Fills out[0..num-1]; the previous content of out is hashed in as the
// caller's contribution (pass a cleared area when there is none). Takes the
// engine lock. Returns 0, or -1 (out cleared) when the generator cannot be
// seeded from the system source or the arguments are invalid.
int E_GetRandBytes(unsigned char* out, int32_t num);
// Sets out to a random number of `bits` bits: the highest bit set, and with
// top != 0 also the one below it (for bits = 1 only the single bit); with
// bottom != 0 the number is odd. bits = 0 gives zero. Returns 1, or 0 on
// failure: out is then 1 when the generator failed or memory ran out, 0 when
// bits is negative or above the record's capacity.
int ENUM_Random(ENUM* out, int32_t bits, int top, int bottom);

/* ---- DES generator ---- */

// Seeds the DES generator's two key schedules and two state blocks from the
// system source, mixed with the time, process id and processor time. Takes
// no lock (E_DES_Random calls it with the lock held). Returns 0, or -1 when
// the system source failed (state unchanged).
int E_DES_Seed(void);
// Fills out[0..len-1] from the DES feedback generator. Takes the engine
// lock. Returns 0, or -1 (out cleared) when the generator cannot be seeded;
// len <= 0 writes nothing.
int E_DES_Random(unsigned char* out, int32_t len);

/* ---- test support ---- */

// A source of system random bytes: fills buf[0..len-1] and returns 0, or
// returns nonzero on failure.
typedef int (*E_RAND_SYSTEM_SOURCE)(unsigned char* buf, int32_t len);
// Replaces the system source (null restores the built-in one) and returns
// the previous replacement (null when the built-in one was in use). For
// tests of the failure paths.
E_RAND_SYSTEM_SOURCE E_RAND_SetSystemSource(E_RAND_SYSTEM_SOURCE src);
// Returns both generators to their state at load: empty pool, first-use
// seeding pending. For tests; takes the engine lock.
void E_RAND_ResetForTest(void);
// Copies the pool generator's state (any pointer may be null). Takes the lock.
void E_RAND_GetPoolState(unsigned char* pool, unsigned char* md, int32_t* index, int32_t* num);
// Copies the DES generator's state (any pointer may be null); returns 1 when
// it has been seeded, else 0. Takes the lock.
int E_RAND_GetDesState(unsigned char* key1, unsigned char* key2, uint32_t* desin1, uint32_t* desin2);

#ifdef __cplusplus
}
#endif
