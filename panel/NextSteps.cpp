/*
 * Turns what an action or a scan ran into, and what else uses the line, into text for the window.
 * The helpers in the unnamed namespace each word one kind of trouble, as a checklist or a
 * sentence. statusTooltip joins those that apply below the problems themselves, while
 * scanEndChecks lets the way the scan ended decide before it looks at the gaps. The lookup of the
 * line's users comes in as a function, so paths that name nobody do without it.
 */
#include "NextSteps.h"

#include <unistd.h>

#include <vector>

#include "DevicePath.h"
#include "RootCommand.h"
#include "ServoColumns.h"

namespace {

const std::string line = gatewayDevicePath;

// "1", "1 and 2", "1, 2 and 3".
std::string listed(const std::vector<int>& numbers) {
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i)
        text += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
    return text;
}

// "Check:" and a bullet a line, the last ending the sentence.
std::string checkList(const std::string& heading, const std::vector<std::string>& items) {
    // Items come without closing punctuation, since it is added here; with no items the heading
    // stands alone.
    std::string text = heading;
    for (size_t i = 0; i < items.size(); ++i)
        text += "\n• " + items[i] + (i + 1 == items.size() ? "." : ";");
    return text;
}

std::string gatewayChecks(const LineUsers& users) {
    std::vector<std::string> items = {
        "that the gateway is switched on, and its cable to the adapter",
        "its rate: the panel talks at 115200 baud, 8N1",
    };
    std::string others = "another program that has " + line +
                         " open, which takes the replies before the panel does: ";
    // Holders that were found are named even when the search was partial; only an empty result is
    // qualified by it.
    if (!users.holders.empty())
        others += listedUsers(users.holders) + (users.holders.size() == 1 ? " has it open" : " have it open");
    else if (users.partial)
        others += "none this user can see (" + rootCommand("fuser -v " + line) + " shows all)";
    else
        others += "none has";
    // The items after this one appear only when something was found; whichever ends up last gets
    // the full stop from checkList.
    items.push_back(others);
    if (!users.servers.empty())
        items.push_back("what plays the gateway: " + line + " is a pseudo-terminal of " +
                        listedUsers(users.servers) + ", a program on this machine");
    if (!users.modemManagers.empty())
        items.push_back(listedUsers(users.modemManagers) +
                        ", which probes the serial lines it finds: " +
                        rootCommand("systemctl stop ModemManager") + " while you work");
    return checkList("Check:", items);
}

// The line is already known to be busy here, so an empty holders list means one out of this user's
// sight, and partial is not consulted.
std::string busyChecks(const LineUsers& users) {
    if (!users.holders.empty())
        return "Holding " + line + ": " + listedUsers(users.holders) + ".";
    return "The program that holds " + line + " is not one this user can see (" +
           rootCommand("fuser -v " + line) + " names it).";
}

// servos must not be empty, or the sentences would lack their ids. {2} gives "For servo 2,
// check:", {1, 3} gives "For servos 1 and 3, check:".
std::string servoChecks(const std::vector<int>& servos) {
    const bool one = servos.size() == 1;
    std::vector<int> asked;
    // The ids of all the panel's columns, not just the silent ones, to compare with what a scan
    // lists.
    for (const ServoColumn& column : servoColumns)
        asked.push_back(column.servo);
    const std::string checks = checkList(
        std::string(one ? "For servo " : "For servos ") + listed(servos) + ", check:",
        {one ? "its id: it must be set to " + listed(servos)
             : "their ids: they must be set to " + listed(servos),
         std::string(one ? "its rate" : "their rate") + ": the one the gateway's bus runs at",
         one ? "its power, and its cable to the gateway"
             : "their power, and their cables to the gateway"});
    return checks + "\nScan in the Servos window lists the servos that answer, by id; the panel "
                    "asks for " + listed(asked) + ".";
}

}  // namespace

std::string statusTooltip(const ActionLog& log, const std::function<LineUsers()>& users) {
    std::vector<std::string> checks;
    const bool silent = log.gatewaySilent(), busy = log.lineBusy();
    if (silent || busy) {
        // One lookup serves both checks, so they describe the same moment.
        const LineUsers found = users();
        if (silent)
            checks.push_back(gatewayChecks(found));
        if (busy)
            checks.push_back(busyChecks(found));
    }
    const std::vector<int> servos = log.silentServos();
    if (!servos.empty())
        checks.push_back(servoChecks(servos));
    const std::vector<std::string> problems = log.problems();
    // A lone problem is left out only when no check goes with it; otherwise it is repeated above
    // the checks.
    if (checks.empty() && problems.size() < 2)
        return "";
    std::string text;
    for (const std::string& problem : problems)
        text += (text.empty() ? "" : "\n") + problem;
    for (const std::string& check : checks)
        text += "\n\n" + check;
    return text;
}

std::string lineUsersWords(const LineUsers& users) {
    std::string text;
    if (!users.holders.empty())
        text = "Also open on " + line + ": " + listedUsers(users.holders) + ".";
    // Independent of the holders: a running ModemManager is told even when nobody has the line
    // open.
    if (!users.modemManagers.empty())
        text += std::string(text.empty() ? "" : " ") + listedUsers(users.modemManagers) +
                " is running, which probes the serial lines it finds.";
    return text;
}

std::string scanEndChecks(ScanEnd end, const std::function<LineUsers()>& users,
                          const ScanGaps& gaps) {
    // A silent, garbled or busy end returns from here whatever the gaps hold; only a complete or
    // cancelled scan goes on to them.
    switch (end) {
    case ScanEnd::SILENT:
    case ScanEnd::GARBLED:
        return gatewayChecks(users());
    case ScanEnd::BUSY:
        return busyChecks(users());
    case ScanEnd::COMPLETE:
    case ScanEnd::CANCELLED:
        break;
    }
    std::vector<std::string> checks;
    // Both kinds of gap can apply, and shared ids alone need no lookup.
    if (!gaps.unclear.empty())
        checks.push_back(gatewayChecks(users()));
    // Their statuses go out at once and garble each other on the bus.
    if (!gaps.shared.empty())
        checks.push_back(checkList(
            "Two servos at one id answer together, and neither is understood:",
            {"connect one of them at a time and scan again",
             "give each its own id (ID in its control table); a new servo comes as servo 1"}));
    std::string text;
    for (const std::string& check : checks)
        text += (text.empty() ? "" : "\n\n") + check;
    return text;
}

// getpid() is the panel's own process, which does not count among the others.
LineUsers othersOnTheLine() { return findLineUsers("/proc", gatewayDevicePath, getpid()); }
