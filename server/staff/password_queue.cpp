#include "server/staff/password_queue.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tavrosk::school {

namespace {

// A flood of sign-ins makes hashing without end, and a page is what someone waits for: the
// password threads run as batch work at the lowest priority, so on a busy core the pages' threads
// go first and a hash never preempts one. Best effort: where it is refused, they run as they are.
// Named, so a profile or top tells them apart.
void yield_to_pages()
{
    pthread_setname_np(pthread_self(), "passwords");
    const sched_param param {};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

} // namespace

PasswordQueue::PasswordQueue(std::size_t threads, std::size_t capacity)
    : m_capacity(capacity)
{
    for (std::size_t i = 0; i < threads; ++i) {
        m_threads.emplace_back([this] { work(); });
    }
}

PasswordQueue::~PasswordQueue()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

bool PasswordQueue::submit(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_jobs.size() >= m_capacity) {
            return false;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

bool PasswordQueue::has_room()
{
    const std::lock_guard lock(m_mutex);
    return m_jobs.size() < m_capacity;
}

void PasswordQueue::work()
{
    yield_to_pages();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace tavrosk::school
