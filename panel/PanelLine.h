// The panel's way to the gateway's line: where its channels come from.
// No GTK.
#ifndef SERVO_PANEL_PANELLINE_H
#define SERVO_PANEL_PANELLINE_H

#include <functional>
#include <memory>

#include "DevCommUsb.h"

class PanelLine {
public:
    // Makes a channel, not opened yet.
    using Opener = std::function<std::unique_ptr<DevComm>()>;

    // Channels on the gateway's line.
    PanelLine();
    // Channels from elsewhere: a test's, say.
    explicit PanelLine(Opener opener);

    // A channel for one action, opened; it waits a while for a line another
    // program holds, and holds none when that was not enough.
    std::unique_ptr<DevComm> openChannel();

    // A channel found the line unusable, and has been given back. The first
    // loss is the one kept.
    void noteLost(const LineLoss& loss);
    // Why the line was lost, or nullptr while it was not.
    const LineLoss* lost() const { return lost_ ? &loss_ : nullptr; }

private:
    Opener opener_;
    bool lost_ = false;
    LineLoss loss_;
};

#endif
