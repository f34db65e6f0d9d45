// The label beside the status line that says what the line is before any
// action opens it: whether its name leads to a device, what that device is
// and whether this user may open it, kept up to date as adapters come and
// go. udev's events for tty devices tell of a real adapter; the name's folder
// is watched too, since a private /dev (the demo's) gets no udev events, and
// a link made or removed there must show. Nothing here opens the line, and
// nothing wakes the panel but a change.
#ifndef SERVO_PANEL_LINEWATCH_H
#define SERVO_PANEL_LINEWATCH_H

#include <gtk/gtk.h>
#include <gudev/gudev.h>

#include <string>
#include <vector>

#include "LineInfo.h"

class LineWatch {
public:
    explicit LineWatch(std::string path);
    ~LineWatch();

    // Finds the label "lineinfo", says what the line is and follows it from
    // then on. A layout without the label shows nothing and watches nothing.
    void install(GtkBuilder* builder);

private:
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;

    struct Folder {
        GFileMonitor* monitor = nullptr;
        std::string path;                // the folder watched
        std::vector<std::string> names;  // the entries in it that count
    };

    void update();
    void addDeviceFacts(LineFacts& facts) const;
    void watch(const std::string& path, std::vector<std::string> names);
    void soon();
    static void onUevent(GUdevClient*, const gchar*, GUdevDevice*, gpointer self);
    static void onFolderChanged(GFileMonitor* monitor, GFile* file, GFile* other,
                                GFileMonitorEvent event, gpointer self);
    static gboolean onSettled(gpointer self);

    const std::string path_;
    GtkLabel* label_ = nullptr;
    GUdevClient* udev_ = nullptr;
    Folder folder_;
    guint settle_ = 0;  // an update due once a burst of events is over
};

#endif
