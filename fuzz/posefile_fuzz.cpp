// Fuzz target for the pose file reader: any bytes a file the user opens can
// hold, read for servos 1, 2 and 7, one of them with protective limits.
//
// The reader must refuse a file at a line it has, in one line, or keep
// poses that each keep the rules and that read back the same once saved.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PoseFile.h"

namespace {

const std::vector<int> servos = {1, 2, 7};
const std::vector<AngleLimits> limits = {{0, 1023}, {200, 800}, {}};

[[noreturn]] void fail(const char* what, const PoseFileFault& fault) {
    std::fprintf(stderr, "posefile: %s: %d: %s\n", what, fault.line, fault.reason.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<Pose> poses;
    const PoseFileFault fault = readPoseFile(text, size, servos, limits, poses);
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i)
        lines += text[i] == '\n';
    if (!fault.empty()) {
        if (!poses.empty()) fail("kept poses of a refused file", fault);
        if (fault.line < 1 || static_cast<size_t>(fault.line) > lines + 1)
            fail("a line the file does not have", fault);
        if (fault.reason.find_first_of("\r\n") != std::string::npos) fail("more than one line", fault);
        std::vector<Pose> again;
        const PoseFileFault second = readPoseFile(text, size, servos, limits, again);
        if (second.line != fault.line || second.reason != fault.reason)
            fail("another answer the second time", fault);
        return 0;
    }
    if (poses.empty() || poses.size() > posesMax) fail("no poses, or too many, kept", fault);
    for (const Pose& pose : poses) {
        if (!poseNameRefusal(pose.name).empty() || pose.durationMs < poseMinMs ||
            pose.durationMs > poseMaxMs || pose.positions.size() != servos.size())
            fail("a pose that breaks the rules kept", fault);
        for (size_t i = 0; i < servos.size(); ++i)
            if (!posePositionRefusal(servos[i], pose.positions[i], limits[i]).empty())
                fail("a position that breaks the rules kept", fault);
    }
    const std::string saved = poseFileText(servos, poses);
    std::vector<Pose> back;
    const PoseFileFault reread = readPoseFile(saved.data(), saved.size(), servos, limits, back);
    if (!reread.empty() || back != poses) fail("what was kept does not read back the same", reread);
    return 0;
}
