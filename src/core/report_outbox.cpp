#include "core/report_outbox.h"

#include "core/phone_credential.h"
#include "core/profile_store.h"
#include "core/settings.h"
#include "platform/base/text.h"
#include "platform/engine/engine.h"
#include "platform/io/files.h"
#include "platform/io/storage.h"
#include "protocol/report_fields.h"

#include <algorithm>
#include <thread>

namespace tavrosk {

namespace {
constexpr const char* upload_path = "/vorna_app/pelmar/save_data_zb.php";
constexpr const char* marker_prefix = "unsent_";
constexpr const char* marker_suffix = ".report";
} // namespace

FormFields report_form(const DataModel& m)
{
    FormFields form {
        { "myform_hash", app_settings().report_token },
        { "app_id", "10" },
        { "Matricula", m.matricula.value_or("") },
        { "Email", m.email.value_or("") },
    };
    const auto& fields = progress_fields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        form.emplace_back(std::string(protocol::kReportFields[i].upload),
            std::to_string(m.*std::get<int DataModel::*>(fields[i].member)));
    return form;
}

bool report_stored(const std::string& reply)
{
    // One skipped character plus the 16 of the confirmation make 17. The count is in characters,
    // not bytes, because "ó" takes two bytes in UTF-8. Text after the confirmation is ignored.
    return utf8_length(reply) >= 17 && utf8_substr(reply, 1, 16) == "relatório salvo!";
}

std::string report_upload_url() { return app_settings().service_url + upload_path; }

ReportOutbox& report_outbox()
{
    static ReportOutbox outbox;
    return outbox;
}

std::string ReportOutbox::marker_name(const std::string& id) { return marker_prefix + id + marker_suffix; }

std::string ReportOutbox::marker_path(const Engine& engine, const std::string& id)
{
    return engine.data_dir() + "/" + marker_name(id);
}

ReportOutbox::Slot* ReportOutbox::find(const std::string& marker)
{
    // The pointer leads into m_slots, so it holds only until the next push_back or erase; look the
    // slot up after poll, not before.
    auto it = std::find_if(m_slots.begin(), m_slots.end(), [&](const Slot& s) { return s.marker == marker; });
    return it == m_slots.end() ? nullptr : &*it;
}

WebRequestPtr ReportOutbox::post(Engine& engine, const std::string& id, const std::string& url, FormFields form)
{
    // The credential as it is when the report goes: a sign-in since it was queued renewed it.
    phone_credential::add_to(form, engine, id);
    // Where the platform can send it with the app gone (a browser with no page open), this
    // newest report of the student is what it sends, once, and its marker goes with it.
    engine.http().keep_for_later(marker_name(id), url, form, marker_path(engine, id));
    // Settled as soon as it ends, in whatever scene the app is then.
    return engine.http().post_form(url, form, [this, &engine] { poll(engine); });
}

ReportSendPtr ReportOutbox::send(Engine& engine, const std::string& id, const std::string& url, FormFields form)
{
    poll(engine);
    std::string marker = marker_path(engine, id);
    if (!engine.storage().exists(marker)) {
        std::string text = id + "\n";
        std::string error;
        if (!engine.storage().write(marker, std::vector<std::uint8_t>(text.begin(), text.end()), error))
            engine.log().line("<pelmar>Erro ao marcar o relatório como pendente: " + error);
    }
    if (Slot* slot = find(marker)) {
        if (!slot->next)
            slot->next = std::make_shared<ReportSend>();
        slot->next_url = url;
        slot->next_form = std::move(form);
        engine.log().line("<pelmar>Relatório na fila, depois do que está em envio: " + sanitize_utf8(id));
        return slot->next;
    }
    auto current = std::make_shared<ReportSend>();
    current->request = post(engine, id, url, std::move(form));
    m_slots.push_back({ std::move(marker), id, current, nullptr, {}, {} });
    return current;
}

ReportSendPtr ReportOutbox::sending(Engine& engine, const std::string& id)
{
    poll(engine);
    Slot* slot = find(marker_path(engine, id));
    if (!slot)
        return nullptr;
    return slot->next ? slot->next : slot->current;
}

bool ReportOutbox::undelivered(Engine& engine, const std::string& id)
{
    poll(engine);
    return engine.storage().exists(marker_path(engine, id));
}

ReportSendPtr ReportOutbox::resend(Engine& engine, const std::string& id)
{
    Log& log = engine.log();
    std::string path = profile::path_of(engine.data_dir(), model(), id);
    if (!engine.storage().exists(path)) {
        // Nothing left to send: the marker would only be tried again at every start.
        engine.storage().remove(marker_path(engine, id));
        log.line("<pelmar>Relatório pendente sem perfil, descartado: " + sanitize_utf8(id));
        return nullptr;
    }
    auto bytes = engine.storage().read_all(path);
    DataModel profile;
    std::string error;
    // Unlike a missing profile, one that cannot be read or decoded keeps its marker, so a later
    // start tries it again.
    if (!bytes || !profile::decode_into(*bytes, profile, error)) {
        log.line("<pelmar>Relatório pendente ilegível: " + sanitize_utf8(path) + " " + error);
        return nullptr;
    }
    log.line("<pelmar>Reenviando relatório pendente: " + sanitize_utf8(id));
    return send(engine, id, report_upload_url(), report_form(profile));
}

void ReportOutbox::resend_undelivered(Engine& engine)
{
    poll(engine);
    const std::string prefix = marker_prefix;
    const std::string suffix = marker_suffix;
    for (const auto& path : engine.storage().list(engine.data_dir(), suffix)) {
        std::string name = files::file_name(path);
        // Prefix and suffix take 7 characters each, so a name needs more than 14 to hold an id:
        // "unsent_ana.report" has 17 and yields "ana".
        if (!name.starts_with(prefix) || name.size() <= prefix.size() + suffix.size())
            continue;
        std::string id = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // An id that already has a slot is being sent in this run; resending it would queue a
        // second copy.
        if (!profile::safe_id(id) || find(marker_path(engine, id)))
            continue;
        resend(engine, id);
    }
}

void ReportOutbox::forget(Engine& engine, const std::string& id)
{
    poll(engine);
    engine.storage().remove(marker_path(engine, id));
    engine.http().drop_kept(marker_name(id));
}

void ReportOutbox::poll(Engine& engine)
{
    for (std::size_t i = 0; i < m_slots.size();) {
        Slot& slot = m_slots[i];
        if (!slot.current->done()) {
            ++i;
            continue;
        }
        const WebRequest& ended = *slot.current->request;
        const bool delivered = !ended.failed() && report_stored(ended.text());
        if (slot.next) {
            // The newer report goes next whatever became of this one; it covers this one too.
            slot.current = std::move(slot.next);
            slot.current->request = post(engine, slot.id, slot.next_url, std::move(slot.next_form));
            slot.next_form.clear();
            ++i;
            continue;
        }
        std::string id = sanitize_utf8(slot.id);
        std::string raw_id = slot.id;
        if (delivered) {
            engine.storage().remove(slot.marker);
            engine.http().drop_kept(marker_name(raw_id));
            engine.log().line("<pelmar>Relatório entregue: " + id);
        } else {
            engine.log().line("<pelmar>Relatório não entregue, fica pendente: " + id + " ("
                + (ended.failed() ? ended.error() : utf8_substr(sanitize_utf8(ended.text()), 0, 80)) + ")");
        }
        m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(i));
        if (delivered)
            std::erase_if(m_retries, [&](const Retry& r) { return r.id == raw_id; });
        else
            schedule_retry(engine, raw_id);
    }
}

