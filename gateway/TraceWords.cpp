/*
 * Turns register addresses and instruction packets into trace words: describeInstruction starts
 * with the instruction's name and target, then adds details, with registerName's help, for reads
 * and writes whose parameter count fits.
 */
#include "TraceWords.h"

#include "ControlTable.h"

#include <cstdio>

namespace gateway {

std::string registerName(int address)
{
    if (const ax::Register* reg = ax::registerAt(address))
        return reg->name;
    return address >= 0 && address < ax::TABLE_SIZE ? "Reserved" : "beyond the table";
}

std::string describeInstruction(const p1::Packet& in)
{
    const std::vector<uint8_t>& p = in.params;
    std::string text = p1::instructionName(in.code);
    text += in.id == p1::kBroadcast ? " to all" : " servo " + std::to_string(in.id);
    // Stays empty for other instructions or an unfit parameter count, leaving just name and
    // target; snprintf cuts longer details, such as a big write's hex, to 95 characters.
    char more[96] = "";
    if (in.code == p1::kRead && p.size() == 2)
        std::snprintf(more, sizeof more, " addr %d (%s), %d byte%s", p[0], registerName(p[0]).c_str(),
                      p[1], p[1] == 1 ? "" : "s");
    else if ((in.code == p1::kWrite || in.code == p1::kRegWrite) && p.size() >= 2)
        std::snprintf(more, sizeof more, " addr %d (%s): %s", p[0], registerName(p[0]).c_str(),
                      p1::hex(p.data() + 1, p.size() - 1).c_str());
    else if (in.code == p1::kSyncWrite && p.size() >= 2)
        std::snprintf(more, sizeof more, " addr %d (%s), %d byte%s each", p[0],
                      registerName(p[0]).c_str(), p[1], p[1] == 1 ? "" : "s");
    return text + more;
}

}  // namespace gateway
