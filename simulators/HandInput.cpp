#include "HandInput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace sim {

namespace {

const char kForm[] = "hand ID POSITION, ID 0 to 253, POSITION 0 to 1023";

// A whole number of decimal digits alone within min to max, or -1.
long numberIn(const std::string& word, long min, long max)
{
    if (word.empty() || word.size() > 4 || word.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    long value = std::stol(word);
    return value >= min && value <= max ? value : -1;
}

// The line as one of ours quotes it: no control characters, cut short.
std::string quoted(const std::string& line)
{
    return "\"" + gateway::escapeControls(line.substr(0, 60)) + (line.size() > 60 ? "..." : "") + "\"";
}

}  // namespace

HandInput::HandInput(const char* program, SimulatedBus& bus, const gateway::Trace& trace, int fd)
    : program_(program), bus_(bus), trace_(trace), fd_(fd)
{
    // Started in the background of a terminal, a read there would stop the
    // simulator (SIGTTIN) and the servos with it; ignored, the read fails
    // and the input is read no more.
    if (isatty(fd))
        signal(SIGTTIN, SIG_IGN);
}

std::string HandInput::handle(const std::string& line)
{
    std::istringstream words(line);
    std::string verb, idWord, positionWord, more;
    words >> verb >> idWord >> positionWord;
    if (verb.empty())
        return "";
    long id = numberIn(idWord, 0, 253), position = numberIn(positionWord, 0, 1023);
    if (verb != "hand" || id < 0 || position < 0 || (words >> more))
        return quoted(line) + ": not a line " + program_ + " takes (" + kForm + ")";
    const std::string what = "hand " + idWord + " " + positionWord + ": ";
    switch (bus_.hand(static_cast<int>(id), static_cast<int>(position))) {
    case SimulatedBus::Hand::MOVED:
        trace_.line("--", "", "servo " + idWord + " turned by hand to " + positionWord);
        return "";
    case SimulatedBus::Hand::NO_SERVO:
        return what + "no servo " + idWord + " on this bus";
    case SimulatedBus::Hand::SHARED:
        return what + "several servos share id " + idWord + ", and a hand turns one of them";
    case SimulatedBus::Hand::TORQUE_ON:
        break;
    }
    return what + "servo " + idWord + " has its torque on and holds its place; nothing changed";
}

void HandInput::readable()
{
    char chunk[256];
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    const bool ended = n <= 0;
    if (!ended)
        pending_.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (skipping_) {
            skipping_ = false;
            continue;
        }
        std::string said = handle(line);
        if (!said.empty())
            std::fprintf(stderr, "%s: %s\n", program_, said.c_str());
    }
    if (pending_.size() > kLongest && !skipping_) {
        std::fprintf(stderr, "%s: a line over %zu characters on standard input; it is dropped\n",
                     program_, kLongest);
        skipping_ = true;
    }
    if (skipping_)
        pending_.clear();
    if (!ended)
        return;
    if (!pending_.empty() && !skipping_) {
        std::string said = handle(pending_);
        if (!said.empty())
            std::fprintf(stderr, "%s: %s\n", program_, said.c_str());
    }
    pending_.clear();
    // Ended, or no longer there to read (closed at start): waited on no more.
    fd_ = -1;
}

}  // namespace sim
