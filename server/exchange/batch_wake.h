#pragma once

#include <semaphore.h>

#include <cstddef>
#include <vector>

namespace tavrosk::school {

// Waking a thread costs more than most database steps, so whoever answers a batch wakes only its
// first member, and every woken member wakes two more: the wake-ups spread over the woken threads
// instead of queueing on one. Members have a `woken` semaphore.
template <class Member> void wake_next_of_batch(const std::vector<Member*>& batch, std::size_t index)
{
    for (std::size_t child = 2 * index + 1; child <= 2 * index + 2 && child < batch.size(); ++child) {
        sem_post(&batch[child]->woken);
    }
}

// sem_wait, resumed after a signal.
inline void wait_woken(sem_t& woken)
{
    while (sem_wait(&woken) != 0) { }
}

} // namespace tavrosk::school