void ReportOutbox::schedule_retry(Engine& engine, const std::string& id)
{
    if (m_retry_after <= 0)
        return;
    auto it = std::find_if(m_retries.begin(), m_retries.end(), [&](const Retry& r) { return r.id == id; });
    if (it == m_retries.end())
        it = m_retries.insert(m_retries.end(), Retry { id, 0, 0 });
    it->failures = std::min(it->failures + 1, 31);
    it->serial = ++m_serial;
    const double delay = m_retry_after * std::min(1 << (it->failures - 1), max_retry_factor);
    engine.log().line(
        "<pelmar>Relatório pendente vai de novo em " + std::to_string(int(delay)) + " s: " + sanitize_utf8(id));
    engine.run_later(delay, [this, &engine, id, serial = it->serial] { retry(engine, id, serial); });
}

void ReportOutbox::retry(Engine& engine, const std::string& id, unsigned serial)
{
    poll(engine);
    auto it = std::find_if(m_retries.begin(), m_retries.end(), [&](const Retry& r) { return r.id == id; });
    // Replaced by a later failure's retry, or delivered meanwhile.
    if (it == m_retries.end() || it->serial != serial)
        return;
    // A send of this student is on its way (a save came first): its end decides what follows.
    if (find(marker_path(engine, id)))
        return;
    // No marker: the profile was deleted, or a later report arrived.
    if (!engine.storage().exists(marker_path(engine, id)) || !resend(engine, id))
        m_retries.erase(it);
}

void ReportOutbox::finish(Engine& engine, std::chrono::milliseconds at_most)
{
    poll(engine);
    if (idle())
        return;
    engine.log().line("<pelmar>Esperando " + std::to_string(m_slots.size()) + " relatório(s) em envio antes de sair");
    // The deadline covers the whole wait, including parked reports that poll posts along the way;
    // a steady clock keeps it unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + at_most;
    while (!idle()) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Slots can remain while the client has nothing to wait for, hence the short sleep. Both
        // pauses are cut to the time left: with 8 ms to go, the wait is 8 ms, not 20.
        if (engine.http().idle())
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        else
            engine.http().wait(std::min(left, std::chrono::milliseconds(20)));
        poll(engine);
    }
    if (!idle())
        engine.log().line(
            "<pelmar>Saindo com " + std::to_string(m_slots.size()) + " relatório(s) não entregue(s), ficam pendentes");
}

} // namespace tavrosk
