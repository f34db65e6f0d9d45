// A question the user must answer before something that outlives the power
// or moves a servo goes out: a message dialog over a window, with Cancel
// the default, and what to do on yes. The main loop keeps running under it.
#ifndef SERVO_PANEL_QUESTION_H
#define SERVO_PANEL_QUESTION_H

#include <gtk/gtk.h>

#include <functional>
#include <string>

class Question {
public:
    // stillWanted: asked once the answer is yes (a panel that closes no
    // longer acts on it).
    explicit Question(std::function<bool()> stillWanted) : stillWanted_(std::move(stillWanted)) {}
    ~Question() { cancel(); }

    // Asks over parent, titled title; a question already open goes first.
    // Yes (the yes button's label, with its mnemonic) runs yes.
    void ask(GtkWindow* parent, const std::string& title, const std::string& primary,
             const std::string& secondary, const char* yesLabel, std::function<void()> yes);
    // The open question goes, unanswered.
    void cancel();
    bool open() const { return dialog_ != nullptr; }

private:
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;
    static void onAnswer(GtkDialog* dialog, gint response, gpointer self);

    std::function<bool()> stillWanted_;
    GtkWidget* dialog_ = nullptr;
    std::function<void()> yes_;
};

#endif
