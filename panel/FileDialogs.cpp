/*
 * Runs the file dialogs to their end and hands back plain strings. Both askers build a chooser and
 * leave it to chosen, which waits for the answer, takes the path and destroys the dialog. Paths
 * stay in the file system's own encoding and pass through displayName only to be shown.
 */
#include "FileDialogs.h"

namespace {

// The chosen file, or "" when the dialog was cancelled; it is destroyed.
std::string chosen(GtkWidget* dialog) {
    std::string path;
    // Any answer but accept, closing the dialog's window included, leaves path empty.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // Asked for while the chooser still exists. The string is ours to free, and null, for a
        // choice without a local path, becomes "".
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        path = name ? name : "";
        g_free(name);
    }
    gtk_widget_destroy(dialog);
    return path;
}

}  // namespace

std::string askSaveName(GtkWindow* parent, const char* title, const std::string& folder,
                        const char* name) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Save",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // The proposed name is UTF-8 text, while folder is in the file system's encoding.
    gtk_file_chooser_set_current_name(chooser, name);
    return chosen(dialog);
}

std::string askOpenName(GtkWindow* parent, const char* title, const std::string& folder) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
    return chosen(dialog);
}

std::string displayName(const std::string& path) {
    // Bytes that cannot be shown as text are replaced, so the result may no longer name the file:
    // it is for showing, not for opening.
    gchar* name = g_filename_display_name(path.c_str());
    std::string shown = name;
    g_free(name);
    return shown;
}

void showFileError(GtkWindow* parent, const std::string& primary, const std::string& path,
                   const std::string& reason, const std::string& meaning) {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", primary.c_str());
    // The full stop is added here, so reason comes without one: "/tmp/a.csv" and "Permission
    // denied" read "/tmp/a.csv: Permission denied." with meaning below a blank line.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s: %s.\n\n%s",
                                             displayName(path).c_str(), reason.c_str(),
                                             meaning.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}
