#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrosk::school {

// Password checks wait here, on threads of their own: each takes tens of milliseconds and 64 MiB,
// so a flood of sign-ins holds neither the threads that answer the pages nor the machine's memory.
// A full queue refuses at once instead of making every try wait longer.
class PasswordQueue {
public:
    PasswordQueue(std::size_t threads, std::size_t capacity);
    // Runs what is queued, then stops: every sign-in taken is answered.
    ~PasswordQueue();
    PasswordQueue(const PasswordQueue&) = delete;
    PasswordQueue& operator=(const PasswordQueue&) = delete;

    // False, and the job never runs, when `capacity` jobs already wait.
    bool submit(std::function<void()> job);
    // Whether a job submitted now would wait its turn rather than be refused.
    bool has_room();

private:
    void work();

    std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace tavrosk::school
