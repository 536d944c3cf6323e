#pragma once

// The relay's one lock. Every request takes it for a few microseconds, from many server threads
// at once: a thread that finds it taken spins a little before it sleeps, since being put to sleep
// and woken again costs several times the wait, and a waiter that sleeps makes the holder pay a
// system call to wake it as it lets go.

#include <pthread.h>

namespace parlume::testing {

class RelayMutex {
public:
    RelayMutex()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~RelayMutex() { pthread_mutex_destroy(&mutex_); }
    RelayMutex(const RelayMutex&) = delete;
    RelayMutex& operator=(const RelayMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

} // namespace parlume::testing
