/*
 * Folds the history on one thread, whose loop does its work first and then sleeps on a condition
 * variable. The mutex guards only m_stopping, which the destructor sets before it joins.
 */
#include "server/exchange/history_folding.h"

#include <iostream>

namespace tavrosk::school {

HistoryFolding::HistoryFolding(StaffPageStorage& storage, std::chrono::seconds every)
    : m_storage(storage)
    , m_every(every)
    , m_thread([this] { run(); })
{
}

HistoryFolding::~HistoryFolding()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void HistoryFolding::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The fold runs without the lock, so the destructor can set m_stopping meanwhile. The wait
        // below tests the flag before it sleeps, so a stop asked for during a fold is not missed.
        lock.unlock();
        const auto now = std::chrono::system_clock::now();
        const auto keep_since
            = std::chrono::duration_cast<std::chrono::seconds>((now - kKeptWhole).time_since_epoch()).count();
        try {
            if (const std::size_t removed = m_storage.fold_history(keep_since); removed > 0) {
                std::cerr << "history folded: " << removed << " older uploads of the same day removed\n";
            }
        } catch (const StorageError& error) {
            // Tried again next time; the history only stays larger meanwhile.
            std::cerr << "history not folded: " << error.what() << '\n';
        }
        lock.lock();
        m_changed.wait_for(lock, m_every, [this] { return m_stopping; });
    }
}

} // namespace tavrosk::school
