#pragma once

#include "core/data_model.h"
#include "platform/io/http.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tavrosk {

class Engine;

// The upload form of a whole progress report: the app's token and the student's identity, then
// every progress field in the service's order. The outbox adds the phone's credential as it posts.
FormFields report_form(const DataModel& m);
// Whether an upload reply says "stored": the service answers a line break and then the
// confirmation, so the comparison starts at the second character.
bool report_stored(const std::string& reply);
// Where reports are posted.
std::string report_upload_url();

// One report on its way to the school, as the screen that asked for it sees it.
struct ReportSend {
    // Null while an older report of the same student is still in flight: this one is posted once
    // that one has ended, so that the school never stores the two out of order.
    WebRequestPtr request;
    bool posted() const { return request != nullptr; }
    bool done() const { return request && request->done(); }
};
using ReportSendPtr = std::shared_ptr<ReportSend>;

// The reports on their way to the school, for the whole run. An upload belongs here, not to the
// screen that started it: leaving the screen drops only the handling of its answer. Until the
// school confirms a report, a marker file beside the profile says so, written before the post,
// so that the report is sent again at the next chance even after the app was stopped mid-way.
// A report is the whole record: the latest one of a student is all that needs to arrive, and it
// is rebuilt from the profile file, which the profile's save wrote before the post.
class ReportOutbox {
public:
    // The marker of a profile id. It never ends in ".dat", so the profile scan never lists it,
    // whatever the id holds.
    static std::string marker_name(const std::string& id);
    static std::string marker_path(const Engine& engine, const std::string& id);

    // Marks the report of id undelivered and posts form to url. While a report of that student
    // is in flight, this one waits for it, in place of any that waited before.
    ReportSendPtr send(Engine& engine, const std::string& id, const std::string& url, FormFields form);
    // The latest report of id in flight or waiting, or null.
    ReportSendPtr sending(Engine& engine, const std::string& id);
    // Whether the phone holds a report of id that the school has not confirmed.
    bool undelivered(Engine& engine, const std::string& id);
    // Posts the undelivered report of id again from its profile file; null when there is none.
    ReportSendPtr resend(Engine& engine, const std::string& id);
    // Posts every undelivered report of the data folder again (at start-up, and when the
    // network is back).
    void resend_undelivered(Engine& engine);
    // After a send that did not arrive, the report goes again this many seconds later, twice as
    // long after each further failure (up to max_retry_factor times as long); 0 (the default)
    // leaves it for the next save, start or return of the network.
    void set_retry_after(double seconds) { m_retry_after = seconds; }
    static constexpr int max_retry_factor = 16;
    // The profile of id was deleted: its marker goes with it. A report already on its way goes on.
    void forget(Engine& engine, const std::string& id);

    // Settles the sends that have ended and posts those that waited for them. Runs when one of
    // them ends, and before each operation here.
    void poll(Engine& engine);
    bool idle() const { return m_slots.empty(); }
    // At quit: waits up to at_most for the reports on their way; those left stay undelivered.
    void finish(Engine& engine, std::chrono::milliseconds at_most);
    // Forgets every send without touching a file (a new engine in tests).
    void clear()
    {
        m_slots.clear();
        m_retries.clear();
        m_retry_after = 0;
    }

private:
    // One student's sends: the one in flight and the latest that waits for it.
    struct Slot {
        std::string marker;
        std::string id;
        ReportSendPtr current;
        ReportSendPtr next;
        std::string next_url;
        FormFields next_form;
    };
    Slot* find(const std::string& marker);
    WebRequestPtr post(Engine& engine, const std::string& id, const std::string& url, FormFields form);
    void schedule_retry(Engine& engine, const std::string& id);
    void retry(Engine& engine, const std::string& id, unsigned serial);

    // A student whose last send failed: the retry due for it, and how many failed in a row.
    struct Retry {
        std::string id;
        unsigned serial = 0; // the retry scheduled last; an older timer finds it replaced
        int failures = 0;
    };
    std::vector<Slot> m_slots;
    std::vector<Retry> m_retries;
    unsigned m_serial = 0;
    double m_retry_after = 0;
};

// The run's outbox.
ReportOutbox& report_outbox();

} // namespace tavrosk
