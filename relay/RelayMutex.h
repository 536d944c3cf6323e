#pragma once

// The relay's one lock. Every request takes it for a few microseconds, from many server threads
// at once: a thread that finds it taken spins a little before it sleeps, since being put to sleep
// and woken again costs several times the wait, and a waiter that sleeps makes the holder pay a
// system call to wake it as it lets go.
//
// The thread that gathers a commit's rows takes it too, once per commit, while the requests of that
// commit wait for their answers. Queued like a request, it waited behind several others (a thread
// that spins takes the lock before one woken for it), and so did they: it goes first instead.

#include <pthread.h>

#include <atomic>
#include <thread>

namespace parlume::relay {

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
        if (!first_.load(std::memory_order_relaxed) && try_lock()) return;
        waiting_.fetch_add(1, std::memory_order_relaxed);
        for (;;) {
            for (int first; (first = first_.load(std::memory_order_acquire)) != 0;)
                first_.wait(first, std::memory_order_acquire);
            pthread_mutex_lock(&mutex_);
            if (!first_.load(std::memory_order_acquire)) break;
            // Woken for the lock as one that goes first came: it is that one's.
            pthread_mutex_unlock(&mutex_);
        }
        waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    // Takes the lock before every thread waiting for it, and before those that come meanwhile.
    void lockFirst()
    {
        if (try_lock()) return;
        first_.fetch_add(1, std::memory_order_acq_rel);
        waiting_.fetch_add(1, std::memory_order_relaxed);
        while (!try_lock())
            std::this_thread::yield();
        if (first_.fetch_sub(1, std::memory_order_acq_rel) == 1) first_.notify_all();
        waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    // Whether other threads wait for the lock now: its holder may then leave work for later that
    // would hold them up.
    bool contended() const { return waiting() > 0; }
    // How many threads wait for it now.
    int waiting() const { return waiting_.load(std::memory_order_relaxed); }

private:
    pthread_mutex_t mutex_;
    std::atomic<int> waiting_ = 0;
    std::atomic<int> first_ = 0; // threads in lockFirst()
};

} // namespace parlume::relay
