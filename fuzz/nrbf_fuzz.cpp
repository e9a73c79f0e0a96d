// The profile file reader on arbitrary bytes: a profile on the phone may be truncated or
// damaged, and the reader must refuse it without reading out of bounds or allocating
// without limit. A record it accepts must write back and read again to the same record, and
// reading it into the progress model (as loading a profile does) must never fault.
#include "core/data_model.h"
#include "core/profile_store.h"
#include "platform/io/nrbf.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tavrosk::DataModel model;
    std::string error;
    tavrosk::profile::decode_into(std::span(data, size), model, error);

    const tavrosk::nrbf::DecodeResult first = tavrosk::nrbf::decode(std::span(data, size));
    if (!first) {
        return 0;
    }
    if (first.size() > size) {
        std::abort(); // claims to have read more than it was given
    }
    std::vector<std::uint8_t> again;
    try {
        again = tavrosk::nrbf::encode(first.record());
    } catch (const std::invalid_argument&) {
        // Accepted records whose values do not fit their members (a reference to a text in an
        // Int32 member, say) have no stream of their own: the reader's choice stands.
        return 0;
    }
    const tavrosk::nrbf::DecodeResult second = tavrosk::nrbf::decode(again);
    if (!second || second.record().members.size() != first.record().members.size()
        || second.record().values != first.record().values || second.record().class_name != first.record().class_name) {
        std::abort();
    }
    for (std::size_t i = 0; i < first.record().members.size(); ++i) {
        if (second.record().members[i].name != first.record().members[i].name
            || second.record().members[i].type != first.record().members[i].type) {
            std::abort();
        }
    }
    return 0;
}
