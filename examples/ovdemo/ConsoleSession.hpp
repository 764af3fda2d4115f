#pragma once
// The library's debug console as the demo's tester meets it: opened from the host's settings
// screen in the key window's navigation controller, over the live library of this launch.
// `playScript` walks a fixed path and prints each screen; `walk` lets a person at the terminal
// act on the screens with numbered commands read line by line. Both are called from the host's
// thread; everything on screen happens on the main thread.
#include <istream>
#include <memory>

namespace ovdemo {

class ConsoleSession {
public:
    /// Opens the console. The experiments list it offers is answered by a stand-in service of
    /// the host's (a canned list), so that no request leaves the machine.
    ConsoleSession();
    /// Closes the console and puts back the library's log sink of before.
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    /// Walks the console from standard input when `interactive`, else plays the script when
    /// `scripted`; nothing when neither.
    static void runIfAsked(bool scripted, bool interactive);

    /// Console logging on and off, an experiment's variant forced, the revenue screen after a
    /// purchase, all events flushed.
    void playScript();
    /// Reads commands until "q" or the end of `input`, printing the screen after each.
    void walk(std::istream& input);

private:
    void purchaseWhileOpen();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ovdemo
