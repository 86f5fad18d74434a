// Appenders, layouts and the registries of their types.
#include <cstring>

#include "trace/internal.h"

namespace trace_internal {
namespace {

// New layouts get the "basic" type. That lookup gives null until RegisterBuiltinTypes has filled
// the layout registry.
log4c_layout* CreateLayout(const char* name)
{
    auto* layout = new log4c_layout;
    layout->name = name;
    layout->type = FindLayoutType("basic");
    return layout;
}

void DestroyLayout(log4c_layout* layout)
{
    delete layout;
}

// The directory is the part before the last '/'. For "logs/app.log" it is "logs". For "/app.log"
// (slash at index 0) or "app.log" no directory is set.
log4c_appender* CreateAppender(const char* name)
{
    auto* appender = new log4c_appender;
    appender->name = name;
    appender->layout = GetLayout("basic");
    appender->type = FindAppenderType("stream");
    // Only a name with a folder part has a directory: a bare file name must not be
    // created as a folder of its own.
    const std::size_t slash = appender->name.rfind('/');
    if (slash != std::string::npos && slash > 0) appender->dir = appender->name.substr(0, slash);
    return appender;
}

// Closes only an appender still marked open whose type has a close function, then frees it.
void DestroyAppender(log4c_appender* appender)
{
    if (appender->isopen != 0 && appender->type != nullptr && appender->type->close != nullptr)
        appender->type->close(appender);
    delete appender;
}

// Creates the layout factory on first use and seeds "dated" and "basic", giving each the
// registered type of the same name.
NamedFactory<log4c_layout>& Layouts()
{
    TraceState& state = State();
    if (!state.layouts) {
        state.layouts =
            std::make_unique<NamedFactory<log4c_layout>>("log4c_layout_factory", CreateLayout, DestroyLayout);
        state.layouts->Get("dated")->type = FindLayoutType("dated");
        state.layouts->Get("basic")->type = FindLayoutType("basic");
    }
    return *state.layouts;
}

// Gives null when the registry has not been created yet or the name is null.
template <class Type>
const Type* FindType(const std::unique_ptr<StringHashTable>& registry, const char* name)
{
    if (!registry || name == nullptr) return nullptr;
    return static_cast<const Type*>(registry->Lookup(name));
}

// Creates the table on the first registration and stores a pointer to the static type object under
// its name.
template <class Type>
void Register(std::unique_ptr<StringHashTable>& registry, const Type& type)
{
    if (!registry) registry = std::make_unique<StringHashTable>(20);
    registry->Set(type.name, const_cast<Type*>(&type));
}

} // namespace

log4c_layout* GetLayout(const char* name)
{
    return Layouts().Get(name);
}

log4c_appender* GetAppender(const char* name)
{
    TraceState& state = State();
    if (!state.appenders)
        state.appenders =
            std::make_unique<NamedFactory<log4c_appender>>("log4c_appender_factory", CreateAppender, DestroyAppender);
    return state.appenders->Get(name);
}

void RegisterBuiltinTypes()
{
    TraceState& state = State();
    Register(state.layout_types, kBasicLayout);
    Register(state.layout_types, kDatedLayout);
    Register(state.appender_types, kStreamAppender);
    Register(state.appender_types, kStream2Appender);
}

const AppenderType* FindAppenderType(const char* name)
{
    return FindType<AppenderType>(State().appender_types, name);
}

const LayoutType* FindLayoutType(const char* name)
{
    return FindType<LayoutType>(State().layout_types, name);
}

// Opens the appender on demand, formats the event, appends, then closes it after each line. A type
// without an append function writes nothing and returns 0. A failed open returns -1. When close
// returns -1, isopen stays 1, so the next call skips the open.
int AppenderAppend(log4c_appender* appender, Event* event)
{
    if (appender == nullptr) return -1;
    const AppenderType* type = appender->type;
    if (type == nullptr || type->append == nullptr) return 0;
    if (appender->isopen == 0) {
        if (type->open != nullptr && type->open(appender) == -1) return -1;
        appender->isopen = 1;
    }
    const log4c_layout* layout = appender->layout;
    if (layout != nullptr && layout->type != nullptr && layout->type->format != nullptr)
        event->rendered = layout->type->format(layout, event);
    else
        event->rendered = event->message;
    // The append result is not checked. The return value is the close result, or 0.
    type->append(appender, event);
    int result = 0;
    if (appender->isopen == 1 && type->close != nullptr) {
        result = type->close(appender);
        if (result != -1) appender->isopen = 0;
    }
    return result;
}

void DeleteAllRecords()
{
    TraceState& state = State();
    // Clears the current category first, so no pointer into the freed categories remains.
    state.current = nullptr;
    state.categories.reset(); // categories point to appenders: they go first
    state.appenders.reset();
    state.layouts.reset();
    state.appender_types.reset();
    state.layout_types.reset();
}

} // namespace trace_internal

extern "C" const char* log4c_appender_get_dir(const log4c_appender* appender)
{
    if (appender == nullptr || !appender->dir) return nullptr;
    return appender->dir->c_str();
}
