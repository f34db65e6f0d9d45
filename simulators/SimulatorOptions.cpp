/*
 * Turns the text of a --servo option into a ServoSetup and checks ids named by other options
 * against the servos that exist. parseServo cuts the text at its separators, rejects a bad shape
 * first, then checks id, model and rate in that order, so the first wrong part is the one
 * reported. Model and rate are touched only when given, which keeps the caller's defaults. Each
 * failure prints one line to standard error and returns false, leaving the caller to decide
 * whether to stop.
 */
#include "SimulatorOptions.h"

#include "Gateway.h"
#include "Models.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>

namespace sim {

namespace {

const char kServoForm[] = "ID[:MODEL][@BAUD], e.g. 3:AX-18@57600";

std::string lower(std::string text)
{
    // tolower is undefined for negative values other than EOF, and a plain char can be negative,
    // hence the cast.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A name of the model table, whole or any of its spellings ("AX-12/AX-12A":
// also AX-12 or AX-12A), in any case. The table is looked up by number; the search runs
// once, at start.
int modelNumberNamed(const std::string& name)
{
    std::string wanted = lower(name);
    for (int number = 0; number <= 0xFFFF; ++number) {
        const ax::Model* model = ax::modelByNumber(number);
        if (!model)
            continue;
        std::string names = lower(model->name);
        if (names == wanted)
            return number;
        // For "ax-12/ax-12a" the pieces start at 0 and 6; the last has no slash, so min ends it at
        // 12, and at becomes 13, which ends the loop.
        for (size_t at = 0; at <= names.size();) {
            size_t slash = std::min(names.find('/', at), names.size());
            if (names.substr(at, slash - at) == wanted)
                return number;
            at = slash + 1;
        }
    }
    return -1;
}

// The first character decides: text that starts with a digit is only ever read as a number, never
// looked up as a name.
int modelNumber(const std::string& text)
{
    long number = -1;
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])))
        return gateway::parseNumber(text.c_str(), 0, 0xFFFF, number) ? static_cast<int>(number) : -1;
    return modelNumberNamed(text);
}

// "1 and 2", "1, 5 and 7": each id once, in order.
std::string listed(const std::vector<ServoSetup>& servos)
{
    std::set<int> ids;
    for (const ServoSetup& s : servos)
        ids.insert(s.id);
    std::string text;
    size_t i = 0;
    for (int id : ids) {
        if (i > 0)
            text += i + 1 == ids.size() ? " and " : ", ";
        text += std::to_string(id);
        ++i;
    }
    return text;
}

}  // namespace

bool parseServo(const char* program, const char* text, ServoSetup& setup)
{
    std::string whole = text;
    size_t at = whole.find('@');
    size_t colon = whole.find(':');
    // A colon after the '@' is no model separator. Without an '@', at is npos, the largest size_t,
    // so a colon stays.
    if (colon > at)
        colon = std::string::npos;
    std::string id = whole.substr(0, std::min(colon, at));
    // For "3:AX-18@57600", colon is 1 and at is 7, giving 5 characters; without '@' the length is
    // huge and substr stops at the end.
    std::string model = colon == std::string::npos ? "" : whole.substr(colon + 1, at - colon - 1);
    std::string baud = at == std::string::npos ? "" : whole.substr(at + 1);
    if (id.empty() || (colon != std::string::npos && model.empty()) ||
        (at != std::string::npos && baud.empty()) || baud.find('@') != std::string::npos) {
        std::fprintf(stderr, "%s: bad servo for --servo: %s (%s)\n", program, text, kServoForm);
        return false;
    }
    long number = 0;
    if (!gateway::parseNumber(id.c_str(), 0, p1::kMaxId, number)) {
        std::fprintf(stderr, "%s: bad id for --servo: %s (0 to %d)\n", program, text, p1::kMaxId);
        return false;
    }
    // Fields are stored as they pass, so after a false return setup may be partly changed.
    setup.id = static_cast<int>(number);
    if (!model.empty()) {
        setup.model = modelNumber(model);
        if (setup.model < 0) {
            std::fprintf(stderr, "%s: unknown model for --servo: %s (a model number 0 to 65535, "
                         "or a name such as AX-18 or MX-28)\n", program, text);
            return false;
        }
    }
    if (!baud.empty()) {
        long rate = 0;
        // 57600 gives 34, whose rate is about 57143.
        int value = gateway::parseNumber(baud.c_str(), 1, 100000000, rate)
                        ? SimulatedServo::baudValueFor(static_cast<double>(rate))
                        : -1;
        if (value < 0) {
            std::fprintf(stderr, "%s: bad rate for --servo: %s (no Baud Rate, 2000000 / (value + "
                         "1), is within %.0f %% of it)\n", program, text,
                         SimulatedServo::kRateTolerance * 100);
            return false;
        }
        setup.baudValue = value;
    }
    return true;
}

bool isSimulatedServo(const char* program, const char* option, long id,
                      const std::vector<ServoSetup>& servos)
{
    for (const ServoSetup& s : servos)
        if (s.id == id)
            return true;
    std::string ids = listed(servos);
    // Only two or more distinct ids put a space in the list.
    bool one = ids.find(' ') == std::string::npos;
    std::fprintf(stderr, "%s: --%s %ld: no such servo; the simulated servo%s %s\n", program, option,
                 id, one ? " is" : "s are", ids.c_str());
    return false;
}

}  // namespace sim
