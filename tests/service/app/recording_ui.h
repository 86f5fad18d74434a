// A user-interface layer that records what the portable logic asks of it: icons, timer,
// menu states, boxes, opened places, choices (answered by a script), quit. The timer
// never ticks by itself: tests drive the ticks.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "service/ui/platform_ui.h"

namespace testsupport {

// Stands in for the platform layer by recording each request in the public fields below, which
// tests read after driving the logic; only some of the methods take the mutex.
class RecordingUi : public ui::PlatformUi {
public:
    struct Box {
        std::string text, caption;
        ui::BoxIcon icon;
    };

    // Always reports the lock as acquired, so the logic under test always goes on as the only
    // instance.
    ui::InstanceLock acquireSingleInstance() override { return ui::InstanceLock::Acquired; }
    void setIdlePriority() override {}
    // Returns at once with no event loop: the code from the last quit, or 0 if quit was never
    // called.
    int run() override { return quitCode; }
    // Runs the task on the caller's thread before returning, so posted work is already done when
    // post returns.
    void post(std::function<void()> task) override { task(); }
    void quit(int code) override
    {
        std::lock_guard lock(mutex);
        quitCode = code;
        quitCalls.push_back(code);
    }
    // The tooltip text is dropped; the first icon goes through traySetIcon, so it is the first
    // entry in icons.
    void trayAdd(int icon, const std::string&) override { traySetIcon(icon); }
    void traySetIcon(int icon) override
    {
        std::lock_guard lock(mutex);
        icons.push_back(icon);
    }
    void trayRemove() override
    {
        std::lock_guard lock(mutex);
        trayRemoved = true;
    }
    void startTimer(unsigned periodMs, std::function<void()> tick) override
    {
        std::lock_guard lock(mutex);
        timerPeriod = periodMs;
        timerTick = std::move(tick);
        timerStarts++;
    }
    // Only the callback is cleared: timerPeriod and timerStarts keep their last values for the
    // test to check.
    void stopTimer() override
    {
        std::lock_guard lock(mutex);
        timerTick = nullptr;
    }
    // One tick of the timer when it runs; false when it is stopped.
    bool Tick()
    {
        // The callback is copied under the lock and run after it is released, because a tick that
        // calls startTimer or stopTimer locks the same non-recursive mutex and would otherwise
        // deadlock.
        std::function<void()> tick;
        {
            std::lock_guard lock(mutex);
            tick = timerTick;
        }
        if (tick) tick();
        return static_cast<bool>(tick);
    }
    void setTrayHandler(std::function<void(int)> handler) override { trayHandler = std::move(handler); }
    // Every call gets the same menuAnswer, which defaults to kCommandNone.
    int showMenu(const ui::MenuState& state) override
    {
        menus.push_back(state);
        return menuAnswer;
    }
    // Scripted answers are used once each, in order: with choiceAnswers {2}, the first call
    // returns 2 and the next returns -1, which also stands for an empty script.
    int chooseFromList(const ui::ListChoice& choice) override
    {
        std::lock_guard lock(mutex);
        choices.push_back(choice);
        if (choiceAnswers.empty()) return -1;
        const int answer = choiceAnswers.front();
        choiceAnswers.pop_front();
        return answer;
    }
    void messageBox(const std::string& text, const std::string& caption, ui::BoxIcon icon) override
    {
        std::lock_guard lock(mutex);
        boxes.push_back({text, caption, icon});
    }
    // The "url " and "folder " prefixes keep both kinds in one list, in the order they were
    // opened.
    void openUrl(const std::string& url) override { opened.push_back("url " + url); }
    void openFolder(const std::string& path) override { opened.push_back("folder " + path); }

    std::mutex mutex;
    std::vector<int> icons;
    bool trayRemoved = false;
    unsigned timerPeriod = 0;
    int timerStarts = 0;
    std::function<void()> timerTick;
    std::function<void(int)> trayHandler;
    std::vector<ui::MenuState> menus;
    int menuAnswer = ui::kCommandNone;
    std::vector<ui::ListChoice> choices;
    std::deque<int> choiceAnswers;
    std::vector<Box> boxes;
    std::vector<std::string> opened;
    // quitCalls keeps every code passed to quit, while quitCode holds only the last one, which run
    // returns.
    std::vector<int> quitCalls;
    int quitCode = 0;
};

} // namespace testsupport
