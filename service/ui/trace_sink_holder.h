// The trace sink a user-interface layer forwards its lines to: set from the start-up
// thread, read from any thread.
#pragma once

#include <mutex>
#include <string>

#include "service/ui/platform_ui.h"

namespace ui {

class TraceSinkHolder {
public:
    void set(UiTraceSink sink)
    {
        std::lock_guard lock(mutex_);
        sink_ = std::move(sink);
    }

    // Calls the sink outside the lock, so a sink that traces back cannot deadlock.
    void emit(int priority, const std::string& text) const
    {
        UiTraceSink sink;
        {
            std::lock_guard lock(mutex_);
            sink = sink_;
        }
        if (sink) sink(priority, text);
    }

private:
    mutable std::mutex mutex_;
    UiTraceSink sink_;
};

} // namespace ui
