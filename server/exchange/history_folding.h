#pragma once

#include "server/storage/staff_storage.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavrosk::school {

// Keeps the history the size of what it is for: the staff pages draw weeks, and putting a record
// back needs the recent uploads. So every upload of the last kKeptWhole stays, and of older ones
// each student's last of each day (see StaffPageStorage::fold_history()). Folds at once, then
// every `every`, on a thread of its own, until destroyed.
class HistoryFolding {
public:
    static constexpr std::chrono::hours kKeptWhole { 30 * 24 };

    HistoryFolding(StaffPageStorage& storage, std::chrono::seconds every);
    ~HistoryFolding();
    HistoryFolding(const HistoryFolding&) = delete;
    HistoryFolding& operator=(const HistoryFolding&) = delete;

private:
    void run();

    StaffPageStorage& m_storage;
    std::chrono::seconds m_every;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tavrosk::school
