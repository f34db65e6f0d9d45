/*
 * Reads the line while no attempt is waiting, and settles each whole status with the ledger. One
 * packet reader serves all calls, so a packet split over two reads is still put together. An echo
 * is recognised only by the packet last given to sending. Once set, dirty_ holds until listenQuiet
 * hears a full quiet interval or forgetAll is called.
 */
#include "Strays.h"

namespace gateway {

void Strays::takeWaiting(std::vector<Heard>& heard)
{
    std::vector<uint8_t> got;
    if (line_.readNow(got) != BusLine::Read::Data)
        return;
    dirty_ = true;
    heard.push_back({term::now(), got, {}});
    drop(got.data(), got.size(), heard.back().statuses);
}

void Strays::listenUntil(const Deadline& until, std::vector<Heard>& heard)
{
    std::vector<uint8_t> got;
    if (line_.readSome(got, until) != BusLine::Read::Data)
        return;
    heard.push_back({term::now(), got, {}});
    drop(got.data(), got.size(), heard.back().statuses);
}

void Strays::listenQuiet(const Deadline& bound, Duration quiet, std::vector<Heard>& heard)
{
    Instant last = term::now();
    while (!line_.gone()) {
        // Bytes restart the quiet interval, but bound caps the whole wait: with quiet 5 ms and
        // bound at 12 ms, bytes at 4 and 9 ms end it at 12, only 3 ms after the last, and dirty_
        // stays as it was.
        Deadline until = Deadline::at(last + quiet).earlier(bound);
        if (until.passed())
            break;
        size_t before = heard.size();
        listenUntil(until, heard);
        if (heard.size() > before)
            last = heard.back().at;
    }
    if (term::now() - last >= quiet) {
        dirty_ = false;
        // A packet still unfinished after that silence is given up, or later bytes would be joined
        // to it.
        reader_.reset();
    }
}

void Strays::dropAfter(const uint8_t* bytes, size_t size, std::vector<Dropped>& statuses)
{
    drop(bytes, size, statuses);
}

void Strays::sending(const std::vector<uint8_t>& packet, bool echo)
{
    lastSent_ = packet;
    echo_ = echo;
}

void Strays::forgetAll()
{
    reader_.reset();
    lastSent_.clear();
    dirty_ = false;
}

void Strays::drop(const uint8_t* bytes, size_t size, std::vector<Dropped>& statuses)
{
    for (size_t i = 0; i < size; ++i) {
        if (reader_.feed(bytes[i]) != p1::PacketReader::Event::Packet)
            continue;
        const std::vector<uint8_t>& raw = reader_.raw();
        if ((echo_ && raw == lastSent_) || isCopyOf(raw, lastSent_))
            continue;
        const p1::Packet& status = reader_.packet();
        int flags = servoFlags(status);
        size_t length = status.params.size();
        statuses.push_back({status.id, length, flags, owed_.settle(status.id, length, flags, -1)});
    }
}

}  // namespace gateway
