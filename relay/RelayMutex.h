#pragma once

// The relay's one lock. Every request takes it for a few microseconds, from many server threads
// at once: a thread that finds it taken spins a little before it sleeps, since being put to sleep
// and woken again costs several times the wait, and a waiter that sleeps makes the holder pay a
// system call to wake it as it lets go.

#include <pthread.h>

#include <atomic>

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

    void lock()
    {
        if (try_lock()) return;
        waiting_.fetch_add(1, std::memory_order_relaxed);
        pthread_mutex_lock(&mutex_);
        waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    // Whether other threads wait for the lock now: its holder may then leave work for later that
    // would hold them up.
    bool contended() const { return waiting_.load(std::memory_order_relaxed) > 0; }

private:
    pthread_mutex_t mutex_;
    std::atomic<int> waiting_ = 0;
};

} // namespace parlume::testing
