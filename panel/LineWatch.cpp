#include "LineWatch.h"

#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "PanelWidgets.h"

namespace {

// How long a burst of events (udev's add, then its rules setting the mode
// and group) is given before the label is worked out again.
const guint settleMs = 100;

// What a USB adapter's device says of itself in sysfs, where udev's
// database has nothing (no udev running, say).
const char* const usbAttributes[] = {"product", "manufacturer", "serial", "idVendor", "idProduct"};

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name, and each link on the way from it, as paths: where a change
// would change where it leads.
std::vector<std::string> linkChain(const std::string& path) {
    std::vector<std::string> chain = {path};
    for (int hop = 0; hop < 8; ++hop) {
        char text[PATH_MAX];
        const ssize_t length = readlink(chain.back().c_str(), text, sizeof text - 1);
        if (length <= 0)
            break;
        const std::string target(text, static_cast<size_t>(length));
        chain.push_back(target[0] == '/' ? target : folderOf(chain.back()) + "/" + target);
    }
    return chain;
}

void setLabel(GtkLabel* label, const std::string& text, const std::string& details) {
    if (text != gtk_label_get_text(label))
        gtk_label_set_text(label, text.c_str());
    gchar* shown = gtk_widget_get_tooltip_text(GTK_WIDGET(label));
    if (details != (shown ? shown : ""))
        gtk_widget_set_tooltip_text(GTK_WIDGET(label), details.c_str());
    g_free(shown);
}

}  // namespace

LineWatch::LineWatch(std::string path) : path_(std::move(path)) {}

LineWatch::~LineWatch() {
    if (settle_)
        g_source_remove(settle_);
    if (folder_.monitor) {
        g_signal_handlers_disconnect_by_data(folder_.monitor, this);
        g_object_unref(folder_.monitor);
    }
    if (udev_) {
        g_signal_handlers_disconnect_by_data(udev_, this);
        g_object_unref(udev_);
    }
}

void LineWatch::install(GtkBuilder* builder) {
    GObject* label = gtk_builder_get_object(builder, lineInfoId);
    if (!GTK_IS_LABEL(label))
        return;
    label_ = GTK_LABEL(label);
    const gchar* const subsystems[] = {"tty", nullptr};
    udev_ = g_udev_client_new(subsystems);
    g_signal_connect(udev_, "uevent", G_CALLBACK(onUevent), this);
    update();
}

// What udev or sysfs knows of a character device: its properties, its
// kernel name, the driver of the device it hangs on, and its USB device's
// own strings. A pseudo-terminal is not in either.
void LineWatch::addDeviceFacts(LineFacts& facts) const {
    if (!S_ISCHR(facts.mode) || isPseudoTerminal(facts))
        return;
    GUdevDevice* device = g_udev_client_query_by_device_number(
        udev_, G_UDEV_DEVICE_TYPE_CHAR, makedev(facts.major, facts.minor));
    if (!device)
        return;
    if (const gchar* name = g_udev_device_get_name(device))
        facts.kernelName = name;
    if (const gchar* const* keys = g_udev_device_get_property_keys(device))
        for (; *keys; ++keys)
            if (const gchar* value = g_udev_device_get_property(device, *keys))
                facts.udev[*keys] = value;
    GUdevDevice* at = G_UDEV_DEVICE(g_object_ref(device));
    while (at && facts.driver.empty()) {
        if (const gchar* driver = g_udev_device_get_driver(at))
            facts.driver = driver;
        GUdevDevice* parent = g_udev_device_get_parent(at);
        g_object_unref(at);
        at = parent;
    }
    if (at)
        g_object_unref(at);
    if (GUdevDevice* usb = g_udev_device_get_parent_with_subsystem(device, "usb", "usb_device")) {
        for (const char* attribute : usbAttributes)
            if (const gchar* value = g_udev_device_get_sysfs_attr(usb, attribute))
                facts.usb[attribute] = value;
        g_object_unref(usb);
    }
    g_object_unref(device);
}

void LineWatch::update() {
    LineFacts facts = lookAtLine(path_);
    addDeviceFacts(facts);
    setLabel(label_, lineInfoText(facts), lineInfoDetails(facts));
    // The name's folder, for the name and, when a link leads to another
    // entry there, for that one too. The folder of a pseudo-terminal that a
    // link leads to (/dev/pts) is not watched: its removal, notified to a
    // watch there, holds up the hangup of a line whose far end closed, so
    // that a read in the meantime fails (EIO) instead of ending.
    const std::string folder = folderOf(path_);
    std::vector<std::string> names;
    for (const std::string& step : linkChain(path_))
        if (folderOf(step) == folder)
            names.push_back(nameOf(step));
    watch(folder, std::move(names));
}

void LineWatch::watch(const std::string& path, std::vector<std::string> names) {
    folder_.names = std::move(names);
    if (path == folder_.path)
        return;
    if (folder_.monitor) {
        g_signal_handlers_disconnect_by_data(folder_.monitor, this);
        g_object_unref(folder_.monitor);
        folder_.monitor = nullptr;
    }
    folder_.path = path;
    GFile* file = g_file_new_for_path(path.c_str());
    // A folder that cannot be watched leaves udev's events to tell.
    folder_.monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (folder_.monitor)
        g_signal_connect(folder_.monitor, "changed", G_CALLBACK(onFolderChanged), this);
}

void LineWatch::soon() {
    if (!settle_)
        settle_ = g_timeout_add(settleMs, onSettled, this);
}

void LineWatch::onUevent(GUdevClient*, const gchar*, GUdevDevice*, gpointer self) {
    static_cast<LineWatch*>(self)->soon();
}

// Only an entry that is the name, or where it leads, made, removed, renamed
// or given other permissions counts; an action opening and closing the line
// (a change, as the monitor sees it) does not.
void LineWatch::onFolderChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event,
                                gpointer self) {
    if (event == G_FILE_MONITOR_EVENT_CHANGED || event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT)
        return;
    LineWatch& watch = *static_cast<LineWatch*>(self);
    for (GFile* entry : {file, other}) {
        if (!entry)
            continue;
        gchar* name = g_file_get_basename(entry);
        bool counts = false;
        for (const std::string& wanted : watch.folder_.names)
            counts = counts || (name && wanted == name);
        g_free(name);
        if (counts) {
            watch.soon();
            return;
        }
    }
}

gboolean LineWatch::onSettled(gpointer self) {
    LineWatch& watch = *static_cast<LineWatch*>(self);
    watch.settle_ = 0;
    watch.update();
    return G_SOURCE_REMOVE;
}
