#include "OwedStatuses.h"

#include <algorithm>

namespace gateway {

void OwedStatuses::add(int id, size_t shape, long request, term::Instant sent,
                       term::Instant listenUntil)
{
    entries_.push_back({id, shape, request, sent, listenUntil});
}

void OwedStatuses::expire(term::Instant before)
{
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [before](const Entry& e) { return e.sent < before; }),
                   entries_.end());
}

bool OwedStatuses::blocks(int id, size_t shape, long request) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.id == id && e.shape == shape && e.request != request;
    });
}

bool OwedStatuses::owes(int id, size_t shape) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.id == id && e.shape == shape; });
}

bool OwedStatuses::owesRead(int id) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.id == id && e.shape > 0; });
}

bool OwedStatuses::owesAny(int id) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
}

term::Instant OwedStatuses::listenUntil(int id, size_t shape) const
{
    term::Instant until;
    for (const Entry& e : entries_)
        if (e.id == id && e.shape == shape)
            until = std::max(until, e.listenUntil);
    return until;
}

term::Instant OwedStatuses::oldest(int id) const
{
    for (const Entry& e : entries_)
        if (e.id == id)
            return e.sent;
    return term::Instant();
}

void OwedStatuses::resolve(int id, size_t shape)
{
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.id == id && e.shape == shape; });
    if (it != entries_.end())
        entries_.erase(it);
}

// Every owed packet of the awaited shape belongs to the request waiting, as
// nothing else of that shape was sent to the servo (see blocks), so a status
// of that shape answers it whichever of its attempts drew it. Where a status
// could be either of two packets' it resolves neither: one of them then stays
// owed until it expires, which costs time but never a wrong answer.
OwedStatuses::Fit OwedStatuses::settle(int id, size_t length, int flags, int awaited)
{
    bool errorOnly = length == 0 && flags != 0;
    if (awaited >= 0) {
        size_t shape = static_cast<size_t>(awaited);
        bool take = length == shape ? !(errorOnly && owesRead(id))
                                    : errorOnly && !owes(id, 0);
        bool either = length == shape || (errorOnly && shape > 0);
        if (take) {
            resolve(id, shape);
            return Fit::Take;
        }
        if (either)
            return Fit::Ambiguous;
    }
    if (length > 0 && owes(id, length)) {
        resolve(id, length);
        return Fit::Late;
    }
    if (length == 0 && owes(id, 0) && !(errorOnly && owesRead(id))) {
        resolve(id, 0);
        return Fit::Late;
    }
    if (awaited >= 0)
        return Fit::Unfit;
    return owesAny(id) ? Fit::Ambiguous : Fit::Unasked;
}

}  // namespace gateway
