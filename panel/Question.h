// A question the user must answer before something that outlives the power
// or moves a servo goes out: a message dialog over a window, with Cancel
// the default, and what to do on each other answer. The main loop keeps
// running under it.
#ifndef SERVO_PANEL_QUESTION_H
#define SERVO_PANEL_QUESTION_H

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

class Question {
public:
    // A button besides Cancel (its label, with its mnemonic), and what it does.
    struct Answer {
        const char* label;
        std::function<void()> action;
    };

    // stillWanted: asked once an answer other than Cancel comes (a panel
    // that closes no longer acts on it).
    explicit Question(std::function<bool()> stillWanted) : stillWanted_(std::move(stillWanted)) {}
    ~Question() { cancel(); }

    // Asks over parent, titled title; a question already open goes first.
    // Yes (the yes button's label) runs yes.
    void ask(GtkWindow* parent, const std::string& title, const std::string& primary,
             const std::string& secondary, const char* yesLabel, std::function<void()> yes);
    // The same with several answers besides Cancel, a button each.
    void ask(GtkWindow* parent, const std::string& title, const std::string& primary,
             const std::string& secondary, std::vector<Answer> answers);
    // The open question goes, unanswered.
    void cancel();
    bool open() const { return dialog_ != nullptr; }

private:
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;
    static void onAnswer(GtkDialog* dialog, gint response, gpointer self);

    std::function<bool()> stillWanted_;
    GtkWidget* dialog_ = nullptr;
    std::vector<Answer> answers_;
};

#endif
