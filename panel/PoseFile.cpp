/*
 * Writes a pose list as tab-separated text and reads such text back. readPoseFile cuts the bytes
 * into lines and hands the first to Reader::header and the others to Reader::pose. The header has
 * to come first, because it builds the column map by which each pose's positions are put in order.
 * The first refusal ends the reading with its line number, and the caller's list is replaced only
 * after the last line has passed.
 */
#include "PoseFile.h"

#include <algorithm>
#include <cstring>

namespace {

// Used by the writer alone: Reader::header compares the two words on its own, so a change here
// needs one there.
const char headerStart[] = "name\tduration_ms";

// Empty fields are kept, so the count is the number of tabs plus one: "a", tab, tab, "b" gives
// three. Even an empty line gives one empty field, so fields[0] exists.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// A field of decimal digits alone, of at most digits of them: no sign, no
// blanks. -1 for anything else.
long digitsValue(const std::string& field, size_t digits) {
    // The length test comes before std::stol, which would throw on a number too long for a long.
    // Leading zeros are taken: "007" reads as 7.
    if (field.empty() || field.size() > digits ||
        field.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(field);
}

// "1, 2 and 3".
std::string idsText(const std::vector<int>& ids) {
    std::string text;
    // The first id is tested before the last, so a single id, which is both, gets no " and ".
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + std::to_string(ids[i]);
    return text;
}

// A field as a reason quotes it: cut short, and without what a line of
// the status line cannot show.
std::string quoted(const std::string& field) {
    std::string shown;
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there
    // and turn into question marks.
    for (char c : field.substr(0, 20))
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return "\"" + shown + (field.size() > 20 ? "…" : "") + "\"";
}

// Serves one file: header adds to servoOfColumn_ without clearing it. The servos and limits are
// held by reference, so they must outlive the Reader.
class Reader {
public:
    Reader(const std::vector<int>& servos, const std::vector<AngleLimits>& limits)
        : servos_(servos), limits_(limits) {}

    // Each returns "" or the reason the line is refused.
    std::string header(const std::string& line);
    std::string pose(const std::string& line, Pose& pose) const;

private:
    const std::vector<int>& servos_;
    const std::vector<AngleLimits>& limits_;
    std::vector<size_t> servoOfColumn_;  // the servo's place in servos_, a column each
};

// Maps each column to a servo's place. With servos 1, 2, 3 and a header that lists 3, 1, 2,
// servoOfColumn_ becomes 2, 0, 1.
std::string Reader::header(const std::string& line) {
    const std::vector<std::string> fields = fieldsOf(line);
    if (fields.size() < 2 || fields[0] != "name" || fields[1] != "duration_ms")
        return "not a pose list: its first line must be the header name, duration_ms and the "
               "servos' ids, separated by tabs";
    std::vector<bool> seen(servos_.size(), false);
    for (size_t f = 2; f < fields.size(); ++f) {
        const long id = digitsValue(fields[f], 3);
        if (id < 0 || id > 253)
            return quoted(fields[f]) + " in the header is not a servo id";
        const auto at = std::find(servos_.begin(), servos_.end(), static_cast<int>(id));
        if (at == servos_.end())
            return "servo " + std::to_string(id) + " is not one of this window's servos (" +
                   idsText(servos_) + ")";
        const size_t place = static_cast<size_t>(at - servos_.begin());
        if (seen[place])
            return "servo " + std::to_string(id) + " has two columns";
        seen[place] = true;
        servoOfColumn_.push_back(place);
    }
    // Strange and doubled ids were refused above, so what can still be wrong is a servo without a
    // column.
    for (size_t i = 0; i < servos_.size(); ++i)
        if (!seen[i])
            return "no column for servo " + std::to_string(servos_[i]) +
                   ": the poses are for servos " + idsText(servos_);
    return "";
}

// Fills pose as it goes, so after a refusal it is half filled; readPoseFile then drops it.
std::string Reader::pose(const std::string& line, Pose& pose) const {
    if (line.empty())
        return "an empty line";
    const std::vector<std::string> fields = fieldsOf(line);
    // The name and the duration come before the servos' columns.
    const size_t expected = servoOfColumn_.size() + 2;
    if (fields.size() != expected)
        return std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
               " where the header has " + std::to_string(expected);
    const std::string badName = poseNameRefusal(fields[0]);
    if (!badName.empty())
        return badName;
    pose.name = fields[0];
    // Nine digits stay below the top of a 32-bit int, so the casts of the duration and the
    // positions lose nothing.
    const long ms = digitsValue(fields[1], 9);
    if (ms < 0)
        return "the duration " + quoted(fields[1]) + " is not a whole number of ms";
    if (ms < poseMinMs || ms > poseMaxMs)
        return "the duration " + std::to_string(ms) + " ms is outside " +
               std::to_string(poseMinMs) + " to " + std::to_string(poseMaxMs);
    pose.durationMs = static_cast<int>(ms);
    // Sized before the loop because the columns fill it out of order.
    pose.positions.assign(servos_.size(), 0);
    for (size_t c = 0; c < servoOfColumn_.size(); ++c) {
        // With the map 2, 0, 1 the first position column, fields[2], lands in positions[2].
        const size_t place = servoOfColumn_[c];
        const int id = servos_[place];
        const long position = digitsValue(fields[c + 2], 9);
        if (position < 0)
            return "servo " + std::to_string(id) + "'s position " + quoted(fields[c + 2]) +
                   " is not a whole number";
        // limits may be shorter than servos; without the size test the lookup would run past its
        // end.
        const std::string refusal = posePositionRefusal(
            id, static_cast<int>(position), place < limits_.size() ? limits_[place] : AngleLimits{});
        if (!refusal.empty())
            return refusal;
        pose.positions[place] = static_cast<int>(position);
    }
    return "";
}

}  // namespace

std::string poseFileText(const std::vector<int>& servos, const std::vector<Pose>& poses) {
    std::string text = headerStart;
    for (int id : servos)
        text += "\t" + std::to_string(id);
    text += "\n";
    for (const Pose& pose : poses) {
        // The name goes out as it stands. A tab or line break in it would shift the fields when
        // the text is read back; poseNameRefusal refuses both.
        text += pose.name + "\t" + std::to_string(pose.durationMs);
        for (int position : pose.positions)
            text += "\t" + std::to_string(position);
        text += "\n";
    }
    return text;
}

PoseFileFault readPoseFile(const char* data, size_t size, const std::vector<int>& servos,
                           const std::vector<AngleLimits>& limits, std::vector<Pose>& poses) {
    if (size > poseFileMaxBytes)
        return {1, "larger than any pose list (" + std::to_string(poseFileMaxBytes / 1024) + " KiB)"};
    Reader reader(servos, limits);
    std::vector<Pose> read;
    int line = 0;
    // A newline at the very end leaves start equal to size, so it adds no empty line. Without one,
    // stop is size and start goes one beyond it, which ends the loop as well.
    for (size_t start = 0; start < size;) {
        ++line;
        const char* end = static_cast<const char*>(memchr(data + start, '\n', size - start));
        const size_t stop = end ? static_cast<size_t>(end - data) : size;
        // Measured before the CR is taken off, so a CR counts towards the limit.
        if (stop - start > poseLineMaxBytes)
            return {line, "longer than " + std::to_string(poseLineMaxBytes) + " bytes"};
        std::string text(data + start, stop - start);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        start = stop + 1;
        if (line == 1) {
            const std::string fault = reader.header(text);
            if (!fault.empty())
                return {line, fault};
            continue;
        }
        // Tested before the line is read, so the fault names the first line too many.
        if (read.size() == posesMax)
            return {line, "more than " + std::to_string(posesMax) + " poses"};
        Pose pose;
        const std::string fault = reader.pose(text, pose);
        if (!fault.empty())
            return {line, fault};
        read.push_back(pose);
    }
    // No line was counted, which happens only when size is 0.
    if (line == 0)
        return {1, "an empty file, not a pose list"};
    if (read.empty())
        return {2, "no poses after the header"};
    poses = std::move(read);
    return {};
}
